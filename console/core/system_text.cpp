/*
 * Carries text both ways between QString and the 8-bit system text, and maps positions in the
 * latter back to the widget. Apart from line breaks, toSystemText writes one byte per UTF-16 unit,
 * and widgetPosition relies on that: it only has to subtract the CR LF pairs before a position.
 */
#include "console/core/system_text.h"

#include <algorithm>

#include "link/text/code_page.h"

namespace console {

std::string toSystemText(QStringView widgetText) {
    std::string text;
    text.reserve(static_cast<std::size_t>(widgetText.size()) + 64);
    for (const QChar c : widgetText) {
        if (c == u'\n')
            text += "\r\n";
        else
            text += mesnet::text::codePageByteOf(c.unicode());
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
        text += QChar(mesnet::text::unicodeOf(byte));
    }
    return text;
}

// In "A\r\nB", position 3 has one pair before it and gives 2, while position 2, inside the pair,
// steps back to 1. A position past the end counts as the end.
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
