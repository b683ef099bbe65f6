// The pieces around the printer that need no printer: its address, what
// its status bytes say, and the command line.
#include <gtest/gtest.h>

#include "tests/support/split_words.h"
#include "tools/order_printer/options.h"
#include "tools/order_printer/printer.h"
#include "tools/order_printer/real_time_status.h"

namespace {

using order_printer::PrinterAddress;
using order_printer::Problem;
using Kind = PrinterAddress::Kind;

// One address and what it parses to; an `expected` of nullopt means the text must be refused. The
// name becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores.
struct AddressCase {
    const char* name;
    const char* text;
    std::optional<PrinterAddress> expected;
};

class PrinterAddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(PrinterAddressTest, Parses) {
    std::string why;
    const auto parsed = order_printer::parsePrinterAddress(GetParam().text, why);
    EXPECT_EQ(parsed, GetParam().expected);
    // Checks both directions at once: a refused address must come with a reason, and an accepted
    // one must leave `why` empty.
    EXPECT_EQ(why.empty(), parsed.has_value()) << why;
}

// The whole address is compared, port included. Without a port in the text it is 9100, and the
// file and queue rows carry that value too, although their text has no place for a port. The
// refused ports lie just outside the range on both sides, 0 and 65536.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrinterAddressTest,
    testing::Values(AddressCase{"TcpDefaultPort", "tcp://192.168.1.50",
                                PrinterAddress{Kind::Tcp, "192.168.1.50", 9100}},
                    AddressCase{"TcpPort", "tcp://bar-printer:9101",
                                PrinterAddress{Kind::Tcp, "bar-printer", 9101}},
                    AddressCase{"Device", "file:/dev/usb/lp0",
                                PrinterAddress{Kind::File, "/dev/usb/lp0", 9100}},
                    AddressCase{"Queue", "cups:Bar", PrinterAddress{Kind::Cups, "Bar", 9100}},
                    AddressCase{"TcpNoHost", "tcp://:9100", std::nullopt},
                    AddressCase{"TcpPortZero", "tcp://h:0", std::nullopt},
                    AddressCase{"TcpPortTooBig", "tcp://h:65536", std::nullopt},
                    AddressCase{"TcpPortNotNumber", "tcp://h:x", std::nullopt},
                    AddressCase{"NoFile", "file:", std::nullopt},
                    AddressCase{"NoQueue", "cups:", std::nullopt},
                    AddressCase{"UnknownScheme", "usb://lp0", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// The three bytes are handed to realTimeState() in this order, and only the problem it derives
// from them is compared.
struct StatusCase {
    const char* name;
    uint8_t printer, cause, paper;
    Problem expected;
};

class RealTimeStatusTest : public testing::TestWithParam<StatusCase> {};

TEST_P(RealTimeStatusTest, Reads) {
    const StatusCase& c = GetParam();
    EXPECT_EQ(order_printer::realTimeState(c.printer, c.cause, c.paper).problem, c.expected);
}

// The rows also fix which byte decides. With the printer byte at 0x12, a paper byte of 0x1E is
// still no problem. With 0x1A, the cause byte picks the problem: 0x32 gives PaperOut even when the
// paper byte is 0x12 as in the ready row, 0x16 gives CoverOpen, and 0x52 or 0x12 gives plain
// Offline. A printer byte of 0x00 is Failed although the other two match the ready row, so an
// answer that isn't a status never passes for one.
INSTANTIATE_TEST_SUITE_P(
    Cases, RealTimeStatusTest,
    testing::Values(StatusCase{"Ready", 0x12, 0x12, 0x12, Problem::None},
                    StatusCase{"PaperNearEndStillPrints", 0x12, 0x12, 0x1E, Problem::None},
                    StatusCase{"PaperEnd", 0x1A, 0x32, 0x72, Problem::PaperOut},
                    StatusCase{"StoppedAtPaperEnd", 0x1A, 0x32, 0x12, Problem::PaperOut},
                    StatusCase{"CoverOpen", 0x1A, 0x16, 0x12, Problem::CoverOpen},
                    StatusCase{"Error", 0x1A, 0x52, 0x12, Problem::Offline},
                    StatusCase{"Offline", 0x1A, 0x12, 0x12, Problem::Offline},
                    StatusCase{"NotAStatusByte", 0x00, 0x12, 0x12, Problem::Failed},
                    StatusCase{"TextInsteadOfStatus", 'O', 'K', '\n', Problem::Failed}),
    [](const auto& info) { return info.param.name; });

// `columns` is looked at only when the line parses. Rows that leave it out expect 48, the width
// without --paper or --columns.
struct OptionsCase {
    const char* name;
    const char* line;
    const char* error; // part of the error; null: parses
    int columns = 48;
};

class OptionsTest : public testing::TestWithParam<OptionsCase> {};

TEST_P(OptionsTest, Parses) {
    const OptionsCase& c = GetParam();
    const std::vector<std::string> words = splitWords(c.line);
    const auto parsed = order_printer::parseCommandLine({words.begin(), words.end()}, 0);
    if (c.error == nullptr) {
        // Stops the test here on a refused line, so that settings are not read from a failed
        // parse.
        ASSERT_TRUE(parsed.command) << parsed.error;
        EXPECT_EQ(parsed.settings.layout.columns, c.columns);
    } else {
        EXPECT_FALSE(parsed.command);
        // Looks for a part of the message only, so the words around it can change without touching
        // the table. The command must be absent as well: an error never comes along with something
        // to run.
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    }
}

// Some rows hold rules that span several options. Paper 58 alone gives 32 columns, and asking for
// 48 on it is refused. Options may stand before the command, as in Columns42. A reprint takes
// exactly one of an order number and --since, so neither and both are errors. status does without
// a printer where run does not, and --stations is refused without --station, while --station alone
// is fine.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsTest,
    testing::Values(
        OptionsCase{"RunIsTheDefault", "--printer tcp://p", nullptr},
        OptionsCase{"Paper58", "run --printer tcp://p --paper 58", nullptr, 32},
        OptionsCase{"Columns42", "--columns 42 run --printer file:/dev/usb/lp0", nullptr, 42},
        OptionsCase{"ReprintOrder", "reprint 12 --printer cups:Bar", nullptr},
        OptionsCase{"ReprintSince", "reprint --since 12:30 --printer cups:Bar", nullptr},
        OptionsCase{"StatusWithoutPrinter", "status", nullptr},
        OptionsCase{"NoPrinter", "run", "run needs --printer URI"},
        OptionsCase{"BadPrinter", "test --printer lp0", "is none of"},
        OptionsCase{"BadPaper", "--printer tcp://p --paper 70", "must be 58 or 80"},
        OptionsCase{"TooWideFor58", "--printer tcp://p --paper 58 --columns 48", "does not fit"},
        OptionsCase{"ReprintNothing", "reprint --printer tcp://p", "either ORDER or --since"},
        OptionsCase{"ReprintBoth", "reprint 3 --since 12:00 --printer tcp://p", "either ORDER"},
        OptionsCase{"ReprintBadTime", "reprint --since 25:00 --printer tcp://p", "is not a time"},
        OptionsCase{"ReprintBadOrder", "reprint x --printer tcp://p", "not an order number"},
        OptionsCase{"UnknownCommand", "print --printer tcp://p", "unknown"},
        OptionsCase{"Twice", "--printer tcp://p --printer tcp://q", "more than once"},
        OptionsCase{"Station", "run --station cozinha --stations s.conf --printer tcp://p",
                    nullptr},
        OptionsCase{"StationStatus", "status --station bar", nullptr},
        OptionsCase{"BadStationName", "--station Cozinha --printer tcp://p",
                    "not a station's name"},
        OptionsCase{"StationsWithoutStation", "--stations s.conf --printer tcp://p",
                    "--stations needs --station"}),
    [](const auto& info) { return info.param.name; });

// The third argument stands in for the variable's value, so the test does not have to change the
// environment of its own process.
TEST(PrinterVariable, NamesThePrinterUnlessTheOptionDoes) {
    // No words at all still parse here: run is the default command, and the variable supplies the
    // printer it needs.
    const auto fromVariable = order_printer::parseCommandLine({}, 0, "tcp://bar:9101");
    ASSERT_TRUE(fromVariable.command) << fromVariable.error;
    EXPECT_EQ(fromVariable.settings.printer->target, "bar");
    EXPECT_EQ(fromVariable.settings.printer->port, 9101);
    // Both sources are valid and name different printers, so the target shows which one won.
    const auto fromOption =
        order_printer::parseCommandLine({"--printer", "cups:Bar"}, 0, "tcp://bar:9101");
    ASSERT_TRUE(fromOption.command) << fromOption.error;
    EXPECT_EQ(fromOption.settings.printer->target, "Bar");
    // The same text as the BadPrinter row, but the error has to name the variable, since there is
    // no option on the command line for the user to correct.
    const auto wrong = order_printer::parseCommandLine({"run"}, 0, "lp0");
    EXPECT_NE(wrong.error.find("MESNET_PRINTER: "), std::string::npos) << wrong.error;
    EXPECT_FALSE(order_printer::parseCommandLine({"run"}, 0, "").command);
}

} // namespace
