// Speed of service from a known set of orders at known times: each
// station's count, medians and 90th percentiles for today and per hour, and
// the plot the status page draws of them.
#include "tools/stations/stations_file.h"
#include "tools/web_terminal/server/service_speed.h"
#include "tools/web_terminal/server/speed_parts.h"
#include "tools/web_terminal/server/speed_plot.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

using web_terminal::StationPartTimes;
using web_terminal::StepTimes;

// Runs a fixed list of station parts through the speed-of-service code and checks each stage.
// Journal orders and view marks become parts, parts become figures per station for today and for
// twelve hours, and the hours become an SVG that readSvg turns back into numbers. Times are passed
// in as minutes from kDay, not read from a clock. Several tests share kParts, so a part changed
// there changes expected figures in more than one.
constexpr int64_t kMinute = 60 * 1000;
constexpr int64_t kDay = 1'746'050'400'000; // a midnight; the times below are minutes from it
// Twelve hours back from 02:00 is 14:00 the day before, so hour index 9 starts at 23:00, index 10
// at midnight and index 11 at 01:00.
constexpr int64_t kHoursEnd = kDay + 120 * kMinute; // now is between 01:00 and 02:00

// Minutes may be negative, which puts the part on the day before: -30 is 23:30. An empty ready or
// served means never marked, and stays empty.
StationPartTimes part(const char* station, int accepted, std::optional<int> ready,
                      std::optional<int> served) {
    const auto at = [](std::optional<int> minute) -> std::optional<int64_t> {
        if (!minute)
            return std::nullopt;
        return kDay + *minute * kMinute;
    };
    return {station, kDay + accepted * kMinute, at(ready), at(served)};
}

// The bar: one part from yesterday evening, four in the first hour today
// (one never marked ready), one just accepted. The kitchen: two. The grill
// is not among the stations shown.
const std::vector<StationPartTimes> kParts{
    part("bar", -30, std::nullopt, -28),
    part("bar", 5, 7, 9),
    part("cozinha", 5, 17, 20),
    part("bar", 10, 11, 13),
    part("bar", 20, 26, 30),
    part("bar", 50, std::nullopt, 52),
    part("cozinha", 65, 73, 85),
    part("bar", 70, std::nullopt, std::nullopt),
    part("grelha", 10, 20, 30),
};

// The count is of the parts that reached the step, not of orders taken; with none, the median and
// percentile are empty rather than 0.
StepTimes minutes(int count, std::optional<int> median, std::optional<int> p90) {
    const auto ms = [](std::optional<int> m) -> std::optional<int64_t> {
        if (!m)
            return std::nullopt;
        return *m * kMinute;
    };
    return {count, ms(median), ms(p90)};
}

// Percentiles go by nearest rank. The bar's served times sort to 2, 3, 4, 10: half of four is rank
// 2, giving 3, and 90% is 3.6, rounded up to rank 4, giving 10. Two of its five parts lack a ready
// mark and one a served mark, hence the counts 3 and 4.
TEST(ServiceSpeed, TodayPerStationFromAKnownDay) {
    const auto speed =
        web_terminal::serviceSpeed(kParts, {"bar", "cozinha", "sobremesas"}, kDay, kHoursEnd);
    ASSERT_EQ(speed.size(), 3u);
    EXPECT_EQ(speed[0].station, "bar");
    EXPECT_EQ(speed[0].today.orders, 5) << "yesterday's part is not today's";
    // Ready after 2, 1 and 6 minutes; served after 4, 3, 10 and 2.
    EXPECT_EQ(speed[0].today.toReady, minutes(3, 2, 6));
    EXPECT_EQ(speed[0].today.toServed, minutes(4, 3, 10));
    EXPECT_EQ(speed[1].today.orders, 2);
    // With two times, 8 and 12, the median is the lower one and not their mean.
    EXPECT_EQ(speed[1].today.toReady, minutes(2, 8, 12));
    EXPECT_EQ(speed[1].today.toServed, minutes(2, 15, 20));
    EXPECT_EQ(speed[2].today.orders, 0) << "a station without orders is still listed";
    EXPECT_EQ(speed[2].today.toServed, minutes(0, std::nullopt, std::nullopt));
}

