/*
 * Relays datagrams on one io_context thread, with a front socket facing the terminals and one
 * upstream socket towards the base for each terminal address. Both directions go through pass(),
 * which draws the faults from a single seeded generator and parks held copies in `timers`. The
 * generator, the upstream map and the timers have no lock because they belong to the relay's
 * thread. What other threads read is atomic or guarded by `seenMutex`, and injectToTerminals posts
 * its work to the relay's thread.
 */
#include "tests/link/standin/station/fault_relay.h"

#include <asio.hpp>

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace station_test {

using mesnet::net::Endpoint;
using mesnet::net::UdpEndpoint;

namespace {

Endpoint freeLoopbackPort() {
    // Port 0 lets the system choose; endpoint() reads the chosen port back from the socket.
    return {asio::ip::address_v4::loopback(), 0};
}

} // namespace

struct FaultRelay::Impl {
    using Send = std::function<void(std::span<const uint8_t>)>;

    Impl(const Endpoint& b, const FaultPlan& p)
        : base(b)
        , plan(p)
        , random(p.seed)
        , front(io, freeLoopbackPort(),
                [this](std::span<const uint8_t> datagram, const Endpoint& from) {
                    fromTerminal(datagram, from);
                }) {
        // Started before the thread, since run() returns at once on a context that has no work.
        front.start();
        thread = std::thread([this] { io.run(); });
    }

    ~Impl() {
        // Held datagrams still waiting are simply lost, as on the air.
        io.stop();
        // The handlers use the members below, so the thread must have ended before those are
        // destroyed.
        thread.join();
    }

    void fromTerminal(std::span<const uint8_t> datagram, const Endpoint& terminal) {
        toBase.fetch_add(1, std::memory_order_relaxed);
        auto& upstream = upstreams[terminal];
        // A terminal's first datagram finds an empty entry and opens its socket. The handler
        // outlives this call, so it keeps its own copy of the address.
        if (!upstream) {
            upstream = std::make_unique<UdpEndpoint>(
                io, freeLoopbackPort(),
                [this, terminal](std::span<const uint8_t> answer, const Endpoint& from) {
                    if (from != base)
                        return;
                    {
                        std::lock_guard lock(seenMutex);
                        seen.emplace_back(answer.begin(), answer.end());
                    }
                    pass(answer, [this, terminal](std::span<const uint8_t> bytes) {
                        front.send(bytes, terminal);
                    });
                });
            upstream->start();
        }
        // The bare pointer stays good for a held datagram because entries are not erased from
        // `upstreams` while the relay runs.
        pass(datagram, [this, up = upstream.get()](std::span<const uint8_t> bytes) {
            up->send(bytes, base);
        });
    }

    // Decides the datagram's fate: lost, sent, sent twice, held back.
    void pass(std::span<const uint8_t> datagram, const Send& send) {
        received.fetch_add(1, std::memory_order_relaxed);
        if (chance(plan.drop)) {
            dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        // Drawn after the drop: with drop 0.1 and duplicate 0.2, about 0.9 * 0.2 = 18% of
        // datagrams go out twice. Each copy then draws its own delay, so one may leave at once
        // while the other is held.
        const int copies = chance(plan.duplicate) ? 2 : 1;
        if (copies == 2)
            duplicated.fetch_add(1, std::memory_order_relaxed);
        for (int i = 0; i < copies; ++i) {
            if (chance(plan.reorder)) {
                reordered.fetch_add(1, std::memory_order_relaxed);
                // The span does not own its bytes and the timer fires after this call, so the held
                // datagram needs its own copy.
                hold(std::vector<uint8_t>(datagram.begin(), datagram.end()), send);
            } else {
                send(datagram);
            }
        }
    }

    void hold(std::vector<uint8_t> datagram, const Send& send) {
        const auto maxHold = std::chrono::duration_cast<std::chrono::microseconds>(plan.maxHold);
        // In microseconds: the default 5 ms gives 100 to 5000. The max keeps the range valid when
        // maxHold is zero, and the delay is then 100.
        std::uniform_int_distribution<int64_t> delay(100, std::max<int64_t>(100, maxHold.count()));
        // A list keeps iterators valid while other timers come and go, so each handler can erase
        // its own entry.
        auto timer = timers.emplace(timers.end(), io);
        timer->expires_after(std::chrono::microseconds(delay(random)));
        timer->async_wait(
            [this, timer, datagram = std::move(datagram), send](const asio::error_code& error) {
                if (!error)
                    send(datagram);
                timers.erase(timer);
            });
    }

    bool chance(double fraction) {
        // A zero fraction draws no number, so switching a fault on or off shifts the numbers the
        // other faults get from the same seed.
        return fraction > 0.0 &&
               std::uniform_real_distribution<double>(0.0, 1.0)(random) < fraction;
    }

    Endpoint base;
    FaultPlan plan;
    std::mt19937 random;
    // Declared before the sockets and timers that use it, so that it is destroyed after them.
    asio::io_context io;
    UdpEndpoint front;
    std::map<Endpoint, std::unique_ptr<UdpEndpoint>> upstreams;
    std::list<asio::steady_timer> timers;
    std::atomic<uint64_t> received{0}, toBase{0}, dropped{0}, duplicated{0}, reordered{0};
    mutable std::mutex seenMutex;
    std::vector<std::vector<uint8_t>> seen; // from the base, as sent
    std::thread thread;
};

FaultRelay::FaultRelay(const Endpoint& base, const FaultPlan& plan)
    : impl_(std::make_unique<Impl>(base, plan)) {}

FaultRelay::~FaultRelay() = default;

Endpoint FaultRelay::endpoint() const {
    return impl_->front.local();
}

RelayCounters FaultRelay::counters() const {
    // Each counter is read separately, so while traffic flows a datagram may already count as
    // received but not yet as dropped.
    RelayCounters out;
    out.received = impl_->received.load(std::memory_order_relaxed);
    out.toBase = impl_->toBase.load(std::memory_order_relaxed);
    out.dropped = impl_->dropped.load(std::memory_order_relaxed);
    out.duplicated = impl_->duplicated.load(std::memory_order_relaxed);
    out.reordered = impl_->reordered.load(std::memory_order_relaxed);
    return out;
}

std::vector<std::vector<uint8_t>> FaultRelay::fromBase() const {
    std::lock_guard lock(impl_->seenMutex);
    return impl_->seen;
}

void FaultRelay::injectToTerminals(std::vector<uint8_t> datagram) {
    // Returns before anything is sent. The datagram bypasses pass(), so it meets no faults and
    // appears in neither the counters nor fromBase().
    asio::post(impl_->io, [impl = impl_.get(), datagram = std::move(datagram)] {
        for (const auto& [terminal, upstream] : impl->upstreams)
            impl->front.send(datagram, terminal);
    });
}

} // namespace station_test
