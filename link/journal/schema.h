// The journal's tables and every statement that names their columns, shared
// by the base that writes it (journal.cpp) and the read API (order_log.cpp);
// no other file knows a column. The layout's version is SQLite's
// user_version; a journal of a newer version than this code knows is refused,
// never rewritten.
#ifndef MESNET_JOURNAL_SCHEMA_H
#define MESNET_JOURNAL_SCHEMA_H

#include <array>

namespace mesnet::journal {

inline constexpr int kSchemaVersion = 3;

// Migrations, in order: entry i brings a journal of version i to i + 1. Each
// runs in a transaction of its own.
inline constexpr std::array<const char*, kSchemaVersion> kMigrations = {
    // 0 -> 1: orders and terminal marks.
    R"sql(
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
)sql",
    // 1 -> 2: the PLU names the console set. A name holds for the orders
    // from `from_order` on, until the next row of its PLU; so each order's
    // items keep the names they had when it was accepted.
    R"sql(
CREATE TABLE plu_names (
    plu        INTEGER NOT NULL,        -- the PLU number: slot - 32
    from_order INTEGER NOT NULL,        -- the first order id the name holds for
    slot       INTEGER NOT NULL,        -- as radio_set_entry gave it
    name       BLOB NOT NULL,           -- 16 bytes, code page 1252, as set
    PRIMARY KEY (plu, from_order)
) WITHOUT ROWID;
)sql",
    // 2 -> 3: the journal's identity, 16 random bytes drawn once when the
    // journal is made (or upgraded) and never changed, so that a reader
    // following it by id knows a journal made anew at the same path, whose
    // ids start again from 1, from the one it followed.
    R"sql(
CREATE TABLE identity (
    one INTEGER PRIMARY KEY CHECK (one = 1),
    id  BLOB NOT NULL CHECK (length(id) = 16)
);
INSERT INTO identity (one, id) VALUES (1, randomblob(16));
)sql",
};

// The first column of the columns of an order that both sides read, in this
// order: id, terminal, session, sequence, received_ms, taken_ms, the ten
// parts, items.
namespace order_column {
inline constexpr int kId = 0;
inline constexpr int kTerminal = 1;
inline constexpr int kSession = 2;
inline constexpr int kSequence = 3;
inline constexpr int kReceived = 4;
inline constexpr int kTaken = 5;
inline constexpr int kFirstPart = 6; // ten parts follow
inline constexpr int kItems = 16;
} // namespace order_column

inline constexpr const char* kSelectOrders = R"sql(
SELECT id, terminal, session, sequence, received_ms, taken_ms, function_code, command,
       record_terminal, message, item_count, table_number, part7, aux_data, part9, part10,
       items
FROM orders)sql";

// Conditions for kSelectOrders, each with its parameters numbered from ?1.
inline constexpr const char* kWhereReceivedFrom = "received_ms >= ?";
inline constexpr const char* kWhereReceivedBefore = "received_ms < ?";
inline constexpr const char* kWhereTerminal = "terminal";
inline constexpr const char* kWhereTable = "table_number = ?";
inline constexpr const char* kWhereWaiting = "taken_ms IS NULL";
inline constexpr const char* kWhereTaken = "taken_ms IS NOT NULL";
inline constexpr const char* kWhereAfter = "id > ?";
inline constexpr const char* kOrderById = " ORDER BY id";

inline constexpr const char* kInsertOrder = R"sql(
INSERT INTO orders (terminal, session, sequence, received_ms, function_code, command,
                    record_terminal, message, item_count, table_number, part7, aux_data,
                    part9, part10, items)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15))sql";

inline constexpr const char* kUpsertMark = R"sql(
INSERT INTO terminals (terminal, session, sequence) VALUES (?1, ?2, ?3)
ON CONFLICT (terminal) DO UPDATE SET session = excluded.session, sequence = excluded.sequence)sql";

inline constexpr const char* kSelectMarks = "SELECT terminal, session, sequence FROM terminals";

inline constexpr const char* kTakeOrder =
    "UPDATE orders SET taken_ms = ?2 WHERE id = ?1 AND taken_ms IS NULL";

// The newest order is kept whatever its age, so ids never go back to 1 and a
// reader following the journal by id misses nothing.
inline constexpr const char* kPruneTaken = R"sql(
DELETE FROM orders WHERE taken_ms IS NOT NULL AND received_ms < ?1
                     AND id < (SELECT max(id) FROM orders))sql";

inline constexpr const char* kHasOrdersTable =
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'orders'";

inline constexpr const char* kLastOrderId = "SELECT coalesce(max(id), 0) FROM orders";

// The id before the first order received at or after ?1: the newest order's
// when none was.
inline constexpr const char* kLastIdBefore = R"sql(
SELECT coalesce((SELECT min(id) FROM orders WHERE received_ms >= ?1) - 1,
                (SELECT max(id) FROM orders), 0))sql";

// The journal's identity; no row before layout 3.
inline constexpr const char* kIdentity = "SELECT id FROM identity";

// The id the next order accepted will get.
inline constexpr const char* kNextOrderId = "SELECT coalesce(max(id), 0) + 1 FROM orders";

// ?1 PLU, ?2 first order id, ?3 slot, ?4 name. Names set twice before the
// next order keep the later one.
inline constexpr const char* kUpsertName = R"sql(
INSERT INTO plu_names (plu, from_order, slot, name) VALUES (?1, ?2, ?3, ?4)
ON CONFLICT (plu, from_order) DO UPDATE SET slot = excluded.slot, name = excluded.name)sql";

// The name PLU ?1 had for order ?2; no row: it had none.
inline constexpr const char* kNameAt = R"sql(
SELECT name FROM plu_names WHERE plu = ?1 AND from_order <= ?2
ORDER BY from_order DESC LIMIT 1)sql";

// The PLU table as last set: slot, PLU, name, ascending by slot.
inline constexpr const char* kCurrentNames = R"sql(
SELECT slot, plu, name FROM plu_names AS n
WHERE from_order = (SELECT max(from_order) FROM plu_names WHERE plu = n.plu)
ORDER BY slot)sql";

// Names that no order left in the journal had: a later name of the PLU
// already held for the oldest order kept.
inline constexpr const char* kPruneNames = R"sql(
DELETE FROM plu_names WHERE EXISTS (
    SELECT 1 FROM plu_names AS later
    WHERE later.plu = plu_names.plu AND later.from_order > plu_names.from_order
      AND later.from_order <= (SELECT min(id) FROM orders)))sql";

} // namespace mesnet::journal

#endif
