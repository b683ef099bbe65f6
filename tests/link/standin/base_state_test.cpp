// The base station's bookkeeping, each part on its own with a made-up clock:
// which orders were taken (per terminal session), the orders waiting and
// their turns, the stored PLU entries and the latest upload's range, and the
// registered terminals.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "link/protocol/protocol.h"
#include "link/standin/dedup_table.h"
#include "link/standin/entry_store.h"
#include "link/standin/terminal_registry.h"
#include "link/standin/waiting_orders.h"

namespace {

namespace p = mesnet::protocol;
using mesnet::base::DedupTable;
using mesnet::base::EntryStore;
using mesnet::base::TerminalRegistry;
using mesnet::base::WaitingOrders;
using Room = WaitingOrders::Room;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Times count from one hour past the clock's epoch, so at(0) differs from a default time_point,
// and only differences between calls matter: at(30000) is 30 s after at(0).
Clock::time_point at(int64_t ms) {
    return Clock::time_point{} + std::chrono::hours(1) + milliseconds(ms);
}

TEST(DedupTable, KeepsEachTerminalApart) {
    DedupTable table;
    EXPECT_TRUE(table.isNew({1, 10}, 1)) << "an unknown terminal has taken nothing";
    // Taking 5 marks everything up to 5 as known for that terminal and session: 4 is refused below
    // although it was never taken itself, and 6 is the first new one.
    table.take({1, 10}, 5);
    EXPECT_FALSE(table.isNew({1, 10}, 5));
    EXPECT_FALSE(table.isNew({1, 10}, 4));
    EXPECT_TRUE(table.isNew({1, 10}, 6));
    EXPECT_TRUE(table.isNew({2, 10}, 5)) << "terminal 1's order counted for terminal 2";

    // Terminal 2's sessions do not move terminal 1's.
    table.take({2, 20}, 9);
    table.take({2, 21}, 1);
    EXPECT_FALSE(table.isNew({1, 10}, 5));
    EXPECT_TRUE(table.isNew({1, 10}, 6));
}

TEST(DedupTable, ANewSessionStartsAfresh) {
    DedupTable table;
    table.take({1, 10}, 7);
    // The mark belongs to the pair of terminal and session, so 1 is new here although session 10
    // had reached 7.
    EXPECT_TRUE(table.isNew({1, 11}, 1)) << "session 10's sequence counted for session 11";
    table.take({1, 11}, 1);
    EXPECT_FALSE(table.isNew({1, 11}, 1));
    EXPECT_TRUE(table.isNew({1, 11}, 2));
    // Only the latest session is kept: session 10's mark went with it.
    EXPECT_TRUE(table.isNew({1, 10}, 7));
}

// The base's nonce is no part of what was taken: an order sent again under a
// new handshake of the same session (the base restarted, the terminal
// registered again) is known, at its highest sequence.
TEST(DedupTable, ASessionKeepsItsHighestSequenceAcrossHandshakes) {
    DedupTable restarted;
    restarted.take({1, 10}, 4); // the journal's mark, taken back at start-up
    EXPECT_FALSE(restarted.isNew({1, 10}, 4));
    // One mark stands for the whole history: after taking only 4, the table refuses 3 too, so a
    // restart needs no list of earlier sequences.
    EXPECT_FALSE(restarted.isNew({1, 10}, 3));
    EXPECT_TRUE(restarted.isNew({1, 10}, 5));
    restarted.take({1, 10}, 5);
    restarted.take({1, 10}, 6);
    EXPECT_FALSE(restarted.isNew({1, 10}, 5));
    EXPECT_FALSE(restarted.isNew({1, 10}, 6));
    EXPECT_TRUE(restarted.isNew({1, 10}, 7));
}

// The number goes into the table and into the single item, so bodies with different numbers
// compare unequal. The item count must agree with the one item listed.
p::OrderBody orderNumbered(int32_t n) {
    p::OrderBody body;
    body.parts[p::kTableNumber] = n;
    body.parts[p::kItemCount] = 1;
    body.items = {{n, n}};
    return body;
}

mesnet::journal::WaitingOrder waitingOrder(int32_t terminal, int32_t n) {
    return {n, terminal, orderNumbered(n)};
}

// Takes every waiting order; returns "terminal:number" in the order taken.
std::vector<std::string> takeAll(WaitingOrders& waiting) {
    std::vector<std::string> taken;
    // next() only looks, so each order must be removed before the next turn; without the remove
    // this loop would get the same order forever.
    while (const auto next = waiting.next()) {
        taken.push_back(std::to_string(next->terminal) + ":" + std::to_string(next->id));
        waiting.remove(*next);
    }
    return taken;
}

// Turns go to the next higher terminal number that has orders, then wrap to the lowest. Terminal 2
// holds 5 and 7, terminal 7 holds 1 to 4, terminal 9 holds 6. The first round gives 2:5, 7:1, 9:6,
// the second 2:7, 7:2, and then only terminal 7 has orders left, so 7:3 and 7:4 follow.
TEST(WaitingOrders, TerminalsTakeTurnsEachInItsOwnOrder) {
    WaitingOrders waiting(100, 100);
    for (int32_t n = 1; n <= 4; ++n)
        waiting.add(waitingOrder(7, n));
    waiting.add(waitingOrder(2, 5));
    waiting.add(waitingOrder(9, 6));
    waiting.add(waitingOrder(2, 7));
    EXPECT_EQ(takeAll(waiting),
              (std::vector<std::string>{"2:5", "7:1", "9:6", "2:7", "7:2", "7:3", "7:4"}));
    EXPECT_EQ(waiting.size(), 0u);
}

TEST(WaitingOrders, ANewcomerGetsTheNextTurnAfterTheFlooder) {
    WaitingOrders waiting(1000, 1000);
    for (int32_t n = 1; n <= 500; ++n)
        waiting.add(waitingOrder(5, n));
    waiting.remove(*waiting.next()); // terminal 5 was served last
    // The turn after 5 finds no higher terminal and wraps to 3, ahead of the 499 orders terminal 5
    // still has waiting. Asking twice below also shows that next() does not use up the turn.
    waiting.add(waitingOrder(3, 999));
    ASSERT_TRUE(waiting.next());
    EXPECT_EQ(waiting.next()->terminal, 3) << "terminal 3 waited behind terminal 5's flood";
}

TEST(WaitingOrders, RemovesTheOrderTakenEvenWhenTheTurnMovedMeanwhile) {
    WaitingOrders waiting(10, 10);
    waiting.add(waitingOrder(1, 1));
    waiting.remove(*waiting.next()); // terminal 1 served last
    waiting.add(waitingOrder(5, 2));
    const auto taken = waiting.next();
    ASSERT_TRUE(taken);
    waiting.add(waitingOrder(3, 3)); // now terminal 3's turn comes before 5's
    // remove() must find the order by what it is, not by whose turn it is now. With terminal 1
    // served last, the turn has moved from 5 to 3; removing the front order would lose 3:3 and
    // leave 5:2 to be taken a second time.
    waiting.remove(*taken);
    EXPECT_EQ(takeAll(waiting), (std::vector<std::string>{"3:3"}));
}

TEST(WaitingOrders, NextLeavesTheOrderInPlace) {
    WaitingOrders waiting(10, 10);
    waiting.add(waitingOrder(1, 1));
    ASSERT_TRUE(waiting.next());
    ASSERT_TRUE(waiting.next());
    EXPECT_EQ(waiting.next()->body, orderNumbered(1));
    EXPECT_EQ(waiting.size(), 1u);
}

TEST(WaitingOrders, RoomIsBoundedPerTerminalAndOverall) {
    // At most 5 orders overall and 3 per terminal. The arguments of room() are the terminal, its
    // pending orders and all pending orders; each count is added to what already waits, and a sum
    // that reaches its bound means full.
    WaitingOrders waiting(5, 3);
    EXPECT_EQ(waiting.room(1, 2, 2), Room::Free);
    EXPECT_EQ(waiting.room(1, 3, 3), Room::TerminalFull)
        << "the terminal's bound counts its pending orders";
    EXPECT_EQ(waiting.room(2, 0, 5), Room::AllFull)
        << "the overall bound counts all pending orders";
    for (int32_t n = 1; n <= 3; ++n)
        waiting.add(waitingOrder(1, n));
    EXPECT_EQ(waiting.room(1, 0, 0), Room::TerminalFull);
    // Three orders wait, so one pending makes 4 of 5 and leaves a place, while two pending make 5
    // and leave none, even for a terminal with nothing of its own.
    EXPECT_EQ(waiting.room(2, 0, 1), Room::Free);
    EXPECT_EQ(waiting.room(2, 0, 2), Room::AllFull);
    waiting.add(waitingOrder(1, 4)); // committed orders are kept past the bound
    EXPECT_EQ(waiting.size(), 4u);
    EXPECT_EQ(waiting.room(1, 0, 0), Room::TerminalFull);
    // Two removals are needed: four orders wait, one past the terminal's bound, so the first
    // leaves 3, still full, and the second leaves 2.
    waiting.remove(*waiting.next());
    waiting.remove(*waiting.next());
    EXPECT_EQ(waiting.room(1, 0, 0), Room::Free) << "taken orders did not free their places";
}

p::Name nameOf(char c) {
    p::Name name;
    name.fill(c);
    return name;
}

constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// The entries an upload records, or none when it was refused.
std::vector<p::PluEntry> record(EntryStore& store, int32_t first, int32_t last) {
    // With no limit on the count, the upload is not refused for its size, so value() has entries
    // to give, possibly an empty list.
    return store.recordUpload(first, last, kNoLimit).value();
}

TEST(EntryStore, RecordsTheRangeInSlotOrder) {
    EntryStore store;
    // The slots are set out of order, and 32 and 3118 lie just outside the range recorded below,
    // whose two ends are included. Each name follows from its slot, so a name paired with the
    // wrong slot shows: 33 % 26 is 7, giving 'H', and 40 % 26 is 14, giving 'O'.
    for (int32_t slot : {50, 33, 3117, 40, 3118, 32})
        store.set(slot, nameOf(static_cast<char>('A' + slot % 26)));

    const auto entries = record(store, 33, 3117);
    std::vector<int32_t> slots;
    for (const p::PluEntry& e : entries) {
        slots.push_back(e.slot);
        EXPECT_EQ(e.name, nameOf(static_cast<char>('A' + e.slot % 26)));
    }
    EXPECT_EQ(slots, (std::vector<int32_t>{33, 40, 50, 3117}));
    EXPECT_TRUE(record(store, 41, 49).empty());
    EXPECT_EQ(
        record(store, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())
            .size(),
        6u);
}

TEST(EntryStore, LastRangeIsTheLatestRecordedUpload) {
    EntryStore store;
    EXPECT_EQ(store.lastRange(), std::make_pair(std::numeric_limits<int32_t>::min(),
                                                std::numeric_limits<int32_t>::max()))
        << "before any upload every slot is in range";
    store.set(40, nameOf('x'));
    record(store, 33, 3117);
    // The range is kept as it was asked for, not narrowed to the slots found: only slot 40 is
    // stored, yet the bounds stay 33 and 3117.
    EXPECT_EQ(store.lastRange(), std::make_pair(33, 3117));
    EXPECT_EQ(store.entriesIn(100, 200).size(), 0u);
    EXPECT_EQ(store.entriesIn(40, 40).size(), 1u);
    EXPECT_EQ(store.lastRange(), std::make_pair(33, 3117)) << "entriesIn moved the range";
    record(store, 40, 41);
    EXPECT_EQ(store.lastRange(), std::make_pair(40, 41));
}

TEST(EntryStore, ARefusedUploadLeavesTheLatestRangeAsItWas) {
    EntryStore store;
    for (int32_t slot : {40, 41, 42})
        store.set(slot, nameOf('x'));
    record(store, 40, 40);
    // The limit counts stored entries, not the width of the range: 33 to 3117 spans thousands of
    // slots but holds only 40, 41 and 42. A refusal must come before the range is changed, so 40
    // to 40 still stands.
    EXPECT_FALSE(store.recordUpload(33, 3117, 2)) << "three entries over a limit of two";
    EXPECT_EQ(store.lastRange(), std::make_pair(40, 40));
    EXPECT_TRUE(store.recordUpload(41, 42, 2)) << "exactly at the limit";
    EXPECT_EQ(store.lastRange(), std::make_pair(41, 42));
}

TEST(EntryStore, SettingASlotAgainReplacesItsName) {
    EntryStore store;
    store.set(40, nameOf('a'));
    // This list must hold its own names, since the store's entry for slot 40 is replaced while the
    // list is still in use.
    const auto before = record(store, 40, 40);
    store.set(40, nameOf('b'));
    const auto after = record(store, 40, 40);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].name, nameOf('b'));
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].name, nameOf('a')) << "recorded entries changed after they were taken";
}

