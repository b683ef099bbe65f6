// The journal's read API against a journal the base writes in the same
// process: every field as accepted, the filters, following new orders by
// id, and the names each order's items had when it was accepted.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/journal/journal.h"
#include "link/journal/order_log.h"
#include "link/journal/schema.h"
#include "link/sqlite/sqlite.h"
#include "tests/support/temp_dir.h"

namespace {

namespace p = mesnet::protocol;
using namespace mesnet::journal;
using namespace std::chrono_literals;

// A fixed instant, 20000 days and 12 hours past the clock's epoch, so results don't depend on when
// the tests run. Later times are written as offsets from it.
const Clock::time_point kNoon = Clock::time_point{} + 24h * 20000 + 12h;

// Gives each terminal a session of its own, 100 plus its number: terminal 3 sends in session 103.
// Without an items argument the order holds one item, two of PLU 15.
AcceptedOrder orderOf(int32_t terminal, uint32_t sequence, int32_t table,
                      std::vector<p::Item> items = {{15, 2}}) {
    AcceptedOrder order;
    order.peer = {terminal, 100u + static_cast<uint64_t>(terminal)};
    order.sequence = sequence;
    order.body.parts[p::kTerminal] = terminal;
    order.body.parts[p::kTableNumber] = table;
    // Taken before the move on the next line, after which the size of items could no longer be
    // relied on.
    order.body.parts[p::kItemCount] = static_cast<int32_t>(items.size());
    order.body.items = std::move(items);
    return order;
}

// Fills with blanks first because string::copy writes only the characters it has and adds no
// terminator. Text longer than a name is cut at the name's size, and bytes such as \xE9 go in
// unchanged.
p::Name nameOf(const std::string& text) {
    p::Name name;
    name.fill(' ');
    text.copy(name.data(), name.size());
    return name;
}

// Keeps the order of the list, so comparing ids also checks the sorting.
std::vector<int64_t> idsOf(const std::vector<JournalOrder>& orders) {
    std::vector<int64_t> ids;
    for (const JournalOrder& order : orders)
        ids.push_back(order.id);
    return ids;
}

class OrderLogTest : public testing::Test {
protected:
    JournalOptions options() const {
        JournalOptions o{path};
        // The pruning tests count on these 30 days: an order received at noon is past them on day
        // 31, one received on day 10 is not yet on day 35.
        o.retention = 24h * 30;
        return o;
    }
    // Accepts a batch of one, so the result holds one id to take from the front.
    int64_t acceptOne(const AcceptedOrder& order, Clock::time_point at) {
        return journal->accept(std::vector{order}, at).front();
    }

