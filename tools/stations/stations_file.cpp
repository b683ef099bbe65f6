/*
 * Turns the text of a stations file into a StationTable, or into a StationsError for the first
 * fault found. readStationsFile() gets the text from readStationsText() and hands it to
 * parseStations(), which cuts it into numbered lines and feeds them in order to one Reader. The
 * Reader gathers the stations and checks new ranges against those already taken. What depends on
 * the whole file, such as whether the default is one of its stations, waits for finish(). Faults
 * travel back as return values, and errorText() puts the path in front of them.
 */
#include "tools/stations/stations_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

namespace stations {
namespace {

constexpr std::size_t kLongestName = 32;
// Read as a key before station names are looked at, so no station can be called this: `default =
// default` passes line() and is refused in finish().
constexpr std::string_view kDefaultKey = "default";

// The result points into `text` and lives no longer than it does. Dropping '\r' lets lines that
// end in CRLF read like the others.
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

std::string rangeText(const PluRange& range) {
    return range.low == range.high ? std::to_string(range.low)
                                   : std::to_string(range.low) + "-" + std::to_string(range.high);
}

// Builds the table line by line; the first fault ends the reading.
class Reader {
public:
    std::optional<StationsError> line(int number, std::string_view text);
    StationsResult finish();

private:
    std::optional<StationsError> station(int number, std::string_view name,
                                         std::string_view ranges);
    std::optional<StationsError> range(int number, std::string_view text, Station& station);
    // Fills `why` on failure and leaves it alone otherwise.
    std::optional<int32_t> plu(std::string_view text, std::string& why) const;

