/*
 * Judges a run of printed tickets against the orders that were accepted. One pass over the tickets
 * finds repeats and wrong order, and a second over the orders finds those without a whole ticket.
 */
#include "tests/tools/order_printer/ticket_check.h"

#include <map>
#include <set>

namespace printer_test {

std::string TicketCheck::describe() const {
    const auto list = [](const std::vector<int64_t>& ids) {
        std::string text;
        for (const int64_t id : ids)
            text += " " + std::to_string(id);
        return text;
    };
    return "missing:" + list(missing) + "; twice unmarked:" + list(twiceUnmarked) +
           "; out of order:" + list(outOfOrder) + "; reprints: " + std::to_string(reprints);
}

TicketCheck checkTickets(const std::vector<PrintedTicket>& tickets,
                         const std::vector<int64_t>& orders) {
    TicketCheck check;
    std::map<int64_t, int> unmarked;
    std::set<int64_t> seen;
    int64_t newest = 0;
    for (const PrintedTicket& ticket : tickets) {
        // An uncut ticket or one that lost its paper counts for nothing, so its order stays
        // missing unless a whole one follows.
        if (!ticket.cut || ticket.paperLost)
            continue;
        const int64_t id = ticket.orderNumber();
        // Comparing with 2 lists an order once, even if a third unmarked ticket comes.
        if (ticket.mark() == "REIMPRESSÃO")
            ++check.reprints;
        else if (ticket.mark().empty() && ++unmarked[id] == 2)
            check.twiceUnmarked.push_back(id);
        // Only an order's first whole ticket is compared: after 5 and 7, another 5 is no fault
        // here.
        if (seen.insert(id).second) {
            if (id < newest)
                check.outOfOrder.push_back(id);
            newest = id;
        }
    }
    for (const int64_t id : orders)
        if (!seen.contains(id))
            check.missing.push_back(id);
    return check;
}

} // namespace printer_test
