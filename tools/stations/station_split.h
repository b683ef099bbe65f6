// An order cut into the parts its stations make: each station's items, in
// the order's own order, and which other stations have a part of the same
// order (for a ticket's line "também: cozinha").
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/stations/station_table.h"

namespace stations {

struct StationPart {
    std::string station;
    std::vector<std::size_t> items;  // indexes into the order's items, ascending
    std::vector<std::string> others; // the other stations with a part, in the file's order
    bool operator==(const StationPart&) const = default;
};

// One part per station that makes at least one of the items, in the order
// the file names the stations; every item is in exactly one part. `plus`
// holds the order's items' PLU numbers, first item first. No parts for an
// order without items or a table without stations.
std::vector<StationPart> splitByStation(const StationTable& table, std::span<const int32_t> plus);

} // namespace stations
