// The handshake made by hand from a bare socket, for tests that play a
// terminal which then does nothing the terminal library would: stays silent,
// or sends what the test says.
#ifndef TESTS_LINK_STATION_RAW_HANDSHAKE_H
#define TESTS_LINK_STATION_RAW_HANDSHAKE_H

#include <cstdint>
#include <optional>

#include "link/protocol/protocol.h"
#include "tests/link/standin/station/raw_udp.h"

namespace station_test {

// Offers `peer` with a Register and takes the base's offer up with a second
// one; returns the base's nonce, or nothing when the base did not answer
// both within ten seconds each. Uses the test key of the peer's terminal.
std::optional<uint64_t> rawHandshake(RawUdp& socket, const mesnet::net::Endpoint& base,
                                     const mesnet::protocol::Peer& peer);

// The datagram with its CRC-32 made right again after a change, as anyone
// can, so that only the change itself is wrong.
std::vector<uint8_t> resealed(std::vector<uint8_t> datagram);

// The frame in an authentic datagram for `terminal`, or nothing.
std::optional<mesnet::protocol::Frame> rawDecode(const std::vector<uint8_t>& datagram,
                                                 int32_t terminal);

} // namespace station_test

#endif
