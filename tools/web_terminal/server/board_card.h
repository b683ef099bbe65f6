// An order as the board shows it: the journal's order with its items' names
// as people read them (link/text/display_name.h), and its form in the board's
// messages.
#pragma once

#include <QJsonObject>

#include <cstdint>
#include <string>
#include <vector>

#include "link/journal/order_log.h"
#include "tools/stations/station_table.h"

namespace web_terminal {

struct BoardItem {
    int32_t plu = 0;
    int32_t quantity = 0;
    std::string name;    // as people read it; empty when the PLU had none
    std::string station; // the station that makes it; empty when the bar has no stations
};

struct BoardCard {
    int64_t id = 0; // the journal's order id
    int32_t terminal = 0;
    int32_t table = 0;
    int64_t receivedMs = 0;
    std::vector<BoardItem> items;
};

// Each item's station from `stations` (none when it is empty).
BoardCard cardOf(const mesnet::journal::JournalOrder& order,
                 const stations::StationTable& stations = {});

// {"id", "terminal", "table", "receivedMs", "items": [{"plu", "quantity",
// "name"?, "station"?}]}: "name" is left out where the PLU had none,
// "station" where the bar has no stations.
QJsonObject cardJson(const BoardCard& card);

} // namespace web_terminal
