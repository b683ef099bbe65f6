// Fuzzes the decoder of the wire protocol with whole datagrams, as the base
// station and the terminals receive them, with a fixed key: each input as it
// is, and again sealed, its code computed with the key and its CRC made
// right, so that mutations reach the checks of the fields behind the code.
// The rules it must keep: it never throws; a datagram it accepts is exactly
// what encode makes of the frame it yields (one encoding per frame, so
// nothing can be smuggled in padding or alternative forms); what it accepts
// keeps the limits of the protocol; the same datagram with any one bit
// changed is rejected, also with its CRC made right again; and no datagram
// is accepted with another key. A broken rule stops the run with a trap.
//
// The seeds are frames of every type authenticated with the key below.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "link/protocol/crc32.h"
#include "link/protocol/protocol.h"

namespace {

namespace p = mesnet::protocol;

// A fixed key for the fuzzer and its seeds, and another one; they
// authenticate nothing outside this target.
std::array<std::uint8_t, p::kFrameKeyBytes> secret(std::uint8_t last) {
    std::array<std::uint8_t, p::kFrameKeyBytes> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    bytes.back() = last;
    return bytes;
}
const p::FrameKey& fuzzKey() {
    static const p::FrameKey key(secret(0xBF));
    return key;
}
const p::FrameKey& otherKey() {
    static const p::FrameKey key(secret(0xBE));
    return key;
}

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

p::Decoded decodeOrTrap(std::span<const std::uint8_t> datagram, const p::FrameKey& key) {
    try {
        return p::decode(datagram, key);
    } catch (...) {
        check(false);
    }
    return {};
}

// Writes the CRC of what precedes it.
void resealCrc(std::vector<std::uint8_t>& datagram) {
    const std::size_t covered = datagram.size() - p::kTrailerSize;
    const std::uint32_t crc = p::crc32(std::span(datagram).first(covered));
    for (std::size_t i = 0; i < p::kTrailerSize; ++i)
        datagram[covered + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
}

void checkDatagram(std::span<const std::uint8_t> datagram) {
    const std::size_t size = datagram.size();
    const p::Decoded decoded = decodeOrTrap(datagram, fuzzKey());
    // The key is no part of the envelope's checks: decoding tells their
    // verdict, or goes on to the code.
    const p::Opened opened = p::openEnvelope(datagram);
    check(opened.ok || (!decoded.ok && decoded.reason == opened.reason));
    // Nothing a forger lacking the key writes is taken, sealed or not.
    check(!decodeOrTrap(datagram, otherKey()).ok);
    if (!decoded.ok) {
        check(static_cast<std::size_t>(decoded.reason) < p::kRejectCount);
        check(decoded.reason != p::Reject::NoKey); // the base's verdict, never the codec's
        return;
    }

    check(size >= p::kHeaderSize + p::kCodeSize + p::kTrailerSize && size <= p::kMaxDatagram);
    check(datagram[3] == static_cast<std::uint8_t>(p::typeOf(decoded.frame)));
    check(opened.envelope.type == p::typeOf(decoded.frame));
    check(opened.envelope.terminal == p::peerOf(decoded.frame).terminal);
    checkLimits(decoded.frame);

    std::vector<std::uint8_t> again;
    try {
        again = p::encode(decoded.frame, fuzzKey());
    } catch (...) {
        check(false); // accepted, so it must be encodable
    }
    check(again.size() == size);
    check(std::equal(again.begin(), again.end(), datagram.begin()));

    // Any one bit changed is caught: by the CRC, and once the CRC is made
    // right again, by the code (or a check of the header). The bit is picked
    // by the frame's own CRC, which varies with every byte, so that runs
    // reach every position.
    const std::size_t bit = p::crc32(datagram) % (size * 8);
    again[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    check(!decodeOrTrap(again, fuzzKey()).ok);
    resealCrc(again);
    const bool inCrc = bit / 8 >= size - p::kTrailerSize;
    check(inCrc || !decodeOrTrap(again, fuzzKey()).ok);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> datagram(data, size);
    checkDatagram(datagram);

    // Mutated bytes almost never keep a valid code and CRC: check the input
    // once more sealed with the key, so the fuzzer reaches the fields.
    if (size >= p::kHeaderSize + p::kCodeSize + p::kTrailerSize) {
        std::vector<std::uint8_t> sealed(datagram.begin(), datagram.end());
        const std::size_t signedSize = size - p::kCodeSize - p::kTrailerSize;
        const p::FrameCode code = fuzzKey().code(std::span(sealed).first(signedSize));
        std::copy(code.begin(), code.end(),
                  sealed.begin() + static_cast<std::ptrdiff_t>(signedSize));
        resealCrc(sealed);
        checkDatagram(sealed);
    }
    return 0;
}
