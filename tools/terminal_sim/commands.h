// The simulator's commands, run against the network. Each returns the
// program's exit status.
#pragma once

#include "tools/terminal_sim/options.h"

namespace terminal_sim {

int runOrder(const OrderCommand& command);
int runListen(const ListenCommand& command);
int runReplay(const ReplayCommand& command);

// Set from a signal handler: the running command stops soon after.
void requestStop();

} // namespace terminal_sim
