// The order list of a received record. The record is allocated on its own on
// the heap, so that a read past its lists is caught by AddressSanitizer.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/core/order_list.h"

namespace {

// The ends of the range, for counts far outside the lists and for values whose text is longest,
// such as "-2147483648".
constexpr std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();

using Item = std::pair<std::int32_t, std::int32_t>; // PLU number, quantity

// Items 1 to 101 of a full record: PLU 1000 + i, quantity i.
std::vector<Item> fullItems() {
    // Counting starts at 1, so the first item is PLU 1001 with quantity 1 and the last is PLU 1101
    // with quantity 101. No two items are alike, so a skipped or repeated one changes the list.
    std::vector<Item> items;
    for (std::int32_t i = 1; i <= RADIO_MAX_ITEMS; ++i)
        items.emplace_back(1000 + i, i);
    return items;
}

// Spells out the expected format separately from the code under test: two spaces before QTD, and
// CR LF after each item, the last one too.
std::string fullList() {
    std::string list;
    for (const auto& [plu, quantity] : fullItems())
        list += "PLU " + std::to_string(plu) + "  QTD " + std::to_string(quantity) + "\r\n";
    return list;
}

// The count is kept apart from the items so that a case can claim more or fewer than it fills in.
struct OrderCase {
    const char* label;
    std::int32_t count;
    std::vector<Item> items; // written to the record's lists, first item first
    int listed;
    std::string list;
};

void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.label;
}

class OrderList : public testing::TestWithParam<OrderCase> {};

TEST_P(OrderList, ListsTheItemsThatExist) {
    const OrderCase& c = GetParam();
    const auto record = std::make_unique<radio_order_record>();
    record->item_count = c.count;
    // Writes without a bounds check, so a case may give at most RADIO_MAX_ITEMS items, whatever
    // its count says.
    for (std::size_t i = 0; i < c.items.size(); ++i) {
        record->plu[i] = c.items[i].first;
        record->quantity[i] = c.items[i].second;
    }
    // The count is held between 0 and RADIO_MAX_ITEMS: -1 lists nothing, and 102 lists 101. The
    // list must agree with it.
    EXPECT_EQ(console::listedItemCount(*record), c.listed);
    EXPECT_EQ(console::orderList(*record), c.list);
}

const OrderCase orderCases[] = {
    {"ThreeItems",
     3,
     {{1, 2}, {15, 1}, {250, 4}},
     3,
     "PLU 1  QTD 2\r\nPLU 15  QTD 1\r\nPLU 250  QTD 4\r\n"},
    {"CountBelowItemsFilled", 1, {{1, 2}, {15, 1}}, 1, "PLU 1  QTD 2\r\n"},
    {"CountZero", 0, {{1, 2}}, 0, ""},
    {"CountNegative", -1, {{1, 2}}, 0, ""},
    {"CountInt32Min", int32Min, {{1, 2}}, 0, ""},
    {"NegativeValues", 2, {{-1, -250}, {0, -7}}, 2, "PLU -1  QTD -250\r\nPLU 0  QTD -7\r\n"},
    {"Int32Ends",
     2,
     {{int32Min, int32Max}, {int32Max, int32Min}},
     2,
     "PLU -2147483648  QTD 2147483647\r\nPLU 2147483647  QTD -2147483648\r\n"},
    {"CountAtMaximum", RADIO_MAX_ITEMS, fullItems(), RADIO_MAX_ITEMS, fullList()},
    {"CountOnePastMaximum", RADIO_MAX_ITEMS + 1, fullItems(), RADIO_MAX_ITEMS, fullList()},
    {"CountInt32Max", int32Max, fullItems(), RADIO_MAX_ITEMS, fullList()},
};

// Each label serves as a test name here, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, OrderList, testing::ValuesIn(orderCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
