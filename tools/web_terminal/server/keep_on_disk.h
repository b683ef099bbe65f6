// What the server's parts share about time and failed writes.
#pragma once

#include <QDateTime>

#include <exception>
#include <iostream>

namespace web_terminal {

inline int64_t nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// A write that fails (a full disk) is said and the server goes on: the
// phones still get what happened, only a restart would not remember it.
template <typename Write> void keepOnDisk(const char* what, Write write) {
    try {
        write();
    } catch (const std::exception& error) {
        std::cerr << "web-terminal: cannot store " << what << ": " << error.what() << '\n';
    }
}

} // namespace web_terminal
