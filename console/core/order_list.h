#pragma once

#include <string>

#include "mesnet.h"

namespace console {

// How many items of a record exist to be listed: its count, held to the
// RADIO_MAX_ITEMS the record can hold; none when the count is 0 or negative.
int listedItemCount(const radio_order_record& record);

// The order list of a record: one line "PLU <n>  QTD <q>" CR LF per listed
// item, first item first. Empty when the record lists no items.
std::string orderList(const radio_order_record& record);

} // namespace console
