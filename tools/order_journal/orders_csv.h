// The orders as CSV (RFC 4180: a header row, lines ending in CRLF). No field
// can hold a comma, a quote or a line break, so none is quoted.
//
// Columns: id, terminal, session, sequence, received, taken (empty while the
// order waits), the ten parts of the record by name, and items as
// "PLU:QTY PLU:QTY ...". Times are ISO 8601 in local time with the offset.
#pragma once

#include <string>
#include <vector>

#include "stored_order.h"

namespace order_journal {

std::string ordersCsv(const std::vector<StoredOrder>& orders);

} // namespace order_journal
