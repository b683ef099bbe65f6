/*
 * Picks one named station's share out of the split that splitByStation makes of an order's PLU
 * numbers.
 */
#include "tools/order_printer/station_ticket.h"

#include "tools/stations/station_split.h"

namespace order_printer {

std::optional<StationOrder> stationPart(const PrintableOrder& order, const std::string& name,
                                        const stations::StationTable& table) {
    std::vector<int32_t> plus;
    for (const PrintableItem& item : order.items)
        plus.push_back(item.plu);
    for (const stations::StationPart& part : stations::splitByStation(table, plus)) {
        if (part.station != name)
            continue;
        // Copies the whole order first, so its number, table and time stay; the items are then
        // refilled through the part's indexes.
        StationOrder own{order, name, part.others};
        own.order.items.clear();
        for (const std::size_t index : part.items)
            own.order.items.push_back(order.items[index]);
        return own;
    }
    return std::nullopt;
}

} // namespace order_printer
