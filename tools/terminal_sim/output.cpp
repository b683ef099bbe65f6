/*
 * Builds the simulator's output lines as strings and leaves printing and line ends to the caller.
 * The line builders share prefix() for the terminal, and received names and texts pass through
 * quoted(), so a newline inside one cannot split the line.
 */
#include "tools/terminal_sim/output.h"

namespace terminal_sim {

namespace {

std::string prefix(std::int32_t terminal) {
    return "terminal " + std::to_string(terminal) + ": ";
}

} // namespace

std::string quoted(std::string_view bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char c : bytes) {
        // Plain char may be signed: byte 0xE9 would then be negative, and shifting it below would
        // index `hex` out of range.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            // Two digits are written even for small values, so byte 0x0A becomes \x0A and a digit
            // that follows it in the text stays distinct.
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    out += '"';
    return out;
}

std::string registeredLine(std::int32_t terminal) {
    return prefix(terminal) + "registered";
}

std::string uploadLine(std::int32_t terminal, std::int32_t first, std::int32_t last,
                       std::size_t entries) {
    return prefix(terminal) + "upload slots " + std::to_string(first) + ".." +
           std::to_string(last) + ", " + std::to_string(entries) + " entries";
}

std::string entryLine(std::int32_t terminal, std::int32_t slot, std::string_view name) {
    // Widened before subtracting, since a slot near the 32-bit minimum would overflow. Slot 47
    // gives PLU 15, and slots below 32 give a negative number.
    const std::int64_t plu = std::int64_t{slot} - 32;
    return prefix(terminal) + "entry slot " + std::to_string(slot) + " plu " + std::to_string(plu) +
           " " + quoted(name);
}

std::string messageLine(std::int32_t terminal, std::int32_t kind, std::string_view text) {
    return prefix(terminal) + "message kind " + std::to_string(kind) + " " + quoted(text);
}

std::string clearDownloadLine(std::int32_t terminal) {
    return prefix(terminal) + "clear and download PLU table";
}

std::string offAirLine(std::int32_t terminal) {
    return prefix(terminal) + "base off the air";
}

std::string acknowledgedLine(std::int32_t terminal, std::uint32_t sequence) {
    return prefix(terminal) + "order " + std::to_string(sequence) + " acknowledged";
}

} // namespace terminal_sim