    // In the file's order; a station is added once all its ranges have passed.
    std::vector<Station> stations_;
    std::string default_;
    // 0 until a default line is accepted; lines count from 1, so 0 can't be a real one.
    int defaultLine_ = 0;
};

std::optional<StationsError> Reader::line(int number, std::string_view text) {
    // Without a '#', find() gives npos and substr() keeps the whole line.
    text = trimmed(text.substr(0, text.find('#')));
    if (text.empty())
        return std::nullopt;
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return StationsError{number, "expected NAME = PLU ranges, or default = NAME"};
    const std::string_view key = trimmed(text.substr(0, equals));
    const std::string_view value = trimmed(text.substr(equals + 1));
    if (key != kDefaultKey)
        return station(number, key, value);
    if (defaultLine_ != 0)
        return StationsError{number, "the default station is named twice (first on line " +
                                         std::to_string(defaultLine_) + ")"};
    if (!isStationName(value))
        return StationsError{number, "default = NAME names one station"};
    // Kept as a name and looked up in finish(), because the default line may come before the
    // station it names.
    default_ = value;
    defaultLine_ = number;
    return std::nullopt;
}

std::optional<StationsError> Reader::station(int number, std::string_view name,
                                             std::string_view ranges) {
    if (!isStationName(name))
        return StationsError{number, quoted(name) +
                                         " is not a station's name: up to 32 lower-case letters "
                                         "a-z, digits, - and _, starting with a letter"};
    for (const Station& other : stations_)
        if (other.name == name)
            return StationsError{number, "station " + quoted(name) +
                                             " is named twice (first on line " +
                                             std::to_string(other.line) + ")"};
    // An empty range list is accepted for now: whether this is the default station may not be
    // known until the last line.
    Station added{std::string(name), {}, number};
    if (!ranges.empty()) {
        std::size_t from = 0;
        for (;;) {
            // After the last comma `comma` is npos, and substr() cuts the oversized length at the
            // end of the text. For `1-9,` the second turn starts at the text's end and yields an
            // empty piece, which range() refuses.
            const std::size_t comma = ranges.find(',', from);
            if (auto error = range(number, trimmed(ranges.substr(from, comma - from)), added))
                return error;
            if (comma == std::string_view::npos)
                break;
            from = comma + 1;
        }
    }
    stations_.push_back(std::move(added));
    return std::nullopt;
}

std::optional<StationsError> Reader::range(int number, std::string_view text, Station& station) {
    if (text.empty())
        return StationsError{number, "an empty range: ranges are N or N-M, separated by commas"};
    const std::size_t dash = text.find('-');
    std::string why;
    // With no dash, `high` copies `low`, so N reads as N-N. A dash in front, as in `-5`, leaves
    // the low end empty, and plu() refuses it as no number.
    const auto low = plu(trimmed(text.substr(0, dash)), why);
    const auto high =
        dash == std::string_view::npos ? low : plu(trimmed(text.substr(dash + 1)), why);
    if (!low || !high)
        return StationsError{number, why};
    if (*high < *low)
        return StationsError{number, "range " + std::string(text) + " ends below its start"};
    const PluRange claimed{*low, *high};
    // Both ends are claimed, so sharing one number is enough: 1-99 and 99-120 overlap (1 <= 120
    // and 99 <= 99), while 1-99 and 100-299 do not (100 <= 99 fails).
    const auto overlaps = [&](const PluRange& other) {
        return claimed.low <= other.high && other.low <= claimed.high;
    };
    // The station being read is not in stations_ yet, so its own earlier ranges need this separate
    // look.
    for (const PluRange& own : station.ranges)
        if (overlaps(own))
            return StationsError{number, "PLU " + rangeText(claimed) + " overlaps " +
                                             rangeText(own) + " of the same station"};
    for (const Station& other : stations_)
        for (const PluRange& theirs : other.ranges)
            if (overlaps(theirs))
                return StationsError{number, "PLU " + rangeText(claimed) + " overlaps " +
                                                 rangeText(theirs) + " of station " +
                                                 quoted(other.name) + " (line " +
                                                 std::to_string(other.line) + ")"};
    station.ranges.push_back(claimed);
    return std::nullopt;
}

std::optional<int32_t> Reader::plu(std::string_view text, std::string& why) const {
    // Checked by hand because std::stoll alone would take a sign, leading blanks, or digits
    // followed by other text.
    const bool digits = !text.empty() && std::all_of(text.begin(), text.end(),
                                                     [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) {
        why = quoted(text) + " is not a PLU number: ranges are N or N-M, separated by commas";
        return std::nullopt;
    }
    // Leading zeros don't count towards the length: 0042 is judged as 42. For 000 nothing is
    // found, min() turns npos into the text's size, and the empty rest passes the length test; the
    // value 0 then fails against kLowestPlu.
    const std::string_view significant =
        text.substr(std::min(text.find_first_not_of('0'), text.size()));
    // Judged as text before any conversion, so std::stoll can't throw on a huge number. Digit
    // strings of equal length compare as their numbers do: 2147483647 passes, 2147483648 does not,
    // and eleven digits are refused by length.
    const bool inRange =
        significant.size() < 10 || (significant.size() == 10 && significant <= "2147483647");
    const int64_t value = inRange ? std::stoll(std::string(text)) : 0;
    if (!inRange || value < kLowestPlu) {
        why = "PLU " + std::string(text) + " is out of range: PLU numbers run from " +
              std::to_string(kLowestPlu) + " to " + std::to_string(kHighestPlu);
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

// Called once, after the last line, since it moves stations_ into the table.
StationsResult Reader::finish() {
    if (stations_.empty())
        return StationsError{0, "names no station: write one a line, NAME = PLU ranges"};
    if (defaultLine_ == 0)
        return StationsError{0, "names no default station: add a line default = NAME, the "
                                "station of every PLU no range claims"};
    // One past the last index stands for "not found".
    std::size_t defaultIndex = stations_.size();
    for (std::size_t i = 0; i < stations_.size(); ++i)
        if (stations_[i].name == default_)
            defaultIndex = i;
    if (defaultIndex == stations_.size())
        return StationsError{defaultLine_, "the default, " + quoted(default_) +
                                               ", is not a station of this file"};
    // A station without ranges could never be chosen by a PLU, unless it is the default, which
    // takes the unclaimed ones.
    for (std::size_t i = 0; i < stations_.size(); ++i)
        if (stations_[i].ranges.empty() && i != defaultIndex)
            return StationsError{stations_[i].line,
                                 "station " + quoted(stations_[i].name) +
                                     " claims no PLU: give it ranges, or make it the default"};
    return StationTable(std::move(stations_), defaultIndex);
}

} // namespace

// Names go into board addresses (?station=NAME) and onto tickets: plain
// lower-case ASCII reads the same everywhere.
bool isStationName(std::string_view text) {
    // The empty test must come first, as front() needs a character. Spelled-out ranges keep the
    // answer independent of the locale.
    return !text.empty() && text.size() <= kLongestName && text.front() >= 'a' &&
           text.front() <= 'z' && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
           });
}

std::string stationsFilePath(const mesnet::paths::Environment& environment) {
    return mesnet::paths::userFile(environment, kStationsVariable, mesnet::paths::kConfigFolder,
                                   "mesnet/stations.conf");
}

StationsResult parseStations(std::string_view text) {
    // A file saved by a Windows editor may start with a byte order mark.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    Reader reader;
    int number = 0;
    for (std::size_t from = 0; from < text.size() || number == 0;) {
        ++number;
        const std::size_t end = std::min(text.find('\n', from), text.size());
        if (auto error = reader.line(number, text.substr(from, end - from)))
            return *error;
        from = end + 1;
    }
    return reader.finish();
}

std::variant<std::string, StationsError> readStationsText(const std::string& path) {
    // Binary keeps the bytes as they are on the disk; StationsHistory compares and records this
    // text.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return StationsError{0, std::string("cannot be read: ") + std::strerror(errno)};
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad())
        return StationsError{0, "cannot be read"};
    return text.str();
}

StationsResult readStationsFile(const std::string& path, bool missingIsEmpty) {
    struct stat status {};
    // ENOENT alone counts as missing. Another failure, such as a folder that may not be searched,
    // goes on to the read below and comes back as an error rather than as a bar without stations.
    if (missingIsEmpty && ::stat(path.c_str(), &status) != 0 && errno == ENOENT)
        return StationTable();
    std::variant<std::string, StationsError> read = readStationsText(path);
    if (const auto* failed = std::get_if<StationsError>(&read))
        return *failed;
    return parseStations(std::get<std::string>(read));
}

std::string errorText(const std::string& path, const StationsError& error) {
    return error.line == 0 ? path + ": " + error.reason
                           : path + ":" + std::to_string(error.line) + ": " + error.reason;
}

} // namespace stations
