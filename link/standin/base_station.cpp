#include "base_station.h"

#include <asio.hpp>

#include <mutex>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <thread>

#include "base_address.h"
#include "dedup_table.h"
#include "downlink_sender.h"
#include "entry_store.h"
#include "order_queue.h"
#include "terminal_registry.h"
#include "udp_endpoint.h"

namespace mesnet::base {

using protocol::Frame;
using Clock = std::chrono::steady_clock;

uint64_t BaseCounters::rejectedTotal() const {
    return std::accumulate(rejected.begin(), rejected.end(), uint64_t{0});
}

namespace {

// The base's session: the wall clock in microseconds, so that a restarted
// base has a greater one.
uint64_t newSession() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

net::Endpoint bindAddress(const BaseOptions& options) {
    if (!net::isLoopbackAddress(options.address))
        throw std::invalid_argument("address " + options.address +
                                    " refused: only loopback until frames are authenticated");
    return {asio::ip::make_address_v4(options.address), options.port};
}

} // namespace

struct BaseStation::Impl {
    explicit Impl(const BaseOptions& o)
        : options(o)
        , session(newSession())
        , endpoint(io, bindAddress(o),
                   [this](std::span<const uint8_t> datagram, const net::Endpoint& from) {
                       guarded([&] { onDatagram(datagram, from); });
                   })
        , timer(io)
        , queue(o.queueCapacity)
        , dedup(o.sessionQuiet)
        , registry(o.terminalExpiry)
        , downlink(session, {o.retryInitial, o.retryMax}, o.maxPendingDownlink) {}

    void run() {
        endpoint.start();
        // Any exception escaping a handler is caught in guarded(); this is
        // the last line, should one escape asio itself.
        for (;;) {
            try {
                io.run();
                return;
            } catch (...) {
                bump(&BaseCounters::internalErrors);
            }
        }
    }

    template <typename Change> void count(Change change) {
        std::lock_guard lock(countersMutex);
        change(counted);
    }
    void bump(uint64_t BaseCounters::*counter) {
        count([counter](BaseCounters& c) { ++(c.*counter); });
    }

    // Runs one piece of network-thread work. An exception (say, memory
    // running out) is counted and dropped, so the receive loop and the
    // timer stay armed and the base keeps serving.
    template <typename Work> void guarded(Work work) {
        try {
            work();
        } catch (...) {
            bump(&BaseCounters::internalErrors);
        }
    }

    void onDatagram(std::span<const uint8_t> datagram, const net::Endpoint& from) {
        protocol::Decoded decoded = protocol::decode(datagram);
        if (!decoded.ok) {
            count([&](BaseCounters& c) { ++c.rejected[static_cast<std::size_t>(decoded.reason)]; });
            return;
        }
        Frame& frame = decoded.frame;
        if (!protocol::fromTerminal(protocol::typeOf(frame))) {
            bump(&BaseCounters::wrongDirection);
            return;
        }
        const protocol::Peer peer = protocol::peerOf(frame);
        if (peer.terminal < options.minTerminal || peer.terminal > options.maxTerminal) {
            bump(&BaseCounters::unknownTerminal);
            return;
        }
        const auto now = Clock::now();
        switch (dedup.observe(peer, now)) {
        case DedupTable::Session::Stale:
            bump(&BaseCounters::staleSession);
            return;
        case DedupTable::Session::Newer:
            // A restarted terminal: what waited for its old session is void.
            downlink.drop(peer.terminal);
            break;
        case DedupTable::Session::Current:
            break;
        }
        if (std::holds_alternative<protocol::Leave>(frame)) {
            registry.remove(peer.terminal);
            downlink.drop(peer.terminal);
            return;
        }
        registry.heard(peer.terminal, peer.session, from, now);
        if (std::holds_alternative<protocol::Register>(frame)) {
            const auto expiry = static_cast<uint32_t>(options.terminalExpiry.count());
            send(protocol::RegisterAck{peer, session, expiry}, from);
        } else if (auto* order = std::get_if<protocol::Order>(&frame)) {
            onOrder(*order, from);
        } else if (const auto* ack = std::get_if<protocol::DownlinkAck>(&frame)) {
            downlink.acknowledge(*ack);
        }
        service();
    }

    // Queued at most once; acknowledged exactly when it is (or was) queued.
    void onOrder(protocol::Order& order, const net::Endpoint& from) {
        const int32_t terminal = order.peer.terminal;
        if (!dedup.isNew(terminal, order.sequence)) {
            bump(&BaseCounters::duplicateOrders);
        } else if (queue.push(std::move(order.body))) {
            dedup.take(terminal, order.sequence);
            bump(&BaseCounters::ordersQueued);
        } else {
            bump(&BaseCounters::queueFull);
            return;
        }
        send(protocol::OrderAck{order.peer, order.sequence}, from);
    }

    void send(const Frame& frame, const net::Endpoint& to) {
        if (!endpoint.send(protocol::encode(frame), to))
            bump(&BaseCounters::sendErrors);
    }

    void sendToTerminal(const Frame& frame) {
        if (const auto* terminal = registry.find(protocol::peerOf(frame).terminal))
            send(frame, terminal->address);
    }

