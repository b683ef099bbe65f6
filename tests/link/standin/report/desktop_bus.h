// A desktop's session bus of the test's own: a dbus-daemon with nothing to
// start on demand, and a fake notification service on it that tells what it
// was sent. Both are real processes, ended with the objects.
#ifndef TESTS_LINK_REPORT_DESKTOP_BUS_H
#define TESTS_LINK_REPORT_DESKTOP_BUS_H

#include <memory>
#include <string>
#include <vector>

#include "tests/link/standin/crash/child_process.h"
#include "tests/support/temp_dir.h"

namespace report_test {

class SessionBus {
public:
    // The bus's socket and configuration go into `folder`.
    explicit SessionBus(const test_support::TempDir& folder);
    // What DBUS_SESSION_BUS_ADDRESS is set to for a program to use it.
    const std::string& address() const { return address_; }

private:
    std::unique_ptr<crash_test::ChildProcess> daemon_;
    std::string address_;
};

struct Notice {
    std::string app;
    std::string summary;
    std::string body;
    int urgency = -1; // 1 normal, 2 critical, -1 no hint
};

class FakeNotifier {
public:
    explicit FakeNotifier(const SessionBus& bus); // returns once it serves
    // Every notification answered so far.
    std::vector<Notice> notices();
    // Stops the service's process, which keeps its name on the bus: calls
    // then wait for an answer that never comes.
    void hang();

private:
    std::unique_ptr<crash_test::ChildProcess> service_;
    int syncs_ = 0;
};

} // namespace report_test

#endif
