// The handshake of each terminal with the base: which binding (terminal
// session and base nonce) its frames must carry to be taken.
//
// A terminal's Register offers its session; the base answers with an offer
// nonce. The pair becomes the terminal's binding when the terminal first
// uses it (a Register, an order, or any other frame carrying it), and
// replaces the binding before it. A frame of any other pair is stale: an
// earlier handshake's, replayed or delayed.
//
// Offers are kept nowhere: an offer's nonce is a keyed hash of the terminal,
// the session and the terminal's generation (how many bindings it has had
// since the base started), under a key made at random when the base starts.
// So every Register of a session gets the same offer until a binding is
// made, however many are in flight, and no Register can replace an offer
// another is about to take up. Once taken up, the generation moves on, so
// the offer can never be taken up again by a replay, and no nonce repeats
// across restarts of the base.
//
// Within the binding's session, Register counters only grow: a Register not
// above the last one taken is a copy or a replay, and gets no answer. The
// greatest counter of each session's Registers answered with an offer is
// kept until a binding is made, so that when another frame (an order) takes
// the offer up, the Register that drew it, sent again, is a replay of the new
// binding's session and gets no answer either.
//
// Used on the network thread only. Holds one binding and one generation per
// terminal that ever had a key, and nothing for any other number.
#ifndef MESNET_STANDIN_HANDSHAKES_H
#define MESNET_STANDIN_HANDSHAKES_H

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "link/protocol/protocol.h"

namespace mesnet::base {

class Handshakes {
public:
    // The offer nonce of a terminal's session in its generation; never 0.
    using OfferNonce =
        std::function<uint64_t(int32_t terminal, uint64_t session, uint64_t generation)>;
    // Offers from a keyed hash under a fresh random key.
    Handshakes();
    explicit Handshakes(OfferNonce offerNonce)
        : offerNonce_(std::move(offerNonce)) {}

    enum class Outcome {
        Offered,   // not bound yet: the answer carries the offer
        Confirmed, // the terminal took the offer up: its new binding
        Refreshed, // a keep-alive of the binding in use
    };
    struct Answer {
        Outcome outcome;
        uint64_t nonce; // for the RegisterAck
    };
    // A Register; nothing when it is a copy or a replay, which gets no answer.
    std::optional<Answer> registered(const protocol::Register& frame);

    enum class Binding {
        Current,   // the binding in use
        Confirmed, // the offer taken up by this frame: the new binding
        Stale,     // any other: dropped unanswered
    };
    // Any frame but a Register.
    Binding bound(const protocol::Peer& peer, uint64_t baseNonce);

    // The binding in use, if any.
    struct Pair {
        uint64_t session = 0;
        uint64_t nonce = 0;
        uint32_t counter = 0; // the last Register counter taken
    };
    const Pair* current(int32_t terminal) const;

    // Forgets the terminal's binding (it left, or lost its key). Its
    // generation stays, so offers made before are void.
    void forget(int32_t terminal);

private:
    // The greatest counter among a session's Registers answered with an
    // offer since the last binding. A terminal has one session at a time
    // (two across its restart), so a few are kept, the latest first.
    struct Asked {
        uint64_t session = 0;
        uint32_t counter = 0;
    };
    static constexpr std::size_t kAskedKept = 4;
    struct Terminal {
        std::optional<Pair> binding;
        std::vector<Asked> asked;
        uint64_t generation = 0;
    };
    static void noteAsked(Terminal& terminal, uint64_t session, uint32_t counter);
    // The greatest Register counter the session is known to have used.
    static uint32_t spentCounter(const Terminal& terminal, uint64_t session);
    static bool matches(const std::optional<Pair>& pair, uint64_t session, uint64_t nonce) {
        return pair && pair->session == session && pair->nonce == nonce;
    }
    uint64_t offer(int32_t number, const Terminal& terminal, uint64_t session) const {
        return offerNonce_(number, session, terminal.generation);
    }
    static void bind(Terminal& terminal, uint64_t session, uint64_t nonce, uint32_t counter);

    OfferNonce offerNonce_;
    std::unordered_map<int32_t, Terminal> terminals_;
};

} // namespace mesnet::base

#endif
