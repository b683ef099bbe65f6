// What the desktop is sent must be UTF-8, or the bus refuses the whole
// notification, and a NUL would end its string early: every byte outside a
// valid sequence, and every NUL, becomes '?', and valid text passes unchanged.
#include <gtest/gtest.h>

#include <string>

#include "link/report/desktop_notice.h"

namespace {

using mesnet::report::busText;

struct Text {
    const char* name;
    std::string in;
    std::string out;
};

void PrintTo(const Text& c, std::ostream* out) {
    *out << c.name;
}

class ValidUtf8Test : public testing::TestWithParam<Text> {};

TEST_P(ValidUtf8Test, KeepsValidTextAndReplacesTheRest) {
    EXPECT_EQ(busText(GetParam().in), GetParam().out);
}

using namespace std::string_literals;

// clang-format off
const Text texts[] = {
    {"Ascii",             "cannot open 127.0.0.1:24680",     "cannot open 127.0.0.1:24680"},
    {"Portuguese",        "Ligação rádio fechada",           "Ligação rádio fechada"},
    {"FourBytes",         "\xF0\x9F\x8D\xBA",                "\xF0\x9F\x8D\xBA"},
    {"HighestCodePoint",  "\xF4\x8F\xBF\xBF",                "\xF4\x8F\xBF\xBF"},
    {"Latin1FileName",    "/home/jo\xE3o/orders",            "/home/jo?o/orders"},
    {"LoneContinuation",  "a\x80z",                          "a?z"},
    {"CutAtTheEnd",       "ligac\xC3",                       "ligac?"},
    {"CutBeforeAscii",    "\xE2\x82z",                       "??z"},
    {"Overlong",          "\xC0\xAF\xE0\x80\xAF",            "?????"},
    {"Surrogate",         "\xED\xA0\x80",                    "???"},
    {"PastU10FFFF",       "\xF4\x90\x80\x80",                "????"},
    {"EmbeddedNul",       "a\0b"s,                           "a?b"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Texts, ValidUtf8Test, testing::ValuesIn(texts),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
