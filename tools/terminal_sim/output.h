// The lines the terminal simulator prints: one line per event, each starting
// with the terminal it concerns, so several terminals can share one output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace terminal_sim {

// Bytes in double quotes, exact and unambiguous: printable ASCII stands as
// is, except '"' and '\' which are escaped; every other byte is \xHH.
std::string quoted(std::string_view bytes);

std::string registeredLine(std::int32_t terminal);
std::string uploadLine(std::int32_t terminal, std::int32_t first, std::int32_t last,
                       std::size_t entries);
// One PLU entry: its slot, the PLU number it stands for (slot - 32) and its
// name as sent.
std::string entryLine(std::int32_t terminal, std::int32_t slot, std::string_view name);
std::string messageLine(std::int32_t terminal, std::int32_t kind, std::string_view text);
std::string clearDownloadLine(std::int32_t terminal);
std::string offAirLine(std::int32_t terminal);
std::string acknowledgedLine(std::int32_t terminal, std::uint32_t sequence);

} // namespace terminal_sim
