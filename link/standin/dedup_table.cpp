#include "link/standin/dedup_table.h"

namespace mesnet::base {

bool DedupTable::isNew(const protocol::Peer& peer, uint32_t sequence) const {
    auto it = terminals_.find(peer.terminal);
    return it == terminals_.end() || it->second.session != peer.session ||
           it->second.taken.isNew(sequence);
}

void DedupTable::take(const protocol::Peer& peer, uint32_t sequence) {
    Latest& latest = terminals_[peer.terminal];
    if (latest.session != peer.session) {
        latest.session = peer.session;
        latest.taken.reset();
    }
    latest.taken.take(sequence);
}

} // namespace mesnet::base
