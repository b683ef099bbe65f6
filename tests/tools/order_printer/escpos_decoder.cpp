/*
 * Turns a printer's byte stream into tickets. Bytes fed in gather in a buffer, from which step
 * takes one command or character at a time and changes the decoder's state. Text builds up the
 * open line, a line end moves that line into the current ticket, and a cut moves the ticket to the
 * finished ones, where takeTickets collects it. Style commands set state that a line copies when
 * it begins, so a change in mid-line shows only from the next line.
 */
#include "tests/tools/order_printer/escpos_decoder.h"

#include <charconv>
#include <cstdio>

namespace printer_test {
namespace {

// Code page 860's upper half, byte 0x80 first, as it looks on paper.
constexpr const char* kPage860 = "ÇüéâãàÁçêÊèÍÔìÃÂ"
                                 "ÉÀÈôõòÚùÌÕÜ¢£Ù₧Ó"
                                 "áíóúñÑªº¿Ò¬½¼¡«»"
                                 "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
                                 "└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
                                 "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
                                 "αßΓπΣσµτΦΘΩδ∞φε∩"
                                 "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\xC2\xA0";

// The table above cut into its 128 characters.
std::vector<std::string> upperHalf860() {
    std::vector<std::string> characters;
    const std::string all = kPage860;
    for (std::size_t at = 0; at < all.size();) {
        std::size_t next = at + 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so "₧", three bytes long, stays
        // one entry. Lookup by byte value relies on exactly one entry per code.
        while (next < all.size() && (static_cast<unsigned char>(all[next]) & 0xC0) == 0x80)
            ++next;
        characters.push_back(all.substr(at, next - at));
        at = next;
    }
    return characters;
}

const std::vector<std::string>& page860() {
    static const std::vector<std::string> characters = upperHalf860();
    return characters;
}

constexpr uint8_t ESC = 0x1B, GS = 0x1D, DLE = 0x10, LF = 0x0A;

} // namespace

const PrintedLine* PrintedTicket::line(const std::string& prefix) const {
    for (const PrintedLine& l : lines)
        if (l.text.starts_with(prefix))
            return &l;
    return nullptr;
}

int64_t PrintedTicket::orderNumber() const {
    const PrintedLine* l = line("Pedido ");
    if (l == nullptr)
        return 0;
    int64_t number = 0;
    // "Pedido " is 7 bytes. Reading stops at the first non-digit, and with no digits at all the
    // number stays 0.
    const std::string digits = l->text.substr(7);
    std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return number;
}

std::string PrintedTicket::mark() const {
    if (lines.empty())
        return {};
    const std::string& first = lines.front().text;
    return first == "CÓPIA" || first == "REIMPRESSÃO" ? first : std::string();
}

EscPosDecoder::EscPosDecoder(StatusRequest onStatus)
    : onStatus_(std::move(onStatus)) {}

void EscPosDecoder::feed(std::span<const uint8_t> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::size_t used = 0;
    while (used < pending_.size()) {
        const std::size_t taken = step(std::span(pending_).subspan(used));
        // Zero means the rest is the start of an unfinished command; it stays in the buffer until
        // more bytes come.
        if (taken == 0)
            break;
        used += taken;
        offset_ += taken;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
}

// Restores the style and code table only: an open line, the current ticket and the paper state are
// kept.
void EscPosDecoder::reset() {
    width_ = height_ = 1;
    align_ = 0;
    codeTable_ = 0;
    bold_ = false;
}

void EscPosDecoder::endLine() {
    if (!paper_) {
        line_.reset();
        return;
    }
    // A line feed with no text before it still counts as a line, an empty one in the style now in
    // force.
    current_.lines.push_back(line_ ? *line_ : PrintedLine{{}, width_, height_, bold_, align_});
    line_.reset();
}

std::size_t EscPosDecoder::step(std::span<const uint8_t> b) {
    const auto take = [](std::size_t n) { return n; };
    const uint8_t first = b[0];
    if (first == LF) {
        endLine();
        return take(1);
    }
    // A command matched by none of the cases below falls through to the unknown bytes. Only its
    // first byte is taken there, and the bytes after it are read afresh as text or commands.
    if (first == ESC || first == GS || first == DLE) {
        if (b.size() < 2)
            return 0;
        const uint8_t what = b[1];
        if (first == ESC && what == '@') {
            reset();
            return take(2);
        }
        if (b.size() < 3)
            return 0;
        const uint8_t n = b[2];
        // Answered even while the paper is out, as this comes before any paper check.
        if (first == DLE && what == 0x04) {
            if (onStatus_)
                onStatus_(n);
            return take(3);
        }
        if (first == ESC && what == 't') {
            codeTable_ = n;
            return take(3);
        }
        if (first == ESC && what == 'E') {
            bold_ = (n & 1) != 0;
            return take(3);
        }
        if (first == ESC && what == 'a') {
            // Both forms agree: 2 stays 2, and '2' is 50, which also leaves 2.
            align_ = n % 48; // 0-2 or '0'-'2'
            return take(3);
        }
        if (first == ESC && what == 'd') {
            // Ends an open line only; the blank lines fed are not recorded.
            if (line_)
                endLine();
            return take(3);
        }
        if (first == GS && what == '!') {
            // The high four bits hold width less one, the low four height less one: 0x01 is normal
            // width and double height.
            width_ = (n >> 4) + 1;
            height_ = (n & 0x0F) + 1;
            return take(3);
        }
        if (first == GS && what == 'V') {
            std::size_t length = 3;
            // These two forms carry a fourth byte, the feed distance, which would otherwise be
            // read as the next ticket's text.
            if (n == 65 || n == 66) {
                if (b.size() < 4)
                    return 0;
                length = 4;
            }
            if (line_)
                endLine();
            // A cut without paper yields no ticket, and what was gathered for it is dropped.
            if (paper_) {
                current_.cut = true;
                current_.codeTable = codeTable_;
                current_.cutAt = std::chrono::steady_clock::now();
                done_.push_back(std::move(current_));
            }
            current_ = {};
            return take(length);
        }
    }
    if (first < 0x20 || first == 0x7F) {
        char where[40];
        std::snprintf(where, sizeof where, "0x%02x at %zu", first, offset_);
        unknown_.push_back(where);
        return take(1);
    }
    if (!paper_) {
        current_.paperLost = true;
        return take(1);
    }
    // The style is fixed here, at the first character.
    if (!line_)
        line_ = PrintedLine{{}, width_, height_, bold_, align_};
    // With table 3 selected, 0x84 gives entry 4, "ã".
    if (first < 0x80)
        line_->text += static_cast<char>(first);
    else
        line_->text += codeTable_ == 3 ? page860()[first - 0x80] : "\xEF\xBF\xBD";
    return take(1);
}

std::vector<PrintedTicket> EscPosDecoder::takeTickets() {
    return std::exchange(done_, {});
}

} // namespace printer_test
