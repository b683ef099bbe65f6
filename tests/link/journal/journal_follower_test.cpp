// The journal's follower against journals the base writes in the same
// process, in simulated time: it wakes on a commit with no time passing,
// follows each order once, follows a journal made anew at the path from its
// first order, goes on after the last order of the same journal gone and
// back, and gives an older journal's position the identity it gets.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "link/journal/journal.h"
#include "link/journal/journal_follower.h"
#include "tests/support/temp_dir.h"

namespace {

namespace p = mesnet::protocol;
using namespace mesnet::journal;
using namespace std::chrono_literals;

const JournalFollower::Clock::time_point kStart{24h};

AcceptedOrder orderOf(int32_t table) {
    AcceptedOrder order;
    order.peer = {3, 100};
    order.sequence = static_cast<uint32_t>(table);
    order.body.parts[p::kTerminal] = 3;
    order.body.parts[p::kTableNumber] = table;
    order.body.parts[p::kItemCount] = 1;
    order.body.items = {{15, 2}};
    return order;
}

std::vector<int32_t> tablesOf(const FollowedOrders& read) {
    std::vector<int32_t> tables;
    for (const JournalOrder& order : read.orders)
        tables.push_back(order.body.parts[p::kTableNumber]);
    return tables;
}

std::vector<int64_t> idsOf(const FollowedOrders& read) {
    std::vector<int64_t> ids;
    for (const JournalOrder& order : read.orders)
        ids.push_back(order.id);
    return ids;
}

class JournalFollowerTest : public testing::Test {
protected:
    void open() {
        JournalOptions options{path};
        options.sync = Sync::Normal;
        writer = std::make_unique<Journal>(options);
    }
    void accept(std::initializer_list<int32_t> tables) {
        for (const int32_t table : tables)
            writer->accept(std::vector{orderOf(table)}, Clock::now());
    }
    // The journal's files moved to `folder` (a damaged journal put aside);
    // the base is stopped first.
    void moveTo(const std::string& folder) {
        writer.reset();
        std::filesystem::create_directories(folder);
        for (const char* suffix : {"", "-wal", "-shm"})
            if (std::filesystem::exists(path + suffix))
                std::filesystem::rename(path + suffix, folder + "/orders.sqlite3" + suffix);
    }
    void moveBack(const std::string& folder) {
        for (const char* suffix : {"", "-wal", "-shm"})
            if (std::filesystem::exists(folder + "/orders.sqlite3" + suffix))
                std::filesystem::rename(folder + "/orders.sqlite3" + suffix, path + suffix);
    }
    // Reads as a caller does: what is new after the position, which moves on.
    FollowedOrders next(JournalFollower::Clock::time_point now = kStart) {
        FollowedOrders read = follower.read(position, 100, now);
        position = read.position;
        return read;
    }

