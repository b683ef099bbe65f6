// The orders as CSV (RFC 4180: a header row, lines ending in CRLF). Only the
// names can hold a comma or a quote (a line break in a name shows as "?");
// that field is then quoted.
//
// Columns: id, terminal, session, sequence, received, taken (empty while the
// order waits), the ten parts of the record by name, items as
// "PLU:QTY PLU:QTY ...", and names: each item's name when the order was
// received, in UTF-8, in the order of the items, "|" between them, empty for
// an item without one ("Café||Tosta mista"). Times are ISO 8601 in local time
// with the offset.
#pragma once

#include <string>
#include <vector>

#include "tools/order_journal/stored_order.h"

namespace order_journal {

std::string ordersCsv(const std::vector<StoredOrder>& orders);

} // namespace order_journal
