/*
 * Runs a private dbus-daemon and a fake notification service as child processes, and turns the
 * lines the service prints into Notice values. The bus has to exist first, because the address its
 * daemon prints is handed to the service in its environment. Each constructor blocks until its
 * process has printed what shows it is up, and throws with that process's stderr if this takes
 * longer than kProcessTimeout. Reading notices is a round trip through the service's stdin and
 * stdout, so it can't complete once the service is stopped.
 */
#include "tests/link/standin/report/desktop_bus.h"

#include <csignal>
#include <fstream>
#include <stdexcept>

#include "tests/link/standin/crash/driver.h"

namespace report_test {
namespace {

using crash_test::ChildProcess;
using crash_test::kProcessTimeout;

// A session bus that starts no services on demand, so no notification
// service of the machine's own can answer in the fake's place.
std::string configuration(const std::string& socket) {
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" +
           socket + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

std::size_t count(const std::vector<std::string>& lines, const std::string& wanted) {
    std::size_t n = 0;
    for (const std::string& line : lines)
        n += line == wanted;
    return n;
}

// "notify APP\tSUMMARY\tBODY\tURGENCY" taken apart.
Notice parseNotice(const std::string& line) {
    // Cut at each tab: "notify A\tS\tB\t2" gives "A", "S", "B" and "2". An empty field is kept as
    // an empty string.
    std::vector<std::string> fields;
    std::size_t start = std::string("notify ").size();
    for (auto tab = line.find('\t', start); tab != std::string::npos;
         tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    // No tab follows the urgency, so the loop leaves it for this line.
    fields.push_back(line.substr(start));
    // A tab inside a summary or body would yield a fifth field and end here, not shift the
    // urgency.
    if (fields.size() != 4)
        throw std::runtime_error("not a notice: " + line);
    return {fields[0], fields[1], fields[2], std::stoi(fields[3])};
}

} // namespace

SessionBus::SessionBus(const test_support::TempDir& folder) {
    const std::string config = folder.file("session-bus.conf");
    // The temporary stream closes at the end of this statement, so the configuration is written
    // out before the daemon starts reading it.
    std::ofstream(config) << configuration(folder.file("session-bus"));
    daemon_ = std::make_unique<ChildProcess>(
        DBUS_DAEMON,
        std::vector<std::string>{"--config-file=" + config, "--nofork", "--print-address"},
        std::map<std::string, std::string>{});
    if (!daemon_->out().waitFor([](const auto& lines) { return !lines.empty(); }, kProcessTimeout))
        throw std::runtime_error("dbus-daemon gave no address: " + daemon_->err().text());
    address_ = daemon_->out().lines().front();
}

FakeNotifier::FakeNotifier(const SessionBus& bus)
    : service_(std::make_unique<ChildProcess>(
          FAKE_NOTIFIER, std::vector<std::string>{},
          std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}})) {
    if (!service_->out().waitFor(
            [](const auto& lines) { return crash_test::hasLine(lines, "ready"); }, kProcessTimeout))
        throw std::runtime_error("the fake notification service did not start: " +
                                 service_->err().text());
}

std::vector<Notice> FakeNotifier::notices() {
    // Earlier "synced" lines stay in the collected output, so the third call waits for three of
    // them; waiting for just one would be met by an old answer.
    const std::size_t wanted = static_cast<std::size_t>(++syncs_);
    service_->write("sync");
    if (!service_->out().waitFor(
            [&](const auto& lines) { return count(lines, "synced") >= wanted; }, kProcessTimeout))
        throw std::runtime_error("the fake notification service did not answer: " +
                                 service_->err().text());
    std::vector<Notice> notices;
    for (const std::string& line : service_->out().lines())
        if (line.starts_with("notify "))
            notices.push_back(parseNotice(line));
    return notices;
}

void FakeNotifier::hang() {
    // SIGSTOP can't be caught or ignored, and the stopped process keeps its bus connection open.
    service_->signal(SIGSTOP);
}

} // namespace report_test
