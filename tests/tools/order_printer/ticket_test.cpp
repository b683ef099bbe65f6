// The tickets the program prints, read back by the tests' own ESC/POS
// decoder: what a person finds on paper for each width and mark.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "tests/tools/order_printer/escpos_decoder.h"
#include "tools/order_printer/code_page.h"
#include "tools/order_printer/ticket.h"

namespace {

using order_printer::PrintableOrder;
using order_printer::TicketLayout;
using order_printer::TicketMark;
using printer_test::EscPosDecoder;
using printer_test::PrintedTicket;

// 2024-05-01 12:34:56 UTC, shown in the zone the test sets.
constexpr int64_t kAccepted = 1714566896000;

// The four items cover the cases of a name: padded with spaces, missing, ended by NUL bytes, and
// made of spaces only. The last quantity is negative, so a sign has to print as well.
PrintableOrder sampleOrder() {
    PrintableOrder order;
    order.id = 4711;
    order.terminal = 3;
    order.table = 12;
    order.acceptedMs = kAccepted;
    // The names are raw cp1252 bytes. The second literal is split after \xDA because the C that
    // follows would otherwise be read as another hex digit. Its length is given as 8 (six letters
    // and two NULs), since a string built from the pointer alone would stop at the first NUL.
    order.items = {{15, 2, std::string("P\xE3o de l\xF3     ")}, // cp1252, padded
                   {77, 1, std::nullopt},
                   {8, 3,
                    std::string("A\xC7\xDA"
                                "CAR\0\0",
                                8)},
                   {9, -1, std::string("   ")}};
    return order;
}

// Holds every ticket to the same frame: no byte the decoder does not know, exactly one ticket, and
// nothing after its cut. The checks do not stop the test, so an empty ticket is returned when none
// came out, rather than calling front() on an empty vector.
PrintedTicket decodeOne(const std::vector<uint8_t>& bytes) {
    EscPosDecoder decoder;
    decoder.feed(bytes);
    EXPECT_TRUE(decoder.takeUnknown().empty());
    std::vector<PrintedTicket> tickets = decoder.takeTickets();
    EXPECT_EQ(tickets.size(), 1u);
    EXPECT_TRUE(decoder.uncut().lines.empty()) << "text after the cut";
    return tickets.empty() ? PrintedTicket{} : tickets.front();
}

class TicketTest : public testing::TestWithParam<std::tuple<int, TicketMark>> {
protected:
    void SetUp() override {
        // The printed time depends on the zone of the process; tzset() makes the C library take up
        // the changed variable.
        setenv("TZ", "Europe/Lisbon", 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }
};

TEST_P(TicketTest, PrintsTheOrderInPortugueseAndCuts) {
    const auto [columns, mark] = GetParam();
    const PrintedTicket ticket =
        decodeOne(order_printer::orderTicket(sampleOrder(), mark, TicketLayout{columns}));

    EXPECT_TRUE(ticket.cut);
    EXPECT_EQ(ticket.codeTable, 3) << "code page 860";
    const std::string expectedMark = mark == TicketMark::Copy      ? "CÓPIA"
                                     : mark == TicketMark::Reprint ? "REIMPRESSÃO"
                                                                   : "";
    EXPECT_EQ(ticket.mark(), expectedMark);
    if (!expectedMark.empty()) {
        EXPECT_EQ(ticket.lines.front().width, 2);
        EXPECT_EQ(ticket.lines.front().height, 2);
    }

    // Lines are looked up first and asserted not null before their fields are read; comparing the
    // whole text then shows that nothing else stands on the line.
    const printer_test::PrintedLine* table = ticket.line("MESA 12");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->text, "MESA 12");
    EXPECT_EQ(table->width, 2) << "large type";
    EXPECT_EQ(table->height, 2);
    EXPECT_EQ(table->align, 1);

    ASSERT_NE(ticket.line("Terminal 3"), nullptr);
    EXPECT_EQ(ticket.line("Terminal 3")->width, 1);
    EXPECT_EQ(ticket.orderNumber(), 4711);
    // Lisbon is one hour ahead of UTC in May, so 12:34:56 UTC prints as 13:34:56.
    EXPECT_NE(ticket.line("2024-05-01 13:34:56"), nullptr) << "local time, summer in Lisbon";

    ASSERT_NE(ticket.line("2 x "), nullptr);
    EXPECT_EQ(ticket.line("2 x ")->text, "2 x Pão de ló");
    EXPECT_EQ(ticket.line("1 x ")->text, "1 x PLU 77");
    EXPECT_EQ(ticket.line("3 x ")->text, "3 x AÇÚCAR");
    EXPECT_EQ(ticket.line("-1 x ")->text, "-1 x PLU 9") << "a blank name is no name";

    // A character in double width takes two columns: "MESA 12" has 7 characters and fills 14. The
    // length is counted in printed characters because an accented letter takes more than one byte
    // in these strings.
    for (const auto& line : ticket.lines)
        EXPECT_LE(static_cast<int>(code_page::printedLength(line.text)) * line.width, columns)
            << line.text;
}

// Three widths by three marks make nine runs of the test.
INSTANTIATE_TEST_SUITE_P(WidthsAndMarks, TicketTest,
                         testing::Combine(testing::Values(32, 42, 48),
                                          testing::Values(TicketMark::Original, TicketMark::Copy,
                                                          TicketMark::Reprint)));

TEST(TicketLimits, LongestQuantityAndNameStayOnOneLineOf32) {
    PrintableOrder order = sampleOrder();
    // The smallest int is written as a subtraction because 2147483648 alone does not fit an int.
    // At double width "MESA -2147483648" is 16 characters, exactly 32 columns.
    order.table = -2147483647 - 1;
    // "-2147483648 x " is 14 characters, and with a name of 16 the line is 30 wide, still within
    // 32.
    order.items = {{1, -2147483647 - 1, std::string(16, 'W')}};
    const PrintedTicket ticket =
        decodeOne(order_printer::orderTicket(order, TicketMark::Reprint, TicketLayout{32}));
    ASSERT_NE(ticket.line("-2147483648 x "), nullptr);
    EXPECT_EQ(ticket.line("-2147483648 x ")->text, "-2147483648 x " + std::string(16, 'W'));
    for (const auto& line : ticket.lines)
        EXPECT_LE(static_cast<int>(code_page::printedLength(line.text)) * line.width, 32)
            << line.text;
}

TEST(TestTicket, ShowsEveryAccentedLetterAndARuler) {
    const PrintedTicket ticket =
        decodeOne(order_printer::testTicket("tcp://printer:9100", TicketLayout{42}));
    EXPECT_TRUE(ticket.cut);
    EXPECT_NE(ticket.line("TESTE"), nullptr);
    EXPECT_NE(ticket.line("tcp://printer:9100"), nullptr);
    EXPECT_NE(ticket.line("42 colunas, página de código 860"), nullptr);
    EXPECT_NE(ticket.line("ÁÀÂÃÇÉÊÍÓÔÕÚÜ"), nullptr);
    EXPECT_NE(ticket.line("áàâãçéêíóôõúü ºª"), nullptr);
    ASSERT_NE(ticket.line("1234567890"), nullptr);
    // The ruler has to be as long as the line is wide; it is plain digits, so bytes and columns
    // are the same number.
    EXPECT_EQ(ticket.line("1234567890")->text.size(), 42u);
}

} // namespace
