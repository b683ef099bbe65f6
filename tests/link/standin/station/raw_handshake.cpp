/*
 * Carries out a terminal's handshake over a bare socket, reading the answers through rawDecode,
 * and repairs the checksum of datagrams a test has altered.
 */
#include "tests/link/standin/station/raw_handshake.h"

#include "link/protocol/crc32.h"
#include "tests/support/test_keys.h"

namespace station_test {

namespace protocol = mesnet::protocol;

std::vector<uint8_t> resealed(std::vector<uint8_t> datagram) {
    // The datagram must be at least as long as the trailer, or this unsigned subtraction wraps.
    const std::size_t covered = datagram.size() - protocol::kTrailerSize;
    const uint32_t crc = protocol::crc32(std::span(datagram).first(covered));
    // Most significant byte first: the shifts are 24, 16, 8 and 0, so 0x11223344 is stored as 11
    // 22 33 44.
    for (std::size_t i = 0; i < protocol::kTrailerSize; ++i)
        datagram[covered + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    return datagram;
}

std::optional<protocol::Frame> rawDecode(const std::vector<uint8_t>& datagram, int32_t terminal) {
    protocol::Decoded decoded = protocol::decode(datagram, test_support::testFrameKey(terminal));
    if (!decoded.ok)
        return std::nullopt;
    return std::move(decoded.frame);
}

std::optional<uint64_t> rawHandshake(RawUdp& socket, const mesnet::net::Endpoint& base,
                                     const protocol::Peer& peer) {
    const auto key = test_support::testFrameKey(peer.terminal);
    uint64_t nonce = 0;
    // The first Register carries nonce 0 and learns the base's; the second sends that nonce back,
    // and its answer must repeat it.
    for (uint32_t counter = 1; counter <= 2; ++counter) {
        socket.send(protocol::encode(protocol::Register{peer, nonce, counter}, key), base);
        const auto answer = socket.receive(std::chrono::seconds(10));
        if (!answer)
            return std::nullopt;
        const auto frame = rawDecode(*answer, peer.terminal);
        const auto* ack = frame ? std::get_if<protocol::RegisterAck>(&*frame) : nullptr;
        if (!ack || ack->peer != peer || (counter == 2 && ack->baseNonce != nonce))
            return std::nullopt;
        nonce = ack->baseNonce;
    }
    return nonce;
}

} // namespace station_test
