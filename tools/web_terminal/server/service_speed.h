// Speed of service: how long each station takes from the base accepting an
// order to the station's part being ready and being served, for the
// manager's status page. Pure: the caller gathers the times and says where
// today and the last hours begin, so a test gives known orders at known times.
//
// Figures are nearest-rank percentiles: the median is the time that at least
// half of the parts took no longer than, the 90th percentile the time nine
// in ten took no longer than; each is a time some part really took.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace web_terminal {

// One station's part of one order.
struct StationPartTimes {
    std::string station;
    int64_t acceptedMs = 0;          // when the base accepted the order
    std::optional<int64_t> readyMs;  // when the station marked its part ready
    std::optional<int64_t> servedMs; // when the station marked its part served
};

// Times from acceptance of the parts that reached a step.
struct StepTimes {
    int count = 0; // parts that reached the step
    std::optional<int64_t> medianMs;
    std::optional<int64_t> p90Ms;
    bool operator==(const StepTimes&) const = default;
};

struct SpeedFigures {
    int orders = 0; // parts accepted in the span
    StepTimes toReady;
    StepTimes toServed;
    bool operator==(const SpeedFigures&) const = default;
};

struct HourSpeed {
    int64_t startMs = 0; // the hour's first instant; it lasts one hour
    SpeedFigures figures;
};

struct StationSpeed {
    std::string station;
    SpeedFigures today;
    std::vector<HourSpeed> hours; // the last hours, the oldest first
};

inline constexpr int kSpeedHours = 12;
inline constexpr int64_t kHourMs = 60 * 60 * 1000;

// Per station of `stations` (in that order, each one even without orders):
// the parts accepted from `dayStartMs` on, and those accepted in each of the
// kSpeedHours hours that end at `hoursEndMs` (the end of the current clock
// hour). A part of a station not in `stations` is left out. A mark earlier
// than its acceptance (two clocks a little apart) counts as no time.
std::vector<StationSpeed> serviceSpeed(const std::vector<StationPartTimes>& parts,
                                       const std::vector<std::string>& stations, int64_t dayStartMs,
                                       int64_t hoursEndMs);

// The nearest-rank percentile `percent` (1 to 100) of `values`; nothing for none.
std::optional<int64_t> nearestRank(std::vector<int64_t> values, int percent);

} // namespace web_terminal
