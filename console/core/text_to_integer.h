#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/core/conversion_error.h"

namespace console {

// Converts text to a 32-bit signed integer; nothing when the text is not one.
//
// Accepted: spaces (only spaces) before the number; at most one sign, "+" or
// "-"; then decimal digits, or a hexadecimal prefix ("$", "x", "X", "0x",
// "0X") and at least one hexadecimal digit. A decimal value must lie in the
// 32-bit signed range. A hexadecimal one may have up to eight significant
// digits and is a 32-bit pattern ("$FFFFFFFF" is -1); "-" negates it modulo
// 2^32. Nothing may follow the number, not even a space.
std::optional<std::int32_t> tryTextToInteger(std::string_view text);

// The same conversion for the handlers: throws ConversionError, whose message
// the console's error box shows, where tryTextToInteger gives nothing.
std::int32_t textToInteger(std::string_view text);

} // namespace console
