// The crossing between the widgets' text (Unicode, "\n") and the system's text
// (code page 1252, CR LF), and the mapping of positions across it.

#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "console/core/system_text.h"

namespace {

// Code page 1252 at 0x80 to 0x9F, written out on its own here. The five bytes
// the code page leaves unassigned stand for the C1 control of the same number.
const QString cp1252High = QString::fromUtf8("\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021"
                                             "\u02c6\u2030\u0160\u2039\u0152\u008d\u017d\u008f"
                                             "\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014"
                                             "\u02dc\u2122\u0161\u203a\u0153\u009d\u017e\u0178");

// The character that stands for a byte of the system's text.
QChar characterOf(unsigned byte) {
    // Bytes 0x80 to 0x9f index the table at byte - 0x80, so 0x80 gives the euro sign at index 0
    // and 0x9f the last of its 32 characters. Other bytes equal their Unicode number: 0xe9 is
    // U+00E9.
    return byte >= 0x80 && byte <= 0x9f ? cp1252High.at(byte - 0x80)
                                        : QChar(static_cast<char16_t>(byte));
}

std::string byteText(unsigned byte) {
    // Built from a count and a character, so byte 0 gives a string of length one; built from a C
    // string it would come out empty.
    return std::string(1, static_cast<char>(byte));
}

TEST(SystemText, EveryByteStandsForOneCharacterAndBack) {
    // The counter is wider than a byte, so it can reach 0x100 and end the loop.
    for (unsigned byte = 0; byte <= 0xff; ++byte) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << byte);
        const QString character(characterOf(byte));
        EXPECT_EQ(console::fromSystemText(byteText(byte)), character);
        // A lone LF reads as a line break, which goes back as CR LF.
        EXPECT_EQ(console::toSystemText(character), byte == '\n' ? "\r\n" : byteText(byte));
    }
}

TEST(SystemText, EveryUnitTheCodePageLacksBecomesAQuestionMark) {
    // Collects the 256 characters the code page can write, so the loop below can tell them from
    // the units that must become "?".
    QString image;
    for (unsigned byte = 0; byte <= 0xff; ++byte)
        image += characterOf(byte);
    ASSERT_EQ(image.size(), 256);
    // Goes through UTF-16 units, not whole characters, so lone surrogates are tried too. U+0080 is
    // among the units expected to give "?", because byte 0x80 stands for the euro sign, while
    // U+0081 is skipped as the partner of byte 0x81.
    for (unsigned unit = 0; unit <= 0xffff; ++unit) {
        const QChar character{static_cast<char16_t>(unit)};
        if (image.contains(character))
            continue; // one of the code page's characters, covered above
        SCOPED_TRACE(testing::Message() << "unit U+" << std::hex << unit);
        EXPECT_EQ(console::toSystemText(QString(character)), "?");
    }
}

// Says which conversions a case checks. One-way cases are those that do not return to where they
// began: a Cyrillic letter becomes "?", which cannot become the letter again, and a lone LF is
// read as a line break but written as CR LF.
enum class Direction { Both, ToSystemOnly, FromSystemOnly };

// One text in both forms. The label also becomes the last part of the test's name, so it must be
// unique within the suite and hold only letters, digits and underscores.
struct CrossingCase {
    const char* label;
    const char* widget; // UTF-8
    std::string system;
    Direction direction;
};

// GoogleTest finds this through the namespace of its argument, so it must stay beside the struct.
// Without it a failing case would be shown as raw bytes instead of its label.
void PrintTo(const CrossingCase& c, std::ostream* os) {
    *os << c.label;
}

class TextCrossing : public testing::TestWithParam<CrossingCase> {};

TEST_P(TextCrossing, ConvertsBetweenWidgetAndSystemText) {
    const CrossingCase& c = GetParam();
    const QString widget = QString::fromUtf8(c.widget);
    if (c.direction != Direction::FromSystemOnly) {
        EXPECT_EQ(console::toSystemText(widget), c.system);
    }
    if (c.direction != Direction::ToSystemOnly) {
        // Both sides are compared as UTF-8 strings, which GoogleTest prints as readable text when
        // they differ.
        EXPECT_EQ(console::fromSystemText(c.system).toStdString(), widget.toStdString());
    }
}

