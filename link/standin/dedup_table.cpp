#include "dedup_table.h"

namespace mesnet::base {

DedupTable::Session DedupTable::observe(const protocol::Peer& peer, Clock::time_point now) {
    auto it = terminals_.try_emplace(peer.terminal, quiet_).first;
    return it->second.observe(peer.session, now);
}

bool DedupTable::isNew(int32_t terminal, uint32_t sequence) const {
    auto it = terminals_.find(terminal);
    return it == terminals_.end() || it->second.isNew(sequence);
}

void DedupTable::take(int32_t terminal, uint32_t sequence) {
    terminals_.try_emplace(terminal, quiet_).first->second.take(sequence);
}

} // namespace mesnet::base
