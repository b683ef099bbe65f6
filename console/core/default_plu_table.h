#pragma once

#include <QString>

namespace console {

// The PLU table the console starts with, as the widgets hold it ("\n" line
// breaks): 177 lines and a last, empty one.
QString defaultPluTable();

} // namespace console
