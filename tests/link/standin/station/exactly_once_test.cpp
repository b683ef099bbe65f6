// Orders cross a lossy link exactly once: eight terminals send through a
// relay that drops, duplicates and reorders, the consumer takes every order
// once and, per terminal, in sending order, also while the queue is full
// and across a terminal's restart.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/standin/base_station.h"
#include "link/terminal/terminal_client.h"
#include "tests/link/standin/station/fault_relay.h"
#include "tests/link/standin/station/raw_udp.h"
#include "tests/link/standin/station/wait_until.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"

namespace {

using namespace std::chrono_literals;
using mesnet::base::BaseOptions;
using mesnet::base::BaseStation;
using mesnet::protocol::OrderBody;
using mesnet::terminal::ClientOptions;
using mesnet::terminal::TerminalClient;
using station_test::FaultPlan;
using station_test::FaultRelay;
namespace protocol = mesnet::protocol;

constexpr int32_t kTerminals = 8;
constexpr int32_t kOrders = 10000;
constexpr int32_t kPerTerminal = kOrders / kTerminals;
static_assert(kPerTerminal * kTerminals == kOrders);
// This terminal restarts half-way, its sequence numbers starting again from 1.
constexpr int32_t kRestarting = 3;
constexpr int32_t kRestartAt = kPerTerminal / 2 + 1;
// The consumer stops taking after this many orders and waits until the base
// has refused this many more orders for a full queue.
constexpr int32_t kPauseAfter = kOrders / 3;
constexpr uint64_t kRefusalsWhilePaused = 50;

// Every order tells who sent it (part 3) and its running number at that
// terminal (part 4); the other parts and the items follow from both, so a
// mixed-up or damaged order shows.
OrderBody orderFor(int32_t terminal, int32_t number) {
    OrderBody order;
    order.parts[protocol::kFunctionCode] = 1 + number % 3;
    order.parts[protocol::kCommand] = 7;
    order.parts[protocol::kTerminal] = terminal;
    order.parts[protocol::kMessage] = number;
    order.parts[protocol::kTableNumber] = 1 + number % 60;
    order.parts[protocol::kPart7] = -number;
    order.parts[protocol::kAuxData] = terminal * 100000 + number;
    order.parts[protocol::kPart9] = terminal;
    order.parts[protocol::kPart10] = number * 3;
    const int32_t items = number % 7;
    order.parts[protocol::kItemCount] = items;
    for (int32_t i = 0; i < items; ++i)
        order.items.push_back({number * 10 + i, i + 1});
    return order;
}

// Empty when the terminal's numbers are exactly 1..count in order; otherwise
// where they first go wrong.
std::string sequenceFault(const std::vector<int32_t>& numbers, int32_t count) {
    for (std::size_t i = 0; i < numbers.size(); ++i)
        if (numbers[i] != static_cast<int32_t>(i) + 1)
            return "at position " + std::to_string(i) + " came order " + std::to_string(numbers[i]);
    if (numbers.size() != static_cast<std::size_t>(count))
        return "only " + std::to_string(numbers.size()) + " of " + std::to_string(count) +
               " orders came out";
    return {};
}

// What the consumer saw.
struct Taken {
    std::vector<std::vector<int32_t>> numbers = std::vector<std::vector<int32_t>>(kTerminals + 1);
    int32_t total = 0;
    int32_t damaged = 0; // not what any terminal sent
    bool queueStayedFull = false;
};

// Takes the next order, waiting while the senders are at work; false when
// they are done and the queue is empty, or when none came in a minute.
bool nextOrder(BaseStation& station, const std::atomic<bool>& sendersDone, OrderBody& order) {
    bool took = false;
    station_test::waitUntil(
        [&] {
            // Every order a sender finished was queued before its
            // acknowledgement, so an empty queue after the last is the end.
            const bool lastRound = sendersDone.load();
            took = station.takeOrder(order) == BaseStation::Take::Taken;
            return took || lastRound;
        },
        60s);
    return took;
}

void consume(BaseStation& station, const std::atomic<bool>& sendersDone, Taken& taken) {
    OrderBody order;
    while (nextOrder(station, sendersDone, order)) {
        ++taken.total;
        const int32_t terminal = order.parts[protocol::kTerminal];
        const int32_t number = order.parts[protocol::kMessage];
        if (terminal < 1 || terminal > kTerminals || order != orderFor(terminal, number)) {
            ++taken.damaged;
            continue;
        }
        taken.numbers[static_cast<std::size_t>(terminal)].push_back(number);
        if (taken.total == kPauseAfter) {
            const uint64_t before = station.counters().queueFull;
            taken.queueStayedFull = station_test::waitUntil(
                [&] { return station.counters().queueFull >= before + kRefusalsWhilePaused; }, 60s);
        }
    }
}

struct Sent {
    std::atomic<int32_t> unacknowledged{0};
    uint32_t sequenceBeforeRestart = 0;
    uint32_t sequenceAfterRestart = 0;
};

void sendAll(const ClientOptions& base, int32_t terminal, Sent& sent) {
    ClientOptions options = base;
    options.terminal = terminal;
    options.key = test_support::testKey(terminal);
    auto client = std::make_unique<TerminalClient>(options);
    for (int32_t number = 1; number <= kPerTerminal; ++number) {
        if (terminal == kRestarting && number == kRestartAt) {
            // A new session from the random source, as a terminal starting
            // up picks: no clock involved.
            sent.sequenceBeforeRestart = client->lastSequence();
            client.reset();
            client = std::make_unique<TerminalClient>(options);
        }
        if (!client->sendOrder(orderFor(terminal, number), 60s))
            ++sent.unacknowledged;
    }
    if (terminal == kRestarting)
        sent.sequenceAfterRestart = client->lastSequence();
}

TEST(ExactlyOnceTest, EveryOrderComesOutOnceInOrderThroughALossyLink) {
    test_support::TempDir folder;
    BaseOptions baseOptions;
    baseOptions.port = 0;
    baseOptions.keyFile = test_support::writeTestKeys(folder.file("terminals.keys"));
    baseOptions.queueCapacity = 64;
    BaseStation station(baseOptions);

    FaultPlan plan;
    plan.drop = 0.2;
    plan.duplicate = 0.1;
    plan.reorder = 0.1;
    plan.seed = 20240611;
    FaultRelay relay(station_test::loopback(station.port()), plan);

    ClientOptions clientOptions;
    clientOptions.base = relay.endpoint();
    clientOptions.retryInitial = 5ms;
    clientOptions.retryMax = 100ms;

    std::atomic<bool> sendersDone{false};
    Taken taken;
    std::thread consumer([&] { consume(station, sendersDone, taken); });
    Sent sent;
    {
        std::vector<std::jthread> senders;
        for (int32_t terminal = 1; terminal <= kTerminals; ++terminal)
            senders.emplace_back([&, terminal] { sendAll(clientOptions, terminal, sent); });
    }
    sendersDone = true;
    consumer.join();

    EXPECT_EQ(sent.unacknowledged, 0);
    EXPECT_EQ(taken.total, kOrders);
    EXPECT_EQ(taken.damaged, 0);
    for (int32_t terminal = 1; terminal <= kTerminals; ++terminal)
        EXPECT_EQ(sequenceFault(taken.numbers[static_cast<std::size_t>(terminal)], kPerTerminal),
                  "")
            << "terminal " << terminal;

    // The restarted terminal really numbered from 1 again, so its later
    // orders reused sequence numbers the base had taken before.
    EXPECT_EQ(sent.sequenceBeforeRestart, static_cast<uint32_t>(kRestartAt - 1));
    EXPECT_EQ(sent.sequenceAfterRestart, static_cast<uint32_t>(kPerTerminal - kRestartAt + 1));

    EXPECT_TRUE(taken.queueStayedFull);
    const auto counters = station.counters();
    EXPECT_GE(counters.queueFull, kRefusalsWhilePaused);
    EXPECT_EQ(counters.ordersQueued, static_cast<uint64_t>(kOrders));
    EXPECT_GT(counters.duplicateOrders, 0u);
    EXPECT_EQ(counters.rejectedTotal(), 0u);
    EXPECT_EQ(counters.internalErrors, 0u);

    // The link was as bad as planned.
    const auto faults = relay.counters();
    EXPECT_GT(faults.dropped, 0u);
    EXPECT_GT(faults.duplicated, 0u);
    EXPECT_GT(faults.reordered, 0u);
}

} // namespace
