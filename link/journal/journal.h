// The order journal: every order the base accepts, kept in an SQLite
// database before the terminal is told it arrived, so an acknowledged order
// survives any end of the process. It holds
// - each order with the times it was received and taken (taken stays empty
//   while it waits for the console), kept as history for a retention period;
// - per terminal, the session and highest sequence accepted, so a
//   retransmission across a restart is recognised and not taken twice;
// - the PLU names the console set, each with the first order it holds for,
//   so an order's items keep the names they had when it was accepted.
// One process at a time holds a journal open for writing: a lock file beside
// it ("<file>.lock") says which. Other processes read it through the read
// API (order_log.h), which is always safe.
//
// All members may be called from any thread; calls are serialised.
#ifndef MESNET_JOURNAL_JOURNAL_H
#define MESNET_JOURNAL_JOURNAL_H

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/protocol/protocol.h"

namespace mesnet::journal {

using Clock = std::chrono::system_clock;

// How far a commit goes before it returns: Normal survives the process being
// killed at any instant, but a power cut may lose the commits since the last
// checkpoint; Full (the default) also survives the machine losing power: the
// write-ahead log is synced to the disk before the commit returns.
enum class Sync { Normal, Full };

struct JournalOptions {
    std::string path; // empty: a journal in memory, gone with the process (tests)
    Sync sync = Sync::Full;
    std::chrono::hours retention{24 * 30}; // taken orders older than this are removed
};

// Why a journal could not be opened.
class JournalError : public std::runtime_error {
public:
    enum class Kind { Unusable, Locked };
    JournalError(Kind kind, const std::string& reason)
        : std::runtime_error(reason)
        , kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// An order as a terminal sent it, accepted by the base.
struct AcceptedOrder {
    protocol::Peer peer;
    uint32_t sequence = 0;
    protocol::OrderBody body;
};

// An order accepted but not yet taken by the console.
struct WaitingOrder {
    int64_t id = 0; // the journal's number, ascending in the order of acceptance
    int32_t terminal = 0;
    protocol::OrderBody body;
};

// An order the console took, and when.
struct TakenOrder {
    int64_t id = 0;
    Clock::time_point at;
};

// The latest session of a terminal and the highest sequence accepted in it.
struct TerminalMark {
    int32_t terminal = 0;
    uint64_t session = 0;
    uint32_t sequence = 0;
};

class Journal {
public:
    // Opens the journal, creating it (file 0600) when absent, upgrading an
    // older layout and removing history past the retention period. Throws
    // JournalError: Locked when another process holds it, Unusable when it
    // cannot be created or read (the reason says why).
    explicit Journal(const JournalOptions& options);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Commits in one transaction the names set so far, the takes, and the
    // orders with each one's terminal mark, received at `now`; returns the
    // orders' ids in the same order. One commit, so under Full one sync, for
    // all of them. Throws SqliteError when the commit fails: then nothing of
    // it is in the journal (the names stay to go with the next commit).
    std::vector<int64_t> commit(std::span<const AcceptedOrder> orders,
                                std::span<const TakenOrder> takes, Clock::time_point now);

    // commit() of orders alone.
    std::vector<int64_t> accept(std::span<const AcceptedOrder> orders, Clock::time_point now);

    // commit() of one take alone: the order is recorded as taken by the
    // console when it returns; when it throws, the order still waits.
    void markTaken(int64_t id, Clock::time_point now);

    // Remembers the name of a PLU entry as radio_set_entry gives it (slot:
    // the PLU number plus 32). Cheap and never waits for a commit: the name
    // is written with the next accept() (in its transaction, before its
    // orders, which carry it) or writeNames(). A name equal to the one the
    // journal holds for the slot writes nothing.
    void setName(int32_t slot, const protocol::Name& name);

    // Writes the names set since the last write, in one transaction. Throws
    // SqliteError when that fails: they then stay to go with the next commit.
    void writeNames();

    // Every order still waiting, in the order of acceptance.
    std::vector<WaitingOrder> waiting();
    std::vector<TerminalMark> marks();

    // Removes taken orders received before now minus the retention period,
    // but never the newest order, so ids are never used again; returns how
    // many. Names no order left in the journal had go with them.
    std::size_t prune(Clock::time_point now);

private:
    using Names = std::map<int32_t, protocol::Name>; // by slot
    Names takePendingNames();
    void restorePendingNames(Names names);
    std::vector<int64_t> insertOrders(std::span<const AcceptedOrder> orders, Clock::time_point now);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::mutex mutex_; // the connection
    std::mutex namesMutex_;
    Names pendingNames_; // set, not yet written
};

// Milliseconds since 1970-01-01 UTC, as times are stored.
int64_t toStoredTime(Clock::time_point time);

// The items of an order as stored: eight bytes each, the PLU number then the
// quantity, both 32-bit signed big-endian.
std::vector<uint8_t> encodeItems(const std::vector<protocol::Item>& items);
std::vector<protocol::Item> decodeItems(std::span<const uint8_t> blob);

} // namespace mesnet::journal

#endif
