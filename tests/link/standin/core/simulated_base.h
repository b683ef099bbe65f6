// A base station's core run in simulated time: no socket, no thread, no
// clock. Datagrams go in as calls, what the core sends is kept per address,
// and time moves only when the test says, so "nothing happened for 2 s"
// costs nothing and no test waits.
#ifndef TESTS_LINK_CORE_SIMULATED_BASE_H
#define TESTS_LINK_CORE_SIMULATED_BASE_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "link/protocol/protocol.h"
#include "link/standin/base_core.h"

namespace core_test {

using Bytes = std::vector<uint8_t>;
using mesnet::base::BaseCore;

class SimulatedBase {
public:
    explicit SimulatedBase(const mesnet::base::BaseOptions& options);

    BaseCore& core() { return core_; }
    BaseCore::TimePoint now() const { return now_; }
    // The calendar's time, moving with now().
    mesnet::journal::Clock::time_point calendar() const {
        return mesnet::journal::Clock::time_point{} + std::chrono::hours(24 * 20000) +
               std::chrono::duration_cast<mesnet::journal::Clock::duration>(
                   now_.time_since_epoch());
    }

    // One datagram from `from`, in a pass of its own, then what it made due.
    void deliver(const Bytes& datagram, const mesnet::net::Endpoint& from);
    // Moves time forward in steps no longer than `step`, letting the core do
    // what falls due at each, as a driver woken by its timer would; at
    // least once, so advance(0ms) serves what is due now.
    void advance(std::chrono::milliseconds by,
                 std::chrono::milliseconds step = std::chrono::milliseconds(10));

    // What the core sent to `to` since the last call, oldest first.
    std::vector<Bytes> sentTo(const mesnet::net::Endpoint& to);

private:
    struct Sent {
        Bytes datagram;
        mesnet::net::Endpoint to;
    };
    std::vector<Sent> sent_;
    BaseCore::TimePoint now_{std::chrono::hours(1)};
    BaseCore core_;
};

// A terminal played by hand against a simulated base: each call is one
// datagram, and what the base answered is returned at once.
class SimulatedTerminal {
public:
    SimulatedTerminal(SimulatedBase& base, int32_t terminal, uint16_t port,
                      uint64_t session = 0x5E55);

    // Register with nonce 0, then the take-up: whether the base bound it.
    bool handshake();
    // Sends a new order; whether the base acknowledged it.
    bool order();
    // Every reliable frame the base sent since the last call, acknowledged.
    std::vector<mesnet::protocol::Frame> takeDownlink();
    // Decodes what the base sent this terminal since the last call.
    std::vector<mesnet::protocol::Frame> received();

    const mesnet::net::Endpoint& address() const { return address_; }

private:
    void send(const mesnet::protocol::Frame& frame);

    SimulatedBase& base_;
    mesnet::protocol::Peer peer_;
    mesnet::net::Endpoint address_;
    mesnet::protocol::FrameKey key_;
    uint64_t nonce_ = 0;
    uint32_t counter_ = 0;
    uint32_t sequence_ = 0;
};

} // namespace core_test

#endif
