#pragma once

#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

namespace console {

// The one crossing between the widgets' text and the system's text.
//
// Widgets hold Unicode and break lines with "\n". The system's text, which the
// radio link speaks and the console's logic works on, is 8-bit Windows code
// page 1252 with CR LF line breaks, and its positions count both characters.
// A character the code page lacks becomes "?", one per UTF-16 unit, so that
// positions on both sides differ only by the line breaks.

std::string toSystemText(QStringView widgetText);
QString fromSystemText(std::string_view systemText);

// The widget position of a position in the system text made from it: each
// CR LF before it counts as one "\n".
qsizetype widgetPosition(std::string_view systemText, std::size_t systemPosition);

} // namespace console
