// Reads an ESC/POS stream as a receipt printer would and says what ended up
// on paper: lines of text with their size, weight and alignment, cut into
// tickets. Written from the command reference on its own, not from the
// program's encoder, so a wrong command byte in either shows. Text is read
// in the code table the stream selected (860 known; any other turns its
// upper half into U+FFFD) and given back as UTF-8.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace printer_test {

struct PrintedLine {
    std::string text; // UTF-8
    int width = 1;    // character size when the line's first character printed
    int height = 1;
    bool bold = false;
    int align = 0; // 0 left, 1 centre, 2 right
};

struct PrintedTicket {
    std::vector<PrintedLine> lines;
    bool cut = false;       // ended by a cut
    int codeTable = 0;      // the table in force at the cut
    bool paperLost = false; // some of it arrived while the paper was out
    std::chrono::steady_clock::time_point cutAt{};

    // The first line whose text starts with `prefix`; null when none.
    const PrintedLine* line(const std::string& prefix) const;
    // The number after "Pedido "; 0 when there is none.
    int64_t orderNumber() const;
    // The first line's text when it is a mark (CÓPIA, REIMPRESSÃO), else "".
    std::string mark() const;
};

class EscPosDecoder {
public:
    // Called for each real-time status request, DLE EOT n, with n.
    using StatusRequest = std::function<void(uint8_t kind)>;

    explicit EscPosDecoder(StatusRequest onStatus = {});

    // Reads bytes; a command may be split across calls.
    void feed(std::span<const uint8_t> bytes);
    // While the paper is out, text and cuts are lost; the ticket they fall
    // in is marked paperLost.
    void setPaper(bool present) { paper_ = present; }

    // The tickets cut so far, handed over once.
    std::vector<PrintedTicket> takeTickets();
    // What was printed after the last cut (the stream ended mid-ticket).
    const PrintedTicket& uncut() const { return current_; }
    // Bytes that were no command this decoder knows, as "0xNN at N".
    std::vector<std::string> takeUnknown() { return std::exchange(unknown_, {}); }

private:
    // Reads one command or character at the start of `b`; returns the
    // bytes it took, 0 when it needs more.
    std::size_t step(std::span<const uint8_t> b);
    void endLine();
    void reset();

    StatusRequest onStatus_;
    std::vector<uint8_t> pending_;
    std::size_t offset_ = 0; // bytes of the stream before pending_
    bool paper_ = true;
    int width_ = 1, height_ = 1, align_ = 0, codeTable_ = 0;
    bool bold_ = false;
    std::optional<PrintedLine> line_;
    PrintedTicket current_;
    std::vector<PrintedTicket> done_;
    std::vector<std::string> unknown_;
};

} // namespace printer_test
