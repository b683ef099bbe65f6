// The stations of the house: where each item is made (the bar, the
// kitchen, ...), each named once with the PLU ranges it makes, and the
// default station that takes every PLU no station claims. Built only by
// parseStations() (stations_file.h), which refuses a table that is not one:
// no two stations share a name or a PLU, and the default is a station.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace stations {

// The PLU numbers a station may claim: those a phone or a board filter may
// name. A radio terminal may still send 0 or a negative number; no station
// claims it, so it goes to the default station.
inline constexpr int32_t kLowestPlu = 1;
inline constexpr int32_t kHighestPlu = 2147483647;

struct PluRange {
    int32_t low = 0;
    int32_t high = 0; // low <= high, both claimed
    bool operator==(const PluRange&) const = default;
};

struct Station {
    std::string name;
    std::vector<PluRange> ranges; // as written; empty only for the default station
    int line = 0;                 // where the file names it
};

class StationTable {
public:
    // No stations: empty() is true and stationOf() has nothing to give.
    StationTable() = default;
    // `stations` in the file's order; `defaultIndex` one of them. The
    // caller (the parser) has checked that no two ranges overlap.
    StationTable(std::vector<Station> stations, std::size_t defaultIndex);

    bool empty() const { return stations_.empty(); }
    // In the order the file names them.
    const std::vector<Station>& stations() const { return stations_; }
    const std::string& defaultStation() const { return stations_.at(defaultIndex_).name; }
    // The station whose range holds `plu`, else the default station. Only
    // on a table that is not empty.
    const std::string& stationOf(int32_t plu) const;
    // The same station's place in stations().
    std::size_t stationIndexOf(int32_t plu) const;
    // Whether a station has this name.
    bool has(std::string_view name) const;
    // The station's place in stations(); stations().size() when none has the name.
    std::size_t indexOf(std::string_view name) const;

private:
    struct Claim {
        PluRange range;
        std::size_t station = 0;
    };
    std::vector<Station> stations_;
    std::size_t defaultIndex_ = 0;
    std::vector<Claim> claims_; // every range, ascending
};

} // namespace stations
