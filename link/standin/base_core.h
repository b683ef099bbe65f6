// The base station's protocol, driven by its caller: every datagram, every
// end of a pass of datagrams and every look at what is due comes in as a
// call with the time it happens at, and every datagram goes out through the
// caller's send. The core keeps its time only from its calls: the steady
// clock for what falls due, the calendar for what it stores (the journal
// reads the calendar itself only when it opens). It owns no socket and
// starts no thread, so it can be run in simulated time: a test moves `now`
// forward instead of sleeping. BaseStation is the thin driver that gives it
// a UDP socket, a thread and the clocks.
//
// All members but setEntry, recordUpload and counters are called by one
// thread at a time, the one that drives the core; those three may be called
// from any thread, concurrently with it. So the journal is written by the
// driving thread alone: a take, a name write and a prune never wait behind
// a commit of another thread, nor make an acknowledgement wait behind
// theirs.
#ifndef MESNET_STANDIN_BASE_CORE_H
#define MESNET_STANDIN_BASE_CORE_H

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/journal/journal.h"
#include "link/net/udp_endpoint.h"
#include "link/protocol/protocol.h"

namespace mesnet::base {

struct BaseOptions {
    std::string address = "127.0.0.1";      // loopback, or any local address with a key file
    std::string keyFile;                    // the terminals' keys; empty: none is served
    uint16_t port = protocol::kDefaultPort; // 0 picks a free port (tests)
    journal::JournalOptions journal;        // where accepted orders are kept
    std::size_t queueCapacity = 1024;       // orders waiting for radio_recv3, all terminals
    std::size_t terminalQueueCapacity = 32; // orders waiting, per terminal
    int32_t minTerminal = 1;                // terminal numbers are minTerminal..maxTerminal
    int32_t maxTerminal = 9999;
    std::chrono::milliseconds terminalExpiry{30000}; // a silent terminal is forgotten
    std::chrono::milliseconds retryInitial{50};      // first downlink retransmission
    std::chrono::milliseconds retryMax{1000};        // retransmission interval cap
    std::chrono::milliseconds keyCheck{1000};        // how often the key file is looked at
    std::size_t maxPendingDownlink = 4096;           // frames waiting for one terminal
    std::size_t downlinkMemoryLimit = 16 << 20;      // bytes of frames waiting, all terminals
};

// What the base has seen and done since it started.
struct BaseCounters {
    std::array<uint64_t, protocol::kRejectCount> rejected{}; // by protocol::Reject
    uint64_t wrongDirection = 0;                             // a base's frame sent to the base
    uint64_t unknownTerminal = 0; // terminal number outside minTerminal..maxTerminal
    uint64_t stale = 0;           // authentic, but of another handshake, or a replayed Register
    uint64_t ordersQueued = 0;    // committed to the journal and acknowledged
    uint64_t duplicateOrders = 0; // acknowledged again, not queued
    uint64_t recordTerminalCorrected = 0; // orders whose record named another terminal
    uint64_t queueFull = 0;               // new orders left unacknowledged: no room overall
    uint64_t terminalQueueFull = 0;       // ... no room for the terminal's orders
    uint64_t journalFailures = 0;         // commits that failed; their orders unacknowledged
    uint64_t downlinkSent = 0;            // reliable frames sent, retransmissions included
    uint64_t downlinkRetransmitted = 0;
    uint64_t downlinkRefused = 0;    // a terminal's downlink backlog was full
    uint64_t downlinkOverMemory = 0; // refused: the memory limit for all terminals
    uint64_t downlinkHeldBytes = 0;  // what the waiting downlink frames hold now
    uint64_t clearUnknown = 0;       // clear-and-download for an unregistered terminal
    uint64_t sendErrors = 0;
    uint64_t internalErrors = 0; // exceptions caught on the network thread

    uint64_t rejectedTotal() const;
};

class BaseCore {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    // Sends one datagram; false when it could not (counted, and the protocol
    // retransmits).
    using Send = std::function<bool(std::span<const uint8_t> datagram, const net::Endpoint& to)>;

    // Reads the keys, opens the journal and takes back the orders that wait
    // in it. Throws keys::KeyError when the key file is unsafe or
    // malformed, journal::JournalError when the journal cannot be opened.
    BaseCore(const BaseOptions& options, Send send, TimePoint now);
    ~BaseCore();
    BaseCore(const BaseCore&) = delete;
    BaseCore& operator=(const BaseCore&) = delete;

    // Whether the key file exists (the driver listens off loopback only then).
    bool keysPresent() const;

    // A datagram as it arrived. An order it brings joins the pass's batch.
    void receive(std::span<const uint8_t> datagram, const net::Endpoint& from, TimePoint now);

    // How the takes that waited for a commit fared in it.
    enum class TakesCommitted {
        None, // no take waited
        Kept, // in the journal: their orders are the console's
        Lost  // the commit failed: their orders wait again, in their turn
    };
    // The end of a pass of datagrams: commits the pass's new orders and the
    // takes that wait in one transaction, the orders stamped with the
    // calendar time `received`, then acknowledges the orders.
    TakesCommitted endPass(journal::Clock::time_point received);
    // Does what is due at `now`: the key file's look, expiries, the
    // downlink's sends and retransmissions. Returns when something is due
    // next; nothing when nothing is.
    std::optional<TimePoint> service(TimePoint now);

    // The console's requests, handed over to the driving thread. An upload
    // first writes the names set so far to the journal.
    void uploadToAll(int32_t first, int32_t last, const std::vector<protocol::PluEntry>& entries);
    void messageToAll(int32_t kind, const std::string& text);
    void clearAndDownload(int32_t terminal);
    // Tells every registered terminal the base goes off the air.
    void goOffAir();

    // Takes the order whose turn it is: terminals take turns, each one's
    // orders in the order it sent them; nothing when none waits. The order
    // leaves the waiting ones at once, and its take, at the calendar time
    // `now`, joins the next commit, a pass's or commitTakes(): so the takes
    // cost no sync of their own while orders come in. The console may have
    // the order once that commit has kept it. The first take after an hour
    // also prunes the journal's history.
    std::optional<journal::WaitingOrder> takeOrder(journal::Clock::time_point now);
    // Commits the takes that wait, on their own, when no pass came for them
    // (no pass is under way between calls).
    TakesCommitted commitTakes(journal::Clock::time_point now);
    bool takesWaiting() const;
    // Orders waiting for the console, those taken and not yet committed left out.
    std::size_t ordersWaiting() const;

    // Any thread. Stores an entry's name for uploads, and for the journal,
    // which writes it with the next commit: orders accepted from then on
    // carry it.
    void setEntry(int32_t slot, const protocol::Name& name);
    // Any thread: the stored entries in [first, last] for an upload, and that
    // range remembered for a clear-and-download; nothing when too many.
    std::optional<std::vector<protocol::PluEntry>> recordUpload(int32_t first, int32_t last);
    BaseCounters counters() const;

    // An exception caught by the driver around any call: counted and told
    // once per reason.
    void internalError(const std::string& reason);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace mesnet::base

#endif
