// Which orders the base has already taken: per terminal, its latest session
// and the highest order sequence taken in it (acceptance.h). Kept across a
// new handshake of the same session, so an order sent again after the base
// restarted is known; a new session starts afresh. Used on the network
// thread only.
#ifndef MESNET_STANDIN_DEDUP_TABLE_H
#define MESNET_STANDIN_DEDUP_TABLE_H

#include <cstdint>
#include <unordered_map>

#include "link/protocol/acceptance.h"
#include "link/protocol/protocol.h"

namespace mesnet::base {

class DedupTable {
public:
    // Not taken before from this terminal session.
    bool isNew(const protocol::Peer& peer, uint32_t sequence) const;
    // Records the order as taken, once it is committed; a new session of the
    // terminal replaces the one before.
    void take(const protocol::Peer& peer, uint32_t sequence);

private:
    struct Latest {
        uint64_t session = 0;
        protocol::SequenceWindow taken;
    };
    // Kept for as long as the base runs: forgetting a terminal would let a
    // late retransmission through twice. The terminal number range bounds it.
    std::unordered_map<int32_t, Latest> terminals_;
};

} // namespace mesnet::base

#endif
