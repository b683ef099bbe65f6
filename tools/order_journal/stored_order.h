// An order as the journal keeps it, and which of them a command reads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "link/journal/order_log.h"
#include "tools/common/local_time.h"

namespace order_journal {

// An order as the journal keeps it, with its items' names.
using StoredOrder = mesnet::journal::JournalOrder;

// Orders that match all that is set.
struct Selection {
    std::optional<tools::TimeRange> received;
    std::vector<int32_t> terminals; // any of these; empty: every terminal
    std::optional<int32_t> table;
    bool waitingOnly = false;
};

} // namespace order_journal