    // The order of these three members matters. The path needs the folder, the journal's options
    // need the path, and destruction runs backwards, so the journal is closed before its folder
    // goes.
    test_support::TempDir folder;
    const std::string path = folder.file("orders.sqlite3");
    // Optional so that a test can close the journal with reset() and open the same file again with
    // emplace().
    std::optional<Journal> journal{std::in_place, options()};
};

TEST_F(OrderLogTest, ReadsEveryFieldAsAccepted) {
    // Values at the ends of their ranges: the largest 32-bit sequence, a negative PLU and the
    // largest 32-bit quantity.
    AcceptedOrder full = orderOf(4, 0xFFFF'FFFFu, 5, {{250, 4}, {-1, INT32_MAX}});
    // This is 2^64 - 2. SQLite integers are signed 64-bit, where the same bits mean -2, so the
    // session has to come back through the conversion unchanged.
    full.peer.session = 0xFFFF'FFFF'FFFF'FFFEu;
    // Gives each part its own value, counting up from -3, so two parts swapped or a sign lost
    // would show. It also overwrites what orderOf set, so the body's parts need not agree with the
    // peer or with the number of items.
    for (std::size_t i = 0; i < full.body.parts.size(); ++i)
        full.body.parts[i] = static_cast<int32_t>(i) - 3;
    // The second order has no items and is never taken, which covers the empty list and the
    // missing taken time next to the full order.
    const auto ids = journal->accept(std::vector{full, orderOf(3, 1, 12, {})}, kNoon + 250ms);
    journal->markTaken(ids[0], kNoon + 2s);

    OrderLog log(path);
    const auto orders = log.orders();
    ASSERT_EQ(orders.size(), 2u);
    const JournalOrder& first = orders[0];
    EXPECT_EQ(first.id, ids[0]);
    // Comes from the peer, not from the body, whose parts were renumbered above.
    EXPECT_EQ(first.terminal, 4);
    EXPECT_EQ(first.session, full.peer.session);
    EXPECT_EQ(first.sequence, 0xFFFF'FFFFu);
    EXPECT_EQ(first.receivedMs, toStoredTime(kNoon + 250ms));
    EXPECT_EQ(first.takenMs, toStoredTime(kNoon + 2s));
    EXPECT_EQ(first.body, full.body);
    // No names were set, yet the list is as long as the items, so an index into one fits the
    // other.
    EXPECT_EQ(first.itemNames.size(), 2u) << "one name, or none, per item";
    EXPECT_EQ(orders[1].takenMs, std::nullopt);
    EXPECT_TRUE(orders[1].body.items.empty());
    EXPECT_EQ(idsOf(log.waiting()), std::vector{ids[1]});
    EXPECT_EQ(log.layoutVersion(), kSchemaVersion);
}

// ---------------------------------------------------------------------------
// Filters, on six orders:
//   id terminal table received      state
//   1  3        12    noon          taken
//   2  4        5     noon + 1 h    waiting
//   3  3        5     noon + 2 h    taken
//   4  7        12    noon + 2 h    waiting
//   5  3        12    noon + 3 h    waiting
//   6  4        12    noon + 3 h    waiting

struct Filtered {
    // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores; it must also be unique among the cases.
    const char* label;
    OrderFilter filter;
    // The expected ids in the order the log must return them.
    std::vector<int64_t> ids;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Filtered. A failure then shows the label instead of raw bytes.
void PrintTo(const Filtered& f, std::ostream* os) {
    *os << f.label;
}

class OrderFilters : public OrderLogTest, public testing::WithParamInterface<Filtered> {};

// Builds the six orders of the table above afresh for each case, then runs one filter over them.
TEST_P(OrderFilters, ChooseTheMatchingOrdersOldestFirst) {
    const auto at = [](std::chrono::hours h) { return kNoon + h; };
    std::vector<int64_t> ids;
    ids.push_back(acceptOne(orderOf(3, 1, 12), at(0h)));
    ids.push_back(acceptOne(orderOf(4, 1, 5), at(1h)));
    ids.push_back(acceptOne(orderOf(3, 2, 5), at(2h)));
    ids.push_back(acceptOne(orderOf(7, 1, 12), at(2h)));
    // Orders 5 and 6 go in as one batch and so share a received time, as 3 and 4 do from two
    // batches. Time alone can't sort them; the expected lists put the lower id first.
    for (const int64_t id :
         journal->accept(std::vector{orderOf(3, 3, 12), orderOf(4, 2, 12)}, at(3h)))
        ids.push_back(id);
    // The cases name ids as plain numbers, so the test stops here if the journal numbered the
    // orders otherwise.
    ASSERT_EQ(ids, (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));
    journal->markTaken(1, at(4h));
    journal->markTaken(3, at(4h));

    OrderLog log(path);
    EXPECT_EQ(idsOf(log.orders(GetParam().filter)), GetParam().ids);
}

// Lets a case set only the fields it is about and leave the rest at their defaults. The parameter
// is a plain function pointer, so the lambdas passed in can't capture anything.
OrderFilter filter(void (*set)(OrderFilter&)) {
    OrderFilter f;
    set(f);
    return f;
}

// Needs kNoon, which is ready because constants in one source file are initialized from top to
// bottom.
const int64_t kNoonMs = toStoredTime(kNoon);
const int64_t kHourMs = 3600 * 1000;

INSTANTIATE_TEST_SUITE_P(
    Cases, OrderFilters,
    testing::Values(
        Filtered{"All", {}, {1, 2, 3, 4, 5, 6}},
        // From is inclusive, before is not.
        Filtered{"ReceivedFrom",
                 filter([](OrderFilter& f) { f.receivedFromMs = kNoonMs + 2 * kHourMs; }),
                 {3, 4, 5, 6}},
        Filtered{"ReceivedBefore",
                 filter([](OrderFilter& f) { f.receivedBeforeMs = kNoonMs + 2 * kHourMs; }),
                 {1, 2}},
        Filtered{"ReceivedWithin",
                 filter([](OrderFilter& f) {
                     // One millisecond past noon is enough to leave out order 1, received at noon
                     // exactly. The upper bound leaves out 5 and 6, received exactly at noon + 3
                     // h.
                     f.receivedFromMs = kNoonMs + 1;
                     f.receivedBeforeMs = kNoonMs + 3 * kHourMs;
                 }),
                 {2, 3, 4}},
        Filtered{"OneTerminal", filter([](OrderFilter& f) { f.terminals = {3}; }), {1, 3, 5}},
        Filtered{"TwoTerminals",
                 filter([](OrderFilter& f) {
                     // Listed as 7 then 4, yet the result still runs by age: 2, 4, 6.
                     f.terminals = {7, 4};
                 }),
                 {2, 4, 6}},
        Filtered{"Table", filter([](OrderFilter& f) { f.table = 5; }), {2, 3}},
        Filtered{"Waiting",
                 filter([](OrderFilter& f) { f.state = OrderFilter::State::Waiting; }),
                 {2, 4, 5, 6}},
        Filtered{
            "Taken", filter([](OrderFilter& f) { f.state = OrderFilter::State::Taken; }), {1, 3}},
        Filtered{"AfterAnId", filter([](OrderFilter& f) { f.afterId = 4; }), {5, 6}},
        Filtered{"Limit", filter([](OrderFilter& f) { f.limit = 2; }), {1, 2}},
        Filtered{"LimitAppliesAfterTheFilter",
                 filter([](OrderFilter& f) {
                     // Past id 2 the waiting orders are 4, 5 and 6, and the limit keeps 4 and 5. A
                     // limit applied before the state would pick 3 and 4, then drop 3 as taken and
                     // return only 4.
                     f.state = OrderFilter::State::Waiting;
                     f.afterId = 2;
                     f.limit = 2;
                 }),
                 {4, 5}},
        Filtered{"AllTogether",
                 filter([](OrderFilter& f) {
                     // Terminals 3 and 4 leave 1, 2, 3, 5 and 6; table 12 leaves 1, 5 and 6;
                     // waiting drops 1. The time bound is noon itself, so it removes none of them.
                     f.terminals = {3, 4};
                     f.table = 12;
                     f.state = OrderFilter::State::Waiting;
                     f.receivedFromMs = kNoonMs;
                 }),
                 {5, 6}},
        Filtered{"NoneMatch", filter([](OrderFilter& f) { f.terminals = {99}; }), {}}),
    [](const testing::TestParamInfo<Filtered>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Following the base.

TEST_F(OrderLogTest, FollowingSeesEachCommitOnceInOrder) {
    // Opened before there is any order and kept open throughout, so each later read must pick up
    // what the journal has committed since.
    OrderLog log(path);
    // An empty journal gives 0, below the first id, so a follower can start from it and miss
    // nothing.
    EXPECT_EQ(log.lastId(), 0);
    EXPECT_TRUE(log.after(0).empty());

    journal->accept(std::vector{orderOf(1, 1, 1), orderOf(2, 1, 1), orderOf(1, 2, 1)}, kNoon);
    auto seen = log.after(0, 2);
    EXPECT_EQ(idsOf(seen), (std::vector<int64_t>{1, 2})) << "at most the limit, oldest first";
    // How a follower moves on: it passes the last id it has seen. After 1 and 2 that is 2, and
    // only 3 is left.
    seen = log.after(seen.back().id);
    EXPECT_EQ(idsOf(seen), std::vector<int64_t>{3});
    EXPECT_TRUE(log.after(3).empty());

    // Taking an order is no news to a follower; a new order is.
    journal->markTaken(1, kNoon + 1s);
    EXPECT_TRUE(log.after(3).empty());
    const int64_t next = acceptOne(orderOf(2, 2, 1), kNoon + 2s);
    EXPECT_EQ(idsOf(log.after(3)), std::vector{next});
    EXPECT_EQ(log.lastId(), next);
}

TEST_F(OrderLogTest, IdsAreNeverUsedAgainWhenHistoryIsPruned) {
    const auto ids = journal->accept(std::vector{orderOf(1, 1, 1), orderOf(1, 2, 1)}, kNoon);
    for (const int64_t id : ids)
        journal->markTaken(id, kNoon + 1s);
    // Both orders are taken and 31 days old, past the 30 kept, but only one is removed. The newest
    // stays, and the ids go on from there.
    EXPECT_EQ(journal->prune(kNoon + 24h * 31), 1u) << "the newest order stays, however old";
    const int64_t next = acceptOne(orderOf(1, 3, 1), kNoon + 24h * 31);
    EXPECT_GT(next, ids[1]) << "a follower at id " << ids[1] << " would miss the new order";
    OrderLog log(path);
    EXPECT_EQ(idsOf(log.after(ids[1])), std::vector{next});
}

// ---------------------------------------------------------------------------
// Names.

// What the read API says an order's items were called, "-" for no name.
std::vector<std::string> namesOf(const JournalOrder& order) {
    std::vector<std::string> out;
    for (const auto& name : order.itemNames)
        out.push_back(name ? std::string(name->data(), name->size()) : "-");
    return out;
}

// The text must not be longer than a name: the subtraction is unsigned, so a longer one would wrap
// to a huge count and the string constructor would throw.
std::string padded(const std::string& text) {
    return text + std::string(p::kNameSize - text.size(), ' ');
}

TEST_F(OrderLogTest, ItemsKeepTheNamesTheyHadWhenTheOrderWasAccepted) {
    // Slots are PLU numbers plus 32.
    journal->setName(33, nameOf("Agua"));
    // Slot 47 is PLU 15, the first item of both orders below.
    journal->setName(47, nameOf("Cafe"));
    journal->setName(47, nameOf("Caf\xE9")); // set twice before an order: the later one holds
    // PLU 99 has no name yet, so the third item reads back as "-" even though a name for it is set
    // before the next order.
    const int64_t first = acceptOne(orderOf(1, 1, 1, {{15, 1}, {1, 2}, {99, 1}}), kNoon);
    journal->setName(47, nameOf("Caf\xE9 grande"));
    journal->setName(131, nameOf("Tosta mista"));
    const int64_t second = acceptOne(orderOf(1, 2, 1, {{15, 1}, {99, 3}, {1, 1}}), kNoon + 1s);
    // Set after both orders, so it may show only in the table of names, never in what the orders'
    // items were called.
    journal->setName(47, nameOf("Bica"));
    journal->writeNames();

    OrderLog log(path);
    const auto orders = log.orders();
    ASSERT_EQ(idsOf(orders), (std::vector<int64_t>{first, second}));
    EXPECT_EQ(namesOf(orders[0]),
              (std::vector<std::string>{padded("Caf\xE9"), padded("Agua"), "-"}));
    EXPECT_EQ(namesOf(orders[1]),
              (std::vector<std::string>{padded("Caf\xE9 grande"), padded("Tosta mista"),
                                        padded("Agua")}));

    // One row per slot, in slot order, whatever the number of names set: 33, 47 and 131, which are
    // PLUs 1, 15 and 99.
    const auto table = log.names();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].slot, 33);
    EXPECT_EQ(table[0].plu, 1);
    EXPECT_EQ(table[1].slot, 47);
    EXPECT_EQ(table[1].plu, 15);
    EXPECT_EQ(std::string(table[1].name.data(), p::kNameSize), padded("Bica"))
        << "the table as last set";
    EXPECT_EQ(table[2].plu, 99);
}

TEST_F(OrderLogTest, NamesReachTheJournalWithACommitOnly) {
    journal->setName(40, nameOf("Sumo"));
    OrderLog log(path);
    EXPECT_TRUE(log.names().empty()) << "a name set is held until the next commit";
    journal->writeNames();
    ASSERT_EQ(log.names().size(), 1u);
    // Slot 40 less 32.
    EXPECT_EQ(log.names()[0].plu, 8);

    // A base that opens the journal again knows its names, and the same
    // names set again by the console change nothing for earlier orders.
    const int64_t before = acceptOne(orderOf(1, 1, 1, {{8, 1}}), kNoon);
    journal.reset();
    journal.emplace(options());
    journal->setName(40, nameOf("Sumo"));
    acceptOne(orderOf(1, 2, 1, {{8, 1}}), kNoon + 1s);
    // Comes after the second order, so both orders keep "Sumo" and only the table changes.
    journal->setName(40, nameOf("Sumo laranja"));
    journal.reset(); // closing writes what is pending
    // The same log, opened before the journal was closed and opened again, still reads the file
    // after the writer has gone.
    const auto orders = log.orders();
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0].id, before);
    EXPECT_EQ(namesOf(orders[0]), std::vector{padded("Sumo")});
    EXPECT_EQ(namesOf(orders[1]), std::vector{padded("Sumo")});
    EXPECT_EQ(std::string(log.names()[0].name.data(), p::kNameSize), padded("Sumo laranja"));
}

// A commit that fails (here: another connection holds the write lock past
// the journal's busy timeout) writes no name; the names wait for the next
// one, a name set meanwhile winning over the one that failed.
TEST_F(OrderLogTest, NamesOfAFailedCommitGoWithTheNext) {
    journal->setName(33, nameOf("Agua"));
    journal->setName(47, nameOf("Cafe"));
    {
        mesnet::sqlite::Database other(path, mesnet::sqlite::Database::Mode::ReadWrite);
        // Holds the write lock until the block ends. It is declared after its connection, so it is
        // released before that connection closes.
        mesnet::sqlite::Transaction holding(other);
        // Waits out the busy timeout before it throws.
        EXPECT_THROW(acceptOne(orderOf(1, 1, 1, {{1, 1}}), kNoon), mesnet::sqlite::SqliteError);
        // Replaces the pending "Cafe", while "Agua" stays pending untouched.
        journal->setName(47, nameOf("Bica"));
    }
    // Uses the same terminal and sequence as the failed try. The one order found below must
    // therefore be this one.
    const int64_t id = acceptOne(orderOf(1, 1, 1, {{1, 1}, {15, 1}}), kNoon + 1s);

    OrderLog log(path);
    const auto orders = log.orders();
    ASSERT_EQ(idsOf(orders), std::vector{id}) << "the failed commit left an order behind";
    EXPECT_EQ(namesOf(orders[0]), (std::vector{padded("Agua"), padded("Bica")}));
}

// Orders come in on days 0, 10 and 20, with slot 33 renamed before each. Pruning on day 35 removes
// what is older than day 5, so the first goes, while the middle one must keep a name that is no
// longer current.
TEST_F(OrderLogTest, PruningKeepsTheNamesOfTheOrdersKept) {
    journal->setName(33, nameOf("Old"));
    const int64_t old = acceptOne(orderOf(1, 1, 1, {{1, 1}}), kNoon);
    journal->setName(33, nameOf("Middle"));
    const int64_t middle = acceptOne(orderOf(1, 2, 1, {{1, 1}}), kNoon + 24h * 10);
    journal->setName(33, nameOf("New"));
    const int64_t recent = acceptOne(orderOf(1, 3, 1, {{1, 1}}), kNoon + 24h * 20);
    // All three are taken on day 20, only 15 days before the pruning. One is removed all the same,
    // so age counts from when an order was received.
    for (const int64_t id : {old, middle, recent})
        journal->markTaken(id, kNoon + 24h * 20);
    EXPECT_EQ(journal->prune(kNoon + 24h * 35), 1u) << "only the oldest order is past 30 days";

    OrderLog log(path);
    const auto orders = log.orders();
    ASSERT_EQ(idsOf(orders), (std::vector<int64_t>{middle, recent}));
    EXPECT_EQ(namesOf(orders[0]), std::vector{padded("Middle")});
    EXPECT_EQ(namesOf(orders[1]), std::vector{padded("New")});
}

// ---------------------------------------------------------------------------
// What the read API refuses.

TEST(OrderLog, AMissingJournalIsAReadErrorWithItsPath) {
    test_support::TempDir folder;
    const std::string path = folder.file("none.sqlite3");
    try {
        OrderLog log(path);
        // Reached only if the constructor didn't throw.
        FAIL() << "opened";
    } catch (const ReadError& e) {
        // The whole message: the path, then the system's text for a file that doesn't exist.
        EXPECT_EQ(std::string(e.what()), path + ": No such file or directory");
    }
}

} // namespace
