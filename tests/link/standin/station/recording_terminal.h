// A terminal for tests that keeps every event its client hands over, so a
// test can wait for them from another thread and then look at them in order.
#ifndef TESTS_LINK_STATION_RECORDING_TERMINAL_H
#define TESTS_LINK_STATION_RECORDING_TERMINAL_H

#include <mutex>
#include <string>
#include <vector>

#include "link/terminal/terminal_client.h"

namespace station_test {

class RecordingTerminal {
public:
    RecordingTerminal(const mesnet::net::Endpoint& base, int32_t number);

    // Driven by one thread at a time, as every client.
    mesnet::terminal::TerminalClient& client() { return client_; }

    std::vector<mesnet::terminal::Event> events() const;
    std::size_t eventCount() const;
    // The uploads' progress reports, in the order they came.
    std::vector<mesnet::terminal::UploadProgress> progress() const;

private:
    mutable std::mutex mutex_;
    std::vector<mesnet::terminal::Event> events_;
    std::vector<mesnet::terminal::UploadProgress> progress_;
    mesnet::terminal::TerminalClient client_;
};

// "Upload", "Message", "ClearDownload" or "OffAir" for each event: what a
// failed expectation prints, rather than the events' whole contents.
std::vector<std::string> kinds(const std::vector<mesnet::terminal::Event>& events);

} // namespace station_test

#endif
