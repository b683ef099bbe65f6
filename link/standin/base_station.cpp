#include "base_station.h"

#include <asio.hpp>

#include <atomic>
#include <mutex>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <thread>

#include "base_address.h"
#include "dedup_table.h"
#include "downlink_sender.h"
#include "entry_store.h"
#include "handshakes.h"
#include "key_ring.h"
#include "link_report.h"
#include "terminal_registry.h"
#include "udp_endpoint.h"
#include "waiting_orders.h"

namespace mesnet::base {

using protocol::Frame;
using Clock = std::chrono::steady_clock;

uint64_t BaseCounters::rejectedTotal() const {
    return std::accumulate(rejected.begin(), rejected.end(), uint64_t{0});
}

namespace {

// Off loopback only with keys: without them no terminal could be served,
// and the port would face the network for nothing.
net::Endpoint bindAddress(const BaseOptions& options, const KeyRing& keys) {
    if (!net::isLoopbackAddress(options.address) && !keys.present())
        throw std::invalid_argument(
            "address " + options.address + " needs the terminals' key file (" +
            (options.keyFile.empty() ? std::string("none set") : options.keyFile + " is missing") +
            "); without keys the link listens on loopback only");
    return {asio::ip::make_address_v4(options.address), options.port};
}

} // namespace

struct BaseStation::Impl {
    explicit Impl(const BaseOptions& o)
        : options(o)
        , keys(o.keyFile)
        , journal(o.journal)
        , endpoint(
              io, bindAddress(o, keys),
              [this](std::span<const uint8_t> datagram, const net::Endpoint& from) {
                  guarded([&] { onDatagram(datagram, from); });
              },
              [this] { guarded([&] { commitPass(); }); })
        , timer(io)
        , waiting(o.queueCapacity, o.terminalQueueCapacity)
        , registry(o.terminalExpiry)
        , downlink({o.retryInitial, o.retryMax}, o.maxPendingDownlink, o.downlinkMemoryLimit) {
        // What the journal holds from before: orders acknowledged but not
        // taken, and what each terminal has had accepted.
        for (journal::WaitingOrder& order : journal.waiting())
            waiting.add(std::move(order));
        for (const journal::TerminalMark& mark : journal.marks())
            dedup.take({mark.terminal, mark.session}, mark.sequence);
    }

