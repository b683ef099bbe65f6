// A journal of layout version 1, as the base wrote it before names were
// kept: read as it is by the read API, which never changes it, and upgraded
// by the base with every order and terminal mark intact.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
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

// Layout version 1 as that base created it, word for word.
constexpr const char* kVersion1 = R"sql(
CREATE TABLE orders (
    id            INTEGER PRIMARY KEY,  -- ascending in the order of acceptance
    terminal      INTEGER NOT NULL,     -- the sending terminal
    session       INTEGER NOT NULL,     -- its session (64-bit pattern)
    sequence      INTEGER NOT NULL,     -- the order's sequence in that session
    received_ms   INTEGER NOT NULL,     -- when committed, ms since 1970 UTC
    taken_ms      INTEGER,              -- when the console took it; NULL: waiting
    function_code INTEGER NOT NULL,     -- the ten parts of the record
    command       INTEGER NOT NULL,
    record_terminal INTEGER NOT NULL,
    message       INTEGER NOT NULL,
    item_count    INTEGER NOT NULL,
    table_number  INTEGER NOT NULL,
    part7         INTEGER NOT NULL,
    aux_data      INTEGER NOT NULL,
    part9         INTEGER NOT NULL,
    part10        INTEGER NOT NULL,
    items         BLOB NOT NULL         -- 8 bytes an item: PLU, quantity (i32 BE)
);
CREATE INDEX orders_waiting ON orders (id) WHERE taken_ms IS NULL;
CREATE INDEX orders_received ON orders (received_ms);
CREATE TABLE terminals (
    terminal INTEGER PRIMARY KEY,
    session  INTEGER NOT NULL,          -- latest session (64-bit pattern)
    sequence INTEGER NOT NULL           -- highest sequence accepted in it
);
PRAGMA user_version = 1;
)sql";

// Recent enough that the base's pruning at open removes none of them.
const int64_t kReceivedMs = toStoredTime(Clock::now() - 24h) / 1000 * 1000;

std::vector<JournalOrder> versionOneOrders() {
    std::vector<JournalOrder> orders;
    const auto add = [&](int32_t terminal, uint64_t session, uint32_t sequence,
                         std::optional<int64_t> taken, std::vector<p::Item> items) {
        JournalOrder& order = orders.emplace_back();
        order.id = static_cast<int64_t>(orders.size());
        order.terminal = terminal;
        order.session = session;
        order.sequence = sequence;
        order.receivedMs = kReceivedMs + order.id * 1000;
        order.takenMs = taken;
        for (std::size_t i = 0; i < order.body.parts.size(); ++i)
            order.body.parts[i] = static_cast<int32_t>(order.id * 100 + static_cast<int64_t>(i));
        order.body.parts[p::kTerminal] = terminal;
        order.body.parts[p::kItemCount] = static_cast<int32_t>(items.size());
        order.body.items = std::move(items);
    };
    add(3, 100, 1, kReceivedMs + 5000, {{15, 2}, {1, 1}});
    add(4, 0xFFFF'FFFF'FFFF'FFFFu, 0xFFFF'FFFFu, std::nullopt, {{250, 4}});
    add(3, 100, 2, std::nullopt, {});
    add(7, 5, 1, kReceivedMs + 9000, {{-1, INT32_MAX}, {INT32_MIN, -7}});
    return orders;
}

// Writes the orders as that base did: one row each, and each terminal's
// latest session and sequence.
void writeVersionOne(const std::string& path, const std::vector<JournalOrder>& orders) {
    using mesnet::sqlite::Database;
    using mesnet::sqlite::Statement;
    Database db(path, Database::Mode::ReadWrite);
    db.exec(kVersion1);
    Statement insert(db, R"sql(
INSERT INTO orders (id, terminal, session, sequence, received_ms, taken_ms, function_code,
                    command, record_terminal, message, item_count, table_number, part7,
                    aux_data, part9, part10, items)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17))sql");
    Statement mark(db, R"sql(
INSERT INTO terminals (terminal, session, sequence) VALUES (?1, ?2, ?3)
ON CONFLICT (terminal) DO UPDATE SET session = excluded.session, sequence = excluded.sequence)sql");
    for (const JournalOrder& order : orders) {
        insert.bind(1, order.id)
            .bind(2, order.terminal)
            .bind(3, static_cast<int64_t>(order.session))
            .bind(4, int64_t{order.sequence})
            .bind(5, order.receivedMs);
        if (order.takenMs)
            insert.bind(6, *order.takenMs);
        else
            insert.bindNull(6);
        for (std::size_t i = 0; i < order.body.parts.size(); ++i)
            insert.bind(static_cast<int>(7 + i), order.body.parts[i]);
        insert.bind(17, encodeItems(order.body.items)).run();
        mark.bind(1, order.terminal)
            .bind(2, static_cast<int64_t>(order.session))
            .bind(3, int64_t{order.sequence})
            .run();
    }
}

