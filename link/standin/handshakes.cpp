#include "link/standin/handshakes.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "link/protocol/wire_io.h"

namespace mesnet::base {
namespace {

// BLAKE2b keyed with 32 random bytes of this base's own: without the key
// nobody can tell an offer before the base makes it, and a base that
// restarted makes none it made before.
Handshakes::OfferNonce keyedOffers() {
    auto key = std::make_shared<std::array<unsigned char, crypto_generichash_KEYBYTES>>();
    crypto_generichash_keygen(key->data());
    return [key](int32_t terminal, uint64_t session, uint64_t generation) {
        std::vector<uint8_t> input;
        protocol::wire::Writer writer(input);
        writer.i32(terminal);
        writer.u64(session);
        writer.u64(generation);
        std::array<unsigned char, 8> hash{};
        crypto_generichash(hash.data(), hash.size(), input.data(), input.size(), key->data(),
                           key->size());
        uint64_t nonce = 0;
        for (unsigned char byte : hash)
            nonce = (nonce << 8) | byte;
        return nonce != 0 ? nonce : 1; // 0 means "no nonce" on the wire
    };
}

} // namespace

Handshakes::Handshakes()
    : offerNonce_(keyedOffers()) {}

std::optional<Handshakes::Answer> Handshakes::registered(const protocol::Register& frame) {
    Terminal& terminal = terminals_[frame.peer.terminal];
    const uint64_t session = frame.peer.session;
    auto& binding = terminal.binding;
    if (binding && binding->session == session) {
        // Within the binding's session counters only grow: one not above the
        // last taken is a copy, late, repeated or replayed, and must not
        // touch the binding.
        if (frame.counter <= binding->counter)
            return std::nullopt;
        if (frame.baseNonce == binding->nonce) {
            binding->counter = frame.counter;
            return Answer{Outcome::Refreshed, binding->nonce};
        }
    }
    const uint64_t offered = offer(frame.peer.terminal, terminal, session);
    if (frame.baseNonce == offered) {
        bind(terminal, session, offered, std::max(frame.counter, spentCounter(terminal, session)));
        return Answer{Outcome::Confirmed, offered};
    }
    // Nonce 0, or one this base never gave (it restarted since): the offer,
    // the same for every Register of the session until one takes it up.
    noteAsked(terminal, session, frame.counter);
    return Answer{Outcome::Offered, offered};
}

Handshakes::Binding Handshakes::bound(const protocol::Peer& peer, uint64_t baseNonce) {
    auto it = terminals_.find(peer.terminal);
    if (it == terminals_.end())
        return Binding::Stale;
    Terminal& terminal = it->second;
    if (matches(terminal.binding, peer.session, baseNonce))
        return Binding::Current;
    if (baseNonce == offer(peer.terminal, terminal, peer.session)) {
        // Every Register of the session answered so far is spent: the one
        // that drew this offer, sent again, must not draw the next one.
        bind(terminal, peer.session, baseNonce, spentCounter(terminal, peer.session));
        return Binding::Confirmed;
    }
    return Binding::Stale;
}

const Handshakes::Pair* Handshakes::current(int32_t terminal) const {
    auto it = terminals_.find(terminal);
    return it != terminals_.end() && it->second.binding ? &*it->second.binding : nullptr;
}

void Handshakes::forget(int32_t terminal) {
    if (auto it = terminals_.find(terminal); it != terminals_.end())
        it->second.binding.reset();
}

void Handshakes::noteAsked(Terminal& terminal, uint64_t session, uint32_t counter) {
    auto& asked = terminal.asked;
    auto it = std::find_if(asked.begin(), asked.end(),
                           [&](const Asked& a) { return a.session == session; });
    if (it != asked.end()) {
        counter = std::max(counter, it->counter);
        asked.erase(it);
    } else if (asked.size() == kAskedKept) {
        asked.pop_back();
    }
    asked.insert(asked.begin(), Asked{session, counter});
}

uint32_t Handshakes::spentCounter(const Terminal& terminal, uint64_t session) {
    uint32_t counter = 0;
    if (terminal.binding && terminal.binding->session == session)
        counter = terminal.binding->counter;
    for (const Asked& a : terminal.asked)
        if (a.session == session)
            counter = std::max(counter, a.counter);
    return counter;
}

void Handshakes::bind(Terminal& terminal, uint64_t session, uint64_t nonce, uint32_t counter) {
    terminal.binding = Pair{session, nonce, counter};
    terminal.asked.clear();
    ++terminal.generation;
}

} // namespace mesnet::base
