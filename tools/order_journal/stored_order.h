// An order as the journal keeps it, and which of them a command reads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "local_time.h"
#include "protocol.h"

namespace order_journal {

struct StoredOrder {
    int64_t id = 0; // ascending in the order the base accepted them
    int32_t terminal = 0;
    uint64_t session = 0;
    uint32_t sequence = 0;
    int64_t receivedMs = 0;         // ms since 1970 UTC
    std::optional<int64_t> takenMs; // none while it waits for the console
    mesnet::protocol::OrderBody body;
};

// Orders that match all that is set.
struct Selection {
    std::optional<tools::TimeRange> received;
    std::vector<int32_t> terminals; // any of these; empty: every terminal
    std::optional<int32_t> table;
    bool waitingOnly = false;
};

} // namespace order_journal
