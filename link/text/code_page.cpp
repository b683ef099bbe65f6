#include "link/text/code_page.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace mesnet::text {
namespace {

// Code page 1252 at 0x80 to 0x9F.
constexpr std::array<char16_t, 32> kHighControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The code point starting at `at` and its length in bytes; length 1 and no
// code point for a byte that does not start well-formed UTF-8.
struct Decoded {
    char32_t point = 0;
    std::size_t length = 1;
    bool ok = false;
};

Decoded decodeUtf8(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[at + i]); };
    const uint8_t first = byte(0);
    if (first < 0x80)
        return {first, 1, true};
    // The lead byte's form: its length, its payload bits, the least code
    // point that needs that length.
    struct Lead {
        uint8_t mask, value, payload;
        std::size_t length;
        char32_t least;
    };
    constexpr std::array<Lead, 3> kLeads = {{{0xE0, 0xC0, 0x1F, 2, 0x80},
                                             {0xF0, 0xE0, 0x0F, 3, 0x800},
                                             {0xF8, 0xF0, 0x07, 4, 0x10000}}};
    const auto lead = std::find_if(kLeads.begin(), kLeads.end(),
                                   [&](const Lead& l) { return (first & l.mask) == l.value; });
    if (lead == kLeads.end())
        return {};
    const std::size_t length = lead->length;
    const char32_t least = lead->least;
    char32_t point = first & lead->payload;
    if (at + length > text.size())
        return {};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return {};
        point = (point << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and points past Unicode are not UTF-8.
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return {};
    return {point, length, true};
}

} // namespace

char16_t unicodeOf(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9F ? kHighControlRange[byte - 0x80] : char16_t{byte};
}

char codePageByteOf(char16_t unit) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return static_cast<char>(unit);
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
        const Decoded decoded = decodeUtf8(utf8Text, at);
        at += decoded.length;
        if (!decoded.ok || decoded.point > 0xFFFF)
            text += '?';
        else if (decoded.point == U'\n')
            text += "\r\n";
        else
            text += codePageByteOf(static_cast<char16_t>(decoded.point));
    }
    return text;
}

} // namespace mesnet::text
