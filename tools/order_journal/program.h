// order-journal without its process: reads the arguments, runs the command
// and writes what it prints to `out` and `err`, so tests can run it whole.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

#include "link/journal/journal_path.h"

namespace order_journal {

// Returns the exit status (see Exit). `environment` names the default
// journal; `nowMs` is the time of the run, which --today asks for.
int runProgram(const std::vector<std::string_view>& args,
               const mesnet::journal::Environment& environment, int64_t nowMs, std::ostream& out,
               std::ostream& err);

} // namespace order_journal
