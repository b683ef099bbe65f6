#include "link/terminal/terminal_client.h"

#include <algorithm>
#include <optional>

#include "link/protocol/acceptance.h"
#include "link/protocol/backoff.h"
#include "link/protocol/frame_key.h"

namespace mesnet::terminal {

using protocol::Frame;
using Clock = TerminalClient::Clock;

namespace {

// The loopback address when the base is on this machine, any address otherwise.
net::Endpoint localEndpointFor(const net::Endpoint& base) {
    const auto address = base.address().is_loopback() ? asio::ip::address_v4::loopback()
                                                      : asio::ip::address_v4::any();
    return {address, 0};
}

} // namespace

struct TerminalClient::Impl {
    Impl(const ClientOptions& o, EventHandler handler, ProgressHandler progress)
        : options(o)
        , onEvent(std::move(handler))
        , onProgress(std::move(progress))
        , key(o.key.bytes())
        , peer{o.terminal, o.session != 0 ? o.session : protocol::randomNonce()}
        , endpoint(io, localEndpointFor(o.base),
                   [this](std::span<const uint8_t> datagram, const net::Endpoint& from) {
                       onDatagram(datagram, from);
                   })
        , keepAliveDue(Clock::now() + o.keepAlive)
        , registers(o.lastRegister)
        , attemptFrom(o.lastRegister + 1)
        , sequence(o.lastSequence) {
        endpoint.start();
    }

    void send(const Frame& frame) { endpoint.send(protocol::encode(frame, key), options.base); }
    void sendRegister() { send(protocol::Register{peer, baseNonce, ++registers}); }

    void onDatagram(std::span<const uint8_t> datagram, const net::Endpoint& from) {
        // Only the base we talk to may address us.
        if (from != options.base) {
            ++counters.rejected;
            return;
        }
        protocol::Decoded decoded = protocol::decode(datagram, key);
        if (!decoded.ok || protocol::fromTerminal(protocol::typeOf(decoded.frame)) ||
            protocol::peerOf(decoded.frame) != peer) {
            ++counters.rejected;
            return;
        }
        Frame& frame = decoded.frame;
        if (const auto* ack = std::get_if<protocol::RegisterAck>(&frame)) {
            onRegisterAck(*ack);
            return;
        }
        if (baseNonce == 0 || protocol::baseNonceOf(frame) != baseNonce) {
            ++counters.stale;
            return;
        }
        if (std::holds_alternative<protocol::OffAir>(frame)) {
            // Off the air: the next handshake starts afresh, with nonce 0.
            registered = false;
            baseNonce = 0;
            attemptFrom = registers + 1;
            emit(OffAir{});
            return;
        }
        // The base sends these only for its binding: the pair is bound.
        registered = true;
        if (const auto* ack = std::get_if<protocol::OrderAck>(&frame)) {
            if (awaitingOrder && ack->sequence == *awaitingOrder)
                awaitingOrder.reset();
        } else if (const protocol::Downlink* link = protocol::downlinkOf(frame)) {
            onReliable(*link, frame);
        }
    }

    // Only an answer to a Register of the current attempt (sent since the
    // nonce held was taken) counts: an older answer, delayed or replayed,
    // could carry a nonce of a base that is gone. Such an answer with the
    // nonce held completes the handshake; with another nonce it is an
    // offer, taken up by the next frame sent (run sends one at once).
    void onRegisterAck(const protocol::RegisterAck& ack) {
        if (ack.counter < attemptFrom || ack.counter > registers) {
            ++counters.stale;
            return;
        }
        if (ack.baseNonce == baseNonce) {
            registered = true;
            return;
        }
        baseNonce = ack.baseNonce;
        attemptFrom = registers + 1;
        registered = false;
        rebound = true;
        downlink.reset();
        upload.reset(); // frames of the earlier handshake: a half-received upload is void
    }

    // PLU chunks, messages and clear-and-download orders: taken once each,
    // acknowledged every time.
    void onReliable(const protocol::Downlink link, Frame& frame) {
        if (downlink.isNew(link.sequence)) {
            downlink.take(link.sequence);
            ++counters.downlinkTaken;
            take(frame);
        } else {
            ++counters.downlinkDuplicates;
        }
        send(protocol::DownlinkAck{peer, link.baseNonce, link.sequence});
    }

    void take(Frame& frame) {
        if (auto* chunk = std::get_if<protocol::PluChunk>(&frame)) {
            takeChunk(*chunk);
        } else if (auto* message = std::get_if<protocol::Message>(&frame)) {
            emit(Message{message->kind, std::move(message->text)});
        } else if (std::holds_alternative<protocol::ClearDownload>(frame)) {
            upload.reset(); // the table is cleared: a half-received upload is void
            emit(ClearDownload{});
        }
    }

    // The base sends one frame at a time, in order, so an upload's chunks
    // arrive one after another; anything else voids the partial upload.
    void takeChunk(protocol::PluChunk& chunk) {
        if (chunk.index == 0) {
            upload = PartialUpload{chunk.upload, 0, Upload{chunk.first, chunk.last, {}}};
        } else if (!upload || upload->number != chunk.upload || upload->next != chunk.index) {
            upload.reset();
            return;
        }
        auto& entries = upload->received.entries;
        entries.insert(entries.end(), chunk.entries.begin(), chunk.entries.end());
        upload->next = chunk.index + 1;
        if (upload->next == chunk.count) {
            Upload done = std::move(upload->received);
            upload.reset();
            emit(done);
        } else if (onProgress) {
            onProgress({chunk.first, chunk.last, upload->next, chunk.count});
        }
    }

