// What the base spends on a datagram that is not authentic: the envelope's
// checks and a refused code allocate nothing, however large the lists its
// fields claim, so forged datagrams cost a forger's bandwidth and no memory.
// Allocations are counted by replacing the global operator new of this test
// program.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "link/protocol/protocol.h"
#include "tests/link/protocol/codec_keys.h"

namespace {
std::atomic<std::size_t> allocations{0};
} // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace {

namespace p = mesnet::protocol;
using mesnet::test::otherKey;
using mesnet::test::testKey;

// Frames whose fields hold the longest lists: what decoding them would allocate.
std::vector<p::Frame> largestFrames() {
    p::Order order;
    order.body.parts[p::kItemCount] = static_cast<int32_t>(p::kMaxItems);
    order.body.items.resize(p::kMaxItems, {1, 1});
    p::PluChunk chunk;
    chunk.first = 0;
    chunk.last = 1000;
    for (int32_t slot = 0; slot < static_cast<int32_t>(p::kMaxChunkEntries); ++slot)
        chunk.entries.push_back({slot, {}});
    p::Message message;
    message.text.assign(p::kMaxMessageText, 'x');
    return {order, chunk, message};
}

TEST(CodecAllocation, NoneForAFrameRefusedByItsCode) {
    for (const p::Frame& frame : largestFrames()) {
        const std::vector<uint8_t> forged = p::encode(frame, otherKey());
        ASSERT_TRUE(p::decode(forged, otherKey()).ok) << "the frame itself must be good";

        const std::size_t before = allocations;
        const p::Opened opened = p::openEnvelope(forged);
        const p::Decoded decoded = p::decode(opened.envelope, testKey());
        const std::size_t spent = allocations - before;

        ASSERT_TRUE(opened.ok);
        EXPECT_EQ(decoded.reason, p::Reject::BadCode);
        EXPECT_EQ(spent, 0u) << "frame type " << static_cast<int>(p::typeOf(frame));
    }
}

// The counter sees the allocations of a decode, or the test above proves nothing.
TEST(CodecAllocation, CountsTheListsOfAnAuthenticFrame) {
    const p::Frame frame = largestFrames().back();
    const std::vector<uint8_t> bytes = p::encode(frame, testKey());
    const std::size_t before = allocations;
    const p::Decoded decoded = p::decode(bytes, testKey());
    EXPECT_TRUE(decoded.ok);
    EXPECT_GT(allocations - before, 0u);
}

} // namespace
