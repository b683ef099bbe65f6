// The base station of the stand-in: one UDP endpoint that the terminals
// reach, every frame authenticated with the terminal's key, run by a network thread of its own, so
// acknowledgements never wait for the console's poll. The radio_* functions are a thin C layer over
// one instance.
//
// Every public member may be called from any thread, concurrently with the
// network thread; construction and destruction must not overlap other calls.
#ifndef MESNET_STANDIN_BASE_STATION_H
#define MESNET_STANDIN_BASE_STATION_H

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "journal.h"
#include "protocol.h"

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
    uint64_t unknownTerminal = 0;   // terminal number outside minTerminal..maxTerminal
    uint64_t stale = 0;             // authentic, but of another handshake, or a replayed Register
    uint64_t ordersQueued = 0;      // committed to the journal and acknowledged
    uint64_t duplicateOrders = 0;   // acknowledged again, not queued
    uint64_t queueFull = 0;         // new orders left unacknowledged: no room overall
    uint64_t terminalQueueFull = 0; // ... no room for the terminal's orders
    uint64_t journalFailures = 0;   // commits that failed; their orders unacknowledged
    uint64_t downlinkSent = 0;      // reliable frames sent, retransmissions included
    uint64_t downlinkRetransmitted = 0;
    uint64_t downlinkRefused = 0;    // a terminal's downlink backlog was full
    uint64_t downlinkOverMemory = 0; // refused: the memory limit for all terminals
    uint64_t downlinkHeldBytes = 0;  // what the waiting downlink frames hold now
    uint64_t clearUnknown = 0;       // clear-and-download for an unregistered terminal
    uint64_t sendErrors = 0;
    uint64_t internalErrors = 0; // exceptions caught on the network thread

    uint64_t rejectedTotal() const;
};

class BaseStation {
public:
    // Reads the keys, opens the journal, takes back the orders that wait in
    // it, binds the endpoint and starts the network thread. Throws
    // keys::KeyError when the key file is unsafe or malformed,
    // journal::JournalError when the journal cannot be opened,
    // std::invalid_argument for an address outside loopback without a key
    // file, and std::system_error when the endpoint cannot be bound.
    explicit BaseStation(const BaseOptions& options);
    // Tells the registered terminals that the base goes off the air, then
    // stops the network thread and releases the endpoint.
    ~BaseStation();
    BaseStation(const BaseStation&) = delete;
    BaseStation& operator=(const BaseStation&) = delete;

    uint16_t port() const;

    enum class Take {
        Taken,        // `out` holds the order, recorded as taken in the journal
        NoneWaiting,  // `out` untouched
        JournalFailed // an order waits but could not be recorded as taken; it
                      // stays waiting, and `out` is untouched
    };
    // Takes the order whose turn it is: terminals take turns, each one's
    // orders in the order it sent them. Never blocks on the network.
    Take takeOrder(protocol::OrderBody& out);

    // Stores an entry's name for uploads, and for the journal, which writes
    // it with the next commit: orders accepted from then on carry it.
    void setEntry(int32_t slot, const protocol::Name& name);

    // Snapshots the stored entries in [first, last] and queues them for
    // every registered terminal; the names set so far are written to the
    // journal. False when first > last.
    bool upload(int32_t first, int32_t last);

    // Queues a message for every registered terminal. False for a kind other
    // than kDisplayTextKind or a text over kMaxMessageText.
    bool sendMessage(int32_t kind, std::string text);

    // Queues for the terminal an order to clear its PLU table, followed by the
    // stored entries of the latest upload's range. Counted and dropped on the
    // network thread when the terminal is not registered.
    void clearAndDownload(int32_t terminal);

    BaseCounters counters() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace mesnet::base

#endif
