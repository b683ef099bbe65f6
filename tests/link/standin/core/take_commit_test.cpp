// The console's take is written with the next commit, a pass's or one of
// its own, never alone while orders come in: under a journal that syncs
// each commit, a take then costs no sync, and no acknowledgement waits
// behind one. Until that commit the order is neither the console's nor
// waiting; if the commit fails, it waits again in its turn.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "link/journal/order_log.h"
#include "tests/link/standin/core/simulated_base.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"

namespace {

using namespace std::chrono_literals;
using core_test::SimulatedBase;
using core_test::SimulatedTerminal;
using mesnet::base::BaseCore;
using mesnet::journal::OrderLog;

struct TakeCommitTest : ::testing::Test {
    TakeCommitTest() {
        options.keyFile = test_support::writeTestKeys(folder.file("terminals.keys"));
        options.journal.path = folder.file("orders.sqlite3");
    }
    // Whether the journal holds order `id` as taken, read as another process
    // would.
    bool takenInJournal(int64_t id) {
        OrderLog log(options.journal.path);
        for (const auto& order : log.orders())
            if (order.id == id)
                return order.takenMs.has_value();
        ADD_FAILURE() << "order " << id << " is not in the journal";
        return false;
    }

    test_support::TempDir folder;
    mesnet::base::BaseOptions options;
};

TEST_F(TakeCommitTest, ATakeGoesWithTheNextPassOrAloneWhenNoneComes) {
    SimulatedBase base(options);
    SimulatedTerminal terminal(base, 3, 40003);
    ASSERT_TRUE(terminal.handshake());
    ASSERT_TRUE(terminal.order());
    ASSERT_TRUE(terminal.order());

    const auto first = base.core().takeOrder(base.calendar());
    ASSERT_TRUE(first);
    EXPECT_TRUE(base.core().takesWaiting());
    EXPECT_FALSE(takenInJournal(first->id)) << "the take was committed on its own";

    ASSERT_TRUE(terminal.order()) << "the pass that carries the take";
    EXPECT_FALSE(base.core().takesWaiting());
    EXPECT_TRUE(takenInJournal(first->id));

    // No pass comes for the next take: its driver commits it alone.
    const auto second = base.core().takeOrder(base.calendar());
    ASSERT_TRUE(second);
    EXPECT_NE(second->id, first->id);
    EXPECT_EQ(base.core().commitTakes(base.calendar()), BaseCore::TakesCommitted::Kept);
    EXPECT_TRUE(takenInJournal(second->id));
    EXPECT_EQ(base.core().commitTakes(base.calendar()), BaseCore::TakesCommitted::None);
}

// Another connection holds the journal's write lock past the base's wait,
// so the commit of two takes fails: both orders wait again, and the turns
// go on as though they had never been taken.
TEST_F(TakeCommitTest, TakesWhoseCommitFailsWaitAgainInTheirTurn) {
    SimulatedBase base(options);
    SimulatedTerminal four(base, 4, 40004);
    SimulatedTerminal five(base, 5, 40005);
    ASSERT_TRUE(four.handshake());
    ASSERT_TRUE(five.handshake());
    ASSERT_TRUE(four.order());
    ASSERT_TRUE(five.order());
    ASSERT_TRUE(four.order());

    auto takeTwo = [&] {
        std::vector<int32_t> terminals;
        for (int i = 0; i < 2; ++i) {
            const auto order = base.core().takeOrder(base.calendar());
            EXPECT_TRUE(order);
            if (order)
                terminals.push_back(order->terminal);
        }
        return terminals;
    };
    const std::vector<int32_t> turns = takeTwo();
    EXPECT_EQ(turns, (std::vector<int32_t>{4, 5}));

    sqlite3* blocker = nullptr;
    ASSERT_EQ(sqlite3_open(options.journal.path.c_str(), &blocker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(blocker, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(base.core().commitTakes(base.calendar()), BaseCore::TakesCommitted::Lost);
    EXPECT_EQ(base.core().counters().journalFailures, 1u);
    sqlite3_exec(blocker, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(blocker);

    EXPECT_EQ(takeTwo(), turns) << "the failed takes did not wait again in their turn";
    EXPECT_EQ(base.core().commitTakes(base.calendar()), BaseCore::TakesCommitted::Kept);
    const auto last = base.core().takeOrder(base.calendar());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->terminal, 4);
    EXPECT_FALSE(base.core().takeOrder(base.calendar()));
}

} // namespace
