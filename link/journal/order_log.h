// The journal's read API: what the base accepted, read from any process
// while the base writes, and never changed. Programs and tests that read the
// journal (order-journal, a ticket printer, the crash tests) go through it;
// only the base station writes the journal (journal.h).
//
// The connection is SQLite's read-only one: the journal is never written,
// upgraded or migrated here, and the base's lock file is left alone. A reader
// of a write-ahead log never blocks its writer and sees each commit whole. A
// journal the base closed has no -wal and -shm files; SQLite then makes empty
// ones, as it would for the base, and the journal itself stays as it was.
//
// An OrderLog is used by one thread at a time.
#ifndef MESNET_JOURNAL_ORDER_LOG_H
#define MESNET_JOURNAL_ORDER_LOG_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/protocol/protocol.h"

namespace mesnet::journal {

// Why the journal cannot be read; the message starts with its path.
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// There is no file at the journal's path (yet, or no longer).
class MissingJournal : public ReadError {
public:
    using ReadError::ReadError;
};

// A journal's identity: 16 random bytes drawn when it was made, so a journal
// made anew at the same path (its ids starting again from 1) is told from
// the one before. A journal of layout 2 or older has none until the base
// opens it.
using JournalId = std::array<uint8_t, 16>;

// An order as the journal keeps it.
struct JournalOrder {
    int64_t id = 0; // ascending in the order the base accepted them; never reused
    int32_t terminal = 0;
    uint64_t session = 0;
    uint32_t sequence = 0;
    int64_t receivedMs = 0;         // when accepted, ms since 1970 UTC
    std::optional<int64_t> takenMs; // none while it waits for the console
    protocol::OrderBody body;
    // One per item of body.items: the name its PLU had when the order was
    // accepted (16 bytes, code page 1252, as radio_set_entry gave it, padded
    // with spaces); none when the PLU had no name then.
    std::vector<std::optional<protocol::Name>> itemNames;
};

// Which orders to read: those that match all that is set.
struct OrderFilter {
    enum class State { Any, Waiting, Taken };

    std::optional<int64_t> receivedFromMs;   // received at or after
    std::optional<int64_t> receivedBeforeMs; // received before
    std::vector<int32_t> terminals;          // any of these; empty: every terminal
    std::optional<int32_t> table;
    State state = State::Any;
    std::optional<int64_t> afterId;   // only orders with a greater id
    std::optional<std::size_t> limit; // at most this many, the oldest first
};

// The PLU number of a slot of radio_set_entry: the slot minus 32, wrapping
// as the terminals' 32-bit arithmetic does.
inline constexpr int32_t pluOfSlot(int32_t slot) {
    return static_cast<int32_t>(static_cast<uint32_t>(slot) - 32u);
}

// An entry of the PLU table the console last set.
struct PluName {
    int32_t slot = 0; // as radio_set_entry gave it
    int32_t plu = 0;  // slot - 32
    protocol::Name name{};
};

// Every read throws ReadError (its message starting with the path) when the
// journal cannot be read.
class OrderLog {
public:
    // Opens the journal at `path` and checks that it is one, of a layout this
    // code reads (a journal of an older layout reads as well; its orders
    // have no names). Throws MissingJournal when there is no file, ReadError
    // when it is unreadable, not an order journal or of a newer layout than
    // this code knows.
    explicit OrderLog(const std::string& path);
    ~OrderLog();
    OrderLog(const OrderLog&) = delete;
    OrderLog& operator=(const OrderLog&) = delete;

    // The matching orders, oldest first, each with its items' names, read
    // from one snapshot of the journal.
    std::vector<JournalOrder> orders(const OrderFilter& filter = {});

    // The orders the console has not taken yet, oldest first.
    std::vector<JournalOrder> waiting();

    // Following the base: the orders accepted after order `id`, oldest
    // first, at most `limit` of them. Start with 0 (or the last id already
    // handled) and pass the id of the last order returned; nothing returned
    // means nothing new. Cheap enough to call every 100 ms while the base
    // writes: its statements are prepared once, and an empty answer is one
    // look at the end of an index.
    std::vector<JournalOrder> after(int64_t id, std::size_t limit = 1000);

    // The id of the newest order in the journal; 0 when there is none. A
    // follower that starts now passes it to after().
    int64_t lastId();

    // The id before the first order received at or after `receivedMs` (ms
    // since 1970 UTC); the newest order's id when none was, 0 when there is
    // none. A follower that starts with the orders of the last hours passes
    // it to after().
    int64_t lastIdBefore(int64_t receivedMs);

    // The journal's identity; none before the base upgraded it to layout 3.
    std::optional<JournalId> identity();

    // SQLite's data_version: changes when another connection has committed
    // since the last call, so a reader woken by a write to the log can tell
    // whether the commit is visible yet.
    int64_t dataVersion();

    // The PLU table as the console last set it, ascending by slot; empty
    // for a journal of layout 1.
    std::vector<PluName> names();

    // The journal's layout version (PRAGMA user_version).
    int layoutVersion() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace mesnet::journal

#endif
