// The rule by which both ends take each reliable frame exactly once.
//
// A sender numbers its frames with a session (picked at start-up, greater
// than any it used before) and a sequence (growing within the session). The
// receiver keeps, per sender, the latest session and the highest sequence
// taken in it:
// - a greater session replaces the known one: the sender restarted;
// - a smaller session is stale (a datagram delayed past the restart) while
//   the known session was heard within the quiet time; after that it is taken
//   as a restart too (a sender whose clock went back);
// - within the session, a sequence above the highest taken is new, any other
//   is a retransmission: acknowledged again, not taken again.
// Senders keep one frame in flight, so sequences arrive in order; one given up
// after a timeout leaves a gap, which the rule allows.
#ifndef MESNET_PROTOCOL_ACCEPTANCE_H
#define MESNET_PROTOCOL_ACCEPTANCE_H

#include <chrono>
#include <cstdint>
#include <optional>

namespace mesnet::protocol {

// A new session for a sender starting up: the wall clock in microseconds, so
// that a restarted sender has a greater one than before.
uint64_t sessionFromClock();

// How long a session must have been silent before a smaller one replaces it.
inline constexpr std::chrono::milliseconds kSessionQuiet{5000};

class SessionSequence {
public:
    using Clock = std::chrono::steady_clock;
    enum class Session { Current, Newer, Stale };

    explicit SessionSequence(Clock::duration quiet = kSessionQuiet)
        : quiet_(quiet) {}

    // Classifies the session of a frame from this sender, switching to it when
    // it is Newer (the highest sequence taken is then forgotten). Frames of the
    // current session count as hearing from the sender.
    Session observe(uint64_t session, Clock::time_point now);

    // For a frame of the current session: not taken before.
    bool isNew(uint32_t sequence) const { return !last_ || sequence > *last_; }
    void take(uint32_t sequence) { last_ = sequence; }

    uint64_t session() const { return session_; }

private:
    Clock::duration quiet_;
    bool known_ = false;
    uint64_t session_ = 0;
    std::optional<uint32_t> last_;
    Clock::time_point heard_{};
};

} // namespace mesnet::protocol

#endif