    void emit(const Event& event) {
        if (onEvent)
            onEvent(event);
    }

    // Runs the network until done() holds or the deadline passes. `resend`,
    // when given, is called at once and again at a doubling interval.
    bool run(Clock::time_point deadline, const std::function<bool()>& done,
             const std::function<void()>& resend = {}) {
        protocol::Backoff backoff(options.retryInitial, options.retryMax);
        auto resendDue = Clock::now();
        for (;;) {
            if (done && done())
                return true;
            const auto now = Clock::now();
            if (now >= deadline)
                return false;
            // An offer was taken: what waits for an answer goes again at
            // once, bound to it, which completes the handshake; with nothing
            // waiting, a Register does.
            if (rebound) {
                rebound = false;
                if (resend)
                    resendDue = now;
                else
                    sendRegister();
            }
            if (resend && now >= resendDue) {
                resend();
                resendDue = now + backoff.next();
            }
            if (now >= keepAliveDue) {
                sendRegister();
                keepAliveDue = now + options.keepAlive;
            }
            auto wake = std::min(deadline, keepAliveDue);
            if (resend)
                wake = std::min(wake, resendDue);
            if (io.stopped())
                io.restart();
            io.run_one_until(wake);
        }
    }

    struct PartialUpload {
        uint32_t number = 0;
        uint32_t next = 0; // index of the chunk expected next
        Upload received;
    };

    ClientOptions options;
    EventHandler onEvent;
    ProgressHandler onProgress;
    protocol::FrameKey key;
    protocol::Peer peer;
    asio::io_context io;
    net::UdpEndpoint endpoint;
    Clock::time_point keepAliveDue;
    uint64_t baseNonce = 0; // of the handshake in use; 0 before any
    uint32_t registers;     // the counter of the latest Register sent in this session
    uint32_t attemptFrom;   // the first Register counter sent with the nonce held
    bool registered = false;
    bool rebound = false; // a new handshake since the network last ran
    uint32_t sequence;
    std::optional<uint32_t> awaitingOrder;
    protocol::SequenceWindow downlink; // the reliable frames of this handshake

    std::optional<PartialUpload> upload;
    ClientCounters counters;
};

TerminalClient::TerminalClient(const ClientOptions& options, EventHandler onEvent,
                               ProgressHandler onProgress)
    : impl_(std::make_unique<Impl>(options, std::move(onEvent), std::move(onProgress))) {}

TerminalClient::~TerminalClient() {
    try {
        if (impl_->baseNonce != 0)
            impl_->send(protocol::Leave{impl_->peer, impl_->baseNonce});
    } catch (...) {
        // Leaving is a courtesy: the base forgets a silent terminal anyway.
    }
    impl_->endpoint.close();
}

bool TerminalClient::registerWith(Clock::duration timeout) {
    Impl& d = *impl_;
    d.registered = false;
    const bool done = d.run(
        Clock::now() + timeout, [&d] { return d.registered; }, [&d] { d.sendRegister(); });
    d.keepAliveDue = Clock::now() + d.options.keepAlive;
    return done;
}

bool TerminalClient::sendOrder(const protocol::OrderBody& order, Clock::duration timeout) {
    Impl& d = *impl_;
    const uint32_t sequence = ++d.sequence;
    const auto deadline = Clock::now() + timeout;
    if (d.baseNonce == 0 && !registerWith(timeout))
        return false;
    d.awaitingOrder = sequence;
    int attempts = 0;
    const bool acknowledged = d.run(
        deadline, [&d] { return !d.awaitingOrder; },
        [&] {
            // From the second retransmission on, a Register goes first: a
            // base that restarted knows no handshake and drops the order
            // until a new one is made.
            if (attempts >= 2)
                d.sendRegister();
            d.send(protocol::Order{d.peer, d.baseNonce, sequence, order});
            ++d.counters.ordersSent;
            if (attempts++ > 0)
                ++d.counters.ordersRetransmitted;
        });
    d.awaitingOrder.reset();
    return acknowledged;
}

bool TerminalClient::serveUntil(Clock::time_point deadline, const std::function<bool()>& done) {
    return impl_->run(deadline, done);
}

void TerminalClient::wake() {
    asio::post(impl_->io, [] {});
}

int32_t TerminalClient::terminal() const {
    return impl_->peer.terminal;
}
uint64_t TerminalClient::session() const {
    return impl_->peer.session;
}
uint64_t TerminalClient::baseNonce() const {
    return impl_->baseNonce;
}
uint32_t TerminalClient::lastSequence() const {
    return impl_->sequence;
}
uint32_t TerminalClient::lastRegister() const {
    return impl_->registers;
}
uint16_t TerminalClient::localPort() const {
    return impl_->endpoint.local().port();
}
ClientCounters TerminalClient::counters() const {
    return impl_->counters;
}

} // namespace mesnet::terminal
