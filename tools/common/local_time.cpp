#include "tools/common/local_time.h"

#include <cstdio>
#include <ctime>

namespace tools {
namespace {

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// A field of exactly `digits` decimal digits.
std::optional<int> digitsAt(std::string_view text, std::size_t at, std::size_t digits) {
    int value = 0;
    for (const char c : text.substr(at, digits)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Whole seconds and the milliseconds past them; the division rounds down, so
// an instant before 1970 stays in the right second.
std::pair<std::time_t, int> splitMs(int64_t ms) {
    int64_t seconds = ms / 1000;
    int64_t rest = ms % 1000;
    if (rest < 0) {
        --seconds;
        rest += 1000;
    }
    return {static_cast<std::time_t>(seconds), static_cast<int>(rest)};
}

std::tm localParts(std::time_t seconds) {
    std::tm parts{};
    localtime_r(&seconds, &parts);
    return parts;
}

// The first instant of the local day, found by mktime, which also moves a
// midnight that the clocks skip to the first time that exists.
std::time_t startOfDay(int year, int month, int day) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day; // may be one past the month's end: mktime carries it
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

} // namespace

std::optional<Date> parseDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const auto year = digitsAt(text, 0, 4);
    const auto month = digitsAt(text, 5, 2);
    const auto day = digitsAt(text, 8, 2);
    if (!year || !month || !day || *year < 1000 || *month < 1 || *month > 12 || *day < 1 ||
        *day > daysInMonth(*year, *month))
        return std::nullopt;
    return Date{*year, *month, *day};
}

std::optional<int64_t> parseLocalTime(std::string_view text, int64_t nowMs) {
    std::optional<Date> day;
    std::string_view clock = text;
    if (text.size() > 11 && text[10] == ' ') {
        day = parseDate(text.substr(0, 10));
        clock = text.substr(11);
    } else {
        day = localDate(nowMs);
    }
    const bool seconds = clock.size() == 8;
    if (!day || (clock.size() != 5 && !seconds) || clock[2] != ':' || (seconds && clock[5] != ':'))
        return std::nullopt;
    const auto hour = digitsAt(clock, 0, 2);
    const auto minute = digitsAt(clock, 3, 2);
    const auto second = seconds ? digitsAt(clock, 6, 2) : std::optional<int>(0);
    if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    std::tm parts{};
    parts.tm_year = day->year - 1900;
    parts.tm_mon = day->month - 1;
    parts.tm_mday = day->day;
    parts.tm_hour = *hour;
    parts.tm_min = *minute;
    parts.tm_sec = *second;
    parts.tm_isdst = -1;
    const std::time_t instant = std::mktime(&parts);
    if (instant == -1)
        return std::nullopt;
    return int64_t{instant} * 1000;
}

Date localDate(int64_t ms) {
    const std::tm parts = localParts(splitMs(ms).first);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

TimeRange localDay(const Date& date) {
    const std::time_t start = startOfDay(date.year, date.month, date.day);
    const std::time_t next = startOfDay(date.year, date.month, date.day + 1);
    return {int64_t{start} * 1000, int64_t{next} * 1000};
}

std::string localTimeText(int64_t ms) {
    const std::tm parts = localParts(splitMs(ms).first);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

std::string isoLocalTime(int64_t ms) {
    const auto [seconds, millis] = splitMs(ms);
    const std::tm parts = localParts(seconds);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &parts);
    const long offset = parts.tm_gmtoff;
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char text[96];
    std::snprintf(text, sizeof text, "%s.%03d%c%02ld:%02ld", stamp, millis, offset < 0 ? '-' : '+',
                  minutes / 60, minutes % 60);
    return text;
}

} // namespace tools
