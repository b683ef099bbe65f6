// The text that "order-journal --help" prints: every command, option, output
// format and exit status.
#pragma once

#include <string_view>

namespace order_journal {

std::string_view usageText();

} // namespace order_journal