    void run() {
        endpoint.start();
        // Arms the timer for what is due without any datagram: the key
        // file's next look, above all.
        guarded([this] { service(); });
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

    // Everything a datagram must pass before anything is allocated for it:
    // the checks of its envelope, the terminal number, its key and its code.
    // What fails is counted and dropped, never answered.
    void onDatagram(std::span<const uint8_t> datagram, const net::Endpoint& from) {
        const protocol::Opened opened = protocol::openEnvelope(datagram);
        if (!opened.ok) {
            reject(opened.reason);
            return;
        }
        const protocol::Envelope& envelope = opened.envelope;
        if (!protocol::fromTerminal(envelope.type)) {
            bump(&BaseCounters::wrongDirection);
            return;
        }
        if (envelope.terminal < options.minTerminal || envelope.terminal > options.maxTerminal) {
            bump(&BaseCounters::unknownTerminal);
            return;
        }
        const protocol::FrameKey* key = keys.find(envelope.terminal);
        if (!key) {
            reject(protocol::Reject::NoKey);
            return;
        }
        protocol::Decoded decoded = protocol::decode(envelope, *key);
        if (!decoded.ok) {
            reject(decoded.reason);
            return;
        }
        onFrame(decoded.frame, from);
        service();
    }

    void reject(protocol::Reject reason) {
        count([reason](BaseCounters& c) { ++c.rejected[static_cast<std::size_t>(reason)]; });
    }

    // An authentic frame of a terminal.
    void onFrame(Frame& frame, const net::Endpoint& from) {
        if (const auto* hello = std::get_if<protocol::Register>(&frame)) {
            onRegister(*hello, from);
            return;
        }
        const protocol::Peer peer = protocol::peerOf(frame);
        const uint64_t nonce = protocol::baseNonceOf(frame);
        switch (handshakes.bound(peer, nonce)) {
        case Handshakes::Binding::Stale:
            bump(&BaseCounters::stale);
            return;
        case Handshakes::Binding::Confirmed:
            newBinding(peer, nonce, from);
            break;
        case Handshakes::Binding::Current:
            break;
        }
        if (std::holds_alternative<protocol::Leave>(frame)) {
            registry.remove(peer.terminal);
            downlink.drop(peer.terminal);
            handshakes.forget(peer.terminal);
        } else if (auto* order = std::get_if<protocol::Order>(&frame)) {
            onOrder(*order, from);
        } else if (const auto* ack = std::get_if<protocol::DownlinkAck>(&frame)) {
            if (downlink.acknowledge(*ack))
                registry.heard(peer.terminal, peer.session, nonce, from, Clock::now());
        }
    }

    // The handshake: an offer is answered, and the terminal is registered
    // only once it takes the offer up.
    void onRegister(const protocol::Register& hello, const net::Endpoint& from) {
        const auto answer = handshakes.registered(hello);
        if (!answer) {
            bump(&BaseCounters::stale);
            return;
        }
        switch (answer->outcome) {
        case Handshakes::Outcome::Offered:
        case Handshakes::Outcome::Repeated:
            break;
        case Handshakes::Outcome::Confirmed:
            newBinding(hello.peer, answer->nonce, from);
            break;
        case Handshakes::Outcome::Refreshed:
            registry.heard(hello.peer.terminal, hello.peer.session, answer->nonce, from,
                           Clock::now());
            break;
        }
        const auto expiry = static_cast<uint32_t>(options.terminalExpiry.count());
        send(protocol::RegisterAck{hello.peer, answer->nonce, expiry}, from);
    }

    // A terminal took up a new handshake: what waited for its earlier one is
    // void, and it is reached where this frame came from.
    void newBinding(const protocol::Peer& peer, uint64_t nonce, const net::Endpoint& from) {
        downlink.drop(peer.terminal);
        registry.heard(peer.terminal, peer.session, nonce, from, Clock::now());
    }

    // An order already in the journal is acknowledged again at once; a new
    // one joins this pass's batch, acknowledged once the batch is committed.
    void onOrder(protocol::Order& order, const net::Endpoint& from) {
        const int32_t terminal = order.peer.terminal;
        if (!dedup.isNew(order.peer, order.sequence)) {
            bump(&BaseCounters::duplicateOrders);
            send(protocol::OrderAck{order.peer, order.baseNonce, order.sequence}, from);
            return;
        }
        std::size_t batchedForTerminal = 0;
        for (const Batched& b : batch) {
            if (b.order.peer != order.peer)
                continue;
            if (b.order.sequence >= order.sequence)
                return; // a retransmission: the batched one gets the acknowledgement
            ++batchedForTerminal;
        }
        switch (waiting.room(terminal, batchedForTerminal, batch.size())) {
        case WaitingOrders::Room::Free:
            break;
        case WaitingOrders::Room::TerminalFull:
            bump(&BaseCounters::terminalQueueFull);
            return;
        case WaitingOrders::Room::AllFull:
            bump(&BaseCounters::queueFull);
            return;
        }
        registry.heard(terminal, order.peer.session, order.baseNonce, from, Clock::now());
        batch.push_back(
            {{order.peer, order.sequence, std::move(order.body)}, order.baseNonce, from});
    }

    // Commits the orders of one pass together, then acknowledges them. When
    // the commit fails none is acknowledged: the terminals send them again.
    void commitPass() {
        if (batch.empty())
            return;
        std::vector<journal::AcceptedOrder> orders;
        orders.reserve(batch.size());
        for (Batched& b : batch)
            orders.push_back(std::move(b.order));
        std::vector<int64_t> ids;
        try {
            ids = journal.accept(orders, journal::Clock::now());
        } catch (const std::exception& e) {
            bump(&BaseCounters::journalFailures);
            journalHealth.failed(e.what());
            batch.clear();
            return;
        }
        journalHealth.recovered();
        // Waiting before acknowledged: a terminal told its order arrived may
        // find the console has it already.
        for (std::size_t i = 0; i < orders.size(); ++i) {
            journal::AcceptedOrder& order = orders[i];
            dedup.take(order.peer, order.sequence);
            waiting.add({ids[i], order.peer.terminal, std::move(order.body)});
        }
        for (std::size_t i = 0; i < orders.size(); ++i)
            send(protocol::OrderAck{orders[i].peer, batch[i].baseNonce, orders[i].sequence},
                 batch[i].from);
        count([&](BaseCounters& c) { c.ordersQueued += orders.size(); });
        batch.clear();
    }

    // Sends a frame with its terminal's key; none goes to a terminal whose
    // key was removed meanwhile.
    void send(const Frame& frame, const net::Endpoint& to) {
        const protocol::FrameKey* key = keys.find(protocol::peerOf(frame).terminal);
        if (!key)
            return;
        if (!endpoint.send(protocol::encode(frame, *key), to))
            bump(&BaseCounters::sendErrors);
    }

    void sendToTerminal(const Frame& frame) {
        if (const auto* terminal = registry.find(protocol::peerOf(frame).terminal))
            send(frame, terminal->address);
    }

    void enqueueFor(int32_t terminal, const DownlinkSender::Batch& frames) {
        if (const auto* known = registry.find(terminal))
            downlink.enqueueShared({terminal, known->session}, known->baseNonce, frames);
    }

    static DownlinkSender::Batch share(std::vector<Frame> frames) {
        return std::make_shared<const std::vector<Frame>>(std::move(frames));
    }

    void uploadToAll(int32_t first, int32_t last, const std::vector<protocol::PluEntry>& entries) {
        const auto chunks = share(makeUploadChunks(++uploads, first, last, entries));
        for (int32_t terminal : registry.numbers())
            enqueueFor(terminal, chunks);
        service();
    }

    void messageToAll(int32_t kind, const std::string& text) {
        protocol::Message message;
        message.kind = kind;
        message.text = text;
        const auto frames = share({std::move(message)});
        for (int32_t terminal : registry.numbers())
            enqueueFor(terminal, frames);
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
            ++oversizedClears;
            return;
        }
        auto frames = makeUploadChunks(++uploads, first, last, stored);
        frames.insert(frames.begin(), protocol::ClearDownload{});
        enqueueFor(terminal, share(std::move(frames)));
        service();
    }

