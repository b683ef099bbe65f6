// An order as the journal keeps it, and which of them a command reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/journal/order_log.h"
#include "link/text/display_name.h"
#include "tools/common/local_time.h"

namespace order_journal {

// An order as the journal keeps it, with its items' names.
using StoredOrder = mesnet::journal::JournalOrder;

// The name item `i`'s PLU had when the order was received, as people read it
// (UTF-8); empty where it had none.
inline std::string itemName(const StoredOrder& order, std::size_t i) {
    if (i >= order.itemNames.size() || !order.itemNames[i])
        return {};
    const auto& name = *order.itemNames[i];
    return mesnet::text::displayName({name.data(), name.size()});
}

// Orders that match all that is set.
struct Selection {
    std::optional<tools::TimeRange> received;
    std::vector<int32_t> terminals; // any of these; empty: every terminal
    std::optional<int32_t> table;
    bool waitingOnly = false;
};

} // namespace order_journal
