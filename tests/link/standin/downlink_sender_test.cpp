// Reliable delivery from the base, driven with a made-up clock: one frame in
// flight per terminal, in order, retransmitted with a doubling interval up to
// the cap until the exact acknowledgement arrives; and the split of an upload
// into chunks.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "link/protocol/protocol.h"
#include "link/standin/downlink_sender.h"
#include "tests/link/protocol/codec_keys.h"

namespace {

namespace p = mesnet::protocol;
using mesnet::base::DownlinkSender;
using mesnet::base::makeUploadChunks;
using Clock = DownlinkSender::Clock;
using std::chrono::milliseconds;

// Small enough that a test can fill a terminal's queue with a handful of frames.
constexpr std::size_t kMaxPending = 5;
// Each terminal with its session, and the base's nonce of its handshake.
const p::Peer kOne{1, 100};
// The nonces differ between the terminals, so a frame or acknowledgement carrying the other one's
// binding shows up in a comparison.
constexpr uint64_t kOneNonce = 111;
const p::Peer kTwo{2, 200};
constexpr uint64_t kTwoNonce = 222;

// A Message told apart by its text; its link header is left at the default for the sender to fill
// in.
p::Frame text(const std::string& t) {
    p::Message m;
    m.text = t;
    return m;
}

// Finds the link header in whichever frame type the variant holds. Besides PluChunk and Message it
// expects ClearDownload; std::get throws on any other type.
const p::Downlink& linkOf(const p::Frame& frame) {
    if (const auto* c = std::get_if<p::PluChunk>(&frame))
        return c->link;
    if (const auto* m = std::get_if<p::Message>(&frame))
        return m->link;
    return std::get<p::ClearDownload>(frame).link;
}

// Holds one sender and moves its time by hand: nothing is sent or resent except inside serviceAt,
// so each test decides the exact millisecond. Calls should go forward in time, as on a real clock.
class DownlinkSenderTest : public testing::Test {
protected:
    // Services the sender at `atMs` on the made-up clock; returns the frames
    // sent then.
    std::vector<p::Frame> serviceAt(int64_t atMs) {
        std::vector<p::Frame> sent;
        // The callback collects the frames, while the return value, the time the sender next wants
        // service, stays in `next` for the test to check.
        next = sender.service(at(atMs), [&](const p::Frame& f) { sent.push_back(f); });
        return sent;
    }
    static Clock::time_point at(int64_t ms) { return Clock::time_point{} + milliseconds(ms); }
    // Builds the acknowledgement from the frame's own header, so it matches exactly the frame that
    // was sent: peer, nonce and sequence.
    static p::DownlinkAck ackOf(const p::Frame& frame) {
        const p::Downlink& link = linkOf(frame);
        return {link.peer, link.baseNonce, link.sequence};
    }
    bool enqueueOne(std::vector<p::Frame> frames) {
        return sender.enqueue(kOne, kOneNonce, std::move(frames));
    }

    // First interval 50 ms, cap 1000 ms; the times in the tests below follow from these two.
    DownlinkSender sender{{milliseconds(50), milliseconds(1000)}, kMaxPending};
    // Empty when no terminal has anything waiting; replaced by each serviceAt.
    std::optional<Clock::time_point> next;
};

TEST_F(DownlinkSenderTest, SendsOneFrameAtATimeInOrderWithLinkHeaders) {
    ASSERT_TRUE(enqueueOne({text("a"), p::ClearDownload{}, text("c")}));
    EXPECT_EQ(sender.pending(1), 3u);

    std::vector<std::string> order;
    // Sends fall at 10, 20 and 30 ms, each acknowledged before the next. The extra service 1 ms
    // later is far below the 50 ms interval, so a frame sent there could only be the following one
    // jumping the queue.
    for (uint32_t sequence = 1; sequence <= 3; ++sequence) {
        const auto sent = serviceAt(10 * sequence);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(linkOf(sent[0]), (p::Downlink{kOne, kOneNonce, sequence}));
        EXPECT_TRUE(serviceAt(10 * sequence + 1).empty()) << "a second frame went out";
        EXPECT_TRUE(sender.acknowledge(ackOf(sent[0])));
        order.push_back(std::holds_alternative<p::Message>(sent[0])
                            ? std::get<p::Message>(sent[0]).text
                            : "clear");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"a", "clear", "c"}));
    EXPECT_EQ(sender.pending(1), 0u);
    // Well past 30 + 50 ms, when the last frame would have been resent had its acknowledgement not
    // counted.
    EXPECT_TRUE(serviceAt(100).empty());
    EXPECT_FALSE(next.has_value());
}

