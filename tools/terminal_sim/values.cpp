/*
 * Converts option texts to numbers and items, and throws CLI::ValidationError quoting what was
 * wrong. The integer forms all go through parseInteger, which returns nothing on bad input; the
 * public functions turn that into a message for their own kind of value. Parsing uses
 * std::from_chars, so the result does not depend on the locale.
 */
#include "tools/terminal_sim/values.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace terminal_sim {
namespace {

std::optional<std::int64_t> parseInteger(std::string_view text, std::int64_t min,
                                         std::int64_t max) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use, so `ptr != end` is what refuses
    // "12a". It skips no blanks and takes no plus sign, so " 5" and "+5" fail too.
    if (text.empty() || ec != std::errc{} || ptr != end || value < min || value > max)
        return std::nullopt;
    return value;
}

std::optional<std::int32_t> parseInt32(std::string_view text) {
    // Read as 64 bits and then held to the 32-bit range, so 2147483648 is refused and the cast
    // below loses nothing.
    const auto value = parseInteger(text, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
    if (!value)
        return std::nullopt;
    return static_cast<std::int32_t>(*value);
}

[[noreturn]] void refuse(std::string_view text, std::string_view what) {
    throw CLI::ValidationError("'" + std::string(text) + "' is not " + std::string(what));
}

} // namespace

std::int32_t int32Value(std::string_view text) {
    const auto value = parseInt32(text);
    if (!value)
        refuse(text, "a 32-bit integer");
    return *value;
}

std::int32_t terminalValue(std::string_view text) {
    const std::int32_t terminal = int32Value(text);
    if (terminal < kLowestTerminal)
        throw CLI::ValidationError("terminal " + std::to_string(terminal) +
                                   " is never served: terminal numbers start at " +
                                   std::to_string(kLowestTerminal));
    return terminal;
}

double secondsValue(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    // The fixed format takes "2.5" but stops at the "e" of "1e3", which is then refused as unread
    // text. from_chars also accepts "inf" and "nan", hence the isfinite test.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc{} || ptr != end || !std::isfinite(value) || value <= 0 ||
        value > 86400)
        refuse(text, "a number of seconds above 0, at most 86400");
    return value;
}

std::uint64_t countValue(std::string_view text) {
    // The upper bound is the signed maximum, so the cast to unsigned keeps the value.
    const auto value = parseInteger(text, 1, std::numeric_limits<std::int64_t>::max());
    if (!value)
        refuse(text, "a count of 1 or more");
    return static_cast<std::uint64_t>(*value);
}

mesnet::protocol::Item itemValue(std::string_view text) {
    const std::size_t x = text.find_first_of("xX");
    const auto plu = parseInt32(text.substr(0, x));
    // "15x2" splits into 15 and 2, while "15" has no x and gets quantity 1. "15x" leaves an empty
    // quantity and "1x2x3" leaves "2x3"; both are refused.
    const auto quantity = x == std::string_view::npos ? std::optional<std::int32_t>(1)
                                                      : parseInt32(text.substr(x + 1));
    if (!plu || !quantity)
        refuse(text, "an item PLU or PLUxQTY");
    return {*plu, *quantity};
}

} // namespace terminal_sim
