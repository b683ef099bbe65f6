// The retransmission schedule both ends use: the first retry after an
// initial interval, each later one after twice the previous interval, never
// more than a cap. Pure: the caller owns the clock.
#ifndef MESNET_PROTOCOL_BACKOFF_H
#define MESNET_PROTOCOL_BACKOFF_H

#include <algorithm>
#include <chrono>

namespace mesnet::protocol {

class Backoff {
public:
    using Duration = std::chrono::steady_clock::duration;

    Backoff(Duration initial, Duration cap)
        : initial_(initial)
        , cap_(cap)
        , next_(initial) {}

    // Starts the schedule again, for a new frame.
    void reset() { next_ = initial_; }

    // The interval to wait after the attempt just made; doubles the next one.
    Duration next() {
        const Duration now = next_;
        next_ = std::min<Duration>(next_ * 2, cap_);
        return now;
    }

private:
    Duration initial_;
    Duration cap_;
    Duration next_;
};

} // namespace mesnet::protocol

#endif