TEST_F(DownlinkSenderTest, RetransmitsWithDoublingIntervalUpToTheCap) {
    ASSERT_TRUE(enqueueOne({text("a")}));
    // Intervals 50, 100, 200, 400, 800, then 1000 each.
    const int64_t sends[] = {0, 50, 150, 350, 750, 1550, 2550, 3550};
    for (std::size_t i = 0; i < std::size(sends); ++i) {
        SCOPED_TRACE("send " + std::to_string(i));
        if (i > 0) {
            EXPECT_TRUE(serviceAt(sends[i] - 1).empty()) << "retransmitted early";
        }
        const auto sent = serviceAt(sends[i]);
        ASSERT_EQ(sent.size(), 1u);
        // A retransmission keeps its sequence number, so the terminal can recognise a repeat.
        EXPECT_EQ(linkOf(sent[0]).sequence, 1u);
        if (i + 1 < std::size(sends)) {
            EXPECT_EQ(next, at(sends[i + 1]));
        }
    }
    // Eight sends in all, of which the first is not a retransmission.
    EXPECT_EQ(sender.sent(), std::size(sends));
    EXPECT_EQ(sender.retransmitted(), std::size(sends) - 1);
}

TEST_F(DownlinkSenderTest, NextFrameStartsAtTheInitialInterval) {
    ASSERT_TRUE(enqueueOne({text("a"), text("b")}));
    serviceAt(0);
    serviceAt(50);
    // Third send of "a"; its interval has grown to 200 ms, so it would next be due at 350.
    const auto third = serviceAt(150);
    ASSERT_EQ(third.size(), 1u);
    sender.acknowledge(ackOf(third[0]));
    ASSERT_EQ(serviceAt(160).size(), 1u);
    // 160 + 50: "b" starts from the initial interval instead of inheriting the 200 ms that "a" had
    // reached.
    EXPECT_EQ(next, at(210));
    EXPECT_TRUE(serviceAt(209).empty());
    EXPECT_EQ(serviceAt(210).size(), 1u);
}

TEST_F(DownlinkSenderTest, IgnoresAcknowledgementsOfAnythingButTheFrameInFlight) {
    ASSERT_TRUE(enqueueOne({text("a"), text("b")}));
    const p::DownlinkAck right{kOne, kOneNonce, 1};
    EXPECT_FALSE(sender.acknowledge(right)) << "nothing is in flight before the first send";
    const auto first = serviceAt(0);
    ASSERT_EQ(first.size(), 1u);

    // Each entry differs from `right` in a single part, so a sender that skipped the check of that
    // part would accept it.
    const p::DownlinkAck wrong[] = {
        {kOne, kOneNonce, 2},                  // the next frame's sequence
        {kOne, kOneNonce, 0},                  // a sequence never sent
        {{1, kOne.session + 1}, kOneNonce, 1}, // another session of the terminal
        {kOne, kOneNonce + 1, 1},              // another handshake's nonce
        {kOne, 0, 1},                          // no nonce
        {kTwo, kOneNonce, 1},                  // another terminal
    };
    for (const p::DownlinkAck& ack : wrong)
        EXPECT_FALSE(sender.acknowledge(ack));
    EXPECT_EQ(sender.pending(1), 2u);
    // The wrong acknowledgements must not disturb the timer either: the first frame is resent on
    // time, 50 ms after its send.
    const auto again = serviceAt(50);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(linkOf(again[0]).sequence, 1u) << "moved on without the right acknowledgement";

    EXPECT_TRUE(sender.acknowledge(right));
    EXPECT_EQ(sender.pending(1), 1u);
    EXPECT_FALSE(sender.acknowledge(right)) << "a repeated acknowledgement took the next frame";
    EXPECT_EQ(sender.pending(1), 1u);
}

