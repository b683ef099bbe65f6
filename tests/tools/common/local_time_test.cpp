// Local days and times of order-journal in zones other than UTC: the offset
// written with each CSV time, and days that the clocks make 23 or 25 hours
// long. Zones are POSIX TZ rules, so no time zone database is needed.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "tools/common/local_time.h"

namespace {

using namespace std::chrono;
using tools::Date;

// Central Europe: UTC+1, UTC+2 from the last Sunday of March to the last
// Sunday of October.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
// Three and a half hours behind UTC, no summer time.
constexpr const char* kHalfHourWest = "<-0330>3:30";

int64_t msAt(sys_days day, milliseconds time) {
    return duration_cast<milliseconds>((day + time).time_since_epoch()).count();
}

class LocalTime : public testing::Test {
protected:
    void zone(const char* rule) {
        ::setenv("TZ", rule, 1);
        ::tzset();
    }
    void TearDown() override {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> old_ =
        std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

struct Stamp {
    const char* label;
    const char* zone;
    int64_t ms;
    const char* iso;
};

void PrintTo(const Stamp& s, std::ostream* os) {
    *os << s.label;
}

class IsoLocalTime : public LocalTime, public testing::WithParamInterface<Stamp> {};

TEST_P(IsoLocalTime, CarriesTheOffsetOfThatInstant) {
    zone(GetParam().zone);
    EXPECT_EQ(tools::isoLocalTime(GetParam().ms), GetParam().iso);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsoLocalTime,
    testing::Values(Stamp{"Winter", kCentralEurope, msAt(year{2024} / January / 15, 12h + 5ms),
                          "2024-01-15T13:00:00.005+01:00"},
                    Stamp{"Summer", kCentralEurope, msAt(year{2024} / July / 15, 12h),
                          "2024-07-15T14:00:00.000+02:00"},
                    Stamp{"BehindUtcOnTheDayBefore", kHalfHourWest,
                          msAt(year{2024} / May / 2, 2h + 999ms), "2024-05-01T22:30:00.999-03:30"},
                    // Before 1970 the milliseconds still count forward from the second.
                    Stamp{"BeforeTheEpoch", "UTC0", -1, "1969-12-31T23:59:59.999+00:00"}),
    [](const testing::TestParamInfo<Stamp>& info) { return std::string(info.param.label); });

struct DayLength {
    const char* label;
    const char* zone;
    Date date;
    int64_t startMs; // the day's first instant
    hours length;
};

void PrintTo(const DayLength& d, std::ostream* os) {
    *os << d.label;
}

class LocalDay : public LocalTime, public testing::WithParamInterface<DayLength> {};

TEST_P(LocalDay, RunsFromItsFirstInstantToTheNextDays) {
    zone(GetParam().zone);
    const auto day = tools::localDay(GetParam().date);
    EXPECT_EQ(day.fromMs, GetParam().startMs);
    EXPECT_EQ(day.beforeMs - day.fromMs, duration_cast<milliseconds>(GetParam().length).count());
    EXPECT_EQ(tools::localDate(day.fromMs), GetParam().date);
    EXPECT_EQ(tools::localDate(day.beforeMs - 1), GetParam().date);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalDay,
    testing::Values(
        DayLength{
            "Winter", kCentralEurope, {2024, 1, 15}, msAt(year{2024} / January / 14, 23h), 24h},
        DayLength{"ClocksForward",
                  kCentralEurope,
                  {2024, 3, 31},
                  msAt(year{2024} / March / 30, 23h),
                  23h},
        DayLength{"ClocksBack",
                  kCentralEurope,
                  {2024, 10, 27},
                  msAt(year{2024} / October / 26, 22h),
                  25h},
        DayLength{"LastDayOfTheYear",
                  kHalfHourWest,
                  {2024, 12, 31},
                  msAt(year{2024} / December / 31, 3h + 30min),
                  24h},
        DayLength{"LeapDay", "UTC0", {2024, 2, 29}, msAt(year{2024} / February / 29, 0h), 24h}),
    [](const testing::TestParamInfo<DayLength>& info) { return std::string(info.param.label); });

TEST(ParseDate, TakesOnlyDaysThatExist) {
    EXPECT_EQ(tools::parseDate("2024-02-29"), (Date{2024, 2, 29}));
    EXPECT_EQ(tools::parseDate("2000-02-29"), (Date{2000, 2, 29}));
    for (const char* text :
         {"2023-02-29", "1900-02-29", "2024-04-31", "2024-13-01", "2024-00-10", "2024-05-00",
          "2024-5-01", "2024-05-1", "-024-05-01", "2024-05-01x", "2024/05/01", "0999-01-01", ""})
        EXPECT_EQ(tools::parseDate(text), std::nullopt) << text;
}

// The order printer's --since: a day and a time, or a time of the day of now.
TEST_F(LocalTime, ParsesADayAndATimeOrATimeOfToday) {
    zone("UTC0");
    const int64_t now = msAt(year{2024} / May / 1, 12h + 34min + 56s);
    EXPECT_EQ(tools::parseLocalTime("2024-05-01 12:34:56", 0), now);
    EXPECT_EQ(tools::parseLocalTime("2024-05-01 12:34", 0), now - 56000);
    EXPECT_EQ(tools::parseLocalTime("00:00", now), msAt(year{2024} / May / 1, 0h));
    EXPECT_EQ(tools::parseLocalTime("23:59:59", now),
              msAt(year{2024} / May / 1, 23h + 59min + 59s));
    zone(kCentralEurope);
    EXPECT_EQ(tools::parseLocalTime("2024-05-01 12:34:56", 0), now - 2 * 3600 * 1000)
        << "summer time, two hours ahead";
    EXPECT_EQ(tools::parseLocalTime("2024-01-15 12:00", 0), msAt(year{2024} / January / 15, 11h));
    for (const char* text :
         {"2024-02-31 10:00", "12h30", "24:00", "12:60", "12:00:60", "1:00", "12:00:0",
          "2024-05-01  12:00", "2024-05-01 12:00x", "", "0999-01-01 12:00"})
        EXPECT_EQ(tools::parseLocalTime(text, now), std::nullopt) << text;
}

} // namespace
