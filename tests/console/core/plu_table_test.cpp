// The PLU table parser: one table of cases, from the default table to the
// malformed ones. Each case gives the entries it yields (all of them for a
// small table, telling ones for the default table) and how the reading ends:
// the span of the last name taken, or the failure.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "console/core/default_plu_table.h"
#include "console/core/plu_table.h"
#include "console/core/system_text.h"

namespace {

using console::PluTableFailure;
using console::TextSpan;

struct ExpectedEntry {
    std::size_t index;
    std::int32_t slot;
    std::string name; // as the terminals get it, sixteen characters
};

struct ParseCase {
    std::string label;
    std::string text;
    std::size_t entryCount;
    std::vector<ExpectedEntry> entries;
    std::variant<TextSpan, PluTableFailure> end; // the last name taken, or the failure
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.label;
}

// A name as handed over: padded with spaces to sixteen characters.
std::string name16(std::string name) {
    name.resize(console::entryNameLength, ' ');
    return name;
}

std::vector<ParseCase> parseCases() {
    std::vector<ParseCase> cases;

    const std::string defaultTable = console::toSystemText(console::defaultPluTable());
    cases.push_back({"DefaultTable",
                     defaultTable,
                     177,
                     {{0, 33, name16("CERVEJA")},
                      {8, 42, "AGUA            "},
                      {57, 156, "PURE COM ALMONDE"},
                      {142, 632, "CAFETARIA    001"},
                      {176, 3087, "Teste Emi.      "}},
                     TextSpan{defaultTable.rfind("\r\n  3055 ") + 2 + 7, 16}});

    cases.push_back({"NothingAfterNumberField",
                     "     1 \r\n  3055 END\r\n",
                     2,
                     {{0, 33, std::string(16, ' ')}, {1, 3087, name16("END")}},
                     TextSpan{16, 3}});

    // The end-of-table line needs no line break after it.
    cases.push_back(
        {"NamesOfSixteenAndSeventeenCharacters",
         "     1 ABCDEFGHIJKLMNOP\r\n     2 ABCDEFGHIJKLMNOPQ\r\n  3055 END",
         3,
         {{0, 33, "ABCDEFGHIJKLMNOP"}, {1, 34, "ABCDEFGHIJKLMNOP"}, {2, 3087, name16("END")}},
         TextSpan{58, 3}});

    cases.push_back({"FirstLineEndsTheTable",
                     "  3055 FIRST\r\n     1 NEVER\r\n",
                     1,
                     {{0, 3087, name16("FIRST")}},
                     TextSpan{7, 5}});

    cases.push_back({"MalformedLinesAfterTheEndChangeNothing",
                     "     1 A\r\n  3055 B\r\nGARBAGE\r\n\r\n  12a3\r\n\x01",
                     2,
                     {{0, 33, name16("A")}, {1, 3087, name16("B")}},
                     TextSpan{17, 1}});

    cases.push_back(
        {"DuplicatesHandedOverInOrder",
         "     7 FIRST\r\n     7 SECOND\r\n  3055 END\r\n",
         3,
         {{0, 39, name16("FIRST")}, {1, 39, name16("SECOND")}, {2, 3087, name16("END")}},
         TextSpan{36, 3}});

    cases.push_back({"NegativeNumber",
                     "    -5 X\r\n  3055 END\r\n",
                     2,
                     {{0, 27, name16("X")}, {1, 3087, name16("END")}},
                     TextSpan{17, 3}});

    // Any form the conversion takes; the value, not the text, ends the table.
    cases.push_back(
        {"OtherNumberForms",
         "   $1F HEX\r\n    +7 PLUS\r\n0000001ONE\r\n  $BEF ENDS HERE\r\n     9 NEVER\r\n",
         4,
         {{0, 63, name16("HEX")},
          {1, 39, name16("PLUS")},
          {2, 33, name16("ONE")},
          {3, 3087, name16("ENDS HERE")}},
         TextSpan{44, 9}});

    cases.push_back({"ControlCharactersAroundTheNumberTrimmed",
                     std::string("\0\t 12\t\x1f", 7) + "NAME\r\n  3055 END",
                     2,
                     {{0, 44, name16("NAME")}, {1, 3087, name16("END")}},
                     TextSpan{20, 3}});

    // The name runs to the CR: a lone LF is part of it.
    cases.push_back({"NameBytesPassUnchanged",
                     "     1 caf\xe9 \x80\x01\n\tx\r\n  3055 END",
                     2,
                     {{0, 33, name16("caf\xe9 \x80\x01\n\tx")}, {1, 3087, name16("END")}},
                     TextSpan{26, 3}});

    cases.push_back({"MissingEndOfTable",
                     "     1 A\r\n     2 B\r\n",
                     2,
                     {{0, 33, name16("A")}, {1, 34, name16("B")}},
                     PluTableFailure{{20, 0}, ""}});

    cases.push_back({"MissingEndOfTableAndLineBreak",
                     "     1 A",
                     1,
                     {{0, 33, name16("A")}},
                     PluTableFailure{{8, 0}, ""}});

    cases.push_back({"EmptyText", "", 0, {}, PluTableFailure{{0, 0}, ""}});

    cases.push_back({"MalformedNumberField",
                     "     1 A\r\n  12a3 NAME\r\n  3055 END\r\n",
                     1,
                     {{0, 33, name16("A")}},
                     PluTableFailure{{10, 7}, "12a3"}});

    cases.push_back({"MalformedShortLastLine",
                     "     1 A\r\n  X",
                     1,
                     {{0, 33, name16("A")}},
                     PluTableFailure{{10, 3}, "X"}});

    cases.push_back({"EmptyLineFails",
                     "     1 A\r\n\r\n  3055 END\r\n",
                     1,
                     {{0, 33, name16("A")}},
                     PluTableFailure{{10, 0}, ""}});

    // A line shorter than the number field has an empty name, and the next
    // line is its own entry.
    cases.push_back(
        {"ShortLineHasAnEmptyName",
         "   124\r\n     2 NEXT\r\n  3055 END\r\n",
         3,
         {{0, 156, std::string(16, ' ')}, {1, 34, name16("NEXT")}, {2, 3087, name16("END")}},
         TextSpan{28, 3}});

    // A name runs to its CR however long it is. This one holds, past its
    // 160th character, text that would read as a line numbered 99.
    std::string longName = "LONG NAME STARTS";
    longName.resize(162, '.');
    longName += "    99 BOGUS";
    longName.resize(300, '.');
    cases.push_back(
        {"LongNameReadToItsLineBreak",
         "     1 " + longName + "\r\n     2 NEXT\r\n  3055 END\r\n",
         3,
         {{0, 33, "LONG NAME STARTS"}, {1, 34, name16("NEXT")}, {2, 3087, name16("END")}},
         TextSpan{329, 3}});

    return cases;
}

class PluTableParse : public testing::TestWithParam<ParseCase> {};

TEST_P(PluTableParse, YieldsTheEntriesAndHowTheReadingEnded) {
    const ParseCase& c = GetParam();
    const console::PluTableParse result = console::parsePluTable(c.text);

    ASSERT_EQ(result.entries.size(), c.entryCount);
    for (const ExpectedEntry& expected : c.entries) {
        const console::PluEntry& entry = result.entries.at(expected.index);
        EXPECT_EQ(entry.slot, expected.slot) << "entry " << expected.index;
        EXPECT_EQ(entry.nameView(), expected.name) << "entry " << expected.index;
    }

    if (const auto* lastName = std::get_if<TextSpan>(&c.end)) {
        EXPECT_FALSE(result.failure) << "failed on '" << result.failure->trimmedText << "'";
        EXPECT_EQ(result.lastName.start, lastName->start);
        EXPECT_EQ(result.lastName.length, lastName->length);
    } else {
        const auto& failure = std::get<PluTableFailure>(c.end);
        ASSERT_TRUE(result.failure);
        EXPECT_EQ(result.failure->trimmedText, failure.trimmedText);
        EXPECT_EQ(result.failure->field.start, failure.field.start);
        EXPECT_EQ(result.failure->field.length, failure.field.length);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PluTableParse, testing::ValuesIn(parseCases()),
                         [](const auto& info) { return info.param.label; });

} // namespace
