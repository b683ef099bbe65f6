/*
 * Keeps the served marks and the journal's identity in two SQLite tables, through statements that
 * are set up once and reused. Within a view, rowid and not served_ms decides which mark is the
 * latest, so undo() and latest() do not depend on the clock. since() and forgetBefore() go by
 * served_ms instead. The statements name both tables, so both must exist by the time they are
 * prepared.
 */
#include "tools/web_terminal/server/board_marks.h"

#include "tools/web_terminal/server/speed_parts.h"

namespace web_terminal {

// The primary key allows one mark per order and view, and it is the conflict that makes INSERT OR
// REPLACE drop the older mark. The table must keep its implicit rowid, which gives the marks their
// order.
const char* const BoardMarks::kTables = R"sql(
CREATE TABLE IF NOT EXISTS board_served(
    view TEXT NOT NULL,
    order_id INTEGER NOT NULL,
    served_ms INTEGER NOT NULL,
    PRIMARY KEY (view, order_id));
)sql";

// With the primary key, the check holds the table to a single row, so setJournal replaces the
// identity rather than adding another.
const char* const BoardMarks::kJournalTable = R"sql(
CREATE TABLE IF NOT EXISTS board_journal(
    one INTEGER PRIMARY KEY CHECK (one = 1),
    journal BLOB NOT NULL);  -- the identity of the journal the order ids count in
)sql";

using mesnet::sqlite::Transaction;

BoardMarks::BoardMarks(mesnet::sqlite::Database& db)
    : db_(db)
    // REPLACE gives the row a new rowid: the newest mark is the greatest.
    , mark_(db, "INSERT OR REPLACE INTO board_served(view, order_id, served_ms) "
                "VALUES (?1, ?2, ?3)")
    , latestOne_(db, "SELECT rowid, order_id FROM board_served WHERE view = ?1 "
                     "ORDER BY rowid DESC LIMIT 1")
    , dropRow_(db, "DELETE FROM board_served WHERE rowid = ?1")
    , unmark_(db, "DELETE FROM board_served WHERE view = ?1 AND order_id = ?2")
    , latest_(db, "SELECT order_id, served_ms FROM board_served WHERE view = ?1 "
                  "ORDER BY rowid DESC LIMIT ?2")
    , served_(db, "SELECT order_id FROM board_served WHERE view = ?1")
    , since_(db, "SELECT view, order_id, served_ms FROM board_served WHERE served_ms >= ?1")
    , forget_(db, "DELETE FROM board_served WHERE served_ms < ?1")
    , journal_(db, "SELECT journal FROM board_journal")
    , setJournal_(db, "INSERT OR REPLACE INTO board_journal(one, journal) VALUES (1, ?1)") {}

// In an empty table, marking orders 7, 8 and then 7 again in one view gives rowids 1, 2 and 3; the
// row with 1 is gone, and undo() takes back 7 before 8.
void BoardMarks::serve(const std::string& view, int64_t order, int64_t nowMs) {
    mark_.bind(1, view).bind(2, order).bind(3, nowMs).run();
}

std::optional<int64_t> BoardMarks::undo(const std::string& view) {
    // Finding the row and deleting it share one transaction, so the order returned is the one
    // whose mark was dropped.
    Transaction transaction(db_);
    if (!latestOne_.bind(1, view).step())
        return std::nullopt;
    const int64_t row = latestOne_.integer(0);
    const int64_t order = latestOne_.integer(1);
    // Both values are copied out first, since the reset gives up the row. A SELECT left open would
    // hold its read lock past the commit.
    latestOne_.reset();
    dropRow_.bind(1, row).run();
    transaction.commit();
    return order;
}

bool BoardMarks::unserve(const std::string& view, int64_t order) {
    unmark_.bind(1, view).bind(2, order).run();
    // The key lets at most one row match, so 0 means there was no mark. The count belongs to the
    // last change on the connection and must be read before another statement writes.
    return db_.changes() > 0;
}

std::vector<BoardMarks::Mark> BoardMarks::latest(const std::string& view, int limit) {
    // SQLite takes a negative LIMIT as no limit at all.
    latest_.bind(1, view).bind(2, static_cast<int64_t>(limit));
    std::vector<Mark> marks;
    while (latest_.step())
        marks.push_back({latest_.integer(0), latest_.integer(1)});
    return marks;
}

std::set<int64_t> BoardMarks::served(const std::string& view) {
    served_.bind(1, view);
    std::set<int64_t> orders;
    while (served_.step())
        orders.insert(served_.integer(0));
    return orders;
}

// The query sets no order, so callers must not rely on the marks coming sorted by time.
std::vector<ViewMark> BoardMarks::since(int64_t ms) {
    since_.bind(1, ms);
    std::vector<ViewMark> marks;
    while (since_.step())
        marks.push_back({since_.text(0), since_.integer(1), since_.integer(2)});
    return marks;
}

// A mark made exactly at `ms` stays, which matches since(), where the same bound is included.
void BoardMarks::forgetBefore(int64_t ms) {
    forget_.bind(1, ms).run();
}

std::optional<std::vector<uint8_t>> BoardMarks::journal() {
    journal_.reset();
    std::optional<std::vector<uint8_t>> identity;
    if (journal_.step())
        identity = journal_.blob(0);
    // Reset once the blob is copied, so that no read stays open between calls.
    journal_.reset();
    return identity;
}

void BoardMarks::setJournal(std::span<const uint8_t> identity) {
    setJournal_.bind(1, identity).run();
}

} // namespace web_terminal
