// One PLU name, every place people read it: the same sixteen bytes (code page
// 1252, padded with spaces) give the same text on the order journal reader's
// lines and in its CSV, on a board's card, on a phone's menu and on a printed
// ticket, which differs only where code page 860 has no such character.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <optional>
#include <string>

#include "link/text/display_name.h"
#include "tests/tools/order_printer/escpos_decoder.h"
#include "tools/order_journal/order_text.h"
#include "tools/order_journal/orders_csv.h"
#include "tools/order_printer/ticket.h"
#include "tools/web_terminal/server/board_card.h"
#include "tools/web_terminal/server/terminal_view.h"

namespace {

using namespace std::string_literals;

constexpr int32_t kPlu = 15;

struct Crossing {
    const char* label;
    std::string bytes;   // the name as set, padded to sixteen with spaces
    std::string shown;   // UTF-8 as people read it; empty: no name
    const char* printed; // on paper, where it differs from `shown`
};

void PrintTo(const Crossing& c, std::ostream* os) {
    *os << c.label;
}

mesnet::protocol::Name nameOf(const std::string& bytes) {
    mesnet::protocol::Name name;
    name.fill(' ');
    bytes.copy(name.data(), name.size());
    return name;
}

mesnet::journal::JournalOrder journalOrder(const mesnet::protocol::Name& name) {
    mesnet::journal::JournalOrder order;
    order.id = 7;
    order.terminal = 3;
    order.body.items = {{kPlu, 2}};
    order.itemNames = {name};
    return order;
}

class NameCrossing : public testing::TestWithParam<Crossing> {};

TEST_P(NameCrossing, ReadsTheSameEverywhere) {
    const Crossing& c = GetParam();
    const mesnet::protocol::Name name = nameOf(c.bytes);
    const auto order = journalOrder(name);
    EXPECT_EQ(mesnet::text::displayName({name.data(), name.size()}), c.shown);

    // The journal reader: the item's line ends with the name, when there is one.
    const std::string list = order_journal::listText({order});
    const std::string itemLine = "PLU 15 x2" + (c.shown.empty() ? "" : " " + c.shown) + "\n";
    EXPECT_TRUE(list.ends_with("\n  " + itemLine)) << list;
    const std::string csv = order_journal::ordersCsv({order});
    EXPECT_TRUE(csv.ends_with(",15:2," + c.shown + "\r\n")) << csv;

    // The board: the card's name, left out where there is none.
    const QJsonObject item =
        web_terminal::cardJson(web_terminal::cardOf(order))["items"].toArray().at(0).toObject();
    EXPECT_EQ(item.contains("name"), !c.shown.empty());
    EXPECT_EQ(item["name"].toString().toStdString(), c.shown);

    // A phone's menu.
    const web_terminal::Menu menu =
        web_terminal::menuOf({kPlu + 32, kPlu + 32, {{kPlu + 32, name}}});
    ASSERT_EQ(menu.entries.size(), 1u);
    EXPECT_EQ(menu.entries[0].name.toStdString(), c.shown);

    // The ticket, read back from the printer's bytes: "PLU N" where there is no name.
    order_printer::PrintableOrder printable{7, 3, 12, 0, {{kPlu, 2, c.bytes}}};
    printer_test::EscPosDecoder decoder;
    decoder.feed(order_printer::orderTicket(printable, order_printer::TicketMark::Original,
                                            order_printer::TicketLayout{48}));
    const auto tickets = decoder.takeTickets();
    ASSERT_EQ(tickets.size(), 1u);
    const printer_test::PrintedLine* line = tickets[0].line("2 x ");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text, "2 x " + (c.shown.empty() ? "PLU 15"
                                    : c.printed     ? std::string(c.printed)
                                                    : c.shown));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Names, NameCrossing, testing::Values(
    Crossing{"Plain",              "BICA",                    "BICA",                 nullptr},
    Crossing{"AllSixteenBytes",    "CAFEDESCAFEINADO",        "CAFEDESCAFEINADO",     nullptr},
    Crossing{"AccentedLetters",    "P\xE3o de l\xF3",         "Pão de ló",            nullptr},
    Crossing{"AccentedCapitals",   "\xC1GUA C/ G\xC1S",       "ÁGUA C/ GÁS",          nullptr},
    // Letters of code page 1252 that 860 lacks print as '?'.
    Crossing{"EuroAndQuotes",      "\x80 5 \x93ok\x94",       "€ 5 “ok”",             "? 5 ?ok?"},
    Crossing{"LeadingSpaces",      "   TOSTA",                "TOSTA",                nullptr},
    Crossing{"InnerSpacesKept",    " a  b",                   "a  b",                 nullptr},
    Crossing{"OnlyPadding",        "",                        "",                     nullptr},
    // A line break would split a line of output; an escape could drive the printer.
    Crossing{"ControlCharacters",  "a\r\nb\t\x1B\x7F",        "a??b???",              nullptr},
    Crossing{"SpacesAroundAControl", "  \x01  ",              "?",                    nullptr},
    // The five bytes code page 1252 leaves unassigned, and a C1 control between letters.
    Crossing{"UnassignedBytes",    "\x81\x8D\x8F\x90\x9D",    "?????",                nullptr},
    Crossing{"UnassignedInAName",  "CH\x81" "A",              "CH?A",                 nullptr},
    // A NUL ends a name, as it ends one the console sets.
    Crossing{"NulEndsTheName",     "BICA\0XYZ"s,              "BICA",                 nullptr},
    Crossing{"NulFirst",           "\0BICA"s,                 "",                     nullptr}),
    [](const testing::TestParamInfo<Crossing>& info) { return std::string(info.param.label); });
// clang-format on

} // namespace
