#pragma once

#include <QString>

namespace console {

// The text of an error box: the message with "." appended, unless the message
// is empty or already ends in a character that sorts at or before ".".
QString errorBoxText(const QString& message);

// The program's title, the caption of its error boxes: the executable's file
// name without its folder, cut at its first ".", with its first character kept
// as it is and every later one in lower case ("C:\\APPS\\MYCONSOLE.EXE" gives
// "Myconsole").
QString programTitle(const QString& executablePath);

} // namespace console
