#include "name_text.h"

#include <array>

namespace order_journal {
namespace {

// Code page 1252 at 0x80 to 0x9F; the five bytes it leaves unassigned map to
// the C1 control of the same number, as Windows does.
constexpr std::array<char32_t, 32> kHighRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t unicodeOf(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F)
        return kHighRange[byte - 0x80];
    return byte; // 0xA0 to 0xFF are Latin-1
}

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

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

} // namespace

std::string nameText(const mesnet::protocol::Name& name) {
    std::size_t length = name.size();
    while (length > 0 && name[length - 1] == ' ')
        --length;
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        const char32_t c = unicodeOf(static_cast<unsigned char>(name[i]));
        appendUtf8(out, isControl(c) ? U'?' : c);
    }
    return out;
}

} // namespace order_journal