std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

void expectSameOrders(const std::vector<JournalOrder>& read,
                      const std::vector<JournalOrder>& written) {
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE("order " + std::to_string(written[i].id));
        EXPECT_EQ(read[i].id, written[i].id);
        EXPECT_EQ(read[i].terminal, written[i].terminal);
        EXPECT_EQ(read[i].session, written[i].session);
        EXPECT_EQ(read[i].sequence, written[i].sequence);
        EXPECT_EQ(read[i].receivedMs, written[i].receivedMs);
        EXPECT_EQ(read[i].takenMs, written[i].takenMs);
        EXPECT_EQ(read[i].body, written[i].body);
        EXPECT_EQ(read[i].itemNames,
                  std::vector<std::optional<p::Name>>(written[i].body.items.size()))
            << "no order of that layout has names";
    }
}

class VersionOneJournal : public testing::Test {
protected:
    void SetUp() override { writeVersionOne(path, written); }

    test_support::TempDir folder;
    const std::string path = folder.file("orders.sqlite3");
    const std::vector<JournalOrder> written = versionOneOrders();
};

TEST_F(VersionOneJournal, IsReadAsItIsWithoutBeingChanged) {
    const std::string before = contents(path);
    {
        OrderLog log(path);
        EXPECT_EQ(log.layoutVersion(), 1);
        EXPECT_EQ(log.identity(), std::nullopt) << "a reader never gives it one";
        expectSameOrders(log.orders(), written);
        EXPECT_EQ(log.waiting().size(), 2u);
        EXPECT_TRUE(log.names().empty());
    }
    EXPECT_EQ(contents(path), before);
}

TEST_F(VersionOneJournal, IsUpgradedByTheBaseWithEveryOrderIntact) {
    {
        Journal journal({path});
        const auto waiting = journal.waiting();
        ASSERT_EQ(waiting.size(), 2u);
        EXPECT_EQ(waiting[0].id, 2);
        EXPECT_EQ(waiting[0].body, written[1].body);
        EXPECT_EQ(waiting[1].id, 3);
        auto marks = journal.marks();
        std::sort(marks.begin(), marks.end(), [](const TerminalMark& a, const TerminalMark& b) {
            return a.terminal < b.terminal;
        });
        ASSERT_EQ(marks.size(), 3u);
        EXPECT_EQ(marks[0].terminal, 3);
        EXPECT_EQ(marks[0].sequence, 2u);
        EXPECT_EQ(marks[1].session, 0xFFFF'FFFF'FFFF'FFFFu);
        EXPECT_EQ(marks[1].sequence, 0xFFFF'FFFFu);

        // Names work from the upgrade on, and the ids go on from the old ones.
        p::Name name;
        name.fill(' ');
        std::string("Galao").copy(name.data(), name.size());
        journal.setName(47, name);
        AcceptedOrder next;
        next.peer = {3, 100};
        next.sequence = 3;
        next.body.items = {{15, 1}};
        EXPECT_EQ(journal.accept(std::vector{next}, Clock::now()).front(), 5);
    }
    OrderLog log(path);
    EXPECT_EQ(log.layoutVersion(), kSchemaVersion);
    const auto identity = log.identity();
    ASSERT_TRUE(identity) << "the base gave the journal its identity";
    Journal(JournalOptions{path}); // opened again, and closed
    EXPECT_EQ(OrderLog(path).identity(), identity) << "once, never changed";
    const auto orders = log.orders();
    ASSERT_EQ(orders.size(), written.size() + 1);
    expectSameOrders(std::vector(orders.begin(), orders.end() - 1), written);
    ASSERT_EQ(orders.back().itemNames.size(), 1u);
    ASSERT_TRUE(orders.back().itemNames[0]);
    EXPECT_EQ(std::string(orders.back().itemNames[0]->data(), 5), "Galao");
}

} // namespace
