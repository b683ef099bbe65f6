/*
 * Rewrites a view's text into one fixed form, so that two views that select the same thing compare
 * equal as strings. normalView() splits the text into parameters, checks the station's name or
 * sends the ranges through normalRanges(), and writes the parts back in a fixed order.
 * viewStation() depends on that order to find the station at the front. An empty optional means
 * refusal all the way up, and no state is kept.
 */
#include "tools/web_terminal/server/board_view.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

#include "tools/stations/stations_file.h"

namespace web_terminal {
namespace {

using Range = std::pair<int64_t, int64_t>;

// Being far below the top of int64_t, it also leaves room for the `+ 1` on a range's end in
// normalRanges().
constexpr int64_t kHighest = 2147483647;

// Gives at least one part, and keeps empty ones: "1,,2" gives "1", "" and "2", so number() can
// refuse a doubled or trailing separator. The parts point into `text`.
std::vector<std::string_view> split(std::string_view text, char by) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(by);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

std::optional<int64_t> number(std::string_view text) {
    // Ten digits fit in int64_t, so from_chars() cannot overflow and its result needs no test.
    // Leading zeros are accepted: "007" is 7 and is written back as "7".
    if (text.empty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value < 1 || value > kHighest)
        return std::nullopt;
    return value;
}

// "5-1" and "" are refused: a mistyped filter must not become another one.
std::optional<std::string> normalRanges(std::string_view text) {
    std::vector<Range> ranges;
    for (std::string_view part : split(text, ',')) {
        const std::size_t dash = part.find('-');
        const auto low = number(part.substr(0, dash));
        // A lone N stands for N to N. Only the first dash splits, so "1-2-3" asks number() for
        // "2-3" and is refused, as is "5-" for its empty end.
        const auto high = dash == std::string_view::npos ? low : number(part.substr(dash + 1));
        if (!low || !high || *high < *low)
            return std::nullopt;
        ranges.emplace_back(*low, *high);
    }
    std::sort(ranges.begin(), ranges.end());
    std::vector<Range> joined;
    for (const Range& range : ranges) {
        // The `+ 1` joins neighbours as well as overlaps, and max() keeps a range that contains
        // the next one. "7,1-3,4-5,2" sorts to 1-3, 2, 4-5, 7; 2 falls inside 1-3, 4 touches its
        // end and makes 1-5, and 7 stays apart: "1-5,7".
        if (!joined.empty() && range.first <= joined.back().second + 1)
            joined.back().second = std::max(joined.back().second, range.second);
        else
            joined.push_back(range);
    }
    std::string written;
    for (const auto& [low, high] : joined) {
        if (!written.empty())
            written += ',';
        written += std::to_string(low);
        if (high != low)
            written += '-' + std::to_string(high);
    }
    return written;
}

} // namespace

std::optional<std::string> normalView(std::string_view text) {
    // Needed before the loop, where split() would give one empty parameter without '=' and the
    // whole board would be refused.
    if (text.empty())
        return std::string();
    std::optional<std::string> station;
    std::optional<std::string> terminals;
    std::optional<std::string> plu;
    for (std::string_view parameter : split(text, '&')) {
        const std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        const std::string_view name = parameter.substr(0, equals);
        const std::string_view value = parameter.substr(equals + 1);
        std::optional<std::string>* slot = name == "station"     ? &station
                                           : name == "terminals" ? &terminals
                                           : name == "plu"       ? &plu
                                                                 : nullptr;
        // A filled slot means the parameter came before. This holds because each round either
        // fills its slot or returns.
        if (!slot || slot->has_value())
            return std::nullopt;
        // A station name that fails the check matches neither branch, leaves the slot empty and is
        // refused just below.
        if (slot == &station && stations::isStationName(value))
            *slot = std::string(value);
        else if (slot != &station)
            *slot = normalRanges(value);
        if (!slot->has_value())
            return std::nullopt;
    }
    std::string view;
    const auto add = [&](const char* name, const std::optional<std::string>& value) {
        if (value)
            view += (view.empty() ? "" : "&") + std::string(name) + "=" + *value;
    };
    // The order of these calls is the order of the written form: "plu=4,3&terminals=2" becomes
    // "terminals=2&plu=3-4".
    add("station", station);
    add("terminals", terminals);
    add("plu", plu);
    return view;
}

// Expects text from normalView(), where a station comes first if there is one. The 8 is the length
// of "station="; without a '&' the rest of the text is the name.
std::string viewStation(std::string_view normal) {
    if (!normal.starts_with("station="))
        return {};
    normal.remove_prefix(8);
    return std::string(normal.substr(0, normal.find('&')));
}

} // namespace web_terminal
