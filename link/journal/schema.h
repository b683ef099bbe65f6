// The journal's tables, shared by the base that writes it and the programs
// that read it. The layout's version is SQLite's user_version; a journal of
// a newer version than this code knows is refused, never rewritten.
#ifndef MESNET_JOURNAL_SCHEMA_H
#define MESNET_JOURNAL_SCHEMA_H

#include <array>

namespace mesnet::journal {

inline constexpr int kSchemaVersion = 1;

// Migrations, in order: entry i brings a journal of version i to i + 1.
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
};

} // namespace mesnet::journal

#endif