TEST(ServiceSpeed, PerHourForTheLastTwelveHoursAcrossMidnight) {
    const auto speed = web_terminal::serviceSpeed(kParts, {"bar", "cozinha"}, kDay, kHoursEnd);
    const auto& bar = speed[0].hours;
    ASSERT_EQ(bar.size(), 12u);
    EXPECT_EQ(bar.front().startMs, kHoursEnd - 12 * 60 * kMinute);
    EXPECT_EQ(bar.back().startMs, kHoursEnd - 60 * kMinute);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(bar[i].figures.orders, 0) << "hour " << i;
    EXPECT_EQ(bar[9].figures.orders, 1) << "23:00 yesterday";
    EXPECT_EQ(bar[9].figures.toServed, minutes(1, 2, 2));
    EXPECT_EQ(bar[10].figures.orders, 4);
    EXPECT_EQ(bar[10].figures.toServed, minutes(4, 3, 10));
    EXPECT_EQ(bar[10].figures.toReady, minutes(3, 2, 6));
    EXPECT_EQ(bar[11].figures.orders, 1);
    // The part accepted at 01:10 is an order of this hour but has no served time yet.
    EXPECT_EQ(bar[11].figures.toServed.count, 0);
    EXPECT_EQ(speed[1].hours[11].figures.toServed, minutes(1, 20, 20));
}

