// Fuzzes the decoder of the wire protocol with whole datagrams, as the base
// station and the terminals receive them: each input as it is, and again with
// its CRC made right so that mutations reach the payload checks. The rules it must keep: it never
// throws; a datagram it accepts is exactly what encode makes of the frame it
// yields (one encoding per frame, so nothing can be smuggled in padding or
// alternative forms); what it accepts keeps the limits of the protocol; and
// the same datagram with any one bit changed is rejected.
// A broken rule stops the run with a trap.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "crc32.h"
#include "protocol.h"

namespace {

namespace p = mesnet::protocol;

void check(bool holds) {
    if (!holds)
        __builtin_trap();
}

void checkLimits(const p::Frame& frame) {
    if (const auto* order = std::get_if<p::Order>(&frame)) {
        check(order->body.items.size() == p::itemsOnWire(order->body.parts[p::kItemCount]));
    } else if (const auto* chunk = std::get_if<p::PluChunk>(&frame)) {
        check(chunk->count > 0 && chunk->index < chunk->count);
        check(chunk->first <= chunk->last);
        check(chunk->entries.size() <= p::kMaxChunkEntries);
        for (std::size_t i = 0; i < chunk->entries.size(); ++i) {
            check(chunk->entries[i].slot >= chunk->first && chunk->entries[i].slot <= chunk->last);
            check(i == 0 || chunk->entries[i].slot > chunk->entries[i - 1].slot);
        }
    } else if (const auto* message = std::get_if<p::Message>(&frame)) {
        check(message->text.size() <= p::kMaxMessageText);
    }
}

void checkDatagram(std::span<const std::uint8_t> datagram) {
    const std::size_t size = datagram.size();
    p::Decoded decoded;
    try {
        decoded = p::decode(datagram);
    } catch (...) {
        check(false);
    }
    if (!decoded.ok) {
        check(static_cast<std::size_t>(decoded.reason) < p::kRejectCount);
        return;
    }

    check(size >= p::kHeaderSize + p::kTrailerSize && size <= p::kMaxDatagram);
    check(datagram[3] == static_cast<std::uint8_t>(p::typeOf(decoded.frame)));
    checkLimits(decoded.frame);

    std::vector<std::uint8_t> again;
    try {
        again = p::encode(decoded.frame);
    } catch (...) {
        check(false); // accepted, so it must be encodable
    }
    check(again.size() == size);
    check(std::equal(again.begin(), again.end(), datagram.begin()));

    // The CRC catches every single-bit error. The bit is picked by the frame's
    // own CRC, which varies with every byte, so that runs reach every position.
    const std::size_t bit = p::crc32(datagram) % (size * 8);
    again[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    check(!p::decode(again).ok);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> datagram(data, size);
    checkDatagram(datagram);

    // Mutated bytes almost never keep a valid CRC: check the input once more
    // with its CRC made right, so the fuzzer reaches the payload checks.
    if (size >= p::kHeaderSize + p::kTrailerSize) {
        std::vector<std::uint8_t> sealed(datagram.begin(), datagram.end());
        const std::size_t covered = size - p::kTrailerSize;
        const std::uint32_t crc = p::crc32(std::span(sealed).first(covered));
        for (std::size_t i = 0; i < p::kTrailerSize; ++i)
            sealed[covered + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        checkDatagram(sealed);
    }
    return 0;
}
