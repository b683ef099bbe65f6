#include "tools/web_terminal/server/speed_parts.h"

#include <map>
#include <utility>

#include "tools/stations/station_split.h"
#include "tools/web_terminal/server/board_view.h"

namespace web_terminal {

std::vector<StationPartTimes>
stationPartTimes(const std::vector<mesnet::journal::JournalOrder>& orders,
                 const stations::StationTable& stations, const std::vector<ViewMark>& marks) {
    // The earliest mark of each order in each station's views.
    std::map<std::pair<std::string, int64_t>, int64_t> served;
    for (const ViewMark& mark : marks) {
        const std::string station = viewStation(mark.view);
        if (station.empty())
            continue;
        const auto [it, added] = served.try_emplace({station, mark.order}, mark.servedMs);
        if (!added && mark.servedMs < it->second)
            it->second = mark.servedMs;
    }
    std::vector<StationPartTimes> parts;
    for (const auto& order : orders) {
        std::vector<int32_t> plus;
        for (const auto& item : order.body.items)
            plus.push_back(item.plu);
        for (const stations::StationPart& part : stations::splitByStation(stations, plus)) {
            StationPartTimes times{part.station, order.receivedMs, std::nullopt, std::nullopt};
            if (const auto it = served.find({part.station, order.id}); it != served.end())
                times.servedMs = it->second;
            parts.push_back(std::move(times));
        }
    }
    return parts;
}

} // namespace web_terminal
