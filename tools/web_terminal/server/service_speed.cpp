#include "tools/web_terminal/server/service_speed.h"

#include <algorithm>

namespace web_terminal {
namespace {

StepTimes stepTimes(std::vector<int64_t> durations) {
    StepTimes step;
    step.count = static_cast<int>(durations.size());
    step.medianMs = nearestRank(durations, 50);
    step.p90Ms = nearestRank(std::move(durations), 90);
    return step;
}

// The figures of the parts for which `in` holds.
template <class Keep>
SpeedFigures figures(const std::vector<const StationPartTimes*>& parts, Keep in) {
    SpeedFigures result;
    std::vector<int64_t> toReady;
    std::vector<int64_t> toServed;
    for (const StationPartTimes* part : parts) {
        if (!in(part->acceptedMs))
            continue;
        ++result.orders;
        if (part->readyMs)
            toReady.push_back(std::max<int64_t>(0, *part->readyMs - part->acceptedMs));
        if (part->servedMs)
            toServed.push_back(std::max<int64_t>(0, *part->servedMs - part->acceptedMs));
    }
    result.toReady = stepTimes(std::move(toReady));
    result.toServed = stepTimes(std::move(toServed));
    return result;
}

} // namespace

std::optional<int64_t> nearestRank(std::vector<int64_t> values, int percent) {
    if (values.empty())
        return std::nullopt;
    // The smallest rank with at least `percent` per cent of the values at or below it.
    const std::size_t rank = (values.size() * static_cast<std::size_t>(percent) + 99) / 100;
    const auto at =
        values.begin() + static_cast<std::ptrdiff_t>(std::max<std::size_t>(rank, 1) - 1);
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

std::vector<StationSpeed> serviceSpeed(const std::vector<StationPartTimes>& parts,
                                       const std::vector<std::string>& stations, int64_t dayStartMs,
                                       int64_t hoursEndMs) {
    std::vector<StationSpeed> result;
    for (const std::string& station : stations) {
        std::vector<const StationPartTimes*> own;
        for (const StationPartTimes& part : parts)
            if (part.station == station)
                own.push_back(&part);
        StationSpeed speed{station, figures(own, [&](int64_t ms) { return ms >= dayStartMs; }), {}};
        for (int hour = kSpeedHours; hour >= 1; --hour) {
            const int64_t start = hoursEndMs - hour * kHourMs;
            speed.hours.push_back({start, figures(own, [&](int64_t ms) {
                                       return ms >= start && ms < start + kHourMs;
                                   })});
        }
        result.push_back(std::move(speed));
    }
    return result;
}

} // namespace web_terminal
