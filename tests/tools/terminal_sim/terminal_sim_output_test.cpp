// What the simulator prints: names and texts quoted byte for byte, so that
// every one of the sixteen bytes of a name can be read back exactly.
#include <gtest/gtest.h>

#include <limits>

#include "tools/terminal_sim/output.h"

namespace {

using namespace terminal_sim;

struct QuoteCase {
    const char* label;
    std::string bytes;
    std::string shown;
};

void PrintTo(const QuoteCase& c, std::ostream* os) {
    *os << c.label;
}

class Quoted : public testing::TestWithParam<QuoteCase> {};

TEST_P(Quoted, ShowsEveryByte) {
    EXPECT_EQ(terminal_sim::quoted(GetParam().bytes), GetParam().shown);
}

// clang-format off
const QuoteCase quoteCases[] = {
    {"Empty", "", R"("")"},
    {"PaddedName", "AGUA            ", R"("AGUA            ")"},
    {"PrintableEnds", " ~", R"(" ~")"},
    {"QuoteAndBackslash", "a\"b\\c", R"("a\"b\\c")"},
    {"Nul", std::string("a\0b", 3), R"("a\x00b")"},
    {"LineBreaks", "\r\n\t", R"("\x0D\x0A\x09")"},
    {"Delete", "\x7F", R"("\x7F")"},
    {"Codepage1252", "CAF\xC9 \x80\xFF", R"("CAF\xC9 \x80\xFF")"},
    {"EscapeLookalike", "\\x41", R"("\\x41")"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, Quoted, testing::ValuesIn(quoteCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Lines, NameTheTerminalAndTheEvent) {
    EXPECT_EQ(entryLine(4, 33, "CERVEJA         "),
              R"(terminal 4: entry slot 33 plu 1 "CERVEJA         ")");
    EXPECT_EQ(entryLine(4, std::numeric_limits<std::int32_t>::min(), ""),
              R"(terminal 4: entry slot -2147483648 plu -2147483680 "")");
    EXPECT_EQ(uploadLine(-1, 33, 3117, 177), "terminal -1: upload slots 33..3117, 177 entries");
    EXPECT_EQ(messageLine(2, 100, "Hi\x80"), R"(terminal 2: message kind 100 "Hi\x80")");
}

} // namespace
