// The ticket printed for an order, as ESC/POS bytes: the table in large
// type, the terminal, the local time the order was accepted, the order's
// number, one line per item "QUANTITY x NAME" (NAME as people read it,
// link/text/display_name.h; "PLU N" where the PLU had no name), then a cut.
// Text is in code page 860. A station's ticket (station_ticket.h) names the
// station in large type above the table, and under it the other stations
// with a part of the order: "também: bar, grelha".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/order_printer/order_source.h"

namespace order_printer {

// Paper widths: 58 mm rolls print 32 columns, 80 mm rolls 48 (or 42 on
// printers with a narrower head or a wider font).
struct TicketLayout {
    int columns = 48;
};

enum class TicketMark {
    Original,
    Copy,    // asked for again by a person: "CÓPIA"
    Reprint, // may have printed already before a crash or a failure: "REIMPRESSÃO"
};

// The words each mark prints, in UTF-8.
inline constexpr const char* kCopyWord = "CÓPIA";
inline constexpr const char* kReprintWord = "REIMPRESSÃO";

// The station's heading of a ticket.
struct TicketStation {
    std::string name;
    std::vector<std::string> others;
};

// Below a mark, if any, the station when given; then the order.
std::vector<uint8_t> orderTicket(const PrintableOrder& order, TicketMark mark,
                                 const TicketLayout& layout,
                                 const TicketStation* station = nullptr);

// The word before the other stations.
inline constexpr const char* kAlsoWord = "também:";

// A ticket that shows the printer works and prints Portuguese: its name as
// given, the paper's width and the code page, every accented letter, and a
// ruler of the columns.
std::vector<uint8_t> testTicket(const std::string& printer, const TicketLayout& layout);

} // namespace order_printer
