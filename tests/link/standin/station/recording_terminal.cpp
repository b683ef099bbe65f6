/*
 * Collects what a terminal client reports through its callbacks and hands out copies under the
 * same mutex, so a test thread can look while the client goes on adding.
 */
#include "tests/link/standin/station/recording_terminal.h"

#include <type_traits>
#include <variant>

#include "tests/support/test_keys.h"

namespace station_test {

namespace terminal = mesnet::terminal;

namespace {

terminal::ClientOptions optionsFor(const mesnet::net::Endpoint& base, int32_t number) {
    terminal::ClientOptions options;
    options.base = base;
    options.terminal = number;
    options.key = test_support::testKey(number);
    return options;
}

} // namespace

// The callbacks use the mutex and both vectors, so `client_` is declared after them: it is
// constructed last and destroyed first.
RecordingTerminal::RecordingTerminal(const mesnet::net::Endpoint& base, int32_t number)
    : client_(
          optionsFor(base, number),
          [this](const terminal::Event& event) {
              std::lock_guard lock(mutex_);
              events_.push_back(event);
          },
          [this](const terminal::UploadProgress& progress) {
              std::lock_guard lock(mutex_);
              progress_.push_back(progress);
          }) {}

std::vector<terminal::Event> RecordingTerminal::events() const {
    // The copy is made before the lock is released, so later events do not change what the caller
    // holds.
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<terminal::UploadProgress> RecordingTerminal::progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

// Lets a waiting test poll for progress without copying the events each time.
std::size_t RecordingTerminal::eventCount() const {
    std::lock_guard lock(mutex_);
    return events_.size();
}

std::vector<std::string> kinds(const std::vector<terminal::Event>& events) {
    std::vector<std::string> out;
    for (const terminal::Event& event : events)
        out.push_back(std::visit(
            [](const auto& e) -> std::string {
                using E = std::decay_t<decltype(e)>;
                // Compares exact types, hence the decay above. The last branch takes whatever
                // remains, so a new kind of event would read "OffAir" until it has its own branch.
                if constexpr (std::is_same_v<E, terminal::Upload>)
                    return "Upload";
                else if constexpr (std::is_same_v<E, terminal::Message>)
                    return "Message";
                else if constexpr (std::is_same_v<E, terminal::ClearDownload>)
                    return "ClearDownload";
                else
                    return "OffAir";
            },
            event));
    return out;
}

} // namespace station_test
