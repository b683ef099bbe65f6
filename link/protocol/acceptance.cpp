#include "acceptance.h"

namespace mesnet::protocol {

uint64_t sessionFromClock() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

SessionSequence::Session SessionSequence::observe(uint64_t session, Clock::time_point now) {
    if (known_ && session == session_) {
        heard_ = now;
        return Session::Current;
    }
    if (known_ && session < session_ && now - heard_ < quiet_)
        return Session::Stale;
    known_ = true;
    session_ = session;
    last_.reset();
    heard_ = now;
    return Session::Newer;
}

} // namespace mesnet::protocol
