#include "status_report.h"

#include <QHttpServer>
#include <QHttpServerResponse>

#include "journal_reader.h"
#include "keep_on_disk.h"
#include "local_time.h"
#include "order_store.h"
#include "pairing_store.h"
#include "status_page.h"
#include "terminal_links.h"

namespace web_terminal {

StatusReport::StatusReport(PairingStore& pairings, OrderStore& orders, const TerminalLinks& links,
                           std::string journalFile)
    : pairings_(pairings)
    , orders_(orders)
    , links_(links)
    , journalFile_(std::move(journalFile)) {}

void StatusReport::route(QHttpServer& http) {
    http.route("/status", [this](const QHttpServerRequest& request) {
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

QByteArray StatusReport::page() {
    StatusFacts facts;
    facts.pairings = pairings_.allActive();
    facts.links = links_.linkNames();
    facts.waiting = orders_.waitingCounts();
    try {
        order_journal::JournalReader journal(journalFile_);
        order_journal::Selection today;
        today.received = order_journal::localDay(order_journal::localDate(nowMs()));
        facts.today = journal.orders(today);
    } catch (const std::exception& error) {
        facts.journalProblem = error.what();
    }
    return statusHtml(facts);
}

} // namespace web_terminal
