// The text-to-integer conversion: every rule in one table. A failing case
// checks the exact message, which quotes the text as given, untrimmed.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "console/core/text_to_integer.h"

namespace {

// Each row is run twice, once through the form that returns an optional and once through the form
// that throws, so the two cannot drift apart on which texts they accept.
struct ConversionCase {
    // Used as the test name's ending, so it needs to be unique and free of spaces and punctuation.
    const char* label;
    std::string text;
    std::optional<std::int32_t> value; // none: the conversion fails
};

// Lets GoogleTest name a failing case by its label; it must remain in the struct's namespace to be
// found.
void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.label;
}

constexpr std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();
// Becomes an empty optional in the table's value column, so a failing row cannot be mistaken for
// one that yields 0.
constexpr std::nullopt_t fails = std::nullopt;

// Decimal and hexadecimal texts have different limits. "2147483648" fails as one past the largest
// value, yet "$80000000" is accepted as a bit pattern and gives the smallest. Negating that
// pattern gives 2^32 - 2^31 = 2^31, the same pattern again, so "-$80000000" has the same result.
// Only significant digits count towards the limit of eight: "$000000000FFFFFFFF" is still -1.
class TextToInteger : public testing::TestWithParam<ConversionCase> {};

TEST_P(TextToInteger, NonThrowingFormGivesTheValueOrNothing) {
    const ConversionCase& c = GetParam();
    // Compares optional with optional: an empty one equals only another empty one, so "0" giving 0
    // and "" giving nothing stay distinct.
    EXPECT_EQ(console::tryTextToInteger(c.text), c.value);
}

TEST_P(TextToInteger, ConvertsOrFailsWithItsMessage) {
    const ConversionCase& c = GetParam();
    if (c.value) {
        EXPECT_EQ(console::textToInteger(c.text), *c.value);
        // Rows with a value end here; what follows is for rows that must throw.
        return;
    }
    try {
        const std::int32_t value = console::textToInteger(c.text);
        // Reached only when no exception came. An exception of another type is not caught below
        // and GoogleTest reports it as a failure itself.
        ADD_FAILURE() << "converted to " << value;
    } catch (const console::ConversionError& error) {
        // The quoted text keeps its spaces, so "  5x" must give '  5x' is not a valid integer
        // value. There is no full stop here, whereas the error boxes checked in the button tests
        // end with one.
        EXPECT_EQ(std::string(error.what()), "'" + c.text + "' is not a valid integer value");
    }
}

// clang-format off
const ConversionCase conversionCases[] = {
    // Decimal, with and without a sign.
    {"Zero", "0", 0},
    {"Digits", "42", 42},
    {"PlusSign", "+42", 42},
    {"MinusSign", "-42", -42},
    {"MinusZero", "-0", 0},
    {"LeadingZeros", "007", 7},
    {"ManyLeadingZeros", "0000000000000000000000012", 12},
    // Spaces before the number, and only spaces.
    {"LeadingSpaces", "   42", 42},
    {"LeadingSpacesBeforeSign", "  -42", -42},
    {"LeadingTab", "\t42", fails},
    {"SpaceThenTab", " \t42", fails},
    {"SpaceAfterSign", "- 42", fails},
    // Decimal range ends and one past each.
    {"Int32Max", "2147483647", int32Max},
    {"Int32MaxWithPlus", "+2147483647", int32Max},
    {"Int32Min", "-2147483648", int32Min},
    {"OnePastInt32Max", "2147483648", fails},
    {"OnePastInt32MaxWithPlus", "+2147483648", fails},
    {"OnePastInt32Min", "-2147483649", fails},
    {"FarOutOfRange", "99999999999999999999", fails},
    // Each hexadecimal prefix, with and without a sign.
    {"HexDollar", "$1F", 31},
    {"HexLowerX", "x1f", 31},
    {"HexUpperX", "X1F", 31},
    {"HexZeroLowerX", "0x1F", 31},
    {"HexZeroUpperX", "0X1f", 31},
    {"HexDollarMinus", "-$10", -16},
    {"HexDollarPlus", "+$10", 16},
    {"HexLowerXMinus", "-x10", -16},
    {"HexUpperXPlus", "+X10", 16},
    {"HexZeroLowerXMinus", "-0x10", -16},
    {"HexZeroUpperXPlus", "+0X10", 16},
    {"HexAfterSpaces", "  $10", 16},
    {"HexAllDigits", "$abcdef", 0xabcdef},
    {"HexZero", "$0", 0},
    // Hexadecimal values are 32-bit patterns; "-" negates modulo 2^32.
    {"HexAllOnes", "$FFFFFFFF", -1},
    {"HexTopBit", "$80000000", int32Min},
    {"HexTopBitNegated", "-$80000000", int32Min},
    {"HexLargestPositive", "$7FFFFFFF", int32Max},
    {"HexAllOnesNegated", "-$FFFFFFFF", 1},
    {"HexNineSignificantDigits", "$100000000", fails},
    {"HexNineSignificantDigitsNegated", "-$100000000", fails},
    {"HexLeadingZerosBeforeEightDigits", "$000000000FFFFFFFF", -1},
    {"HexOnlyZeros", "0x000000000000", 0},
    // A prefix, or a sign, alone.
    {"DollarAlone", "$", fails},
    {"LowerXAlone", "x", fails},
    {"UpperXAlone", "X", fails},
    {"ZeroXAlone", "0x", fails},
    {"SignedPrefixAlone", "-0X", fails},
    {"PlusAlone", "+", fails},
    {"MinusAlone", "-", fails},
    {"TwoSigns", "+-5", fails},
    {"DoubleMinus", "--5", fails},
    {"SignAfterPrefix", "$-1", fails},
    {"SpaceAfterPrefix", "$ 1", fails},
    {"BadHexDigit", "$1G", fails},
    {"DoubledPrefix", "0x$1", fails},
    {"PrefixAfterZeros", "00x10", fails},
    // Nothing may follow the number.
    {"TrailingSpace", "12 ", fails},
    {"TrailingTab", "12\t", fails},
    {"TrailingLineBreak", "12\r\n", fails},
    {"TrailingLetter", "5a", fails},
    {"TrailingHexSpace", "$1 ", fails},
    {"InnerSpace", "1 2", fails},
    {"Grouping", "1,000", fails},
    {"Fraction", "1.0", fails},
    {"Exponent", "1e3", fails},
    {"TrailingControlCharacter", "12\x01", fails},
    {"UntrimmedTextQuoted", "  5x", fails},
    {"Word", "Edit2", fails},
    // Empty and all-space text.
    {"Empty", "", fails},
    {"OneSpace", " ", fails},
    {"AllSpaces", "       ", fails},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, TextToInteger, testing::ValuesIn(conversionCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
