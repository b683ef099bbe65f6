/*
 * Turns the speed figures of each station into an HTML table for another page to append. Every
 * station gives one row: its name and today's order count, four durations written by one
 * formatter, then an SVG plot of times to served. The same hour labels go to every plot.
 */
#include "tools/web_terminal/server/speed_section.h"

#include "tools/web_terminal/server/speed_plot.h"

namespace web_terminal {
namespace {

// "7:05": minutes and seconds; "-" where no part reached the step.
QString duration(const std::optional<int64_t>& ms) {
    if (!ms)
        return QStringLiteral("-");
    // Fractions of a second are dropped and minutes never roll into hours: 425999 ms becomes 425 s
    // and reads 7:05, while 3600000 ms reads 60:00.
    const int64_t seconds = *ms / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString speedSectionHtml(const std::vector<StationSpeed>& speed,
                         const std::vector<std::string>& hourLabels) {
    if (speed.empty())
        return {};
    QString html = QStringLiteral(
        "<h1>Speed of service</h1><p>Today, from the base accepting an order to each station's "
        "part marked ready and served (minutes:seconds); half the parts took no longer than "
        "the median, nine in ten no longer than the 90th percentile.</p><table><tr>"
        "<th>station</th><th>orders</th><th>ready: median</th><th>ready: 90%</th>"
        "<th>served: median</th><th>served: 90%</th><th>served, by hour (bar: median; line: "
        "90%)</th></tr>");
    for (const StationSpeed& station : speed) {
        const QString name = QString::fromStdString(station.station).toHtmlEscaped();
        // The plot gets the raw station name, not the escaped `name`, because speedPlotSvg escapes
        // its text itself; escaping twice would show entities such as &amp; to the reader.
        const std::string plot = speedPlotSvg(station.hours, hourLabels, SpeedStep::Served,
                                              station.station + ": time to served by hour");
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td>"
                               "<td>%6</td><td>%7</td></tr>")
                    .arg(name)
                    .arg(station.today.orders)
                    .arg(duration(station.today.toReady.medianMs),
                         duration(station.today.toReady.p90Ms),
                         duration(station.today.toServed.medianMs),
                         duration(station.today.toServed.p90Ms), QString::fromStdString(plot));
    }
    return html + QStringLiteral("</table>");
}

} // namespace web_terminal
