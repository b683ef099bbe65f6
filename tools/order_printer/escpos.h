// The ESC/POS commands the printer is sent, in one table with their names,
// and a writer that builds a ticket's bytes from them. Written from the
// command reference of thermal receipt printers; no Debian package offers an
// ESC/POS library for C or C++. Text given to the writer must already be in
// the printer's code page (see code_page.h).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace escpos {

inline constexpr uint8_t kEsc = 0x1B;
inline constexpr uint8_t kGs = 0x1D;
inline constexpr uint8_t kDle = 0x10;
inline constexpr uint8_t kEot = 0x04;
inline constexpr uint8_t kLineFeed = 0x0A;

// Each command's fixed bytes; its parameter bytes follow.
using Prefix = std::array<uint8_t, 2>;
inline constexpr Prefix kInitialize{kEsc, '@'};        // ESC @: settings back to power-on
inline constexpr Prefix kSelectCodeTable{kEsc, 't'};   // ESC t n: character code table n
inline constexpr Prefix kCharacterSize{kGs, '!'};      // GS ! n: width (high nibble) and height
inline constexpr Prefix kEmphasis{kEsc, 'E'};          // ESC E n: bold on (1) or off (0)
inline constexpr Prefix kJustification{kEsc, 'a'};     // ESC a n: left 0, centre 1, right 2
inline constexpr Prefix kPrintAndFeedLines{kEsc, 'd'}; // ESC d n: print, then feed n lines
inline constexpr Prefix kCut{kGs, 'V'};                // GS V 66 n: feed n dots, partial cut
inline constexpr Prefix kRealTimeStatus{kDle, kEot};   // DLE EOT n: answers one status byte

// ESC t: the table of code page 860 (Portuguese) on Epson-compatible printers.
inline constexpr uint8_t kCodeTable860 = 3;
// GS V: function B, "feed n dots then cut, leaving a hinge".
inline constexpr uint8_t kCutFeedPartial = 66;

// DLE EOT n: which status byte to answer.
enum class StatusKind : uint8_t {
    Printer = 1,      // bit 3: offline
    OfflineCause = 2, // bit 2: cover open; bit 5: stopped at paper end; bit 6: an error
    Paper = 4,        // bits 5 and 6: paper end (bits 2 and 3: near end)
};
// Bits 1 and 4 are set and bits 0 and 7 clear in every status byte.
inline constexpr uint8_t kStatusFixedMask = 0x93;
inline constexpr uint8_t kStatusFixedBits = 0x12;
inline constexpr uint8_t kPrinterOffline = 0x08;
inline constexpr uint8_t kCoverOpen = 0x04;
inline constexpr uint8_t kStoppedAtPaperEnd = 0x20;
inline constexpr uint8_t kPrinterError = 0x40;
inline constexpr uint8_t kPaperEnd = 0x60;

enum class Align : uint8_t { Left = 0, Centre = 1, Right = 2 };

// Builds a stream of commands and text.
class Writer {
public:
    Writer& initialize();
    Writer& codeTable(uint8_t table);
    // Width and height as multiples of the normal character, 1 to 8 each.
    Writer& size(int width, int height);
    Writer& bold(bool on);
    Writer& align(Align how);
    // Text in the printer's code page; a line ends with newline().
    Writer& text(std::string_view encoded);
    Writer& newline();
    Writer& feed(uint8_t lines);
    Writer& cut(uint8_t feedDots = 0);

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    Writer& command(const Prefix& prefix, uint8_t parameter);
    std::vector<uint8_t> bytes_;
};

// The three bytes that ask for one status byte.
std::array<uint8_t, 3> statusRequest(StatusKind kind);

} // namespace escpos