TEST_F(DownlinkSenderTest, RefusesAllOrNoneBeyondMaxPending) {
    ASSERT_TRUE(enqueueOne({text("1"), text("2"), text("3")}));
    // 3 + 3 is over the limit of 5, so none of the three goes in, although two would fit; 3 + 2
    // fills it exactly.
    EXPECT_FALSE(enqueueOne({text("4"), text("5"), text("6")}));
    EXPECT_EQ(sender.pending(1), 3u);
    EXPECT_TRUE(enqueueOne({text("4"), text("5")}));
    EXPECT_EQ(sender.pending(1), kMaxPending);
    EXPECT_FALSE(enqueueOne({text("6")}));
    // An empty list adds nothing and is accepted even with the queue full.
    EXPECT_TRUE(enqueueOne({}));
    EXPECT_EQ(sender.pending(1), kMaxPending);

    // The refused frames used up no sequence numbers.
    for (uint32_t sequence = 1; sequence <= kMaxPending; ++sequence) {
        // One millisecond apart is enough, since each frame is acknowledged before the next
        // service.
        const auto sent = serviceAt(sequence);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(linkOf(sent[0]).sequence, sequence);
        EXPECT_EQ(std::get<p::Message>(sent[0]).text, std::to_string(sequence));
        sender.acknowledge(ackOf(sent[0]));
    }
}

// The terminal made a new handshake: what waited for the old one is dropped,
// and what follows carries the new binding.
TEST_F(DownlinkSenderTest, DropForgetsTheFramesButNotTheSequence) {
    ASSERT_TRUE(enqueueOne({text("a"), text("b")}));
    const auto first = serviceAt(0);
    sender.drop(1);
    EXPECT_EQ(sender.pending(1), 0u);
    EXPECT_FALSE(sender.acknowledge(ackOf(first[0])));
    // "a" would have been due again at 50 ms.
    EXPECT_TRUE(serviceAt(50).empty());
    EXPECT_FALSE(next.has_value());

    const p::Peer restarted{1, 101};
    const uint64_t newNonce = 112;
    ASSERT_TRUE(sender.enqueue(restarted, newNonce, {text("c")}));
    const auto after = serviceAt(60);
    ASSERT_EQ(after.size(), 1u);
    // Only "a" was ever sent, as 1; "b" was dropped unsent and used no number, so "c" gets 2.
    EXPECT_EQ(linkOf(after[0]), (p::Downlink{restarted, newNonce, 2}))
        << "numbered again from the last frame sent, under the new binding";
    // The sequence is right here, so only the old session and nonce can cause the refusal.
    EXPECT_FALSE(sender.acknowledge({kOne, kOneNonce, 2})) << "the old binding's acknowledgement";
    EXPECT_TRUE(sender.acknowledge(ackOf(after[0])));
    EXPECT_EQ(sender.sent(), 2u);
    EXPECT_EQ(sender.retransmitted(), 0u) << "a dropped stream counted as a retransmission";
}

