// The same load without the web server: a TerminalClient per terminal, each
// on a thread of its own as the server's links are, sending its orders on
// the plan's schedule straight to the base.
#pragma once

#include <cstdint>
#include <vector>

#include "bench/web_terminal/load_plan.h"

namespace web_bench {

struct DirectResults {
    std::vector<double> roundTripsMs; // order sent to acknowledged
    int failed = 0;                   // orders not acknowledged in time
    bool registered = true;           // every terminal made its handshake
    Clock::duration loadTime{};       // the plan's start to the last acknowledgement
};

// Registers the plan's terminals with the base on `port`, then runs the
// plan from a moment later (its start is set then).
DirectResults runDirectTerminals(uint16_t port, LoadPlan plan);

} // namespace web_bench
