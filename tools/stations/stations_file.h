// The stations file: the one place the bar names its stations, read by
// every program that sends items to them. A text file a manager edits by
// hand (docs/web-terminal.md, "Stations"):
//
//     # what is made where
//     bar     = 1-99, 500-599
//     cozinha = 100-299
//     default = cozinha
//
// One station a line, `NAME = RANGES`, a range `N` or `N-M`; `default =
// NAME` names the station of every PLU no range claims; `#` starts a
// comment. A file that is not one is refused whole, with its line and why:
// a table half read would send items to the wrong place.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "link/paths/user_file.h"
#include "tools/stations/station_table.h"

namespace stations {

// Names the stations file when set and not empty.
inline constexpr const char* kStationsVariable = "MESNET_STATIONS";

// Whether `text` may name a station: 1 to 32 lower-case letters a-z, digits,
// `-` and `_`, starting with a letter.
bool isStationName(std::string_view text);

// MESNET_STATIONS when set and not empty, else mesnet/stations.conf in the
// user's configuration folder (beside the terminals' key file); empty when
// nothing says where.
std::string stationsFilePath(const mesnet::paths::Environment& environment);

struct StationsError {
    int line = 0; // 1 for the first line; 0 for the file as a whole
    std::string reason;
    bool operator==(const StationsError&) const = default;
};

using StationsResult = std::variant<StationTable, StationsError>;

// The table the text gives, or the first thing wrong with it.
StationsResult parseStations(std::string_view text);

// The file's text as it stands, or why it cannot be read.
std::variant<std::string, StationsError> readStationsText(const std::string& path);

// The table in the file at `path`. A missing file gives an empty table when
// `missingIsEmpty` (a bar without stations), else an error, as does a file
// that cannot be read.
StationsResult readStationsFile(const std::string& path, bool missingIsEmpty);

// "PATH:LINE: REASON", or "PATH: REASON" for the file as a whole.
std::string errorText(const std::string& path, const StationsError& error);

} // namespace stations
