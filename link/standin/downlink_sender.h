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
#include <map>
#include <optional>
#include <vector>

#include "backoff.h"
#include "protocol.h"

namespace mesnet::base {

class DownlinkSender {
public:
    using Clock = std::chrono::steady_clock;
    struct Timing {
        Clock::duration retryInitial;
        Clock::duration retryMax;
    };
    using Send = std::function<void(const protocol::Frame&)>;

    DownlinkSender(uint64_t baseSession, Timing timing, std::size_t maxPending)
        : baseSession_(baseSession)
        , timing_(timing)
        , maxPending_(maxPending) {}

    // Queues PluChunk, Message or ClearDownload frames for the terminal of
    // `peer`, all or none, filling in their link headers. False (none queued)
    // when that would leave more than maxPending frames waiting for it: an
    // absent terminal must not grow memory without bound.
    bool enqueue(const protocol::Peer& peer, std::vector<protocol::Frame> frames);

    // Takes an acknowledgement; the terminal's next frame is due at once.
    // Acknowledgements of anything but the frame in flight are ignored.
    void acknowledge(const protocol::DownlinkAck& ack);

    // Forgets what waits for the terminal (it left, expired or restarted).
    // Its sequence numbers go on, so a terminal that comes back with the same
    // session takes the next frames as new.
    void drop(int32_t terminal);

    // Sends every frame that is due, first sends and retransmissions alike,
    // and returns when the next one will be due.
    std::optional<Clock::time_point> service(Clock::time_point now, const Send& send);

    std::size_t pending(int32_t terminal) const;
    uint64_t sent() const { return sent_; }
    uint64_t retransmitted() const { return retransmitted_; }

private:
    struct Stream {
        explicit Stream(protocol::Backoff schedule)
            : backoff(schedule) {}
        std::deque<protocol::Frame> frames; // the front is in flight
        bool inFlight = false;
        int attempts = 0;
        Clock::time_point due{};
        protocol::Backoff backoff;
    };

    uint64_t baseSession_;
    Timing timing_;
    std::size_t maxPending_;
    std::map<int32_t, Stream> streams_;
    std::map<int32_t, uint32_t> lastSequence_;
    uint64_t sent_ = 0;
    uint64_t retransmitted_ = 0;
};

// The most entries one upload can carry: its chunks are numbered in 16 bits.
inline constexpr std::size_t kMaxUploadEntries = protocol::kMaxChunkEntries * 0xFFFF;

// Splits an upload of the slots [first, last] into chunks of at most
// kMaxChunkEntries entries; an empty upload is one empty chunk, so the
// terminals still learn that the range is now empty.
std::vector<protocol::Frame> makeUploadChunks(uint32_t upload, int32_t first, int32_t last,
                                              const std::vector<protocol::PluEntry>& entries);

} // namespace mesnet::base

#endif
