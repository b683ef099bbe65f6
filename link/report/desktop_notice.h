// A notification on the user's desktop, through the freedesktop notification
// service on the session bus: the one place a person who started a program
// from a menu or as a service, with no terminal, sees that it is in trouble.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace mesnet::report {

struct DesktopNotice {
    std::string app;     // the sender, as the desktop names it
    std::string summary; // the title: short, in the console's language
    std::string body;    // the reason
    bool urgent = false; // a failure: the desktop keeps it until it is read
};

// Sends `notice` to the notification service and waits at most `timeout`
// for its answer, connecting included. False when it could not be shown:
// no session bus, no service, or no answer in time; a desktop may have none,
// so that is no error. Each call opens a connection of its own and closes it,
// since a connection may not be shared between threads and reports are rare.
bool showOnDesktop(const DesktopNotice& notice, std::chrono::milliseconds timeout);

// `text` as the bus carries it: each byte outside valid UTF-8 becomes '?' (the
// bus carries only UTF-8, and a reason may quote a file name that is not), and
// so does each NUL, which would end the bus's string early. showOnDesktop
// sends every text so.
std::string busText(std::string_view text);

} // namespace mesnet::report