// The rank is the percentage of the count, rounded up and counted from 1 in sorted order: 90% of
// 11 is 9.9, so rank 10. One list is in descending order, so the function must not rely on sorted
// input.
TEST(ServiceSpeed, NearestRankPercentilesAreTimesThatHappened) {
    const std::vector<int64_t> ten{10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    const std::vector<int64_t> eleven{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(web_terminal::nearestRank({}, 50), std::nullopt);
    EXPECT_EQ(web_terminal::nearestRank({7}, 90), 7);
    EXPECT_EQ(web_terminal::nearestRank(ten, 50), 5);
    EXPECT_EQ(web_terminal::nearestRank(ten, 90), 9);
    EXPECT_EQ(web_terminal::nearestRank(eleven, 50), 6);
    EXPECT_EQ(web_terminal::nearestRank(eleven, 90), 10);
    EXPECT_EQ(web_terminal::nearestRank(eleven, 100), 11);
}

// Served at minute 8 but accepted at minute 10: the part still counts as served, with a time of 0
// instead of -2.
TEST(ServiceSpeed, AMarkBeforeItsAcceptanceCountsAsNoTime) {
    const auto speed =
        web_terminal::serviceSpeed({part("bar", 10, 9, 8)}, {"bar"}, kDay, kHoursEnd);
    EXPECT_EQ(speed[0].today.toServed, minutes(1, 0, 0));
}

// What the image holds, read back as XML: its bars and ticks by x, and its texts.
struct Drawn {
    std::vector<std::pair<int, int>> bars;  // x, height
    std::vector<std::pair<int, int>> ticks; // x1, y
    std::vector<std::string> texts;
    std::string label;
};

// Keeps what it finds in document order, so tests may index the lists. Only lines of class p90
// count as ticks; other lines are skipped.
Drawn readSvg(const std::string& svg) {
    Drawn drawn;
    QXmlStreamReader xml(QByteArray::fromStdString(svg));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Reads the element the reader stands on now. A missing or non-integer value gives 0.
        const auto attribute = [&](const char* name) {
            return xml.attributes().value(QLatin1String(name)).toInt();
        };
        if (xml.name() == QLatin1String("svg"))
            drawn.label = xml.attributes().value("aria-label").toString().toStdString();
        else if (xml.name() == QLatin1String("rect"))
            drawn.bars.emplace_back(attribute("x"), attribute("height"));
        else if (xml.name() == QLatin1String("line") &&
                 xml.attributes().value("class") == QLatin1String("p90"))
            drawn.ticks.emplace_back(attribute("x1"), attribute("y1"));
        else if (xml.name() == QLatin1String("text"))
            drawn.texts.push_back(xml.readElementText().toStdString());
    }
    // The loop also ends on a parse error, so only this check tells broken XML from a complete
    // image.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << "\n" << svg;
    return drawn;
}

TEST(SpeedPlot, DrawsAMedianBarAndAPercentileTickForEachHourWithParts) {
    using namespace web_terminal;
    const auto speed = serviceSpeed(kParts, {"bar"}, kDay, kHoursEnd);
    std::vector<std::string> labels;
    // One label for each hour, in the same order as the hours: 14 to 25 modulo 24 gives 14h to
    // 23h, then 0h and 1h.
    for (int hour = 14; hour < 26; ++hour)
        labels.push_back(std::to_string(hour % 24) + "h");
    const Drawn drawn =
        readSvg(speedPlotSvg(speed[0].hours, labels, SpeedStep::Served, "bar: servido <& pronto>"));
    EXPECT_EQ(drawn.label, "bar: servido <& pronto>") << "escaped in the file, whole when read";
    // Hours 9 and 10 have served parts: 2 and 3 minutes median on a 10-minute scale.
    const int x9 = kPlotLeft + 9 * kPlotColumn;
    const int x10 = kPlotLeft + 10 * kPlotColumn;
    // Hour 11 has an order but nothing served, so it gets no bar.
    EXPECT_EQ(drawn.bars, (std::vector<std::pair<int, int>>{{x9, 20}, {x10, 30}}));
    // The 90th percentiles are 2 and 10 minutes. y grows downwards, so 10 of 10 minutes lies at
    // the plot's top.
    EXPECT_EQ(drawn.ticks, (std::vector<std::pair<int, int>>{{x9 - 2, kPlotTop + kPlotHeight - 20},
                                                             {x10 - 2, kPlotTop}}));
    ASSERT_EQ(drawn.texts.size(), 14u);
    EXPECT_EQ(drawn.texts[0], "10 min");
    EXPECT_EQ(drawn.texts[2], "14h");
    EXPECT_EQ(drawn.texts[13], "1h");

    // A slow hour raises the scale to the next 5 minutes above its 90th percentile.
    const auto slow = serviceSpeed({part("bar", 100, 110, 123)}, {"bar"}, kDay, kHoursEnd);
    const Drawn raised = readSvg(speedPlotSvg(slow[0].hours, labels, SpeedStep::Served, "bar"));
    EXPECT_EQ(raised.texts[0], "25 min");
    // Served at minute 123, after the window's end, the part still belongs to the hour it was
    // accepted in, column 11. Its 23 minutes on a scale of 25 give 92.
    EXPECT_EQ(raised.bars, (std::vector<std::pair<int, int>>{{kPlotLeft + 11 * kPlotColumn, 92}}));
    const Drawn none = readSvg(speedPlotSvg(slow[0].hours, labels, SpeedStep::Ready, "bar"));
    EXPECT_EQ(none.bars.size(), 1u) << "ready after 10 minutes";
}

// An order gives one part for each station it has items for. In order 1, PLU 1 is the bar's and
// 150 the kitchen's, while 900 is in no range and falls to the default, the kitchen again; so two
// orders give three parts.
TEST(SpeedParts, EachStationsPartIsServedByTheEarliestMarkOfItsOwnViews) {
    using mesnet::journal::JournalOrder;
    const auto house = std::get<stations::StationTable>(
        stations::parseStations("bar = 1-99\ncozinha = 100-199\ndefault = cozinha\n"));
    const auto order = [](int64_t id, int minute, std::vector<int32_t> plus) {
        JournalOrder made;
        made.id = id;
        made.receivedMs = kDay + minute * kMinute;
        for (int32_t plu : plus)
            made.body.items.push_back({plu, 1});
        return made;
    };
    const std::vector<JournalOrder> orders{order(1, 0, {1, 150, 900}), order(2, 5, {2})};
    const std::vector<web_terminal::ViewMark> marks{
        {"station=cozinha&terminals=1-5", 1, kDay + 12 * kMinute},
        {"station=cozinha", 1, kDay + 9 * kMinute}, // the earliest of the kitchen's views
        {"plu=1-99", 1, kDay + 1 * kMinute},        // no station's view: not the bar's mark
        {"station=bar", 2, kDay + 8 * kMinute}};
    const auto parts = web_terminal::stationPartTimes(orders, house, marks);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].station, "bar");
    EXPECT_EQ(parts[0].servedMs, std::nullopt);
    EXPECT_EQ(parts[1].station, "cozinha");
    EXPECT_EQ(parts[1].acceptedMs, kDay);
    // The kitchen's 12-minute mark is listed before its 9-minute one, so taking the first mark
    // found would fail here.
    EXPECT_EQ(parts[1].servedMs, kDay + 9 * kMinute);
    EXPECT_EQ(parts[2].station, "bar");
    EXPECT_EQ(parts[2].servedMs, kDay + 8 * kMinute);
    EXPECT_TRUE(web_terminal::stationPartTimes(orders, {}, marks).empty()) << "no stations";
}

} // namespace
