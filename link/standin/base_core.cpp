#include "link/standin/base_core.h"

#include <algorithm>
#include <mutex>
#include <numeric>
#include <optional>

#include "link/standin/dedup_table.h"
#include "link/standin/downlink_sender.h"
#include "link/standin/entry_store.h"
#include "link/standin/handshakes.h"
#include "link/standin/key_ring.h"
#include "link/standin/link_report.h"
#include "link/standin/terminal_registry.h"
#include "link/standin/waiting_orders.h"

namespace mesnet::base {

using protocol::Frame;

uint64_t BaseCounters::rejectedTotal() const {
    return std::accumulate(rejected.begin(), rejected.end(), uint64_t{0});
}

struct BaseCore::Impl {
    Impl(const BaseOptions& o, Send sendDatagram, TimePoint start)
        : options(o)
        , sendDatagram(std::move(sendDatagram))
        , now(start)
        , keys(o.keyFile)
        , nextKeyCheck(start + o.keyCheck)
        , journal(o.journal)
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

    template <typename Change> void count(Change change) {
        std::lock_guard lock(countersMutex);
        change(counted);
    }
    void bump(uint64_t BaseCounters::*counter) {
        count([counter](BaseCounters& c) { ++(c.*counter); });
    }

    void internalError(const std::string& reason) {
        bump(&BaseCounters::internalErrors);
        reportInternalError(reason);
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
                registry.heard(peer.terminal, peer.session, nonce, from, now);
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
            break;
        case Handshakes::Outcome::Confirmed:
            newBinding(hello.peer, answer->nonce, from);
            break;
        case Handshakes::Outcome::Refreshed:
            registry.heard(hello.peer.terminal, hello.peer.session, answer->nonce, from, now);
            break;
        }
        const auto expiry = static_cast<uint32_t>(options.terminalExpiry.count());
        send(protocol::RegisterAck{hello.peer, answer->nonce, hello.counter, expiry}, from);
    }

    // A terminal took up a new handshake: what waited for its earlier one is
    // void, and it is reached where this frame came from.
    void newBinding(const protocol::Peer& peer, uint64_t nonce, const net::Endpoint& from) {
        downlink.drop(peer.terminal);
        registry.heard(peer.terminal, peer.session, nonce, from, now);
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
        // The key vouches for the frame's terminal number, not for the one the
        // record names: the console is handed the number that sent it.
        int32_t& named = order.body.parts[protocol::kTerminal];
        if (named != terminal) {
            named = terminal;
            bump(&BaseCounters::recordTerminalCorrected);
        }
        registry.heard(terminal, order.peer.session, order.baseNonce, from, now);
        batch.push_back(
            {{order.peer, order.sequence, std::move(order.body)}, order.baseNonce, from});
    }

    // Commits the orders of one pass and the takes that wait together, then
    // acknowledges the orders. When the commit fails no order is
    // acknowledged (the terminals send them again) and the taken orders wait
    // again.
    TakesCommitted commitPass(journal::Clock::time_point received) {
        if (batch.empty() && takes.empty())
            return TakesCommitted::None;
        std::vector<journal::AcceptedOrder> orders;
        orders.reserve(batch.size());
        for (Batched& b : batch)
            orders.push_back(std::move(b.order));
        std::vector<journal::TakenOrder> taken;
        taken.reserve(takes.size());
        for (const PendingTake& take : takes)
            taken.push_back({take.order.id, take.at});
        std::vector<int64_t> ids;
        try {
            ids = journal.commit(orders, taken, received);
        } catch (const std::exception& e) {
            bump(&BaseCounters::journalFailures);
            journalHealth.failed(e.what());
            batch.clear();
            return giveTakesBack();
        }
        journalHealth.recovered();
        const TakesCommitted tookWith = takes.empty() ? TakesCommitted::None : TakesCommitted::Kept;
        takes.clear();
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
        return tookWith;
    }

    TakesCommitted giveTakesBack() {
        if (takes.empty())
            return TakesCommitted::None;
        std::vector<journal::WaitingOrder> orders;
        for (PendingTake& take : takes)
            orders.push_back(std::move(take.order));
        waiting.giveBack(orders, turnBeforeTakes);
        takes.clear();
        return TakesCommitted::Lost;
    }

