// The terminals the base can reach: address, binding (session and base
// nonce) and when each was last heard. A terminal silent for the expiry time is forgotten, and so
// is one that leaves. Used on the network thread only.
#ifndef MESNET_STANDIN_TERMINAL_REGISTRY_H
#define MESNET_STANDIN_TERMINAL_REGISTRY_H

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "link/net/udp_endpoint.h"

namespace mesnet::base {

class TerminalRegistry {
public:
    using Clock = std::chrono::steady_clock;
    struct Terminal {
        net::Endpoint address;
        uint64_t session = 0;
        uint64_t baseNonce = 0;
        Clock::time_point heard{};
    };

    explicit TerminalRegistry(Clock::duration expiry)
        : expiry_(expiry) {}

    // Registers the terminal or refreshes it. Call only for frames that
    // cannot be replays (a Register with a greater counter, a new order, the
    // acknowledgement of the frame in flight), so that neither a late
    // datagram nor a replayed one moves a terminal to another address.
    void heard(int32_t terminal, uint64_t session, uint64_t baseNonce, const net::Endpoint& from,
               Clock::time_point now);
    void remove(int32_t terminal) { terminals_.erase(terminal); }

    const Terminal* find(int32_t terminal) const;
    // Registered terminal numbers, ascending.
    std::vector<int32_t> numbers() const;

    // Forgets the terminals silent for the expiry time and returns them.
    std::vector<int32_t> expire(Clock::time_point now);
    // When the next terminal would expire, if any is registered.
    std::optional<Clock::time_point> nextExpiry() const;

private:
    Clock::duration expiry_;
    std::map<int32_t, Terminal> terminals_;
};

} // namespace mesnet::base

#endif