// "Mixed" splits its literal after \x80 because a hexadecimal escape takes in every hex digit that
// follows, the 5 included. In "\r\n" only the LF is turned into CR LF, giving "\r\r\n"; on the way
// back the second CR joins the LF and the first stays. U+1F600 takes two UTF-16 units, hence two
// question marks.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextCrossing,
    testing::Values(CrossingCase{"Empty", "", "", Direction::Both},
                    CrossingCase{"LineBreak", "a\nb", "a\r\nb", Direction::Both},
                    CrossingCase{"EmptyLines", "\n\n", "\r\n\r\n", Direction::Both},
                    CrossingCase{"Euro", "\u20ac", "\x80", Direction::Both},
                    CrossingCase{"AccentedLetter", "\u00e9", "\xe9", Direction::Both},
                    CrossingCase{"Mixed", "Caf\u00e9 \u20ac5\n\u201cok\u201d",
                                 "Caf\xe9 \x80"
                                 "5\r\n\x93ok\x94",
                                 Direction::Both},
                    CrossingCase{"LoneCarriageReturn", "a\rb", "a\rb", Direction::Both},
                    CrossingCase{"CarriageReturnBeforeLineBreak", "\r\n", "\r\r\n",
                                 Direction::Both},
                    CrossingCase{"CyrillicLetter", "\u0416", "?", Direction::ToSystemOnly},
                    CrossingCase{"C1ControlAtEuroByte", "\u0080", "?", Direction::ToSystemOnly},
                    CrossingCase{"SurrogatePairGivesOneMarkPerUnit", "a\U0001F600b", "a??b",
                                 Direction::ToSystemOnly},
                    CrossingCase{"LoneLineFeed", "a\nb", "a\nb", Direction::FromSystemOnly}),
    [](const auto& info) { return std::string(info.param.label); });

// The system position counts bytes, with CR LF as two; the widget position counts the same break
// as one. In "ab\r\ncd", byte 4 lies just after the break and maps to 3.
struct PositionCase {
    const char* label;
    std::string system;
    std::size_t systemPosition;
    qsizetype widgetPosition;
};

void PrintTo(const PositionCase& c, std::ostream* os) {
    *os << c.label;
}

class WidgetPosition : public testing::TestWithParam<PositionCase> {};

TEST_P(WidgetPosition, CountsEachLineBreakBeforeItAsOneCharacter) {
    const PositionCase& c = GetParam();
    EXPECT_EQ(console::widgetPosition(c.system, c.systemPosition), c.widgetPosition);
}

// A position inside a CR LF pair maps to the place before the break, and one past the end maps to
// the end. A CR outside a pair counts as a character: in "a\rb\r\nc", the five bytes before
// position 5 are a, CR, b and one pair, giving 4.
INSTANTIATE_TEST_SUITE_P(Cases, WidgetPosition,
                         testing::Values(PositionCase{"Start", "ab\r\ncd", 0, 0},
                                         PositionCase{"BeforeLineBreak", "ab\r\ncd", 2, 2},
                                         PositionCase{"BetweenCrAndLf", "ab\r\ncd", 3, 2},
                                         PositionCase{"AfterLineBreak", "ab\r\ncd", 4, 3},
                                         PositionCase{"End", "ab\r\ncd", 6, 5},
                                         PositionCase{"PastTheEnd", "ab\r\ncd", 99, 5},
                                         PositionCase{"AfterTwoLineBreaks", "\r\n\r\nx", 4, 2},
                                         PositionCase{"EndAfterLineBreak", "a\r\n", 3, 2},
                                         PositionCase{"LoneCarriageReturnCounts", "a\rb\r\nc", 5,
                                                      4},
                                         PositionCase{"CarriageReturnBeforePair", "\r\r\nx", 3, 2},
                                         PositionCase{"EmptyText", "", 0, 0}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(WidgetPositionOfConvertedText, MapsBackEveryPosition) {
    // The Cyrillic letter has no byte of its own but still becomes exactly one "?", so positions
    // after it stay in step.
    const QString widget = QStringLiteral("     1 A\n\n   124\n\u20ac\u0416\nlast\n");
    const std::string system = console::toSystemText(widget);
    std::size_t systemPosition = 0;
    // Runs up to and including size(), since the place after the last character is a valid cursor
    // position.
    for (qsizetype position = 0; position <= widget.size(); ++position) {
        EXPECT_EQ(console::widgetPosition(system, systemPosition), position)
            << "system position " << systemPosition;
        if (position < widget.size())
            systemPosition += widget.at(position) == u'\n' ? 2 : 1;
    }
    // Shows that the walk ended exactly at the end of the system text, which is longer than the
    // widget text by one byte for each of its five line breaks.
    EXPECT_EQ(systemPosition, system.size());
}

} // namespace
