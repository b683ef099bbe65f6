// Order terminals that send orders one after another, each on a thread of
// its own, until stopped, and remember every order they sent and whether the
// base acknowledged it. Each order carries its terminal in part 3 and the
// terminal's running number in part 7. An order the base did not acknowledge
// within the timeout is given up and the next one goes out with a new
// number, as a waiter would type it again.
#ifndef TESTS_LINK_CRASH_ORDER_STREAM_H
#define TESTS_LINK_CRASH_ORDER_STREAM_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "link/net/udp_endpoint.h"
#include "link/terminal/terminal_client.h"

namespace crash_test {

struct SentOrder {
    int32_t terminal = 0;
    int32_t number = 0;
    uint64_t session = 0;
    uint32_t sequence = 0;
    bool acknowledged = false;
};

// The order a terminal sends with its running number.
mesnet::protocol::OrderBody numberedOrder(int32_t terminal, int32_t number);

class OrderStream {
public:
    // Terminals 1..terminals start sending at once.
    OrderStream(const mesnet::net::Endpoint& base, int32_t terminals,
                std::chrono::milliseconds ackTimeout);
    ~OrderStream(); // stops the terminals
    OrderStream(const OrderStream&) = delete;
    OrderStream& operator=(const OrderStream&) = delete;

    // Lets each terminal finish the order it is sending, then stops them.
    void stop();
    // Every order sent, per terminal in sending order; complete after stop().
    std::vector<SentOrder> sent() const;
    uint64_t acknowledged() const { return acknowledged_; }
    uint64_t retransmissions() const; // after stop()

private:
    struct Terminal {
        std::unique_ptr<mesnet::terminal::TerminalClient> client;
        std::vector<SentOrder> sent;
        std::thread thread;
    };
    void run(Terminal& terminal);

    std::chrono::milliseconds ackTimeout_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> acknowledged_{0};
    std::vector<std::unique_ptr<Terminal>> terminals_;
};

} // namespace crash_test

#endif
