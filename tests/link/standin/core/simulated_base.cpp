/*
 * Runs the base's core and its terminals in one thread of calls: a terminal encodes a frame, the
 * base passes it to the core, and the core's answers are queued before the call returns.
 * Collecting answers empties the queue for that address, so a frame read by one terminal call is
 * not seen by a later one. A terminal refers to its base, which must outlive it, and needs a
 * handshake first to learn the nonce its orders carry.
 */
#include "tests/link/standin/core/simulated_base.h"

#include "tests/link/standin/station/raw_udp.h"
#include "tests/support/test_keys.h"

namespace core_test {

namespace protocol = mesnet::protocol;

SimulatedBase::SimulatedBase(const mesnet::base::BaseOptions& options)
    : core_(
          options,
          [this](std::span<const uint8_t> datagram, const mesnet::net::Endpoint& to) {
              // The bytes are copied because the span only borrows them.
              sent_.push_back({Bytes(datagram.begin(), datagram.end()), to});
              return true;
          },
          now_) {
    core_.service(now_);
}

void SimulatedBase::deliver(const Bytes& datagram, const mesnet::net::Endpoint& from) {
    core_.receive(datagram, from, now_);
    core_.endPass(calendar());
    core_.service(now_);
}

void SimulatedBase::advance(std::chrono::milliseconds by, std::chrono::milliseconds step) {
    const auto end = now_ + by;
    // The last step is cut to land on the end: 25 ms in steps of 10 serves at 10, 20 and 25. The
    // step must be positive, or time would never reach the end.
    do {
        now_ = std::min(end, now_ + step);
        core_.service(now_);
    } while (now_ < end);
}

std::vector<Bytes> SimulatedBase::sentTo(const mesnet::net::Endpoint& to) {
    std::vector<Bytes> mine;
    std::erase_if(sent_, [&](Sent& sent) {
        if (sent.to != to)
            return false;
        mine.push_back(std::move(sent.datagram));
        return true;
    });
    return mine;
}

SimulatedTerminal::SimulatedTerminal(SimulatedBase& base, int32_t terminal, uint16_t port,
                                     uint64_t session)
    : base_(base)
    , peer_{terminal, session}
    , address_(station_test::loopback(port))
    , key_(test_support::testFrameKey(terminal)) {}

void SimulatedTerminal::send(const protocol::Frame& frame) {
    base_.deliver(protocol::encode(frame, key_), address_);
}

std::vector<protocol::Frame> SimulatedTerminal::received() {
    std::vector<protocol::Frame> frames;
    for (const Bytes& datagram : base_.sentTo(address_)) {
        protocol::Decoded decoded = protocol::decode(datagram, key_);
        // A datagram that fails to decode is dropped, so callers see it as no answer.
        if (decoded.ok)
            frames.push_back(std::move(decoded.frame));
    }
    return frames;
}

bool SimulatedTerminal::handshake() {
    for (int step = 0; step < 2; ++step) {
        send(protocol::Register{peer_, nonce_, ++counter_});
        const auto answers = received();
        const auto* ack =
            answers.empty() ? nullptr : std::get_if<protocol::RegisterAck>(&answers.back());
        if (!ack || ack->counter != counter_)
            return false;
        // The first round learns the base's nonce; the second sends it back and succeeds only if
        // the answer repeats it.
        if (step == 1)
            return ack->baseNonce == nonce_;
        nonce_ = ack->baseNonce;
    }
    return false;
}

bool SimulatedTerminal::order() {
    protocol::OrderBody body;
    body.parts[protocol::kTerminal] = peer_.terminal;
    // The sequence rises even if no acknowledgement comes, so the next call sends a new order, not
    // a repeat.
    send(protocol::Order{peer_, nonce_, ++sequence_, body});
    for (const protocol::Frame& frame : received())
        if (const auto* ack = std::get_if<protocol::OrderAck>(&frame))
            if (ack->sequence == sequence_ && ack->baseNonce == nonce_)
                return true;
    return false;
}

std::vector<protocol::Frame> SimulatedTerminal::takeDownlink() {
    std::vector<protocol::Frame> taken;
    for (protocol::Frame& frame : received()) {
        if (const protocol::Downlink* link = protocol::downlinkOf(frame)) {
            // Acknowledge before the move, since link points into the frame.
            send(protocol::DownlinkAck{peer_, link->baseNonce, link->sequence});
            taken.push_back(std::move(frame));
        }
    }
    return taken;
}

} // namespace core_test
