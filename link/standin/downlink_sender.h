// Reliable delivery from the base to each terminal: the base's frames to one
// terminal (PLU chunks, messages, clear-and-download orders) go one at a time
// in order, each sent again with a doubling interval until the terminal
// acknowledges it. Terminals do not wait for one another. Used on the
// network thread only; no sockets and no clock of its own, so it can be
// tested with a made-up time.
#ifndef MESNET_STANDIN_DOWNLINK_SENDER_H
#define MESNET_STANDIN_DOWNLINK_SENDER_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "link/protocol/backoff.h"
#include "link/protocol/protocol.h"

namespace mesnet::base {

class DownlinkSender {
public:
    using Clock = std::chrono::steady_clock;
    struct Timing {
        Clock::duration retryInitial;
        Clock::duration retryMax;
    };
    using Send = std::function<void(const protocol::Frame&)>;
    // The frames of one upload, message or clear-and-download, built once and
    // shared by every terminal they go to; their link headers are filled in
    // per terminal as each is sent.
    using Batch = std::shared_ptr<const std::vector<protocol::Frame>>;

    // maxPending bounds the frames waiting for one terminal; memoryLimit the
    // bytes held for all terminals together (see heldBytes).
    DownlinkSender(Timing timing, std::size_t maxPending,
                   std::size_t memoryLimit = std::numeric_limits<std::size_t>::max())
        : timing_(timing)
        , maxPending_(maxPending)
        , memoryLimit_(memoryLimit) {}

    // Queues PluChunk, Message or ClearDownload frames for the terminal of
    // `peer`, bound to its handshake by `baseNonce`, all or none. False (none queued, and counted)
    // when that would leave more than maxPending frames waiting for it, or hold more than
    // memoryLimit bytes: an absent terminal must not grow memory without
    // bound.
    bool enqueueShared(const protocol::Peer& peer, uint64_t baseNonce, const Batch& frames);
    bool enqueue(const protocol::Peer& peer, uint64_t baseNonce,
                 std::vector<protocol::Frame> frames);

    // Takes an acknowledgement; the terminal's next frame is due at once.
    // Acknowledgements of anything but the frame in flight are ignored:
    // returns whether this one completed it.
    bool acknowledge(const protocol::DownlinkAck& ack);

    // Forgets what waits for the terminal (it left, expired or made a new
    // handshake). Its sequence numbers go on.
    void drop(int32_t terminal);

    // Sends every frame that is due, first sends and retransmissions alike,
    // and returns when the next one will be due.
    std::optional<Clock::time_point> service(Clock::time_point now, const Send& send);

    std::size_t pending(int32_t terminal) const;
    // What the pending frames hold: each batch's frames once, however many
    // terminals wait for them, and a small record per terminal and batch.
    std::size_t heldBytes() const { return heldBytes_; }
    uint64_t sent() const { return sent_; }
    uint64_t retransmitted() const { return retransmitted_; }
    uint64_t refusedBacklog() const { return refusedBacklog_; }
    uint64_t refusedMemory() const { return refusedMemory_; }

    // Bytes counted for one terminal's place in a batch.
    static constexpr std::size_t kPlaceBytes = 64;

private:
    // A terminal's place in a shared batch: the frames from `next` on wait.
    struct Place {
        Batch batch;
        std::size_t next = 0;
    };
    struct Stream {
        explicit Stream(protocol::Backoff schedule)
            : backoff(schedule) {}
        protocol::Peer peer;
        uint64_t baseNonce = 0;
        std::deque<Place> places; // the front's next frame is in flight
        bool inFlight = false;
        uint32_t sequence = 0; // of the frame in flight
        int attempts = 0;
        Clock::time_point due{};
        protocol::Backoff backoff;
    };

    void hold(const Batch& batch);
    void release(const Batch& batch);
    void advance(std::map<int32_t, Stream>::iterator it);

    Timing timing_;
    std::size_t maxPending_;
    std::size_t memoryLimit_;
    std::map<int32_t, Stream> streams_;
    std::map<int32_t, uint32_t> lastSequence_;
    std::unordered_map<const void*, std::size_t> holders_; // batch -> places holding it
    std::size_t heldBytes_ = 0;
    uint64_t sent_ = 0;
    uint64_t retransmitted_ = 0;
    uint64_t refusedBacklog_ = 0;
    uint64_t refusedMemory_ = 0;
};

// The bytes one batch holds in memory.
std::size_t batchBytes(const std::vector<protocol::Frame>& frames);

// The most entries one upload can carry: its chunks are numbered in 16 bits.
inline constexpr std::size_t kMaxUploadEntries = protocol::kMaxChunkEntries * 0xFFFF;

// Splits an upload of the slots [first, last] into chunks of at most
// kMaxChunkEntries entries; an empty upload is one empty chunk, so the
// terminals still learn that the range is now empty.
std::vector<protocol::Frame> makeUploadChunks(uint32_t upload, int32_t first, int32_t last,
                                              const std::vector<protocol::PluEntry>& entries);

} // namespace mesnet::base

#endif
