#include "console/core/order_list.h"

#include <algorithm>
#include <charconv>

namespace console {

int listedItemCount(const radio_order_record& record) {
    return std::clamp<int>(record.item_count, 0, RADIO_MAX_ITEMS);
}

std::string orderList(const radio_order_record& record) {
    const int items = listedItemCount(record);
    std::string list;
    list.reserve(static_cast<std::size_t>(items) * 32);
    char digits[16];
    auto appendNumber = [&](std::int32_t value) {
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        list.append(digits, result.ptr);
    };
    for (int i = 0; i < items; ++i) {
        list += "PLU ";
        appendNumber(record.plu[i]);
        list += "  QTD ";
        appendNumber(record.quantity[i]);
        list += "\r\n";
    }
    return list;
}

} // namespace console
