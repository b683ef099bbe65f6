// A lossy stretch of air for tests: a UDP relay between terminals and the
// base station that drops, duplicates and reorders datagrams at random (from
// a seed, so a failing run can be repeated). Terminals send to the relay's
// endpoint instead of the base's; the relay gives each terminal address its
// own socket towards the base, so the base still sees one address per
// terminal and its answers find their way back.
//
// The relay runs on its own thread and io_context; every public member may
// be called from any thread.
#ifndef TESTS_LINK_STATION_FAULT_RELAY_H
#define TESTS_LINK_STATION_FAULT_RELAY_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "link/net/udp_endpoint.h"

namespace station_test {

// Each fraction applies to every datagram, in both directions, on its own.
struct FaultPlan {
    double drop = 0.0;      // lost without trace
    double duplicate = 0.0; // sent twice
    double reorder = 0.0;   // held back for a random delay, so later ones overtake it
    std::chrono::milliseconds maxHold{5};
    uint32_t seed = 1;
};

struct RelayCounters {
    uint64_t received = 0; // datagrams that reached the relay, both directions
    uint64_t toBase = 0;   // of them, datagrams from the terminals
    uint64_t dropped = 0;
    uint64_t duplicated = 0;
    uint64_t reordered = 0; // copies held back
};

class FaultRelay {
public:
    // Listens on 127.0.0.1 at a free port and relays to `base`.
    FaultRelay(const mesnet::net::Endpoint& base, const FaultPlan& plan);
    ~FaultRelay();
    FaultRelay(const FaultRelay&) = delete;
    FaultRelay& operator=(const FaultRelay&) = delete;

    // Where terminals send their frames.
    mesnet::net::Endpoint endpoint() const;
    RelayCounters counters() const;

    // Every datagram the base sent towards the terminals so far, as it left
    // the base (before any fault), in order: what someone on the air sees.
    std::vector<std::vector<uint8_t>> fromBase() const;
    // Sends a datagram to every terminal the relay has heard, from the
    // relay's own address, which is the base's to them: a replay, or a
    // frame forged, as someone on the air could send it.
    void injectToTerminals(std::vector<uint8_t> datagram);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace station_test

#endif
