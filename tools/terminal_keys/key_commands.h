// terminal-keys' commands, run against the key file. Results go to `out`,
// reasons for failing to `err` as "terminal-keys: REASON" lines.
#pragma once

#include <ostream>

#include "tools/terminal_keys/key_command_line.h"

namespace terminal_keys {

// Runs the command; returns the exit status.
int runKeyCommand(const Command& command, std::ostream& out, std::ostream& err);

} // namespace terminal_keys
