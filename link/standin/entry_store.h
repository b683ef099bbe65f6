// The PLU entries handed over by radio_set_entry, by slot, and the range of
// the latest upload (a clear-and-download order sends that range again).
// Thread-safe: the console's calls store, the network thread reads.
#ifndef MESNET_STANDIN_ENTRY_STORE_H
#define MESNET_STANDIN_ENTRY_STORE_H

#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "link/protocol/protocol.h"

namespace mesnet::base {

class EntryStore {
public:
    void set(int32_t slot, const protocol::Name& name);

    // Records an upload of [first, last]: returns the stored entries whose
    // slots lie in it, ascending, and makes it the latest upload's range.
    // Nothing when they are more than maxEntries; the latest range then
    // stays as it was, so a refused upload changes nothing.
    std::optional<std::vector<protocol::PluEntry>> recordUpload(int32_t first, int32_t last,
                                                                std::size_t maxEntries);

    // The stored entries in [first, last], leaving the latest range as it is.
    std::vector<protocol::PluEntry> entriesIn(int32_t first, int32_t last) const;

    // The latest upload's range, or every slot before any upload.
    std::pair<int32_t, int32_t> lastRange() const;

private:
    std::vector<protocol::PluEntry> collect(int32_t first, int32_t last) const;

    mutable std::mutex mutex_;
    std::map<int32_t, protocol::Name> entries_;
    std::pair<int32_t, int32_t> lastRange_{std::numeric_limits<int32_t>::min(),
                                           std::numeric_limits<int32_t>::max()};
};

} // namespace mesnet::base

#endif
