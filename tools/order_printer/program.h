// order-printer's commands, given the parsed command line.
#pragma once

#include <atomic>
#include <ostream>

#include "link/paths/user_file.h"
#include "tools/order_printer/options.h"

namespace order_printer {

// Runs `command`; returns the exit status (see Exit). "run" returns when
// `stop` becomes true.
int runCommand(const Command& command, const Settings& settings,
               const mesnet::paths::Environment& environment, const std::atomic<bool>& stop,
               std::ostream& out, std::ostream& err);

} // namespace order_printer
