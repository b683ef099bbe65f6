// Waiting for a condition that another thread or process brings about: polls
// until it holds or a deadline passes. Deadlines in tests are generous; the
// condition, not the clock, decides the result.
#ifndef TESTS_LINK_STATION_WAIT_UNTIL_H
#define TESTS_LINK_STATION_WAIT_UNTIL_H

#include <chrono>
#include <thread>

namespace station_test {

template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace station_test

#endif
