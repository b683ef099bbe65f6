#pragma once

#include <cstdint>

namespace console {

// What the console opens the radio link with, the five values of radio_init.
// The radio channel; the stand-in has one and ignores it.
inline constexpr std::int32_t radioChannel = 1;
// The terminals served are lowestTerminal..highestTerminal.
inline constexpr std::int32_t lowestTerminal = 1;
inline constexpr std::int32_t highestTerminal = 9999;
// A terminal not heard for this long is forgotten until it registers again.
inline constexpr std::int32_t terminalExpiryMs = 30000;
// The transmit power level; the stand-in ignores it.
inline constexpr std::int32_t transmitPower = 3;

} // namespace console
