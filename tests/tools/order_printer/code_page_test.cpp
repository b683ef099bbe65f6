// Text to code page 860: Portuguese letters to their bytes, from UTF-8 and
// from a PLU name's code page 1252 bytes as people read them, and everything
// 860 lacks (or that could be a printer command) to '?'.
#include <gtest/gtest.h>

#include "link/text/display_name.h"
#include "tools/order_printer/code_page.h"

namespace {

struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

class Utf8To860 : public testing::TestWithParam<Case> {};

TEST_P(Utf8To860, Converts) {
    EXPECT_EQ(code_page::utf8To860(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8To860,
    testing::Values(
        Case{"Ascii", "Mesa 12 x", "Mesa 12 x"},
        Case{"Lower", "ãõáéíóúâêôçà", "\x84\x94\xA0\x82\xA1\xA2\xA3\x83\x88\x93\x87\x85"},
        Case{"Upper", "ÃÕÁÉÍÓÚÂÊÔÇÀ", "\x8E\x99\x86\x90\x8B\x9F\x96\x8F\x89\x8C\x80\x91"},
        Case{"Ordinals", "1º 2ª", "1\xA7 2\xA6"}, Case{"EuroIsNotIn860", "2 €", "2 ?"},
        Case{"ControlBytesCannotBeCommands",
             "a\x1B@\x1D"
             "V\n",
             "a?@?V?"},
        Case{"Delete", "\x7F", "?"}, Case{"BrokenSequence", "a\xC3", "a?"},
        Case{"LoneContinuation", "\x80x", "?x"}, Case{"Overlong", "\xC0\xAF", "??"},
        Case{"Surrogate", "\xED\xA0\x80", "???"}, Case{"OutsideBmp", "🍺", "?"}),
    [](const auto& info) { return info.param.name; });

class NameTo860 : public testing::TestWithParam<Case> {};

TEST_P(NameTo860, Converts) {
    EXPECT_EQ(code_page::utf8To860(mesnet::text::displayName(GetParam().input)),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, NameTo860,
                         testing::Values(Case{"Ascii", "BICA", "BICA"},
                                         // "Pão de ló", "Açúcar", "CAFÉ" as the console keeps them.
                                         Case{"Portuguese", "P\xE3o de l\xF3", "P\x84o de l\xA2"},
                                         Case{"Cedilla",
                                              "A\xE7\xFA"
                                              "car",
                                              "A\x87\xA3"
                                              "car"},
                                         Case{"Upper", "CAF\xC9 \xC3", "CAF\x90 \x8E"},
                                         Case{"EuroAndUndefined", "\x80\x81", "??"},
                                         // A NUL ends the name, as it ends one the console sets.
                                         Case{"EscapeAndNul", std::string("a\x1B\0b", 4), "a?"},
                                         Case{"NoBreakSpace", "\xA0", "\xFF"}),
                         [](const auto& info) { return info.param.name; });

} // namespace
