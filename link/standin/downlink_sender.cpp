#include "downlink_sender.h"

#include <algorithm>

namespace mesnet::base {

bool DownlinkSender::enqueue(const protocol::Peer& peer, std::vector<protocol::Frame> frames) {
    if (pending(peer.terminal) + frames.size() > maxPending_)
        return false;
    Stream& stream =
        streams_
            .try_emplace(peer.terminal, protocol::Backoff{timing_.retryInitial, timing_.retryMax})
            .first->second;
    uint32_t& last = lastSequence_[peer.terminal];
    for (protocol::Frame& frame : frames) {
        protocol::Downlink& link = *protocol::downlinkOf(frame);
        link.peer = peer;
        link.baseSession = baseSession_;
        link.sequence = ++last;
        stream.frames.push_back(std::move(frame));
    }
    if (stream.frames.empty())
        streams_.erase(peer.terminal);
    return true;
}

void DownlinkSender::acknowledge(const protocol::DownlinkAck& ack) {
    auto it = streams_.find(ack.peer.terminal);
    if (it == streams_.end() || !it->second.inFlight || ack.baseSession != baseSession_)
        return;
    Stream& stream = it->second;
    const protocol::Downlink& link = *protocol::downlinkOf(stream.frames.front());
    if (link.sequence != ack.sequence || link.peer.session != ack.peer.session)
        return;
    stream.frames.pop_front();
    stream.inFlight = false;
    if (stream.frames.empty())
        streams_.erase(it);
}

void DownlinkSender::drop(int32_t terminal) {
    streams_.erase(terminal);
}

std::optional<DownlinkSender::Clock::time_point> DownlinkSender::service(Clock::time_point now,
                                                                         const Send& send) {
    std::optional<Clock::time_point> next;
    for (auto& [terminal, stream] : streams_) {
        if (!stream.inFlight) {
            stream.inFlight = true;
            stream.attempts = 0;
            stream.backoff.reset();
            stream.due = now;
        }
        if (stream.due <= now) {
            send(stream.frames.front());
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
    auto it = streams_.find(terminal);
    return it == streams_.end() ? 0 : it->second.frames.size();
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
