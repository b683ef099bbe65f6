// The journal's follower in the test process against a real base in
// another process (the console's stand-in): each acknowledged order is
// read once, and only because a commit woke the follower: its steady time
// never moves, so no slow poll and no look again ever comes due.
#include <gtest/gtest.h>

#include <chrono>

#include "link/journal/journal_follower.h"
#include "link/terminal/terminal_client.h"
#include "tests/link/standin/crash/driver.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"

namespace {

using namespace crash_test;
using namespace std::chrono_literals;
namespace journal = mesnet::journal;
namespace protocol = mesnet::protocol;

protocol::OrderBody orderForTable(int32_t table) {
    protocol::OrderBody order;
    order.parts[protocol::kTerminal] = 3;
    order.parts[protocol::kTableNumber] = table;
    order.parts[protocol::kItemCount] = 1;
    order.items = {{15, 2}};
    return order;
}

TEST(JournalFollowerAcrossProcesses, WakesOnEachCommitOfARealBase) {
    test_support::TempDir folder;
    const std::string path = folder.file("orders.sqlite3");
    const uint16_t port = mesnet::net::freeLoopbackPort();
    const auto driver = startDriver(port, path);
    ASSERT_TRUE(waitReady(*driver)) << driver->err().text();

    journal::JournalFollower follower(path);
    ASSERT_GE(follower.changeFd(), 0) << "the system gives an inotify descriptor";
    journal::FollowPosition position = follower.end();
    const journal::JournalFollower::Clock::time_point now{};
    follower.read(position, 10, now); // the first read: the slow poll is now a second away

    mesnet::terminal::ClientOptions options;
    options.base.port(port);
    options.terminal = 3;
    options.key = test_support::testKey(3);
    mesnet::terminal::TerminalClient terminal(options);
    for (int32_t table = 1; table <= 5; ++table) {
        ASSERT_TRUE(terminal.sendOrder(orderForTable(table), 10s));
        // Acknowledged: committed. Read whenever the watch says so (the
        // console's take commits too), until the order is there.
        std::vector<int32_t> read;
        const auto deadline = std::chrono::steady_clock::now() + kProcessTimeout;
        while (read.empty()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no wake for order " << table;
            if (!follower.due(now)) {
                follower.wait(1000ms);
                continue;
            }
            const journal::FollowedOrders orders = follower.read(position, 10, now);
            EXPECT_FALSE(orders.newJournal);
            position = orders.position;
            for (const journal::JournalOrder& order : orders.orders)
                read.push_back(order.body.parts[protocol::kTableNumber]);
        }
        EXPECT_EQ(read, std::vector<int32_t>{table}) << "each once, in order";
    }
    driver->write("quit");
    ASSERT_TRUE(waitEnded(*driver));
}

} // namespace
