// Which orders the base has already taken: per terminal, the session and
// sequence rule of acceptance.h. Used on the network thread only.
#ifndef MESNET_STANDIN_DEDUP_TABLE_H
#define MESNET_STANDIN_DEDUP_TABLE_H

#include <cstdint>
#include <unordered_map>

#include "acceptance.h"
#include "protocol.h"

namespace mesnet::base {

class DedupTable {
public:
    using Clock = protocol::SessionSequence::Clock;
    using Session = protocol::SessionSequence::Session;

    explicit DedupTable(Clock::duration quiet)
        : quiet_(quiet) {}

    // Classifies the session of any frame from a terminal (see acceptance.h).
    Session observe(const protocol::Peer& peer, Clock::time_point now);

    // For an order of the terminal's current session: not taken before.
    bool isNew(int32_t terminal, uint32_t sequence) const;
    // Records the order as taken, once it is committed: unless the terminal
    // has moved to another session meanwhile.
    void take(const protocol::Peer& peer, uint32_t sequence);

    // Takes back what a journal kept from before a restart: the terminal's
    // session and the highest sequence taken in it, as if heard at `now`.
    void restore(const protocol::Peer& peer, uint32_t sequence, Clock::time_point now);

private:
    Clock::duration quiet_;
    // Kept for as long as the base runs: forgetting a terminal would let a
    // late retransmission through twice. The terminal number range bounds it.
    std::unordered_map<int32_t, protocol::SessionSequence> terminals_;
};

} // namespace mesnet::base

#endif
