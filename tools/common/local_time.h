// Calendar days and times of day in local time, as the TZ environment
// variable sets it. The journal keeps times as milliseconds since 1970 UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tools {

struct Date {
    int year = 0;
    int month = 0; // 1 to 12
    int day = 0;   // 1 to 31
    bool operator==(const Date&) const = default;
};

// Milliseconds since 1970 UTC from `fromMs` up to, not including, `beforeMs`.
struct TimeRange {
    int64_t fromMs = 0;
    int64_t beforeMs = 0;
    bool operator==(const TimeRange&) const = default;
};

// "YYYY-MM-DD" naming a day that exists (years 1000 to 9999), or nothing.
std::optional<Date> parseDate(std::string_view text);

// "YYYY-MM-DD HH:MM[:SS]" (the day as parseDate takes it), or "HH:MM[:SS]" on
// the local day of `nowMs`: the instant, in ms since 1970 UTC, or nothing when
// the text is neither.
std::optional<int64_t> parseLocalTime(std::string_view text, int64_t nowMs);

// The local day that contains the instant.
Date localDate(int64_t ms);

// The instants of a local day: from its first to the next day's first, so
// 23 or 25 hours long on the days the clocks change.
TimeRange localDay(const Date& date);

// "2024-05-01 12:00:00": local time to the second, for people.
std::string localTimeText(int64_t ms);

// "2024-05-01T12:00:00.250+02:00": ISO 8601, local time to the millisecond
// with its offset from UTC, for other programs.
std::string isoLocalTime(int64_t ms);

} // namespace tools
