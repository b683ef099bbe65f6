/*
 * Parses text in one left-to-right pass: spaces, a sign, then either hexadecimal or decimal
 * digits, giving up at the first character that does not fit. tryTextToInteger does the work and
 * reports failure as an empty optional; textToInteger wraps it and throws instead. Both branches
 * build the number unsigned, so negation wraps instead of overflowing.
 */
#include "console/core/text_to_integer.h"

namespace console {

namespace {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isHexPrefixAt(std::string_view s, std::size_t i, std::size_t& prefixLength) {
    // "0x12" fails this test because it starts with "0", and is caught by the two-character test
    // below. prefixLength is written only on success.
    if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        prefixLength = 1;
        return true;
    }
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        prefixLength = 2;
        return true;
    }
    return false;
}

} // namespace

std::optional<std::int32_t> tryTextToInteger(std::string_view text) {
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos)
        return std::nullopt;

    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }

    std::size_t prefixLength = 0;
    if (isHexPrefixAt(text, i, prefixLength)) {
        i += prefixLength;
        if (i == text.size())
            return std::nullopt;
        std::uint32_t pattern = 0;
        int significantDigits = 0;
        for (; i < text.size(); ++i) {
            const int digit = hexDigitValue(text[i]);
            if (digit < 0)
                return std::nullopt;
            // Leading zeros do not count towards the eight digits: "$000000001" gives 1, while
            // "$100000000" is refused before its ninth digit could shift the first one out.
            if (significantDigits > 0 || digit != 0)
                ++significantDigits;
            if (significantDigits > 8)
                return std::nullopt;
            pattern = (pattern << 4) | static_cast<std::uint32_t>(digit);
        }
        if (negative)
            pattern = 0u - pattern;
        return static_cast<std::int32_t>(pattern);
    }

    if (i == text.size())
        return std::nullopt;
    constexpr std::uint32_t largestMagnitude = 2147483648u; // of -2147483648
    std::uint32_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        // The sum is formed in 64 bits because ten times an accepted magnitude can exceed 32 bits.
        const std::uint64_t next = std::uint64_t{magnitude} * 10 + static_cast<unsigned>(c - '0');
        if (next > largestMagnitude)
            return std::nullopt;
        magnitude = static_cast<std::uint32_t>(next);
    }
    // 2147483648 fits only with a minus sign: "-2147483648" passes, "2147483648" does not.
    if (!negative && magnitude == largestMagnitude)
        return std::nullopt;
    return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

std::int32_t textToInteger(std::string_view text) {
    if (const auto value = tryTextToInteger(text))
        return *value;
    throw ConversionError(text);
}

} // namespace console
