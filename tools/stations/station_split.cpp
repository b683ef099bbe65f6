/*
 * Sorts item indexes into one bucket per station, then keeps the buckets that are not empty.
 */
#include "tools/stations/station_split.h"

namespace stations {

std::vector<StationPart> splitByStation(const StationTable& table, std::span<const int32_t> plus) {
    // Without stations there would be no bucket for stationIndexOf() to point into.
    if (table.empty())
        return {};
    std::vector<std::vector<std::size_t>> byStation(table.stations().size());
    for (std::size_t i = 0; i < plus.size(); ++i)
        byStation[table.stationIndexOf(plus[i])].push_back(i);
    std::vector<StationPart> parts;
    for (std::size_t s = 0; s < byStation.size(); ++s)
        if (!byStation[s].empty())
            parts.push_back({table.stations()[s].name, std::move(byStation[s]), {}});
    // Runs once all parts are known, since each lists the rest.
    for (StationPart& part : parts)
        for (const StationPart& other : parts)
            if (&other != &part)
                part.others.push_back(other.station);
    return parts;
}

} // namespace stations
