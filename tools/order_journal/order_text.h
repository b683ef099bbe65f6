// The orders as people read them, in local time:
//
//   order 7: terminal 3, table 12, received 2024-05-01 12:00:00, waiting
//     PLU 15 x2 Café
//     PLU 1 x1
//
// An item's line ends with the name its PLU had when the order was received,
// when it had one.
#pragma once

#include <string>
#include <vector>

#include "tools/order_journal/stored_order.h"

namespace order_journal {

// Each order as a block: its line, then one line per item.
std::string listText(const std::vector<StoredOrder>& orders);

// Orders that wait, under a line per terminal (ascending) that counts them;
// within a terminal oldest first.
std::string waitingText(const std::vector<StoredOrder>& orders);

} // namespace order_journal
