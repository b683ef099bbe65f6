/*
 * Keeps orders and each terminal's link session in SQLite through prepared statements that live as
 * long as the store. Every admission and acknowledgement goes through store(), which runs
 * admitOne() and markOne() for a whole batch in one transaction; admit() and markAcked() are
 * batches of one. An order is looked up by its id first, and only an unknown id draws the next
 * sequence from the terminal's row in links. Reading goes the other way: the queries that share
 * kOrderColumns give rows that orderOf() turns back into a StoredOrder.
 */
#include "tools/web_terminal/server/order_store.h"

#include <sstream>

#include "tools/web_terminal/server/secrets.h"

namespace web_terminal {

// The index matches the query for waiting orders: terminal and acked are fixed there, and sequence
// gives the order, so the rows come out sorted without a separate sort.
const char* const OrderStore::kTables = R"sql(
CREATE TABLE IF NOT EXISTS links(
    terminal INTEGER PRIMARY KEY,
    session INTEGER NOT NULL,
    last_sequence INTEGER NOT NULL,
    last_register INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS orders(
    id TEXT PRIMARY KEY,
    terminal INTEGER NOT NULL,
    table_number INTEGER NOT NULL,
    items TEXT NOT NULL,
    sequence INTEGER NOT NULL,
    acked INTEGER NOT NULL DEFAULT 0,
    queued_ms INTEGER NOT NULL,
    acked_ms INTEGER);
CREATE INDEX IF NOT EXISTS orders_waiting ON orders(terminal, acked, sequence);
)sql";
namespace {

using mesnet::sqlite::Statement;
using mesnet::sqlite::Transaction;

// "plu:qty plu:qty ...": readable with the sqlite3 shell.
std::string itemsText(const std::vector<OrderItem>& items) {
    // Plu 12 twice and plu 7 once become "12:2 7:1"; itemsOf reads this form back, so the two must
    // change together.
    std::string text;
    for (const OrderItem& item : items) {
        if (!text.empty())
            text += ' ';
        text += std::to_string(item.plu) + ':' + std::to_string(item.quantity);
    }
    return text;
}

std::vector<OrderItem> itemsOf(const std::string& text) {
    std::vector<OrderItem> items;
    std::istringstream in(text);
    OrderItem item;
    char colon = 0;
    // Blanks between items are skipped by the stream; the loop ends at the first item that does
    // not read whole, which is the end of the text. An empty text gives no items.
    while (in >> item.plu >> colon >> item.quantity)
        items.push_back(item);
    return items;
}

// orderOf reads these columns by position, so a change in their order must be made there too.
constexpr const char* kOrderColumns =
    "SELECT id, terminal, table_number, items, sequence, acked_ms, queued_ms FROM orders ";

StoredOrder orderOf(const Statement& row) {
    StoredOrder order{row.text(0),
                      static_cast<int32_t>(row.integer(1)),
                      static_cast<int32_t>(row.integer(2)),
                      itemsOf(row.text(3)),
                      static_cast<uint32_t>(row.integer(4)),
                      std::nullopt,
                      row.integer(6)};
    if (!row.isNull(5))
        order.ackedMs = row.integer(5);
    return order;
}

uint64_t newSession() {
    // The eight random bytes are joined with the first as the highest: six zero bytes followed by
    // 1 and 2 give 258. A result of 0 is drawn again, since a session is never 0.
    for (;;) {
        const Bytes bytes = randomBytes(sizeof(uint64_t));
        uint64_t session = 0;
        for (const uint8_t byte : bytes)
            session = session << 8 | byte;
        if (session != 0)
            return session;
    }
}

} // namespace

OrderStore::OrderStore(mesnet::sqlite::Database& db)
    : db_(db)
    , findLink_(db, "SELECT session, last_sequence, last_register FROM links WHERE terminal = ?1")
    , addLink_(db, "INSERT INTO links(terminal, session, last_sequence) VALUES (?1, ?2, 0)")
    , find_(db, std::string(kOrderColumns) + "WHERE id = ?1")
    , nextSequence_(db, "UPDATE links SET last_sequence = last_sequence + 1 WHERE terminal = ?1")
    , addOrder_(db, "INSERT INTO orders(id, terminal, table_number, items, sequence, queued_ms) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
    , markAcked_(db, "UPDATE orders SET acked = 1, acked_ms = ?2 WHERE id = ?1 AND acked = 0")
    , saveRegister_(db,
                    "UPDATE links SET last_register = max(last_register, ?2) WHERE terminal = ?1")
    , waiting_(db,
               std::string(kOrderColumns) + "WHERE terminal = ?1 AND acked = 0 ORDER BY sequence")
    , waitingCounts_(db,
                     "SELECT terminal, COUNT(*) FROM orders WHERE acked = 0 GROUP BY terminal") {}

LinkSession OrderStore::linkSession(int32_t terminal) {
    if (findLink_.bind(1, terminal).step()) {
        // SQLite integers are signed, so a session with its top bit set is stored as a negative
        // number; the cast back gives the same 64 bits.
        const LinkSession found{static_cast<uint64_t>(findLink_.integer(0)),
                                static_cast<uint32_t>(findLink_.integer(1)),
                                static_cast<uint32_t>(findLink_.integer(2))};
        findLink_.reset();
        return found;
    }
    // The sequence starts at 0, meaning none given yet, so the terminal's first order gets 1.
    const LinkSession made{newSession(), 0, 0};
    addLink_.bind(1, terminal).bind(2, static_cast<int64_t>(made.session)).run();
    return made;
}

std::optional<StoredOrder> OrderStore::find(const std::string& id) {
    if (!find_.bind(1, id).step())
        return std::nullopt;
    StoredOrder found = orderOf(find_);
    // The order is built before the reset, after which the statement has no current row to read.
    find_.reset();
    return found;
}

OrderStore::Admission OrderStore::admit(int32_t terminal, const OrderRequest& request,
                                        int64_t nowMs) {
    // One order in gives exactly one admission out, so front() always has something to return.
    return store({{{terminal, request}}, {}}, nowMs).front();
}

void OrderStore::markAcked(const std::string& id, int64_t nowMs) {
    store({{}, {id}}, nowMs);
}

std::vector<OrderStore::Admission> OrderStore::store(const Batch& batch, int64_t nowMs) {
    std::vector<Admission> admissions;
    admissions.reserve(batch.orders.size());
    Transaction transaction(db_);
    // Orders are admitted one after another, and each sees those before it: an id that comes twice
    // in a batch is New the first time and Known the second, and takes one sequence only.
    for (const Batch::Order& order : batch.orders)
        admissions.push_back(admitOne(order.terminal, order.request, nowMs));
    for (const std::string& id : batch.acked)
        markOne(id, nowMs);
    // An exception before this line leaves the batch uncommitted and the caller without
    // admissions, so no order is reported as stored when it is not.
    transaction.commit();
    return admissions;
}

OrderStore::Admission OrderStore::admitOne(int32_t terminal, const OrderRequest& request,
                                           int64_t nowMs) {
    if (std::optional<StoredOrder> known = find(request.id)) {
        // An id already stored uses no sequence and changes nothing, even if the new request has
        // other items or another table. For OtherTerminal the order returned is the other
        // terminal's.
        const auto kind =
            known->terminal == terminal ? Admission::Kind::Known : Admission::Kind::OtherTerminal;
        return {kind, std::move(*known)};
    }
    // Makes sure the terminal has its row in links, as the update that follows would change
    // nothing without one. The second call reads the raised number: with last_sequence at 4, this
    // order gets 5.
    linkSession(terminal);
    nextSequence_.bind(1, terminal).run();
    const LinkSession link = linkSession(terminal);
    StoredOrder order{request.id,        terminal,     request.table, request.items,
                      link.lastSequence, std::nullopt, nowMs};
    addOrder_.bind(1, order.id)
        .bind(2, terminal)
        .bind(3, order.table)
        .bind(4, itemsText(order.items))
        .bind(5, order.sequence)
        .bind(6, nowMs)
        .run();
    return {Admission::Kind::New, std::move(order)};
}

void OrderStore::markOne(const std::string& id, int64_t nowMs) {
    // Only a row with acked = 0 is changed, so a repeated acknowledgement keeps the time of the
    // first, and an unknown id does nothing.
    markAcked_.bind(1, id).bind(2, nowMs).run();
}

void OrderStore::saveLastRegister(int32_t terminal, uint32_t counter) {
    // The max() in the statement keeps the counter from going back: 7 after 9 leaves 9. A terminal
    // without a row in links is not given one here.
    saveRegister_.bind(1, terminal).bind(2, static_cast<int64_t>(counter)).run();
}

std::vector<StoredOrder> OrderStore::waiting(int32_t terminal) {
    waiting_.bind(1, terminal);
    std::vector<StoredOrder> orders;
    while (waiting_.step())
        orders.push_back(orderOf(waiting_));
    return orders;
}

std::map<int32_t, int64_t> OrderStore::waitingCounts() {
    std::map<int32_t, int64_t> counts;
    // Nothing is bound here, so the reset is what starts the query from its first row again. A
    // terminal with no waiting orders is missing from the map rather than counted as 0.
    waitingCounts_.reset();
    while (waitingCounts_.step())
        counts[static_cast<int32_t>(waitingCounts_.integer(0))] = waitingCounts_.integer(1);
    return counts;
}

} // namespace web_terminal
