/*
 * Builds the printer's byte stream by appending to one buffer. Each Writer method adds its bytes
 * at the end and returns the writer, so calls chain and their order is the order the printer sees.
 * A setting such as bold or size therefore has to come before the text it applies to.
 */
#include "tools/order_printer/escpos.h"

#include <algorithm>

namespace escpos {

Writer& Writer::command(const Prefix& prefix, uint8_t parameter) {
    bytes_.insert(bytes_.end(), prefix.begin(), prefix.end());
    bytes_.push_back(parameter);
    return *this;
}

Writer& Writer::initialize() {
    bytes_.insert(bytes_.end(), kInitialize.begin(), kInitialize.end());
    return *this;
}

Writer& Writer::codeTable(uint8_t table) {
    return command(kSelectCodeTable, table);
}

Writer& Writer::size(int width, int height) {
    // The printer counts from 0 in each half of the byte: size(2, 1) gives 0x10 and size(2, 2)
    // gives 0x11. Clamping keeps a value outside 1 to 8 from spilling into the other half.
    const auto nibble = [](int times) { return static_cast<uint8_t>(std::clamp(times, 1, 8) - 1); };
    return command(kCharacterSize, static_cast<uint8_t>(nibble(width) << 4 | nibble(height)));
}

Writer& Writer::bold(bool on) {
    return command(kEmphasis, on ? 1 : 0);
}

Writer& Writer::align(Align how) {
    return command(kJustification, static_cast<uint8_t>(how));
}

Writer& Writer::text(std::string_view encoded) {
    bytes_.insert(bytes_.end(), encoded.begin(), encoded.end());
    return *this;
}

Writer& Writer::newline() {
    bytes_.push_back(kLineFeed);
    return *this;
}

Writer& Writer::feed(uint8_t lines) {
    return command(kPrintAndFeedLines, lines);
}

Writer& Writer::cut(uint8_t feedDots) {
    // This command takes two parameters, the cut function and then the feed, so the second is
    // added by hand.
    command(kCut, kCutFeedPartial);
    bytes_.push_back(feedDots);
    return *this;
}

std::array<uint8_t, 3> statusRequest(StatusKind kind) {
    return {kRealTimeStatus[0], kRealTimeStatus[1], static_cast<uint8_t>(kind)};
}

} // namespace escpos
