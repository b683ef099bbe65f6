#pragma once

#include <exception>
#include <stdexcept>
#include <utility>

class QWidget;

namespace console {

// Shows an exception that escaped a handler: a modal error box with the
// program's title as caption and the message with its closing full stop.
void showHandlerException(QWidget* owner, const std::exception& error);

// The one dispatch point of the window's handlers. An exception escaping the
// handler ends it there, is shown in the error box, and the console carries
// on; none unwinds through Qt's own frames. The box runs a nested event loop,
// so timers keep ticking while it is open.
template <class Handler> void dispatch(QWidget* owner, Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        showHandlerException(owner, error);
    } catch (...) {
        showHandlerException(owner, std::runtime_error("Unknown error"));
    }
}

} // namespace console
