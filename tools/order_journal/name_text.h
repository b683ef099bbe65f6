// A PLU name as order-journal prints it: the 16 bytes the console set (code
// page 1252) in UTF-8, without the spaces that pad them.
#pragma once

#include <string>

#include "link/protocol/protocol.h"

namespace order_journal {

// Control characters, which no name should hold and which would break a
// line of the output, become "?".
std::string nameText(const mesnet::protocol::Name& name);

} // namespace order_journal
