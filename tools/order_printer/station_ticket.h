// A station's part of an order, as that station's printer prints it: only
// the items the station makes, in the order's own order, and the other
// stations that have a part of the same order. The stations file
// (tools/stations) says which station makes which PLU.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/order_printer/order_source.h"
#include "tools/stations/station_table.h"

namespace order_printer {

// The station a printer prints for, with the house's stations.
struct PrintStation {
    std::string name;
    stations::StationTable table;
};

struct StationOrder {
    PrintableOrder order;            // the station's items only
    std::string station;             // printed at the top of the ticket
    std::vector<std::string> others; // "também: ..."; in the file's order
};

// The part of `order` made at the station `name` of `table`; none when no
// item of it is.
std::optional<StationOrder> stationPart(const PrintableOrder& order, const std::string& name,
                                        const stations::StationTable& table);
inline std::optional<StationOrder> stationPart(const PrintableOrder& order,
                                               const PrintStation& station) {
    return stationPart(order, station.name, station.table);
}

} // namespace order_printer
