#include "tools/web_terminal/server/status_report.h"

#include <QHttpServer>
#include <QHttpServerResponse>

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
    , stations_(stations) {}

void StatusReport::route(QHttpServer& http) {
    http.route("/status", [this](const QHttpServerRequest& request) {
        if (!servesStatusTo(request.remoteAddress()))
            return QHttpServerResponse("text/plain",
                                       "the status page opens only on the server's own machine "
                                       "(http://127.0.0.1:PORT/status there)\n",
                                       QHttpServerResponder::StatusCode::Forbidden);
        const auto password = basicPassword(request.value("Authorization"));
        if (!password || !pairings_.isManagerSecret(*password)) {
            QHttpServerResponse response("text/plain", "the manager's secret is needed\n",
                                         QHttpServerResponder::StatusCode::Unauthorized);
            response.setHeader("WWW-Authenticate", "Basic realm=\"web terminals\"");
            return response;
        }
        return QHttpServerResponse("text/html; charset=utf-8", page());
    });
}

void StatusReport::speedOfService(mesnet::journal::OrderLog& journal, int64_t dayStartMs,
                                  StatusFacts& facts) {
    // The hours end with the current clock hour, in local time.
    const int64_t now = nowMs();
    const std::time_t seconds = static_cast<std::time_t>(now / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    const int64_t hoursEnd = now - now % 1000 - (local.tm_min * 60 + local.tm_sec) * 1000 + kHourMs;
    const int64_t fromMs = std::min(dayStartMs, hoursEnd - kSpeedHours * kHourMs);
    mesnet::journal::OrderFilter recent;
    recent.receivedFromMs = fromMs;
    std::vector<ViewMark> marks;
    try {
        marks = marks_.since(fromMs);
    } catch (const std::exception& error) {
        std::cerr << "web-terminal: the speed of service has no served marks: " << error.what()
                  << '\n';
    }
    const std::vector<StationPartTimes> parts =
        stationPartTimes(journal.orders(recent), stations_, marks);
    std::vector<std::string> names;
    for (const stations::Station& station : stations_.stations())
        names.push_back(station.name);
    facts.speed = serviceSpeed(parts, names, dayStartMs, hoursEnd);
    for (const HourSpeed& hour : facts.speed.front().hours)
        facts.hourLabels.push_back(tools::localTimeText(hour.startMs).substr(11, 2) + "h");
}

QByteArray StatusReport::page() {
    StatusFacts facts;
    facts.pairings = pairings_.allActive();
    facts.links = links_.linkNames();
    facts.waiting = orders_.waitingCounts();
    try {
        mesnet::journal::OrderLog journal(journalFile_);
        const tools::TimeRange day = tools::localDay(tools::localDate(nowMs()));
        mesnet::journal::OrderFilter today;
        today.receivedFromMs = day.fromMs;
        today.receivedBeforeMs = day.beforeMs;
        facts.today = journal.orders(today);
        if (!stations_.empty())
            speedOfService(journal, day.fromMs, facts);
    } catch (const std::exception& error) {
        facts.journalProblem = error.what();
    }
    return statusHtml(facts);
}

} // namespace web_terminal
