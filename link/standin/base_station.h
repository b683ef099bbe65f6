// The base station of the stand-in: the protocol's core (base_core.h) driven
// by a network thread of its own over one UDP endpoint that the terminals
// reach, so acknowledgements never wait for the console's poll. The thread
// reads the steady clock once per pass of datagrams and once per timer wake,
// and hands the core that time. The radio_* functions are a thin C layer
// over one instance.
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

#include "link/protocol/protocol.h"
#include "link/standin/base_core.h"

namespace mesnet::base {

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
    // orders in the order it sent them. Never blocks on the network; returns
    // once the take is committed, which while orders come in is with the
    // next pass's commit, else within a millisecond and a commit.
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
