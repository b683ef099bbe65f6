#include "link/standin/downlink_sender.h"

#include <algorithm>
#include <numeric>

namespace mesnet::base {

std::size_t batchBytes(const std::vector<protocol::Frame>& frames) {
    std::size_t bytes = sizeof(frames) + frames.capacity() * sizeof(protocol::Frame);
    for (const protocol::Frame& frame : frames) {
        if (const auto* chunk = std::get_if<protocol::PluChunk>(&frame))
            bytes += chunk->entries.capacity() * sizeof(protocol::PluEntry);
        else if (const auto* message = std::get_if<protocol::Message>(&frame))
            bytes += message->text.capacity();
    }
    return bytes;
}

void DownlinkSender::hold(const Batch& batch) {
    if (holders_[batch.get()]++ == 0)
        heldBytes_ += batchBytes(*batch);
    heldBytes_ += kPlaceBytes;
}

void DownlinkSender::release(const Batch& batch) {
    heldBytes_ -= kPlaceBytes;
    const auto it = holders_.find(batch.get());
    if (--it->second == 0) {
        heldBytes_ -= batchBytes(*batch);
        holders_.erase(it);
    }
}

bool DownlinkSender::enqueueShared(const protocol::Peer& peer, uint64_t baseNonce,
                                   const Batch& frames) {
    if (frames->empty())
        return true;
    if (pending(peer.terminal) + frames->size() > maxPending_) {
        ++refusedBacklog_;
        return false;
    }
    const std::size_t added =
        kPlaceBytes + (holders_.contains(frames.get()) ? 0 : batchBytes(*frames));
    if (heldBytes_ + added > memoryLimit_) {
        ++refusedMemory_;
        return false;
    }
    Stream& stream =
        streams_
            .try_emplace(peer.terminal, protocol::Backoff{timing_.retryInitial, timing_.retryMax})
            .first->second;
    stream.peer = peer;
    stream.baseNonce = baseNonce;
    stream.places.push_back({frames, 0});
    hold(frames);
    return true;
}

bool DownlinkSender::enqueue(const protocol::Peer& peer, uint64_t baseNonce,
                             std::vector<protocol::Frame> frames) {
    return enqueueShared(peer, baseNonce,
                         std::make_shared<const std::vector<protocol::Frame>>(std::move(frames)));
}

// The frame in flight was acknowledged: on to the next one.
void DownlinkSender::advance(std::map<int32_t, Stream>::iterator it) {
    Stream& stream = it->second;
    stream.inFlight = false;
    Place& front = stream.places.front();
    if (++front.next == front.batch->size()) {
        release(front.batch);
        stream.places.pop_front();
    }
    if (stream.places.empty())
        streams_.erase(it);
}

bool DownlinkSender::acknowledge(const protocol::DownlinkAck& ack) {
    auto it = streams_.find(ack.peer.terminal);
    if (it == streams_.end() || !it->second.inFlight)
        return false;
    const Stream& stream = it->second;
    if (stream.sequence != ack.sequence || stream.peer != ack.peer ||
        stream.baseNonce != ack.baseNonce)
        return false;
    advance(it);
    return true;
}

void DownlinkSender::drop(int32_t terminal) {
    const auto it = streams_.find(terminal);
    if (it == streams_.end())
        return;
    for (const Place& place : it->second.places)
        release(place.batch);
    streams_.erase(it);
}

std::optional<DownlinkSender::Clock::time_point> DownlinkSender::service(Clock::time_point now,
                                                                         const Send& send) {
    std::optional<Clock::time_point> next;
    for (auto& [terminal, stream] : streams_) {
        if (!stream.inFlight) {
            stream.inFlight = true;
            stream.sequence = ++lastSequence_[terminal];
            stream.attempts = 0;
            stream.backoff.reset();
            stream.due = now;
        }
        if (stream.due <= now) {
            const Place& front = stream.places.front();
            protocol::Frame frame = (*front.batch)[front.next];
            *protocol::downlinkOf(frame) = {stream.peer, stream.baseNonce, stream.sequence};
            send(frame);
            ++sent_;
            if (stream.attempts++ > 0)
                ++retransmitted_;
            stream.due = now + stream.backoff.next();
        }
        next = std::min(next.value_or(Clock::time_point::max()), stream.due);
    }
    return next;
}

std::size_t DownlinkSender::pending(int32_t terminal) const {
    const auto it = streams_.find(terminal);
    if (it == streams_.end())
        return 0;
    return std::accumulate(
        it->second.places.begin(), it->second.places.end(), std::size_t{0},
        [](std::size_t sum, const Place& place) { return sum + place.batch->size() - place.next; });
}

std::vector<protocol::Frame> makeUploadChunks(uint32_t upload, int32_t first, int32_t last,
                                              const std::vector<protocol::PluEntry>& entries) {
    const std::size_t count = std::max<std::size_t>(
        1, (entries.size() + protocol::kMaxChunkEntries - 1) / protocol::kMaxChunkEntries);
    std::vector<protocol::Frame> chunks;
    chunks.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        protocol::PluChunk chunk;
        chunk.upload = upload;
        chunk.first = first;
        chunk.last = last;
        chunk.index = static_cast<uint16_t>(i);
        chunk.count = static_cast<uint16_t>(count);
        const std::size_t begin = i * protocol::kMaxChunkEntries;
        const std::size_t end = std::min(entries.size(), begin + protocol::kMaxChunkEntries);
        chunk.entries.assign(entries.begin() + static_cast<std::ptrdiff_t>(begin),
                             entries.begin() + static_cast<std::ptrdiff_t>(end));
        chunks.emplace_back(std::move(chunk));
    }
    return chunks;
}

} // namespace mesnet::base
