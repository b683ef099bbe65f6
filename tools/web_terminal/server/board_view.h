// A board screen's view: which terminals and PLUs it shows, as the text
// `terminals=R&plu=R` that names it in a hello. Views are normalised, so
// that every screen showing the same orders shares the same served marks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace web_terminal {

// The view in its one written form: ranges ascending, overlapping and
// adjacent ones joined, `N` for `N-N`, `terminals` before `plu`, "" for the
// whole board. Nothing when the text is not a view (an unknown or repeated
// parameter, an empty or malformed range, a number outside 1 to 2147483647,
// a range whose end is below its start).
std::optional<std::string> normalView(std::string_view text);

} // namespace web_terminal