    test_support::TempDir folder;
    const std::string path = folder.file("orders.sqlite3");
    std::unique_ptr<Journal> writer;
    JournalFollower follower{path};
    FollowPosition position;
};

TEST_F(JournalFollowerTest, WakesOnACommitWithNoTimePassingAndTakesEachOrderOnce) {
    open();
    accept({1, 2});
    position = follower.end();
    EXPECT_EQ(position.lastId, 2);
    EXPECT_TRUE(position.journal);
    EXPECT_TRUE(next().orders.empty());
    // The looks again after the wake (the journal made) end; then only a
    // commit or the slow poll, a second away, makes a read due.
    const auto later = kStart + 200ms;
    for (JournalFollower::Clock::time_point now = kStart; now < later; now += 1ms)
        if (follower.due(now))
            next(now);
    EXPECT_FALSE(follower.due(later));
    EXPECT_GT(follower.nextDue(), kStart + 1s);

    accept({3});
    ASSERT_TRUE(follower.due(later)) << "the commit wakes it";
    const FollowedOrders read = next(later);
    EXPECT_FALSE(read.newJournal);
    EXPECT_EQ(tablesOf(read), std::vector<int32_t>{3});
    EXPECT_EQ(position.lastId, 3);
    EXPECT_TRUE(next(later + 1ms).orders.empty()) << "once";
}

TEST_F(JournalFollowerTest, AJournalMadeAnewAtThePathIsFollowedFromItsFirstOrder) {
    open();
    accept({1, 2, 3});
    EXPECT_EQ(next().orders.size(), 3u);
    const FollowPosition old = position;

    moveTo(folder.file("damaged"));
    EXPECT_TRUE(follower.due(kStart)) << "the journal went";
    EXPECT_THROW(next(), MissingJournal);
    open();
    accept({11, 12, 13, 14, 15});
    EXPECT_TRUE(follower.due(kStart));
    const FollowedOrders read = next();
    EXPECT_TRUE(read.newJournal);
    EXPECT_EQ(idsOf(read), (std::vector<int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(tablesOf(read), (std::vector<int32_t>{11, 12, 13, 14, 15}));
    EXPECT_NE(position.journal, old.journal);
    EXPECT_TRUE(next().orders.empty());

    // A follower that stood in the old journal, started again: the same.
    const FollowedOrders restarted = follower.read(old, 100, kStart);
    EXPECT_TRUE(restarted.newJournal);
    EXPECT_EQ(tablesOf(restarted), (std::vector<int32_t>{11, 12, 13, 14, 15}));
}

TEST_F(JournalFollowerTest, TheSameJournalGoneAndBackIsFollowedOnAfterItsLastOrder) {
    open();
    accept({1, 2});
    next();
    moveTo(folder.file("away"));
    EXPECT_THROW(next(), MissingJournal);
    EXPECT_EQ(position.lastId, 2) << "a failed read moves nothing";
    moveBack(folder.file("away"));
    open();
    accept({3});
    EXPECT_TRUE(follower.due(kStart));
    const FollowedOrders read = next();
    EXPECT_FALSE(read.newJournal);
    EXPECT_EQ(tablesOf(read), std::vector<int32_t>{3});
}

TEST_F(JournalFollowerTest, APositionWithoutIdentityTakesTheJournalsOrStartsAgainWhenIdsWentBack) {
    open();
    accept({1, 2, 3});
    // As a printer's state of the release before: the number alone.
    position = {std::nullopt, 2};
    FollowedOrders read = next();
    EXPECT_FALSE(read.newJournal);
    EXPECT_EQ(tablesOf(read), std::vector<int32_t>{3});
    EXPECT_TRUE(position.journal) << "the journal's identity, from now on";

    position = {std::nullopt, 7};
    read = next();
    EXPECT_TRUE(read.newJournal) << "ids went back: a journal made anew";
    EXPECT_EQ(tablesOf(read), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(JournalFollowerTest, StartsAtTheOrdersReceivedSinceATime) {
    open();
    const Clock::time_point noon = Clock::time_point{} + 24h * 20000 + 12h;
    writer->accept(std::vector{orderOf(1)}, noon - 3h);
    writer->accept(std::vector{orderOf(2)}, noon - 1h);
    writer->accept(std::vector{orderOf(3)}, noon);
    position = follower.from(toStoredTime(noon - 2h));
    EXPECT_EQ(tablesOf(next()), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(follower.from(toStoredTime(noon + 1h)).lastId, 3) << "none since: after the newest";
}

TEST_F(JournalFollowerTest, NoJournalYetIsMissingUntilTheBaseMakesOne) {
    EXPECT_THROW(follower.end(), MissingJournal);
    EXPECT_THROW(next(), MissingJournal);
    EXPECT_EQ(follower.nextDue(), kStart + 1s) << "tried again at the slow poll";
    open();
    accept({1});
    EXPECT_TRUE(follower.due(kStart)) << "the journal made wakes it";
    const FollowedOrders read = next();
    EXPECT_EQ(tablesOf(read), std::vector<int32_t>{1});
}

} // namespace
