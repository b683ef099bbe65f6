// Replay scripts: one order a line, written as the options of the "order"
// command. Blank lines and text from "#" to the end of a line are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/terminal_sim/order_options.h"

namespace terminal_sim {

struct ScriptOrder {
    std::size_t line = 0; // 1-based line of the script
    SimulatedOrder order;
};

// The orders of a script in line order, or the first bad line's error
// ("line N: ..."), in which case orders is empty.
struct ParsedScript {
    std::vector<ScriptOrder> orders;
    std::string error;
};

// Lines naming no --terminal are sent as defaultTerminal.
ParsedScript parseScript(std::string_view text, std::int32_t defaultTerminal);

} // namespace terminal_sim
