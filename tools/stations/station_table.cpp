/*
 * Finds the station for a PLU by binary search in a list of all stations' ranges, sorted by where
 * they start; a PLU in no range goes to the default station.
 */
#include "tools/stations/station_table.h"

#include <algorithm>

namespace stations {

StationTable::StationTable(std::vector<Station> stations, std::size_t defaultIndex)
    : stations_(std::move(stations))
    , defaultIndex_(defaultIndex) {
    for (std::size_t i = 0; i < stations_.size(); ++i)
        for (const PluRange& range : stations_[i].ranges)
            claims_.push_back({range, i});
    // The lookup relies on this order, and on ranges that do not overlap.
    std::sort(claims_.begin(), claims_.end(),
              [](const Claim& a, const Claim& b) { return a.range.low < b.range.low; });
}

const std::string& StationTable::stationOf(int32_t plu) const {
    return stations_.at(stationIndexOf(plu)).name;
}

std::size_t StationTable::stationIndexOf(int32_t plu) const {
    // The last range that starts at or below `plu` is the only one that may hold it.
    const auto after =
        std::upper_bound(claims_.begin(), claims_.end(), plu,
                         [](int32_t value, const Claim& claim) { return value < claim.range.low; });
    // With ranges 100-199 and 300-399, PLU 250 lands on the first, is above 199, and so gets the
    // default.
    if (after != claims_.begin() && plu <= std::prev(after)->range.high)
        return std::prev(after)->station;
    return defaultIndex_;
}

bool StationTable::has(std::string_view name) const {
    return indexOf(name) < stations_.size();
}

// Returns the number of stations when none has the name, which has() relies on.
std::size_t StationTable::indexOf(std::string_view name) const {
    const auto it = std::find_if(stations_.begin(), stations_.end(),
                                 [&](const Station& station) { return station.name == name; });
    return static_cast<std::size_t>(it - stations_.begin());
}

} // namespace stations
