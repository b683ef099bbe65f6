// Starting link_driver, the console's stand-in, on a port and a journal.
#ifndef TESTS_LINK_CRASH_DRIVER_H
#define TESTS_LINK_CRASH_DRIVER_H

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/link/standin/crash/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"

namespace crash_test {

// Generous: a loaded machine and the sanitizers slow every start.
inline constexpr std::chrono::milliseconds kProcessTimeout{30000};

// The key file every driver reads: the test keys of every test terminal,
// written once for the test program, apart from any journal a test breaks.
inline const std::string& driverKeys() {
    static const test_support::TempDir folder;
    static const std::string keys = test_support::writeTestKeys(folder.file("terminals.keys"));
    return keys;
}

inline std::unique_ptr<ChildProcess> startDriver(uint16_t port, const std::string& journal,
                                                 const std::vector<std::string>& arguments = {}) {
    return std::make_unique<ChildProcess>(
        LINK_DRIVER, arguments,
        std::map<std::string, std::string>{{"MESNET_BASE", std::to_string(port)},
                                           {"MESNET_JOURNAL", journal},
                                           {"MESNET_KEYS", driverKeys()}});
}

inline bool hasLine(const std::vector<std::string>& lines, const std::string& wanted) {
    for (const std::string& line : lines)
        if (line == wanted)
            return true;
    return false;
}

// Waits until the driver says its link is open; false when it ended first.
inline bool waitReady(ChildProcess& driver) {
    return driver.out().waitFor([](const auto& lines) { return hasLine(lines, "ready"); },
                                kProcessTimeout);
}

// Waits for the driver to end and for all it wrote.
inline std::optional<Exit> waitEnded(ChildProcess& driver) {
    auto exit = driver.waitExit(kProcessTimeout);
    if (exit) {
        driver.out().waitClosed(kProcessTimeout);
        driver.err().waitClosed(kProcessTimeout);
    }
    return exit;
}

} // namespace crash_test

#endif
