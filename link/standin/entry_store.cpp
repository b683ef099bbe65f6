/*
 * Keeps names by slot in an ordered map; each public method takes the mutex, and collect() relies
 * on its caller holding it, since a std::mutex must not be locked twice by one thread.
 */
#include "link/standin/entry_store.h"

namespace mesnet::base {

void EntryStore::set(int32_t slot, const protocol::Name& name) {
    std::lock_guard lock(mutex_);
    entries_[slot] = name;
}

std::optional<std::vector<protocol::PluEntry>> EntryStore::recordUpload(int32_t first, int32_t last,
                                                                        std::size_t maxEntries) {
    std::lock_guard lock(mutex_);
    auto entries = collect(first, last);
    if (entries.size() > maxEntries)
        return std::nullopt;
    // An empty result passes the check too, so a range without stored slots is still recorded.
    lastRange_ = {first, last};
    return entries;
}

std::vector<protocol::PluEntry> EntryStore::entriesIn(int32_t first, int32_t last) const {
    std::lock_guard lock(mutex_);
    return collect(first, last);
}

std::vector<protocol::PluEntry> EntryStore::collect(int32_t first, int32_t last) const {
    std::vector<protocol::PluEntry> out;
    if (first > last)
        return out;
    // With slots 2, 5 and 9 stored, the range 3 to 8 starts at 5 and stops at 9.
    for (auto it = entries_.lower_bound(first); it != entries_.end() && it->first <= last; ++it)
        out.push_back({it->first, it->second});
    return out;
}

std::pair<int32_t, int32_t> EntryStore::lastRange() const {
    std::lock_guard lock(mutex_);
    return lastRange_;
}

} // namespace mesnet::base
