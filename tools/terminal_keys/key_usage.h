// The text that "terminal-keys --help" prints: every command, option,
// default, format and exit status.
#pragma once

#include <string_view>

namespace terminal_keys {

std::string_view usageText();

} // namespace terminal_keys
