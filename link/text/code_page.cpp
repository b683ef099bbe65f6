/*
 * Converts text between code page 1252 and Unicode. Only bytes 0x80 to 0x9F need the table, as the
 * others equal their Unicode numbers. The string functions apply the single-character ones along
 * the text and change the line breaks on the way.
 */
#include "link/text/code_page.h"

#include <algorithm>
#include <array>

#include "link/text/utf8.h"

namespace mesnet::text {
namespace {

// Code page 1252 at 0x80 to 0x9F.
constexpr std::array<char16_t, 32> kHighControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

char16_t unicodeOf(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9F ? kHighControlRange[byte - 0x80] : char16_t{byte};
}

char codePageByteOf(char16_t unit) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return static_cast<char>(unit);
    // The index found gives the byte: 0x2122 is at index 25, so it becomes 0x99. Unit 0x80 is not
    // in the table and ends as '?'.
    const auto* found = std::find(kHighControlRange.begin(), kHighControlRange.end(), unit);
    if (found != kHighControlRange.end())
        return static_cast<char>(0x80 + (found - kHighControlRange.begin()));
    return '?';
}

std::string toUtf8(std::string_view codePageText) {
    std::string text;
    text.reserve(codePageText.size() + codePageText.size() / 4);
    for (std::size_t i = 0; i < codePageText.size(); ++i) {
        const auto byte = static_cast<unsigned char>(codePageText[i]);
        // A CR without an LF right after it, or at the very end, is kept.
        if (byte == '\r' && i + 1 < codePageText.size() && codePageText[i + 1] == '\n')
            continue; // the "\n" that follows stands for the pair
        appendUtf8(text, unicodeOf(byte));
    }
    return text;
}

std::string fromUtf8(std::string_view utf8Text) {
    std::string text;
    text.reserve(utf8Text.size());
    for (std::size_t at = 0; at < utf8Text.size();) {
        const Utf8Step step = utf8At(utf8Text, at);
        at += step.length;
        // Tested before the cast to 16 bits, which would cut 0x10041 down to 0x0041 and yield "A".
        if (step.point > 0xFFFF) // kNotUtf8 too
            text += '?';
        else if (step.point == U'\n')
            text += "\r\n";
        else
            text += codePageByteOf(static_cast<char16_t>(step.point));
    }
    return text;
}

} // namespace mesnet::text
