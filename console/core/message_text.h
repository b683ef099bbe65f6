#pragma once

#include <string>
#include <string_view>

#include "mesnet.h"

namespace console {

// The message kind the console sends: a text for the terminals' displays.
inline constexpr int textMessageKind = RADIO_KIND_DISPLAY_TEXT;
// Messages shorter than this are padded with spaces to it.
inline constexpr std::size_t minimumMessageLength = 32;

// The text as sent: padded with spaces to thirty-two characters, never cut.
std::string messageText(std::string_view typed);

} // namespace console
