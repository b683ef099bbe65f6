/*
 * Answers /status in two stages, so that slow journal reads don't hold up the server's thread. The
 * request handler checks the peer and the password, then copies what the stores and links hold
 * into a PageParts; a pool thread takes that copy, opens the journal itself and draws the page.
 * Both stages work from the one time stored in the copy, so they agree on which day and hours they
 * cover. A failed read leaves a gap or a message in the page, not a failed request.
 */
#include "tools/web_terminal/server/status_report.h"

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <ctime>
#include <iostream>

#include "link/journal/order_log.h"
#include "tools/common/local_time.h"
#include "tools/web_terminal/server/board_marks.h"
#include "tools/web_terminal/server/keep_on_disk.h"
#include "tools/web_terminal/server/order_store.h"
#include "tools/web_terminal/server/pairing_store.h"
#include "tools/web_terminal/server/speed_parts.h"
#include "tools/web_terminal/server/status_page.h"
#include "tools/web_terminal/server/terminal_links.h"

namespace web_terminal {

StatusReport::StatusReport(PairingStore& pairings, OrderStore& orders, const TerminalLinks& links,
                           std::string journalFile, mesnet::sqlite::Database& db,
                           const stations::StationTable& stations)
    : pairings_(pairings)
    , orders_(orders)
    , links_(links)
    , journalFile_(std::move(journalFile))
    , marks_(db)
    , ready_(db)
    , stations_(stations) {}

void StatusReport::route(QHttpServer& http) {
    // Every answer is a future: the page's journal reads run in Qt's thread
    // pool, so no phone's socket waits behind them.
    http.route("/status", [this](const QHttpServerRequest& request) {
        // The peer is checked before the password, so a request from elsewhere is refused whatever
        // it carries. The scheme is copied into the task, which then needs nothing of this object
        // on the pool thread.
        if (!servesStatusTo(request.remoteAddress()))
            return QtConcurrent::run([scheme = scheme_] {
                return QHttpServerResponse(
                    "text/plain",
                    QByteArray::fromStdString("the status page opens only on the server's own "
                                              "machine (" +
                                              scheme + "://127.0.0.1:PORT/status there)\n"),
                    QHttpServerResponder::StatusCode::Forbidden);
            });
        const auto password = basicPassword(request.value("Authorization"));
        if (!password || !pairings_.isManagerSecret(*password))
            return QtConcurrent::run([] {
                QHttpServerResponse response("text/plain", "the manager's secret is needed\n",
                                             QHttpServerResponder::StatusCode::Unauthorized);
                response.setHeader("WWW-Authenticate", "Basic realm=\"web terminals\"");
                return response;
            });
        // pageParts() runs here, while the capture is made, and only finish() runs in the pool;
        // calling it inside the task would read the stores off their thread. The lambda is mutable
        // because finish() fills in the facts it holds.
        return QtConcurrent::run([page = pageParts()]() mutable {
            return QHttpServerResponse("text/html; charset=utf-8", page.finish());
        });
    });
}

StatusReport::PageParts StatusReport::pageParts() {
    PageParts parts;
    parts.journalFile = journalFile_;
    parts.stations = stations_;
    parts.nowMs = nowMs();
    parts.facts.pairings = pairings_.allActive();
    parts.facts.links = links_.linkNames();
    parts.facts.waiting = orders_.waitingCounts();
    if (!stations_.empty()) {
        const int64_t fromMs = parts.speedFromMs();
        // The marks only feed the speed figures, so an error is logged and the page still goes
        // out. If the second read throws, the marks of the first are kept.
        try {
            parts.marks = marks_.since(fromMs);
            parts.ready = ready_.since(fromMs);
        } catch (const std::exception& error) {
            std::cerr << "web-terminal: the speed of service has no served or ready marks: "
                      << error.what() << '\n';
        }
    }
    return parts;
}

int64_t StatusReport::PageParts::hoursEndMs() const {
    // The hours end with the current clock hour, in local time.
    const std::time_t seconds = static_cast<std::time_t>(nowMs / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    // At 14:20:35.250 this takes off 250 ms, then 1235 s, to reach 14:00:00.000, and adds an hour:
    // 15:00. Minutes come from local time, so zones offset by a half hour also end on their own
    // clock hour.
    return nowMs - nowMs % 1000 - (local.tm_min * 60 + local.tm_sec) * 1000 + kHourMs;
}

int64_t StatusReport::PageParts::speedFromMs() const {
    const tools::TimeRange day = tools::localDay(tools::localDate(nowMs));
    // Shortly after midnight the plotted hours begin yesterday, and they set the start; once they
    // all lie within today, midnight does, as today's figures need the whole day.
    return std::min(day.fromMs, hoursEndMs() - kSpeedHours * kHourMs);
}

QByteArray StatusReport::PageParts::finish() {
    try {
        mesnet::journal::OrderLog journal(journalFile);
        const tools::TimeRange day = tools::localDay(tools::localDate(nowMs));
        mesnet::journal::OrderFilter today;
        today.receivedFromMs = day.fromMs;
        today.receivedBeforeMs = day.beforeMs;
        // Stored before the speed is worked out: if a later step throws, the page shows these
        // orders along with the error's message.
        facts.today = journal.orders(today);
        if (!stations.empty()) {
            mesnet::journal::OrderFilter recent;
            recent.receivedFromMs = speedFromMs();
            // This second read may reach back before midnight, unlike the one for today's list, so
            // the two results can't be shared.
            const std::vector<StationPartTimes> times =
                stationPartTimes(journal.orders(recent), stations, marks, ready);
            std::vector<std::string> names;
            for (const stations::Station& station : stations.stations())
                names.push_back(station.name);
            facts.speed = serviceSpeed(times, names, day.fromMs, hoursEndMs());
            // The first station's hours label the plots of all stations. Characters 11 and 12 of
            // the time text, counted from 0, are taken as the hour, "14" becoming "14h", so a
            // change to that text's format breaks the labels.
            for (const HourSpeed& hour : facts.speed.front().hours)
                facts.hourLabels.push_back(tools::localTimeText(hour.startMs).substr(11, 2) + "h");
        }
    } catch (const std::exception& error) {
        facts.journalProblem = error.what();
    }
    return statusHtml(facts);
}

} // namespace web_terminal
