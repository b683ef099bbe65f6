// The values the simulator's options take, read as its help text describes
// them. Each returns the value or throws CLI::ValidationError saying why the
// text is not one, which CLI11 reports as "--OPTION: REASON".
#pragma once

#include <cstdint>
#include <string_view>

#include "link/protocol/protocol.h"

namespace terminal_sim {

// The lowest terminal number: the link serves no terminal below it, so an
// order or a registration of one would never be answered.
inline constexpr std::int32_t kLowestTerminal = 1;

// Decimal, with an optional "-", within 32-bit signed range.
std::int32_t int32Value(std::string_view text);
// A terminal number the link can serve: an integer of kLowestTerminal or more.
std::int32_t terminalValue(std::string_view text);
// Seconds: a positive decimal number of at most a day.
double secondsValue(std::string_view text);
// A count of 1 or more.
std::uint64_t countValue(std::string_view text);
// "PLU" or "PLUxQTY"; the quantity is 1 when omitted.
mesnet::protocol::Item itemValue(std::string_view text);

} // namespace terminal_sim
