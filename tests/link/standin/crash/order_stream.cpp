/*
 * Runs one sending thread per terminal, each passing numbered orders to its own client until a
 * shared flag ends the loops. Each thread appends to its terminal's list without a lock, so the
 * lists may be read only after stop() has joined the threads. The acknowledged count is atomic and
 * can be read meanwhile.
 */
#include "tests/link/standin/crash/order_stream.h"

#include "tests/support/test_keys.h"

namespace crash_test {

namespace protocol = mesnet::protocol;
using mesnet::terminal::ClientOptions;
using mesnet::terminal::TerminalClient;

protocol::OrderBody numberedOrder(int32_t terminal, int32_t number) {
    protocol::OrderBody order;
    order.parts[protocol::kTerminal] = terminal;
    order.parts[protocol::kPart7] = number;
    order.parts[protocol::kTableNumber] = terminal;
    order.parts[protocol::kItemCount] = 1;
    // For positive numbers the first value stays within 1 to 3085: 3084 gives 3085, and 3085 gives
    // 1 again.
    order.items = {{number % 3085 + 1, 1}};
    return order;
}

OrderStream::OrderStream(const mesnet::net::Endpoint& base, int32_t terminals,
                         std::chrono::milliseconds ackTimeout)
    : ackTimeout_(ackTimeout) {
    for (int32_t number = 1; number <= terminals; ++number) {
        ClientOptions options;
        options.base = base;
        options.terminal = number;
        options.key = test_support::testKey(number);
        // Short intervals: a restarted base hears the order again soon.
        options.retryInitial = std::chrono::milliseconds(5);
        options.retryMax = std::chrono::milliseconds(50);
        auto terminal = std::make_unique<Terminal>();
        terminal->client = std::make_unique<TerminalClient>(options);
        terminals_.push_back(std::move(terminal));
    }
    // The threads keep plain pointers, which stay valid because terminals_ owns each Terminal on
    // the heap.
    for (auto& terminal : terminals_)
        terminal->thread = std::thread([this, t = terminal.get()] { run(*t); });
}

OrderStream::~OrderStream() {
    stop();
}

void OrderStream::run(Terminal& terminal) {
    TerminalClient& client = *terminal.client;
    // The flag is checked only between orders, so one under way still ends acknowledged or timed
    // out and is recorded.
    for (int32_t number = 1; !stopping_; ++number) {
        const bool acknowledged =
            client.sendOrder(numberedOrder(client.terminal(), number), ackTimeout_);
        terminal.sent.push_back(
            {client.terminal(), number, client.session(), client.lastSequence(), acknowledged});
        if (acknowledged)
            ++acknowledged_;
    }
}

void OrderStream::stop() {
    stopping_ = true;
    // A joined thread is no longer joinable, so the destructor may call this again after an
    // explicit stop().
    for (auto& terminal : terminals_)
        if (terminal->thread.joinable())
            terminal->thread.join();
}

std::vector<SentOrder> OrderStream::sent() const {
    std::vector<SentOrder> out;
    for (const auto& terminal : terminals_)
        out.insert(out.end(), terminal->sent.begin(), terminal->sent.end());
    return out;
}

uint64_t OrderStream::retransmissions() const {
    uint64_t total = 0;
    for (const auto& terminal : terminals_)
        total += terminal->client->counters().ordersRetransmitted;
    return total;
}

} // namespace crash_test
