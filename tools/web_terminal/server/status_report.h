// The manager's status page behind the manager's secret: the facts of the
// stores, the links and today's journal gathered when it is asked for.
#pragma once

#include <QByteArray>

#include <string>

#include "link/journal/order_log.h"
#include "tools/stations/station_table.h"
#include "tools/web_terminal/server/board_marks.h"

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
    QByteArray page();

private:
    // Per station, today's and the last hours' speed of service, into `facts`.
    void speedOfService(mesnet::journal::OrderLog& journal, int64_t dayStartMs, StatusFacts& facts);

    PairingStore& pairings_;
    OrderStore& orders_;
    const TerminalLinks& links_;
    std::string journalFile_;
    BoardMarks marks_;
    stations::StationTable stations_;
};

} // namespace web_terminal
