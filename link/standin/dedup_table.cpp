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

void DedupTable::take(const protocol::Peer& peer, uint32_t sequence) {
    auto& rule = terminals_.try_emplace(peer.terminal, quiet_).first->second;
    if (rule.session() == peer.session)
        rule.take(sequence);
}

void DedupTable::restore(const protocol::Peer& peer, uint32_t sequence, Clock::time_point now) {
    auto& rule = terminals_.try_emplace(peer.terminal, quiet_).first->second;
    rule.observe(peer.session, now);
    rule.take(sequence);
}

} // namespace mesnet::base
