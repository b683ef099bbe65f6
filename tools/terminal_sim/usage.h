// The text that "terminal-sim --help" prints: every command, option, output
// line and exit status.
#pragma once

#include <string_view>

namespace terminal_sim {

std::string_view usageText();

} // namespace terminal_sim
