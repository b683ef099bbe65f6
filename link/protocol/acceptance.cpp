#include "acceptance.h"

namespace mesnet::protocol {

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
