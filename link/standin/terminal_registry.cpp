/*
 * Maps each terminal number to its latest address, binding and time heard. heard() overwrites the
 * whole record, which also restarts the silence that expire() measures. Time alone removes
 * nothing: expire() has to be called, and nextExpiry() gives the moment when that is next
 * worthwhile.
 */
#include "link/standin/terminal_registry.h"

#include <algorithm>

namespace mesnet::base {

void TerminalRegistry::heard(int32_t terminal, uint64_t session, uint64_t baseNonce,
                             const net::Endpoint& from, Clock::time_point now) {
    terminals_[terminal] = Terminal{from, session, baseNonce, now};
}

const TerminalRegistry::Terminal* TerminalRegistry::find(int32_t terminal) const {
    auto it = terminals_.find(terminal);
    return it == terminals_.end() ? nullptr : &it->second;
}

std::vector<int32_t> TerminalRegistry::numbers() const {
    std::vector<int32_t> out;
    out.reserve(terminals_.size());
    for (const auto& [number, terminal] : terminals_)
        out.push_back(number);
    return out;
}

std::vector<int32_t> TerminalRegistry::expire(Clock::time_point now) {
    std::vector<int32_t> gone;
    for (auto it = terminals_.begin(); it != terminals_.end();) {
        // With an expiry of 15 s, a terminal last heard at 10 s goes at exactly 25 s, the instant
        // nextExpiry() gives, so a caller waking then finds it due.
        if (now - it->second.heard >= expiry_) {
            gone.push_back(it->first);
            it = terminals_.erase(it);
        } else {
            ++it;
        }
    }
    return gone;
}

std::optional<TerminalRegistry::Clock::time_point> TerminalRegistry::nextExpiry() const {
    std::optional<Clock::time_point> next;
    for (const auto& [number, terminal] : terminals_)
        next = std::min(next.value_or(Clock::time_point::max()), terminal.heard + expiry_);
    return next;
}

} // namespace mesnet::base
