// The status page's speed of service: each station's figures in its row,
// with its plot, and no section where the bar has no stations.
#include "tools/web_terminal/server/status_page.h"

#include <gtest/gtest.h>

namespace {

using namespace web_terminal;

constexpr int64_t kMinute = 60 * 1000;
constexpr int64_t kDay = 1'746'050'400'000;

TEST(StatusSpeed, EachStationsRowGivesTodaysFiguresAndItsPlot) {
    const auto part = [](const char* station, int accepted, int ready, int served) {
        return StationPartTimes{station, kDay + accepted * kMinute, kDay + ready * kMinute,
                                kDay + served * kMinute};
    };
    StatusFacts facts;
    // The bar: ready after 2 and 7:30 minutes, served after 4 and 10.
    facts.speed = serviceSpeed({part("bar", 0, 2, 4),
                                {"bar", kDay, kDay + 450'000, kDay + 10 * kMinute},
                                part("cozinha", 5, 17, 20)},
                               {"bar", "cozinha"}, kDay, kDay + 60 * kMinute);
    facts.hourLabels.assign(12, "0h");
    const std::string html = statusHtml(facts).toStdString();
    EXPECT_NE(html.find("<h1>Speed of service</h1>"), std::string::npos);
    EXPECT_NE(html.find("<tr><td>bar</td><td>2</td><td>2:00</td><td>7:30</td><td>4:00</td>"
                        "<td>10:00</td><td><svg "),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<tr><td>cozinha</td><td>1</td><td>12:00</td><td>12:00</td><td>15:00</td>"
                        "<td>15:00</td><td><svg "),
              std::string::npos)
        << html;
    EXPECT_EQ(statusHtml(StatusFacts{}).toStdString().find("Speed of service"), std::string::npos);
}

} // namespace
