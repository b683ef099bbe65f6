/*
 * Decodes, checks and encodes UTF-8. leadOf sorts a first byte into a form, and utf8At applies
 * that form to the bytes that follow and gives back one step. codePointsOf and validUtf8 walk a
 * text by adding each step's length, which is at least 1 even for a bad byte, so both loops end on
 * any input. appendUtf8 goes the other way and checks nothing.
 */
#include "link/text/utf8.h"

#include <cstdint>

namespace mesnet::text {
namespace {

// A lead byte's form: its length, its payload bits, and the range its second
// byte must fall in, which rules out overlong forms, surrogates and code
// points past U+10FFFF.
struct Lead {
    std::size_t length;
    uint8_t payload;
    uint8_t low;
    uint8_t high;
};

// Length 0 marks a byte that can lead nothing: 0x80 to 0xC1 and 0xF5 to 0xFF.
constexpr Lead kNone{0, 0, 0, 0};

Lead leadOf(uint8_t c) {
    if (c < 0x80)
        return {1, 0x7F, 0, 0};
    if (c >= 0xC2 && c <= 0xDF)
        return {2, 0x1F, 0x80, 0xBF};
    // E0 A0 80 is U+0800, the first point that needs three bytes; a lower second byte would be
    // overlong.
    if (c == 0xE0)
        return {3, 0x0F, 0xA0, 0xBF};
    // ED 9F BF is U+D7FF; a second byte of 0xA0 or more would reach the surrogates.
    if (c == 0xED)
        return {3, 0x0F, 0x80, 0x9F};
    if (c >= 0xE1 && c <= 0xEF)
        return {3, 0x0F, 0x80, 0xBF};
    if (c == 0xF0)
        return {4, 0x07, 0x90, 0xBF};
    if (c >= 0xF1 && c <= 0xF3)
        return {4, 0x07, 0x80, 0xBF};
    // F4 8F BF BF is U+10FFFF, the last code point.
    if (c == 0xF4)
        return {4, 0x07, 0x80, 0x8F};
    return kNone;
}

} // namespace

Utf8Step utf8At(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[at + i]); };
    const Lead lead = leadOf(byte(0));
    // The length is checked before any later byte is read, so a sequence cut short at the end
    // never reads past the text.
    if (lead.length == 0 || at + lead.length > text.size())
        return {};
    char32_t point = byte(0) & lead.payload;
    for (std::size_t i = 1; i < lead.length; ++i) {
        const uint8_t low = i == 1 ? lead.low : 0x80;
        const uint8_t high = i == 1 ? lead.high : 0xBF;
        if (byte(i) < low || byte(i) > high)
            return {};
        // Each later byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        point = (point << 6) | (byte(i) & 0x3F);
    }
    return {point, lead.length};
}

std::u32string codePointsOf(std::string_view text) {
    std::u32string points;
    points.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8At(text, at);
        points += step.point;
        at += step.length;
    }
    return points;
}

std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8At(text, at);
        if (step.point == kNotUtf8)
            out += '?';
        else
            out.append(text.substr(at, step.length));
        at += step.length;
    }
    return out;
}

void appendUtf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

} // namespace mesnet::text