mesnet::net::Endpoint endpoint(uint16_t port) {
    return {asio::ip::address_v4::loopback(), port};
}

// A terminal expires 30000 ms after it was last heard, and nextExpiry() gives the earliest such
// time, or none when nobody is registered.
TEST(TerminalRegistry, ForgetsTerminalsSilentForTheExpiryTime) {
    TerminalRegistry registry(milliseconds(30000));
    EXPECT_FALSE(registry.nextExpiry().has_value());
    registry.heard(7, 70, 700, endpoint(4007), at(0));
    registry.heard(3, 30, 300, endpoint(4003), at(1000));
    EXPECT_EQ(registry.numbers(), (std::vector<int32_t>{3, 7}));
    EXPECT_EQ(registry.nextExpiry(), at(30000));

    // Terminal 7 is heard again, from a new address, session and handshake.
    registry.heard(7, 71, 701, endpoint(5007), at(20000));
    const auto* seven = registry.find(7);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->address, endpoint(5007));
    EXPECT_EQ(seven->session, 71u);
    EXPECT_EQ(seven->baseNonce, 701u);
    // Terminal 7 now lasts until 20000 + 30000 = 50000, so terminal 3, heard at 1000, becomes the
    // earliest at 31000.
    EXPECT_EQ(registry.nextExpiry(), at(31000));

    // The limit is inclusive: a terminal stays at 30999 and is forgotten at exactly 31000.
    // expire() returns those it dropped, so a caller can clean up after them.
    EXPECT_TRUE(registry.expire(at(30999)).empty());
    EXPECT_EQ(registry.expire(at(31000)), (std::vector<int32_t>{3}));
    EXPECT_EQ(registry.find(3), nullptr);
    EXPECT_EQ(registry.nextExpiry(), at(50000));
    EXPECT_TRUE(registry.expire(at(49999)).empty());
    EXPECT_EQ(registry.expire(at(50000)), (std::vector<int32_t>{7}));
    EXPECT_TRUE(registry.numbers().empty());
    EXPECT_FALSE(registry.nextExpiry().has_value());
}

TEST(TerminalRegistry, RemoveForgetsAtOnce) {
    TerminalRegistry registry(milliseconds(30000));
    registry.heard(1, 10, 100, endpoint(4001), at(0));
    registry.heard(2, 20, 200, endpoint(4002), at(0));
    registry.remove(1);
    // Removing a number that was never registered changes nothing.
    registry.remove(99);
    EXPECT_EQ(registry.find(1), nullptr);
    EXPECT_EQ(registry.numbers(), (std::vector<int32_t>{2}));
    // Terminal 1 was heard at the same time as 2 but is not reported, because a removed terminal
    // leaves no expiry behind.
    EXPECT_EQ(registry.expire(at(30000)), (std::vector<int32_t>{2}));
}

} // namespace