    // Sends a frame with its terminal's key; none goes to a terminal whose
    // key was removed meanwhile.
    void send(const Frame& frame, const net::Endpoint& to) {
        const protocol::FrameKey* key = keys.find(protocol::peerOf(frame).terminal);
        if (!key)
            return;
        if (!sendDatagram(protocol::encode(frame, *key), to))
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

    // The names set so far reach the journal in one transaction, not only
    // with the next order; should that fail, they stay to go with it, and the
    // failure is counted and told as any failed commit is.
    void writeNames() {
        try {
            journal.writeNames();
        } catch (const std::exception& e) {
            bump(&BaseCounters::journalFailures);
            journalHealth.failed(e.what());
            return;
        }
        journalHealth.recovered();
    }

    void uploadToAll(int32_t first, int32_t last, const std::vector<protocol::PluEntry>& entries) {
        writeNames();
        const auto chunks = share(makeUploadChunks(++uploads, first, last, entries));
        for (int32_t terminal : registry.numbers())
            enqueueFor(terminal, chunks);
    }

    void messageToAll(int32_t kind, const std::string& text) {
        protocol::Message message;
        message.kind = kind;
        message.text = text;
        const auto frames = share({std::move(message)});
        for (int32_t terminal : registry.numbers())
            enqueueFor(terminal, frames);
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
    }

    // Sends what is due, forgets expired terminals, and tells when something
    // is due next.
    std::optional<TimePoint> service() {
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
        return next;
    }

    void goOffAir() {
        for (int32_t terminal : registry.numbers()) {
            const auto* known = registry.find(terminal);
            sendToTerminal(protocol::OffAir{{terminal, known->session}, known->baseNonce});
        }
    }

    // A new order of this pass, and where to acknowledge it.
    struct Batched {
        journal::AcceptedOrder order;
        uint64_t baseNonce = 0;
        net::Endpoint from;
    };

    BaseOptions options;
    Send sendDatagram;
    TimePoint now; // of the call being served
    KeyRing keys;
    TimePoint nextKeyCheck;
    journal::Journal journal;
    std::optional<TimePoint> expiryCheck; // when the earliest terminal expires
    std::vector<Batched> batch;           // this pass's new orders, not yet committed
    struct PendingTake {
        journal::WaitingOrder order;
        journal::Clock::time_point at;
    };
    std::vector<PendingTake> takes;         // taken, to be marked so by the next commit
    std::optional<int32_t> turnBeforeTakes; // the waiting orders' turn before them
    JournalHealth journalHealth;
    WaitingOrders waiting;
    // The journal was pruned as it opened; next an hour after the first take.
    std::optional<journal::Clock::time_point> nextPrune;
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
};

BaseCore::BaseCore(const BaseOptions& options, Send send, TimePoint now)
    : impl_(std::make_unique<Impl>(options, std::move(send), now)) {}

BaseCore::~BaseCore() = default;

bool BaseCore::keysPresent() const {
    return impl_->keys.present();
}

void BaseCore::receive(std::span<const uint8_t> datagram, const net::Endpoint& from,
                       TimePoint now) {
    impl_->now = now;
    impl_->onDatagram(datagram, from);
}

BaseCore::TakesCommitted BaseCore::endPass(journal::Clock::time_point received) {
    return impl_->commitPass(received);
}

std::optional<BaseCore::TimePoint> BaseCore::service(TimePoint now) {
    impl_->now = now;
    return impl_->service();
}

void BaseCore::uploadToAll(int32_t first, int32_t last,
                           const std::vector<protocol::PluEntry>& entries) {
    impl_->uploadToAll(first, last, entries);
}

void BaseCore::messageToAll(int32_t kind, const std::string& text) {
    impl_->messageToAll(kind, text);
}

void BaseCore::clearAndDownload(int32_t terminal) {
    impl_->clearAndDownload(terminal);
}

void BaseCore::goOffAir() {
    impl_->goOffAir();
}

void BaseCore::internalError(const std::string& reason) {
    impl_->internalError(reason);
}

std::optional<journal::WaitingOrder> BaseCore::takeOrder(journal::Clock::time_point now) {
    Impl& d = *impl_;
    auto order = d.waiting.next();
    if (!order)
        return std::nullopt;
    if (d.takes.empty())
        d.turnBeforeTakes = d.waiting.servedLast();
    d.waiting.remove(*order);
    d.takes.push_back({*order, now});
    if (!d.nextPrune)
        d.nextPrune = now + std::chrono::hours(1);
    if (now >= *d.nextPrune) {
        // History past its retention goes once an hour; a failure here costs
        // nothing but disk, and the next hour tries again.
        d.nextPrune = now + std::chrono::hours(1);
        try {
            d.journal.prune(now);
        } catch (const std::exception& e) {
            d.internalError(e.what());
        }
    }
    return order;
}

BaseCore::TakesCommitted BaseCore::commitTakes(journal::Clock::time_point now) {
    return impl_->commitPass(now);
}

bool BaseCore::takesWaiting() const {
    return !impl_->takes.empty();
}

std::size_t BaseCore::ordersWaiting() const {
    return impl_->waiting.size();
}

void BaseCore::setEntry(int32_t slot, const protocol::Name& name) {
    impl_->entries.set(slot, name);
    // Kept in memory until the next commit writes it, so the console's
    // thousands of entries at start cost no commit each.
    impl_->journal.setName(slot, name);
}

std::optional<std::vector<protocol::PluEntry>> BaseCore::recordUpload(int32_t first, int32_t last) {
    return impl_->entries.recordUpload(first, last, kMaxUploadEntries);
}

BaseCounters BaseCore::counters() const {
    std::lock_guard lock(impl_->countersMutex);
    return impl_->counted;
}

} // namespace mesnet::base
