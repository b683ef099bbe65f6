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
    , stations_(stations) {}

void StatusReport::route(QHttpServer& http) {
    // The stores and the board's marks are read here, on their own thread;
    // the journal, which may
    // make a reader wait for seconds, on a thread of the pool, so no phone
    // waits behind it.
    http.route("/status", [this](const QHttpServerRequest& request) {
        if (!servesStatusTo(request.remoteAddress()))
            return QtConcurrent::run([] {
                return QHttpServerResponse("text/plain",
                                           "the status page opens only on the server's own machine "
                                           "(http://127.0.0.1:PORT/status there)\n",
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
        return QtConcurrent::run(
            [gathered = gather(), journal = journalFile_, stations = stations_]() mutable {
                return QHttpServerResponse("text/html; charset=utf-8",
                                           page(std::move(gathered), journal, stations));
            });
    });
}

namespace {

// The speed of service covers today and the last hours, which end with the
// current clock hour in local time.
struct SpeedWindow {
    int64_t dayStartMs = 0;
    int64_t hoursEnd = 0;
    int64_t fromMs = 0;
};

SpeedWindow speedWindow(int64_t now) {
    SpeedWindow window;
    window.dayStartMs = tools::localDay(tools::localDate(now)).fromMs;
    const std::time_t seconds = static_cast<std::time_t>(now / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    window.hoursEnd = now - now % 1000 - (local.tm_min * 60 + local.tm_sec) * 1000 + kHourMs;
    window.fromMs = std::min(window.dayStartMs, window.hoursEnd - kSpeedHours * kHourMs);
    return window;
}

} // namespace

StatusReport::Gathered StatusReport::gather() {
    Gathered gathered;
    gathered.nowMs = nowMs();
    gathered.facts.pairings = pairings_.allActive();
    gathered.facts.links = links_.linkNames();
    gathered.facts.waiting = orders_.waitingCounts();
    if (!stations_.empty()) {
        try {
            gathered.marks = marks_.since(speedWindow(gathered.nowMs).fromMs);
        } catch (const std::exception& error) {
            std::cerr << "web-terminal: the speed of service has no served marks: " << error.what()
                      << '\n';
        }
    }
    return gathered;
}

void StatusReport::speedOfService(mesnet::journal::OrderLog& journal,
                                  const stations::StationTable& stations, const Gathered& gathered,
                                  StatusFacts& facts) {
    const SpeedWindow window = speedWindow(gathered.nowMs);
    mesnet::journal::OrderFilter recent;
    recent.receivedFromMs = window.fromMs;
    const std::vector<StationPartTimes> parts =
        stationPartTimes(journal.orders(recent), stations, gathered.marks);
    std::vector<std::string> names;
    for (const stations::Station& station : stations.stations())
        names.push_back(station.name);
    facts.speed = serviceSpeed(parts, names, window.dayStartMs, window.hoursEnd);
    for (const HourSpeed& hour : facts.speed.front().hours)
        facts.hourLabels.push_back(tools::localTimeText(hour.startMs).substr(11, 2) + "h");
}

QByteArray StatusReport::page(Gathered gathered, const std::string& journalFile,
                              const stations::StationTable& stations) {
    StatusFacts& facts = gathered.facts;
    try {
        mesnet::journal::OrderLog journal(journalFile);
        const tools::TimeRange day = tools::localDay(tools::localDate(gathered.nowMs));
        mesnet::journal::OrderFilter today;
        today.receivedFromMs = day.fromMs;
        today.receivedBeforeMs = day.beforeMs;
        facts.today = journal.orders(today);
        if (!stations.empty())
            speedOfService(journal, stations, gathered, facts);
    } catch (const std::exception& error) {
        facts.journalProblem = error.what();
    }
    return statusHtml(facts);
}

} // namespace web_terminal
