#include "system_text.h"

#include <algorithm>
#include <array>

namespace console {

namespace {

// Code page 1252 at 0x80 to 0x9F. The five unassigned bytes map to the C1
// control of the same number, as Windows does, so every byte round-trips.
constexpr std::array<char16_t, 32> highControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char toCodePage(char16_t unit) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return static_cast<char>(unit);
    const auto* found = std::find(highControlRange.begin(), highControlRange.end(), unit);
    if (found != highControlRange.end())
        return static_cast<char>(0x80 + (found - highControlRange.begin()));
    return '?';
}

} // namespace

std::string toSystemText(QStringView widgetText) {
    std::string text;
    text.reserve(static_cast<std::size_t>(widgetText.size()) + 64);
    for (const QChar c : widgetText) {
        if (c == u'\n')
            text += "\r\n";
        else
            text += toCodePage(c.unicode());
    }
    return text;
}

QString fromSystemText(std::string_view systemText) {
    QString text;
    text.reserve(static_cast<qsizetype>(systemText.size()));
    for (std::size_t i = 0; i < systemText.size(); ++i) {
        const auto byte = static_cast<unsigned char>(systemText[i]);
        if (byte == '\r' && i + 1 < systemText.size() && systemText[i + 1] == '\n')
            continue; // the "\n" that follows stands for the pair
        if (byte >= 0x80 && byte <= 0x9F)
            text += QChar(highControlRange[byte - 0x80]);
        else
            text += QChar(byte);
    }
    return text;
}

qsizetype widgetPosition(std::string_view systemText, std::size_t systemPosition) {
    std::size_t position = std::min(systemPosition, systemText.size());
    // Between the CR and the LF of a pair is where the "\n" stands.
    if (position > 0 && position < systemText.size() && systemText[position - 1] == '\r' &&
        systemText[position] == '\n')
        --position;
    const std::string_view before = systemText.substr(0, position);
    qsizetype lineBreaks = 0;
    for (std::size_t at = before.find("\r\n"); at != std::string_view::npos;
         at = before.find("\r\n", at + 2))
        ++lineBreaks;
    return static_cast<qsizetype>(position) - lineBreaks;
}

} // namespace console
