// The stations' ready marks and the notices owed to the phones that sent the
// orders: each part is told once, a notice waits for its own phone until that
// phone saw it (also in a database opened again, as after a restart), and a
// file of the layout before ready marks keeps its orders, which no phone is
// told of.
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tools/web_terminal/server/order_store.h"
#include "tools/web_terminal/server/ready_notices.h"
#include "tools/web_terminal/server/state_database.h"

namespace {

using namespace web_terminal;

constexpr int64_t kNow = 1'700'000'000'000;

std::vector<int64_t> idsOf(const std::vector<ReadyNotice>& notices) {
    std::vector<int64_t> ids;
    for (const ReadyNotice& notice : notices)
        ids.push_back(notice.id);
    return ids;
}

class ReadyNoticesTest : public testing::Test {
protected:
    mesnet::sqlite::Database db = openMemoryStateDatabase();
    ReadyNotices notices{db};

    std::optional<ReadyNotice> ready(int64_t order, const std::string& station,
                                     const std::string& phone, int64_t atMs = kNow) {
        return notices.markReady({0, order, station, 12, atMs, phone});
    }
};

TEST_F(ReadyNoticesTest, APartIsToldOnceAndOnlyToItsPhone) {
    const auto kitchen = ready(7, "cozinha", "phone-a");
    ASSERT_TRUE(kitchen);
    EXPECT_FALSE(ready(7, "cozinha", "phone-a", kNow + 5)) << "the same part again tells nobody";
    const auto bar = ready(7, "bar", "phone-a");
    ASSERT_TRUE(bar);
    EXPECT_TRUE(ready(8, "cozinha", "")) << "a radio terminal's part is marked, told to nobody";
    ASSERT_TRUE(ready(9, "cozinha", "phone-b"));

    const std::vector<ReadyNotice> unseen = notices.unseen("phone-a");
    EXPECT_EQ(idsOf(unseen), (std::vector<int64_t>{kitchen->id, bar->id}));
    EXPECT_EQ(unseen[0].station, "cozinha");
    EXPECT_EQ(unseen[0].table, 12);
    EXPECT_EQ(unseen[0].readyMs, kNow);
    EXPECT_EQ(notices.unseen("phone-b").size(), 1U);
    EXPECT_TRUE(notices.unseen("").empty());
    EXPECT_EQ(notices.readyParts(),
              (std::map<int64_t, std::vector<std::string>>{
                  {7, {"cozinha", "bar"}}, {8, {"cozinha"}}, {9, {"cozinha"}}}));
}

TEST_F(ReadyNoticesTest, ASeenNoticeIsNeverSentAgainAndOnlyItsPhoneSeesIt) {
    const auto mine = ready(7, "cozinha", "phone-a");
    const auto theirs = ready(9, "cozinha", "phone-b");
    notices.seen("phone-a", theirs->id, kNow); // another phone's notice: not its to see
    notices.seen("phone-a", 999, kNow);        // no such notice
    EXPECT_EQ(notices.unseen("phone-b").size(), 1U);
    notices.seen("phone-a", mine->id, kNow);
    notices.seen("phone-a", mine->id, kNow + 1); // said twice: still seen
    EXPECT_TRUE(notices.unseen("phone-a").empty());
    EXPECT_FALSE(ready(7, "cozinha", "phone-a")) << "seen, and never told again";
}

TEST_F(ReadyNoticesTest, OldMarksAreForgottenSeenOrNot) {
    ready(7, "cozinha", "phone-a", kNow - 10);
    ready(8, "cozinha", "phone-a", kNow);
    notices.forgetBefore(kNow);
    EXPECT_EQ(notices.unseen("phone-a").size(), 1U);
    EXPECT_EQ(notices.readyParts().count(7), 0U);
}

// The server keeps the phone of each order: the board finds it from the
// terminal's link session and the order's sequence, as the journal has them.
TEST(OrderPhones, AnOrderIsFoundByItsSessionAndSequence) {
    mesnet::sqlite::Database db = openMemoryStateDatabase();
    OrderStore orders(db);
    orders.admit(3, {"a", 12, {{15, 1}}}, kNow, "phone-a");
    orders.admit(3, {"b", 12, {{15, 1}}}, kNow);
    const uint64_t session = orders.linkSession(3).session;
    EXPECT_EQ(orders.phoneOf(3, session, 1), "phone-a");
    EXPECT_EQ(orders.phoneOf(3, session, 2), std::nullopt) << "stored without its phone";
    EXPECT_EQ(orders.phoneOf(3, session + 1, 1), std::nullopt) << "a radio terminal's session";
    EXPECT_EQ(orders.phoneOf(4, session, 1), std::nullopt);
}

// A notice outlives the server: the file opened again still owes it.
TEST(ReadyNoticesOnDisk, AnUnseenNoticeOutlivesTheFileBeingOpenedAgain) {
    test_support::TempDir folder;
    {
        mesnet::sqlite::Database db = openStateDatabase(folder.path().string());
        ReadyNotices(db).markReady({0, 7, "cozinha", 12, kNow, "phone-a"});
    }
    mesnet::sqlite::Database db = openStateDatabase(folder.path().string());
    EXPECT_EQ(ReadyNotices(db).unseen("phone-a").size(), 1U);
}

// A file of layout 1 (before ready marks) keeps its orders; they have no
// phone, so none is told of them.
TEST(ReadyNoticesOnDisk, AFileOfLayoutOneGainsReadyMarksAndKeepsItsOrders) {
    test_support::TempDir folder;
    {
        mesnet::sqlite::Database db(folder.file(kStateFileName),
                                    mesnet::sqlite::Database::Mode::ReadWrite);
        db.exec(OrderStore::kTables);
        db.exec("INSERT INTO links VALUES (3, 77, 1, 0);"
                "INSERT INTO orders(id, terminal, table_number, items, sequence, queued_ms) "
                "VALUES ('a', 3, 12, '15:1', 1, 5);"
                "PRAGMA user_version = 1;");
    }
    mesnet::sqlite::Database db = openStateDatabase(folder.path().string());
    OrderStore orders(db);
    ASSERT_EQ(orders.waiting(3).size(), 1U);
    EXPECT_EQ(orders.waiting(3)[0].phone, "");
    EXPECT_EQ(orders.phoneOf(3, 77, 1), std::nullopt);
    EXPECT_TRUE(ReadyNotices(db).markReady({0, 1, "cozinha", 12, kNow, ""}));
}

} // namespace
