// How an order is stored: the row of kSelectOrders (schema.h) read back, and
// the items' blob. Shared by the writer and the read API.
#ifndef MESNET_JOURNAL_ORDER_ROW_H
#define MESNET_JOURNAL_ORDER_ROW_H

#include <span>

#include "link/journal/order_log.h"
#include "link/sqlite/sqlite.h"

namespace mesnet::journal {

// The order at the current row of a statement that selects kSelectOrders.
// Its item names are left empty: they come from plu_names.
JournalOrder orderAt(const sqlite::Statement& row);

// A stored name as 16 bytes; a shorter blob (none is written so) is padded
// with spaces.
protocol::Name nameOf(std::span<const uint8_t> blob);

} // namespace mesnet::journal

#endif
