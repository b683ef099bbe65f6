// Replay scripts: one order a line, comments and blank lines skipped, the
// first bad line reported by its number with nothing to send.
#include <gtest/gtest.h>

#include "tools/terminal_sim/script.h"

namespace {

using namespace terminal_sim;
namespace protocol = mesnet::protocol;

// What one line of a script must give. The line number counts from 1 and includes comments and
// blank lines, the table is 0 when the line names none, and an item written without a quantity has
// quantity 1.
struct Expected {
    std::size_t line;
    std::int32_t terminal;
    std::int32_t table;
    std::vector<protocol::Item> items;
};

struct ScriptCase {
    const char* label;
    std::string text;
    std::vector<Expected> orders;
    std::string error; // the whole expected error, when there is one
};

void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.label;
}

class Script : public testing::TestWithParam<ScriptCase> {};

// The error and the orders are both compared in every case, so a bad line must also leave no
// orders: in BadLineAfterGoodOnes the good first line is dropped along with the rest.
TEST_P(Script, GivesTheOrdersOrTheFirstBadLine) {
    const ScriptCase& c = GetParam();
    // The 9 stands for the terminal given on the command line; a line without --terminal takes it,
    // and one with "--terminal 3" overrides it.
    const ParsedScript parsed = parseScript(c.text, 9);
    EXPECT_EQ(parsed.error, c.error);
    // Must stop the test on a mismatch, because the loop below indexes the parsed orders by the
    // expected count.
    ASSERT_EQ(parsed.orders.size(), c.orders.size());
    for (std::size_t i = 0; i < c.orders.size(); ++i) {
        const ScriptOrder& got = parsed.orders[i];
        const Expected& want = c.orders[i];
        EXPECT_EQ(got.line, want.line);
        EXPECT_EQ(got.order.terminal, want.terminal);
        // The terminal is held twice, beside the body and as one of its parts, and the two must
        // agree.
        EXPECT_EQ(got.order.body.parts[protocol::kTerminal], want.terminal);
        EXPECT_EQ(got.order.body.parts[protocol::kTableNumber], want.table);
        // The count is of item entries, not of units: "--item 1x2 --item 15" gives 2, although
        // three units are ordered.
        EXPECT_EQ(got.order.body.parts[protocol::kItemCount],
                  static_cast<std::int32_t>(want.items.size()));
        EXPECT_EQ(got.order.body.items, want.items);
    }
}

// clang-format off
const ScriptCase scriptCases[] = {
    {"Empty", "", {}, ""},
    {"OnlyCommentsAndBlanks", "# nothing\n\n   \t\n  # still nothing\n", {}, ""},
    {"Orders",
     "# table 12\n"
     "--terminal 3 --table 12 --item 1x2 --item 15\n"
     "\n"
     "--table 4 --item 250x4   # terminal from the command line\n",
     {{2, 3, 12, {{1, 2}, {15, 1}}}, {4, 9, 4, {{250, 4}}}}, ""},
    {"CrLfAndNoFinalNewline", "--item 1\r\n--item 2x3", {{1, 9, 0, {{1, 1}}}, {2, 9, 0, {{2, 3}}}},
     ""},
    {"SameOrderTwice", "--item 5\n--item 5\n", {{1, 9, 0, {{5, 1}}}, {2, 9, 0, {{5, 1}}}}, ""},
    {"BadLineAfterGoodOnes", "--item 1\n# ok\n--item 1y2\n--item 3\n", {},
     "line 3: --item: '1y2' is not an item PLU or PLUxQTY"},
    {"CommandOptionInScript", "--item 1 --timeout 3\n", {},
     "line 1: unknown option --timeout for an order"},
    {"MissingValueAtLineEnd", "--item 1 --table\n--item 2\n", {},
     "line 1: --table: 1 required N missing"},
    {"StrayWord", "item 1\n", {}, "line 1: unexpected argument 'item' for an order"},
    {"TrailingUnknownOption", "--item 1 --bogus\n", {}, "line 1: unknown option --bogus for an order"},
    {"HelpIsNoOption", "--item 1 -h\n", {}, "line 1: unknown option -h for an order"},
    {"TerminalNeverServed", "--item 1\n--terminal 0 --item 2\n", {},
     "line 2: --terminal: terminal 0 is never served: terminal numbers start at 1"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, Script, testing::ValuesIn(scriptCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
