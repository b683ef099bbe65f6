/*
 * Converts text to the single-byte code page 860 and counts the characters it will print as. Text
 * is first decoded to Unicode code points, and each code point is then looked up in the table of
 * the page's upper half. Input that cannot be decoded or has no place in the page becomes one '?',
 * so conversion does not fail. The conversion and the count share one decoder, which keeps their
 * lengths equal.
 */
#include "tools/order_printer/code_page.h"

#include <array>
#include <cstdint>

namespace code_page {
namespace {

constexpr char kUnknown = '?';

// Code page 860, bytes 0x80 to 0xFF: the Unicode code point each prints.
constexpr std::array<char32_t, 128> kUpper860 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E3, 0x00E0, 0x00C1, 0x00E7, // 80
    0x00EA, 0x00CA, 0x00E8, 0x00CD, 0x00D4, 0x00EC, 0x00C3, 0x00C2, // 88
    0x00C9, 0x00C0, 0x00C8, 0x00F4, 0x00F5, 0x00F2, 0x00DA, 0x00F9, // 90
    0x00CC, 0x00D5, 0x00DC, 0x00A2, 0x00A3, 0x00D9, 0x20A7, 0x00D3, // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // A0
    0x00BF, 0x00D2, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0, // F8
};

// Code page 1252, bytes 0x80 to 0x9F (0: no character); from 0xA0 on it is
// Latin-1, whose bytes are their code points.
constexpr std::array<char32_t, 32> kMiddle1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,      // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178, // 98
};

// No character: decodes to nothing printable.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Printable ASCII is the same in both sets. Other code points are searched for in the table, where
// the index plus 0x80 is the printer's byte: U+00E9 is found at index 2 and gives 0x82. Control
// characters and kInvalid are in neither range and give '?'.
char to860(char32_t c) {
    if (c >= 0x20 && c < 0x7F)
        return static_cast<char>(c);
    for (std::size_t i = 0; i < kUpper860.size(); ++i)
        if (kUpper860[i] == c)
            return static_cast<char>(0x80 + i);
    return kUnknown;
}

// Decodes the UTF-8 sequence at `at`, advancing it; kInvalid for a byte
// that starts no valid sequence (overlong forms and surrogates included).
char32_t nextCodePoint(std::string_view text, std::size_t& at) {
    // char may be signed; without the cast, bytes from 0x80 on could turn negative and fail the
    // range tests below.
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    int length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // Leads 0xC0 and 0xC1 are left out of this range because they could only start overlong
        // forms of ASCII.
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    } else {
        ++at;
        return kInvalid;
    }
    // The text ends inside the sequence. Checking this first keeps the loop below from reading
    // past the end.
    if (at + static_cast<std::size_t>(length) > text.size()) {
        ++at;
        return kInvalid;
    }
    for (int i = 1; i < length; ++i) {
        const uint8_t next = byte(at + static_cast<std::size_t>(i));
        if ((next & 0xC0) != 0x80) {
            // Skips only the lead byte, so the byte that broke the sequence is decoded afresh:
            // 0xC3 followed by "A" gives '?' and then "A", not a lost letter.
            ++at;
            return kInvalid;
        }
        // Each continuation byte adds six bits: 0xC3 0xA9 starts with 3 and gives 3 << 6 | 0x29 =
        // 0xE9.
        c = c << 6 | (next & 0x3F);
    }
    // The shortest-form rule: three bytes must encode at least U+0800 and four at least U+10000.
    // 0xE0 0x80 0x80 would decode to 0 and is refused here.
    const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        ++at;
        return kInvalid;
    }
    at += static_cast<std::size_t>(length);
    return c;
}

} // namespace

std::string utf8To860(std::string_view utf8) {
    std::string out;
    // Enough for the whole result, as each character written uses up at least one input byte.
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();)
        out += to860(nextCodePoint(utf8, at));
    return out;
}

std::string cp1252To860(std::string_view cp1252) {
    std::string out;
    out.reserve(cp1252.size());
    for (const char byte : cp1252) {
        const auto b = static_cast<uint8_t>(byte);
        const char32_t c = b >= 0x80 && b < 0xA0 ? kMiddle1252[b - 0x80] : char32_t{b};
        out += c == 0 ? kUnknown : to860(c);
    }
    return out;
}

// Counts one for each decoding step, invalid bytes included, so it equals the size of utf8To860's
// result: "Café" is five bytes in UTF-8 and counts as 4. nextCodePoint advances by at least one
// byte each time, which ends the loop.
std::size_t printedLength(std::string_view utf8) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < utf8.size(); ++count)
        nextCodePoint(utf8, at);
    return count;
}

} // namespace code_page
