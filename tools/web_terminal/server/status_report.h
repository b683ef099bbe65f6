// The manager's status page behind the manager's secret: the facts of the
// stores and the links gathered on the server's thread when it is asked
// for, and today's journal read on a thread of the pool.
#pragma once

#include <QByteArray>

#include <string>

#include <vector>

#include "link/journal/order_log.h"
#include "tools/stations/station_table.h"
#include "tools/web_terminal/server/board_marks.h"
#include "tools/web_terminal/server/speed_parts.h"
#include "tools/web_terminal/server/status_page.h"

class QHttpServer;

namespace web_terminal {

class OrderStore;
class PairingStore;
class TerminalLinks;
struct StatusFacts;

class StatusReport {
public:
    // The board's marks in `db` and `stations` give the speed of service.
    StatusReport(PairingStore& pairings, OrderStore& orders, const TerminalLinks& links,
                 std::string journalFile, mesnet::sqlite::Database& db,
                 const stations::StationTable& stations);

    // Serves the page at /status to whoever gives the manager's secret.
    void route(QHttpServer& http);

private:
    // What the server's thread gathers: the stores' facts and the marks.
    struct Gathered {
        int64_t nowMs = 0;
        StatusFacts facts;
        std::vector<ViewMark> marks;
    };
    Gathered gather();
    // Any thread: the page, with today's orders read from the journal.
    static QByteArray page(Gathered gathered, const std::string& journalFile,
                           const stations::StationTable& stations);
    // Per station, today's and the last hours' speed of service, into `facts`.
    static void speedOfService(mesnet::journal::OrderLog& journal,
                               const stations::StationTable& stations, const Gathered& gathered,
                               StatusFacts& facts);

    PairingStore& pairings_;
    OrderStore& orders_;
    const TerminalLinks& links_;
    std::string journalFile_;
    BoardMarks marks_;
    stations::StationTable stations_;
};

} // namespace web_terminal
