// The times speed of service is counted from: each station's part of each
// order, from the journal's orders and the board's served marks. A part is
// served when a screen of the station's own view (station=NAME, with or
// without a terminal or PLU filter) marked the order, at the earliest such
// mark; marks of views without a station say nothing of a station's part.
// No part has a ready time yet: the board has no "ready" mark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/journal/order_log.h"
#include "tools/stations/station_table.h"
#include "tools/web_terminal/server/service_speed.h"

namespace web_terminal {

// A served mark of the board: the view it was made in, its order, when.
struct ViewMark {
    std::string view;
    int64_t order = 0;
    int64_t servedMs = 0;
};

// One entry per station with a part of each order; none without stations.
std::vector<StationPartTimes>
stationPartTimes(const std::vector<mesnet::journal::JournalOrder>& orders,
                 const stations::StationTable& stations, const std::vector<ViewMark>& marks);

} // namespace web_terminal
