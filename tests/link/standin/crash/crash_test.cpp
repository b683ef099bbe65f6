// Acknowledged orders are never lost or doubled however the program holding
// the link ends: eight terminals send orders without pause while the driver
// (the console's stand-in) is stopped at random moments and started again on
// the same journal and port, dozens of times; a last run takes what is left.
// Then every order a terminal saw acknowledged must have been taken exactly
// once, in its terminal's order, and nothing taken that was not sent.
//
// One window is allowed: the driver killed after an order was marked taken
// in the journal but before it printed it. The journal shows those, and
// there can be at most one per kill.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "link/journal/order_log.h"
#include "tests/link/standin/crash/delivery_check.h"
#include "tests/link/standin/crash/driver.h"
#include "tests/link/standin/crash/order_stream.h"
#include "tests/link/standin/station/raw_udp.h"
#include "tests/link/standin/station/wait_until.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace crash_test;
using namespace std::chrono_literals;

enum class Stop { Kill, Terminate, Quit };

struct StopWay {
    const char* name;
    Stop stop;
    int rounds;
};

void PrintTo(const StopWay& way, std::ostream* out) {
    *out << way.name;
}

void stopDriver(ChildProcess& driver, Stop how) {
    switch (how) {
    case Stop::Kill:
        driver.signal(SIGKILL);
        break;
    case Stop::Terminate:
        driver.signal(SIGTERM);
        break;
    case Stop::Quit:
        driver.write("quit");
        break;
    }
}

bool endedAsStopped(const Exit& exit, Stop how) {
    return how == Stop::Kill ? exit.signal() == SIGKILL : exit.exited() && exit.code() == 0;
}

constexpr int32_t kTerminals = 8;
// Far longer than a restart takes, so an order in flight at a kill is
// normally acknowledged by the next run; one that still times out is given
// up and counted as unacknowledged.
constexpr auto kAckTimeout = 3000ms;
constexpr unsigned kSeed = 20240611;

class CrashTest : public testing::TestWithParam<StopWay> {
protected:
    uint16_t port = mesnet::net::freeLoopbackPort();
    test_support::TempDir folder;
    std::string journal = folder.file("orders.sqlite3");
};

TEST_P(CrashTest, AcknowledgedOrdersAreTakenExactlyOnce) {
    const StopWay way = GetParam();
    const auto started = std::chrono::steady_clock::now();
    std::mt19937 random(kSeed);
    // How long a run lives: the moment of the fault, not a wait for anything.
    std::uniform_int_distribution<int> lifetimeMs(3, 300);
    std::uniform_int_distribution<int> startupMs(0, 30);

    OrderStream terminals(station_test::loopback(port), kTerminals, kAckTimeout);
    std::vector<Taken> printed;
    int killedOpening = 0; // runs killed before they said ready
    for (int round = 0; round < way.rounds; ++round) {
        SCOPED_TRACE("run " + std::to_string(round + 1));
        auto driver = startDriver(port, journal);
        // Every fourth kill, the first included, aims at the start, while
        // the journal is created or opened; a signal or quit is meant for a
        // running program.
        if (way.stop == Stop::Kill && round % 4 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(startupMs(random)));
        } else {
            ASSERT_TRUE(waitReady(*driver)) << driver->err().text();
            std::this_thread::sleep_for(std::chrono::milliseconds(lifetimeMs(random)));
        }
        stopDriver(*driver, way.stop);
        const auto exit = waitEnded(*driver);
        ASSERT_TRUE(exit) << "the driver did not end";
        EXPECT_TRUE(endedAsStopped(*exit, way.stop)) << exit->describe() << driver->err().text();
        const auto lines = driver->out().lines();
        killedOpening += !hasLine(lines, "ready");
        const auto taken = takenLines(lines);
        printed.insert(printed.end(), taken.begin(), taken.end());
    }

    // The last run: the terminals finish the orders they are sending and
    // stop, and the driver takes everything that waits.
    auto last = startDriver(port, journal);
    ASSERT_TRUE(waitReady(*last)) << last->err().text();
    terminals.stop();
    mesnet::journal::OrderLog reader(journal);
    EXPECT_TRUE(station_test::waitUntil([&] { return reader.waiting().empty(); }, kProcessTimeout))
        << reader.waiting().size() << " orders still wait";
    last->write("quit");
    const auto exit = waitEnded(*last);
    ASSERT_TRUE(exit) << "the last driver did not end";
    EXPECT_TRUE(endedAsStopped(*exit, Stop::Quit)) << exit->describe() << last->err().text();
    const auto taken = takenLines(last->out().lines());
    printed.insert(printed.end(), taken.begin(), taken.end());

    const auto sent = terminals.sent();
    const Delivery delivery = checkDelivery(sent, printed, reader.orders());
    EXPECT_EQ(delivery.faultCount, 0u) << testing::PrintToString(delivery.faults);
    // A run killed before it was ready took nothing, so it has no window.
    const int windows = way.stop == Stop::Kill ? way.rounds - killedOpening : 0;
    EXPECT_LE(delivery.takenNotPrinted, static_cast<std::size_t>(windows));

    std::size_t acknowledged = 0;
    for (const SentOrder& order : sent)
        acknowledged += order.acknowledged;
    EXPECT_GT(acknowledged, 0u);
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s: %d stops (%d before ready), %zu orders sent, %zu acknowledged, %zu taken, "
                "%zu taken but not printed, %llu retransmissions, %.1f s\n",
                way.name, way.rounds, killedOpening, sent.size(), acknowledged, printed.size(),
                delivery.takenNotPrinted,
                static_cast<unsigned long long>(terminals.retransmissions()), seconds);
}

// clang-format off
const StopWay stopWays[] = {
    {"Kill", Stop::Kill, 30},
    {"Terminate", Stop::Terminate, 10},
    {"Quit", Stop::Quit, 10},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Ways, CrashTest, testing::ValuesIn(stopWays),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
