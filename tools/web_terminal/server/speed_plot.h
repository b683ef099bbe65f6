// A station's speed over the last hours as a small SVG image, drawn here so
// the status page needs no charting library: per hour a bar up to the median
// time from acceptance to the step, a tick at the 90th percentile, and the
// hour's label under it. An hour in which no part reached the step has no
// bar. The scale's top is the largest 90th percentile rounded up to 5
// minutes, at least 10 minutes.
#pragma once

#include <string>
#include <vector>

#include "tools/web_terminal/server/service_speed.h"

namespace web_terminal {

enum class SpeedStep { Ready, Served };

// `labels` names each hour ("14h"), one for each of `hours`; `title` says
// what the image shows to a screen reader. Text is escaped for XML.
std::string speedPlotSvg(const std::vector<HourSpeed>& hours,
                         const std::vector<std::string>& labels, SpeedStep step,
                         const std::string& title);

// Geometry, for the tests that read the image back.
inline constexpr int kPlotLeft = 36;    // x of the first bar's column
inline constexpr int kPlotColumn = 24;  // one hour's width
inline constexpr int kPlotBar = 16;     // a bar's width
inline constexpr int kPlotTop = 12;     // y of the scale's top
inline constexpr int kPlotHeight = 100; // the scale's height in pixels
inline constexpr int kPlotMinTopMinutes = 10;

} // namespace web_terminal