TEST_F(DownlinkSenderTest, TerminalsDoNotWaitForOneAnother) {
    ASSERT_TRUE(enqueueOne({text("1a"), text("1b")}));
    // Five frames fill terminal 2's queue, so its sixth is refused while terminal 1, with two,
    // still has room.
    ASSERT_TRUE(sender.enqueue(kTwo, kTwoNonce,
                               {text("2a"), text("2b"), text("2c"), text("2d"), text("2e")}));
    EXPECT_FALSE(sender.enqueue(kTwo, kTwoNonce, {text("2f")}));
    EXPECT_TRUE(enqueueOne({text("1c")})) << "another terminal's backlog refused it";

    auto sent = serviceAt(0);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(linkOf(sent[0]), (p::Downlink{kOne, kOneNonce, 1}));
    EXPECT_EQ(linkOf(sent[1]), (p::Downlink{kTwo, kTwoNonce, 1})) << "each with its own binding";

    // Terminal 2 answers, terminal 1 stays silent.
    sender.acknowledge(ackOf(sent[1]));
    sent = serviceAt(10);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::get<p::Message>(sent[0]).text, "2b");
    // "2b" went out at 10 and is due again at 60; "1a" went out at 0 and is due at 50.
    EXPECT_EQ(next, at(50)) << "the earliest due is terminal 1's retransmission";

    sent = serviceAt(50);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::get<p::Message>(sent[0]).text, "1a");

    sender.drop(2);
    // Terminal 1 acknowledged nothing, so "1a", "1b" and "1c" all still wait, untouched by the
    // drop.
    EXPECT_EQ(sender.pending(1), 3u);
    EXPECT_EQ(sender.pending(2), 0u);
}

// A number of entries and the sizes of the chunks they should be split into, in order.
struct ChunkSplit {
    std::size_t entries;
    std::vector<std::size_t> chunkSizes;
};

class UploadChunks : public testing::TestWithParam<ChunkSplit> {};

// Checks each chunk's header and size, then joins the chunks again to show that no entry is lost,
// repeated or moved.
TEST_P(UploadChunks, SplitsIntoEncodableChunksOfAtMost48) {
    const ChunkSplit& c = GetParam();
    const int32_t first = 33;
    const int32_t last = 3117;
    std::vector<p::PluEntry> entries;
    // Every second number from 33 on; even 177 entries end at 33 + 2 * 176 = 385, well below
    // `last`. So a chunk's `first` and `last` must come from the arguments, not from its entries.
    for (std::size_t i = 0; i < c.entries; ++i)
        entries.push_back({first + 2 * static_cast<int32_t>(i), {}});

    const auto chunks = makeUploadChunks(9, first, last, entries);
    ASSERT_EQ(chunks.size(), c.chunkSizes.size());
    std::vector<p::PluEntry> joined;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const auto& chunk = std::get<p::PluChunk>(chunks[i]);
        EXPECT_EQ(chunk.upload, 9u);
        EXPECT_EQ(chunk.first, first);
        EXPECT_EQ(chunk.last, last);
        EXPECT_EQ(chunk.index, i);
        EXPECT_EQ(chunk.count, chunks.size());
        EXPECT_EQ(chunk.entries.size(), c.chunkSizes[i]);
        // Encoding throws on a frame it cannot carry, so this ties the split to what the protocol
        // accepts.
        EXPECT_NO_THROW(p::encode(chunk, mesnet::test::testKey()));
        joined.insert(joined.end(), chunk.entries.begin(), chunk.entries.end());
    }
    EXPECT_EQ(joined, entries);
}

// The counts sit at the edges: no entries still make one empty chunk, 48 just fit in one, 49 spill
// a single entry, and 177 = 3 * 48 + 33.
INSTANTIATE_TEST_SUITE_P(EntryCounts, UploadChunks,
                         testing::Values(ChunkSplit{0, {0}}, ChunkSplit{1, {1}},
                                         ChunkSplit{48, {48}}, ChunkSplit{49, {48, 1}},
                                         ChunkSplit{177, {48, 48, 48, 33}}),
                         [](const auto& info) { return std::to_string(info.param.entries); });

} // namespace
