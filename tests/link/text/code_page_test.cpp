// The crossing between the terminals' code page 1252 and UTF-8: every byte
// goes to Unicode and back unchanged, line breaks turn CR LF and back, and
// what the code page lacks or what is not UTF-8 becomes "?".
#include <gtest/gtest.h>

#include <string>

#include "link/text/code_page.h"

namespace {

using mesnet::text::fromUtf8;
using mesnet::text::toUtf8;

TEST(CodePage, EveryByteCrossesToUtf8AndBack) {
    for (int byte = 0; byte < 256; ++byte) {
        if (byte == '\r' || byte == '\n')
            continue; // a line break on its own: below
        const std::string one(1, static_cast<char>(byte));
        EXPECT_EQ(fromUtf8(toUtf8(one)), one) << "byte " << byte;
    }
}

struct Crossing {
    const char* name;
    std::string codePage;
    std::string utf8;
};

class BothWays : public testing::TestWithParam<Crossing> {};

TEST_P(BothWays, CodePageToUtf8) {
    EXPECT_EQ(toUtf8(GetParam().codePage), GetParam().utf8);
}
TEST_P(BothWays, Utf8ToCodePage) {
    EXPECT_EQ(fromUtf8(GetParam().utf8), GetParam().codePage);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BothWays,
    testing::Values(Crossing{"Ascii", "PREGO 12", "PREGO 12"},
                    Crossing{"Latin1", "\xC1GUA COM G\xC1S", "\xC3\x81GUA COM G\xC3\x81S"},
                    Crossing{"EuroAndQuotes", "\x80 \x93ok\x94",
                             "\xE2\x82\xAC \xE2\x80\x9Cok\xE2\x80\x9D"},
                    Crossing{"UnassignedByteIsItsC1Control", "\x81", "\xC2\x81"},
                    Crossing{"LineBreaks", "one\r\ntwo\r\n", "one\ntwo\n"}),
    [](const auto& info) { return info.param.name; });

struct OneWay {
    const char* name;
    std::string utf8;
    std::string codePage;
};

class Unmappable : public testing::TestWithParam<OneWay> {};

TEST_P(Unmappable, BecomesAQuestionMark) {
    EXPECT_EQ(fromUtf8(GetParam().utf8), GetParam().codePage);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Unmappable,
    testing::Values(OneWay{"NotInTheCodePage",
                           "a\xE2\x86\x92"
                           "b",
                           "a?b"},                                           // U+2192
                    OneWay{"OutsideTheBasicPlane", "\xF0\x9F\x8D\xBA", "?"}, // U+1F37A
                    OneWay{"StrayContinuationByte",
                           "a\x80"
                           "b",
                           "a?b"},
                    OneWay{"CutShort", "a\xC3", "a?"}, OneWay{"Overlong", "\xC0\xAF", "??"},
                    OneWay{"Surrogate", "\xED\xA0\x80", "???"}),
    [](const auto& info) { return info.param.name; });

TEST(CodePage, ALoneCarriageReturnStays) {
    EXPECT_EQ(toUtf8("a\rb"), "a\rb");
}

} // namespace