    void enqueueFor(int32_t terminal, std::vector<Frame> frames) {
        const auto* known = registry.find(terminal);
        if (known && !downlink.enqueue({terminal, known->session}, std::move(frames)))
            bump(&BaseCounters::downlinkRefused);
    }

    void uploadToAll(int32_t first, int32_t last, const std::vector<protocol::PluEntry>& entries) {
        const auto chunks = makeUploadChunks(++uploads, first, last, entries);
        for (int32_t terminal : registry.numbers())
            enqueueFor(terminal, chunks);
        service();
    }

    void messageToAll(int32_t kind, const std::string& text) {
        protocol::Message message;
        message.kind = kind;
        message.text = text;
        for (int32_t terminal : registry.numbers())
            enqueueFor(terminal, {message});
        service();
    }

    void clearAndDownload(int32_t terminal) {
        if (!registry.find(terminal)) {
            bump(&BaseCounters::clearUnknown);
            return;
        }
        const auto [first, last] = entries.lastRange();
        const auto stored = entries.entriesIn(first, last);
        if (stored.size() > kMaxUploadEntries) {
            bump(&BaseCounters::downlinkRefused);
            return;
        }
        auto frames = makeUploadChunks(++uploads, first, last, stored);
        frames.insert(frames.begin(), protocol::ClearDownload{});
        enqueueFor(terminal, std::move(frames));
        service();
    }

    // Sends what is due, forgets expired terminals and arms the timer for
    // whichever comes next.
    void service() {
        const auto now = Clock::now();
        // The earliest expiry only moves later (hearing a terminal again, or a
        // new one, expires later still), so the registry is walked only when
        // the earliest one is due, not on every datagram.
        if (!expiryCheck || *expiryCheck <= now) {
            for (int32_t terminal : registry.expire(now))
                downlink.drop(terminal);
            expiryCheck = registry.nextExpiry();
        }
        auto next = downlink.service(now, [this](const Frame& f) { sendToTerminal(f); });
        count([this](BaseCounters& c) {
            c.downlinkSent = downlink.sent();
            c.downlinkRetransmitted = downlink.retransmitted();
        });
        if (expiryCheck)
            next = std::min(next.value_or(*expiryCheck), *expiryCheck);
        // Re-arm only when the wake-up moves earlier: waking early is harmless.
        if (!next || (armed && *next >= armedAt))
            return;
        armed = true;
        armedAt = *next;
        timer.expires_at(*next);
        timer.async_wait([this](const asio::error_code& error) {
            if (error == asio::error::operation_aborted)
                return;
            armed = false;
            guarded([this] { service(); });
        });
    }

    void goOffAir() {
        for (int32_t terminal : registry.numbers())
            sendToTerminal(protocol::OffAir{{terminal, registry.find(terminal)->session}, session});
        timer.cancel();
        endpoint.close();
        io.stop();
    }

    BaseOptions options;
    uint64_t session;
    asio::io_context io;
    net::UdpEndpoint endpoint;
    asio::steady_timer timer;
    std::optional<Clock::time_point> expiryCheck; // when the earliest terminal expires
    bool armed = false;
    Clock::time_point armedAt{};
    OrderQueue queue;
    EntryStore entries;
    DedupTable dedup;
    TerminalRegistry registry;
    DownlinkSender downlink;
    uint32_t uploads = 0;
    // Kept by the network thread, read by any thread through counters().
    mutable std::mutex countersMutex;
    BaseCounters counted;
    std::thread thread;
};

BaseStation::BaseStation(const BaseOptions& options)
    : impl_(std::make_unique<Impl>(options)) {
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

BaseStation::~BaseStation() {
    asio::post(impl_->io, [impl = impl_.get()] { impl->goOffAir(); });
    impl_->thread.join();
}

uint16_t BaseStation::port() const {
    return impl_->endpoint.local().port();
}
uint64_t BaseStation::session() const {
    return impl_->session;
}

bool BaseStation::takeOrder(protocol::OrderBody& out) {
    return impl_->queue.pop(out);
}

void BaseStation::setEntry(int32_t slot, const protocol::Name& name) {
    impl_->entries.set(slot, name);
}

bool BaseStation::upload(int32_t first, int32_t last) {
    if (first > last)
        return false;
    auto snapshot = impl_->entries.snapshot(first, last);
    if (snapshot.size() > kMaxUploadEntries)
        return false;
    asio::post(impl_->io, [impl = impl_.get(), first, last, snapshot = std::move(snapshot)] {
        impl->guarded([&] { impl->uploadToAll(first, last, snapshot); });
    });
    return true;
}

bool BaseStation::sendMessage(int32_t kind, std::string text) {
    if (kind != protocol::kDisplayTextKind || text.size() > protocol::kMaxMessageText)
        return false;
    asio::post(impl_->io, [impl = impl_.get(), kind, text = std::move(text)] {
        impl->guarded([&] { impl->messageToAll(kind, text); });
    });
    return true;
}

void BaseStation::clearAndDownload(int32_t terminal) {
    asio::post(impl_->io, [impl = impl_.get(), terminal] {
        impl->guarded([&] { impl->clearAndDownload(terminal); });
    });
}

BaseCounters BaseStation::counters() const {
    std::lock_guard lock(impl_->countersMutex);
    return impl_->counted;
}

} // namespace mesnet::base
