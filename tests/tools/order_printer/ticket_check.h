// What the tests demand of the tickets a printer got for a run of orders:
// every order on paper whole at least once, the first time in the order
// accepted, and never twice without a mark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/tools/order_printer/escpos_decoder.h"

namespace printer_test {

struct TicketCheck {
    std::vector<int64_t> missing;       // orders with no whole ticket
    std::vector<int64_t> twiceUnmarked; // orders with two unmarked tickets
    std::vector<int64_t> outOfOrder;    // first prints that came before an older order's
    std::size_t reprints = 0;           // tickets marked REIMPRESSÃO
    std::string describe() const;
    bool ok() const { return missing.empty() && twiceUnmarked.empty() && outOfOrder.empty(); }
};

TicketCheck checkTickets(const std::vector<PrintedTicket>& tickets,
                         const std::vector<int64_t>& orders);

} // namespace printer_test
