#include "tools/web_terminal/server/speed_plot.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace web_terminal {
namespace {

constexpr int64_t kMinuteMs = 60 * 1000;

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

const StepTimes& stepOf(const HourSpeed& hour, SpeedStep step) {
    return step == SpeedStep::Ready ? hour.figures.toReady : hour.figures.toServed;
}

} // namespace

std::string speedPlotSvg(const std::vector<HourSpeed>& hours,
                         const std::vector<std::string>& labels, SpeedStep step,
                         const std::string& title) {
    int64_t highestMs = 0;
    for (const HourSpeed& hour : hours)
        highestMs = std::max(highestMs, stepOf(hour, step).p90Ms.value_or(0));
    const int64_t topMinutes = std::max<int64_t>(
        kPlotMinTopMinutes, (highestMs + 5 * kMinuteMs - 1) / (5 * kMinuteMs) * 5);
    const int bottom = kPlotTop + kPlotHeight;
    const auto y = [&](int64_t ms) {
        const double share = static_cast<double>(ms) / static_cast<double>(topMinutes * kMinuteMs);
        return bottom - static_cast<int>(std::lround(share * kPlotHeight));
    };
    const int width = kPlotLeft + kPlotColumn * static_cast<int>(hours.size()) + 4;
    const int height = bottom + 18;

    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << ' ' << height << "\" role=\"img\" aria-label=\""
        << escaped(title) << "\" font-family=\"sans-serif\" "
        << "font-size=\"10\">";
    svg << "<title>" << escaped(title) << "</title>";
    // The scale: its top in minutes, and the base line.
    svg << "<text x=\"2\" y=\"" << kPlotTop + 4 << "\">" << topMinutes << " min</text>";
    svg << "<text x=\"2\" y=\"" << bottom << "\">0</text>";
    svg << "<line x1=\"" << kPlotLeft - 4 << "\" y1=\"" << bottom << "\" x2=\"" << width
        << "\" y2=\"" << bottom << "\" stroke=\"#767676\"/>";
    for (std::size_t i = 0; i < hours.size(); ++i) {
        const int x = kPlotLeft + kPlotColumn * static_cast<int>(i);
        const StepTimes& times = stepOf(hours[i], step);
        if (times.medianMs && times.p90Ms) {
            const int top = y(*times.medianMs);
            svg << "<rect class=\"median\" x=\"" << x << "\" y=\"" << top << "\" width=\""
                << kPlotBar << "\" height=\"" << bottom - top << "\" fill=\"#1f6fb2\"/>";
            const int tick = y(*times.p90Ms);
            svg << "<line class=\"p90\" x1=\"" << x - 2 << "\" y1=\"" << tick << "\" x2=\""
                << x + kPlotBar + 2 << "\" y2=\"" << tick
                << "\" stroke=\"#b3261e\" stroke-width=\"2\"/>";
        }
        if (i < labels.size())
            svg << "<text x=\"" << x + kPlotBar / 2 << "\" y=\"" << bottom + 14
                << "\" text-anchor=\"middle\">" << escaped(labels[i]) << "</text>";
    }
    svg << "</svg>";
    return svg.str();
}

} // namespace web_terminal
