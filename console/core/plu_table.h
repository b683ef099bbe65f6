#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace console {

// The PLU number that ends the table: its line is the last one read.
inline constexpr std::int32_t endOfTablePlu = 3055;
// The slot range the console uploads, whatever the table holds.
inline constexpr std::int32_t firstUploadSlot = 33;
inline constexpr std::int32_t lastUploadSlot = 3117;
// Width of the number field that opens every line.
inline constexpr std::size_t numberFieldWidth = 7;
// Characters of a name that reach the terminals.
inline constexpr std::size_t entryNameLength = 16;

// A run of characters in the table text (CR and LF count one each).
struct TextSpan {
    std::size_t start = 0;
    std::size_t length = 0;
    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

// One entry as it is handed to the link: slot = PLU number + 32, and a name of
// exactly sixteen 8-bit characters.
struct PluEntry {
    std::int32_t slot = 0;
    std::array<char, entryNameLength> name{};
    std::string_view nameView() const { return {name.data(), name.size()}; }
};

// A number field that did not convert: where it is, and its text once trimmed
// (what the conversion error quotes).
struct PluTableFailure {
    TextSpan field;
    std::string trimmedText;
};

// What the table text yields: the entries up to and including the end-of-table
// PLU, in table order, and either the failure that stopped the reading or,
// when the table was read through, the span of the last name taken.
struct PluTableParse {
    std::vector<PluEntry> entries;
    std::optional<PluTableFailure> failure;
    TextSpan lastName;
};

// Reads PLU table text (lines ended by CR LF). Each line is a seven-character
// number field, trimmed of characters 0 to 32 at both ends and converted as
// textToInteger does, then the name up to the line's end, of which only the
// first sixteen characters count (padded with spaces to sixteen). A line
// shorter than seven characters has an empty name. Reading stops after the
// end-of-table line, or at the first number field that does not convert (which
// is where a table without an end-of-table line ends, on an empty field).
PluTableParse parsePluTable(std::string_view text);

} // namespace console
