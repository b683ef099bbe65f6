// A board screen's view: which station, terminals and PLUs it shows, as the
// text `station=S&terminals=R&plu=R` that names it in a hello. Views are
// normalised, so that every screen showing the same orders shares the same
// served marks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace web_terminal {

// The view in its one written form: ranges ascending, overlapping and
// adjacent ones joined, `N` for `N-N`, `station` before `terminals` before
// `plu`, "" for the whole board. Nothing when the text is not a view (an
// unknown or repeated parameter, an empty or malformed range, a number
// outside 1 to 2147483647, a range whose end is below its start, a station
// name that cannot be one). Whether the station exists is the board's to check.
std::optional<std::string> normalView(std::string_view text);

// The station the view shows the part of; empty for none.
std::string viewStation(std::string_view normal);

} // namespace web_terminal
