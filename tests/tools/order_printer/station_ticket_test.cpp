// A station's ticket: only the items the station makes, under the
// station's name and the other stations with a part of the order, read
// back by the tests' own ESC/POS decoder.
#include <gtest/gtest.h>

#include "tests/tools/order_printer/escpos_decoder.h"
#include "tools/order_printer/station_ticket.h"
#include "tools/order_printer/ticket.h"
#include "tools/stations/stations_file.h"

namespace {

using order_printer::PrintableItem;
using order_printer::PrintableOrder;
using order_printer::PrintStation;

// Drinks at the bar, food in the kitchen, desserts at their own station;
// every PLU no one claims (900 here) goes to the kitchen.
PrintStation house(const std::string& name) {
    // std::get throws if parsing gave anything but a table, so a mistake in this text fails the
    // test instead of passing on an empty table.
    return {name, std::get<stations::StationTable>(stations::parseStations(
                      "bar = 1-99\ncozinha = 100-199\nsobremesas = 200-299\ndefault = cozinha\n"))};
}

// Derives each quantity from the PLU, which gives 1 to 7: PLU 150 has 150 % 7 + 1 = 4 and PLU 900
// has 5. A test can then work out the right quantity from an item alone, without looking up the
// original order.
PrintableOrder orderOf(std::vector<int32_t> plus) {
    PrintableOrder order;
    order.id = 31;
    order.table = 12;
    order.terminal = 2;
    for (const int32_t plu : plus)
        order.items.push_back({plu, plu % 7 + 1, std::nullopt});
    return order;
}

// `others` counts only when `items` is not empty, because the test returns once it has seen that
// the station gets no part.
struct PartCase {
    const char* name;
    std::vector<int32_t> order;
    const char* station;
    std::vector<int32_t> items; // empty: nothing for the station
    std::vector<std::string> others;
};

class StationPart : public testing::TestWithParam<PartCase> {};

TEST_P(StationPart, HoldsExactlyTheStationsItemsAndNamesTheOthers) {
    const PartCase& c = GetParam();
    const PrintableOrder order = orderOf(c.order);
    const auto part = order_printer::stationPart(order, house(c.station));
    if (c.items.empty()) {
        EXPECT_FALSE(part);
        return;
    }
    ASSERT_TRUE(part);
    EXPECT_EQ(part->station, c.station);
    EXPECT_EQ(part->others, c.others);
    std::vector<int32_t> plus;
    // Collects the PLUs in the order they come, so the comparison below also fails on items that
    // are swapped, repeated or left over from another station.
    for (const PrintableItem& item : part->order.items) {
        plus.push_back(item.plu);
        EXPECT_EQ(item.quantity, item.plu % 7 + 1) << "the item whole";
    }
    EXPECT_EQ(plus, c.items);
    EXPECT_EQ(part->order.id, order.id);
    EXPECT_EQ(part->order.table, order.table);
}

// In the mixed order 5 and 7 fall in the bar's 1-99, 150 in the kitchen's 100-199, and 900 in no
// range, so it goes to the default, cozinha. The bar's ticket names cozinha once although two
// items go there. A station without items gets no part at all, not an empty one.
INSTANTIATE_TEST_SUITE_P(
    Orders, StationPart,
    testing::Values(
        PartCase{"BarOfMixed", {5, 150, 7, 900}, "bar", {5, 7}, {"cozinha"}},
        PartCase{"KitchenTakesTheUnclaimed", {5, 150, 7, 900}, "cozinha", {150, 900}, {"bar"}},
        PartCase{"ThreeStations", {250, 5, 120}, "sobremesas", {250}, {"bar", "cozinha"}},
        PartCase{"OnlyDrinksForTheKitchen", {5, 7}, "cozinha", {}, {}},
        PartCase{"OnlyDrinksAtTheBar", {5, 7}, "bar", {5, 7}, {}},
        PartCase{"NoItems", {}, "bar", {}, {}}),
    [](const auto& info) { return info.param.name; });

// Expects the bytes to make exactly one ticket with nothing unknown to the decoder. ASSERT macros
// need a void function, so the checks here let the test go on, and an empty ticket is returned to
// avoid calling front() on an empty list.
printer_test::PrintedTicket decodeOne(const std::vector<uint8_t>& bytes) {
    printer_test::EscPosDecoder decoder;
    decoder.feed(bytes);
    EXPECT_TRUE(decoder.takeUnknown().empty());
    auto tickets = decoder.takeTickets();
    EXPECT_EQ(tickets.size(), 1u);
    return tickets.empty() ? printer_test::PrintedTicket{} : tickets.front();
}

TEST(StationTicket, TheStationOnTopUnderAnyMarkAndTheOthersBelow) {
    const PrintableOrder order = orderOf({150, 900}); // 4 x PLU 150, 5 x PLU 900
    // The other stations are given by hand and not worked out by stationPart(): 150 and 900 both
    // belong to cozinha, yet the ticket has to name bar and sobremesas because it is told to.
    const order_printer::TicketStation station{"cozinha", {"bar", "sobremesas"}};
    for (const auto mark :
         {order_printer::TicketMark::Original, order_printer::TicketMark::Reprint}) {
        const auto ticket = decodeOne(order_printer::orderTicket(order, mark, {32}, &station));
        // Index of the station's line: a reprint has one line above it, an original none.
        const std::size_t first = mark == order_printer::TicketMark::Original ? 0 : 1;
        // Lines up to first + 2 are read below, so a shorter ticket must end the test here.
        ASSERT_GT(ticket.lines.size(), first + 2);
        EXPECT_EQ(ticket.mark(), first ? "REIMPRESSÃO" : "");
        EXPECT_EQ(ticket.lines[first].text, "cozinha");
        EXPECT_EQ(ticket.lines[first].width, 2);
        EXPECT_EQ(ticket.lines[first + 1].text, "também: bar, sobremesas");
        EXPECT_EQ(ticket.lines[first + 2].text, "MESA 12");
        EXPECT_NE(ticket.line("4 x PLU 150"), nullptr);
        EXPECT_EQ(ticket.orderNumber(), 31);
    }
    const order_printer::TicketStation alone{"bar", {}};
    const auto ticket = decodeOne(
        order_printer::orderTicket(order, order_printer::TicketMark::Original, {48}, &alone));
    EXPECT_EQ(ticket.line("também"), nullptr) << "no other station, no line";
}

} // namespace