    // Sends what is due, forgets expired terminals and arms the timer for
    // whichever comes next.
    void service() {
        const auto now = Clock::now();
        if (now >= nextKeyCheck) {
            nextKeyCheck = now + options.keyCheck;
            for (int32_t terminal : keys.refresh()) {
                // Its key is gone or replaced: nothing of it is served any more.
                registry.remove(terminal);
                downlink.drop(terminal);
                handshakes.forget(terminal);
            }
            expiryCheck.reset();
        }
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
            c.downlinkRefused = downlink.refusedBacklog() + oversizedClears;
            c.downlinkOverMemory = downlink.refusedMemory();
            c.downlinkHeldBytes = downlink.heldBytes();
        });
        if (expiryCheck)
            next = std::min(next.value_or(*expiryCheck), *expiryCheck);
        if (!options.keyFile.empty())
            next = std::min(next.value_or(nextKeyCheck), nextKeyCheck);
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
        for (int32_t terminal : registry.numbers()) {
            const auto* known = registry.find(terminal);
            sendToTerminal(protocol::OffAir{{terminal, known->session}, known->baseNonce});
        }
        timer.cancel();
        endpoint.close();
        io.stop();
    }

    // A new order of this pass, and where to acknowledge it.
    struct Batched {
        journal::AcceptedOrder order;
        uint64_t baseNonce = 0;
        net::Endpoint from;
    };

    BaseOptions options;
    KeyRing keys;
    Clock::time_point nextKeyCheck = Clock::now() + options.keyCheck;
    journal::Journal journal;
    asio::io_context io;
    net::UdpEndpoint endpoint;
    asio::steady_timer timer;
    std::optional<Clock::time_point> expiryCheck; // when the earliest terminal expires
    bool armed = false;
    Clock::time_point armedAt{};
    std::vector<Batched> batch; // this pass's new orders, not yet committed
    JournalHealth journalHealth;
    WaitingOrders waiting;
    std::mutex takeMutex; // one taker at a time
    journal::Clock::time_point nextPrune = journal::Clock::now() + std::chrono::hours(1);
    EntryStore entries;
    Handshakes handshakes;
    DedupTable dedup;
    TerminalRegistry registry;
    DownlinkSender downlink;
    uint32_t uploads = 0;
    uint64_t oversizedClears = 0; // clear-and-download orders too large to send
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

BaseStation::Take BaseStation::takeOrder(protocol::OrderBody& out) {
    Impl& d = *impl_;
    std::lock_guard lock(d.takeMutex);
    auto order = d.waiting.next();
    if (!order)
        return Take::NoneWaiting;
    const auto now = journal::Clock::now();
    try {
        d.journal.markTaken(order->id, now);
    } catch (const std::exception& e) {
        d.bump(&BaseCounters::journalFailures);
        d.journalHealth.failed(e.what());
        return Take::JournalFailed;
    }
    d.journalHealth.recovered();
    d.waiting.remove(*order);
    if (now >= d.nextPrune) {
        // History past its retention goes once an hour; a failure here costs
        // nothing but disk, and the next hour tries again.
        d.nextPrune = now + std::chrono::hours(1);
        d.guarded([&] { d.journal.prune(now); });
    }
    out = std::move(order->body);
    return Take::Taken;
}

void BaseStation::setEntry(int32_t slot, const protocol::Name& name) {
    impl_->entries.set(slot, name);
    // Kept in memory until the next commit writes it, so the console's
    // thousands of entries at start cost no commit each.
    impl_->journal.setName(slot, name);
}

bool BaseStation::upload(int32_t first, int32_t last) {
    if (first > last)
        return false;
    auto entries = impl_->entries.recordUpload(first, last, kMaxUploadEntries);
    if (!entries)
        return false;
    // The names set so far reach the journal in one transaction now, not
    // only with the next order; should that fail, they go with it.
    try {
        impl_->journal.writeNames();
    } catch (const std::exception&) {
    }
    asio::post(impl_->io, [impl = impl_.get(), first, last, entries = std::move(*entries)] {
        impl->guarded([&] { impl->uploadToAll(first, last, entries); });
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
