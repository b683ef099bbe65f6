#include "tools/web_terminal/server/status_report.h"

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QtConcurrent/QtConcurrentRun>

#include "link/journal/order_log.h"
#include "tools/common/local_time.h"
#include "tools/web_terminal/server/keep_on_disk.h"
#include "tools/web_terminal/server/order_store.h"
#include "tools/web_terminal/server/pairing_store.h"
#include "tools/web_terminal/server/status_page.h"
#include "tools/web_terminal/server/terminal_links.h"

namespace web_terminal {

StatusReport::StatusReport(PairingStore& pairings, OrderStore& orders, const TerminalLinks& links,
                           std::string journalFile)
    : pairings_(pairings)
    , orders_(orders)
    , links_(links)
    , journalFile_(std::move(journalFile)) {}

void StatusReport::route(QHttpServer& http) {
    // The stores are read here, on their own thread; the journal, which may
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
        return QtConcurrent::run([facts = storeFacts(), journal = journalFile_]() mutable {
            return QHttpServerResponse("text/html; charset=utf-8", page(std::move(facts), journal));
        });
    });
}

StatusFacts StatusReport::storeFacts() {
    StatusFacts facts;
    facts.pairings = pairings_.allActive();
    facts.links = links_.linkNames();
    facts.waiting = orders_.waitingCounts();
    return facts;
}

QByteArray StatusReport::page(StatusFacts facts, const std::string& journalFile) {
    try {
        mesnet::journal::OrderLog journal(journalFile);
        const tools::TimeRange day = tools::localDay(tools::localDate(nowMs()));
        mesnet::journal::OrderFilter today;
        today.receivedFromMs = day.fromMs;
        today.receivedBeforeMs = day.beforeMs;
        facts.today = journal.orders(today);
    } catch (const std::exception& error) {
        facts.journalProblem = error.what();
    }
    return statusHtml(facts);
}

} // namespace web_terminal
