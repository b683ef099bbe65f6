// The manager's status page behind the manager's secret: the facts of the
// stores, the links and today's journal gathered when it is asked for.
#pragma once

#include <QByteArray>

#include <string>

#include "link/journal/order_log.h"
#include "tools/stations/station_table.h"
#include "tools/web_terminal/server/board_marks.h"
#include "tools/web_terminal/server/ready_notices.h"
#include "tools/web_terminal/server/speed_parts.h"
#include "tools/web_terminal/server/status_page.h"

class QHttpServer;

namespace web_terminal {

class OrderStore;
class PairingStore;
class TerminalLinks;

class StatusReport {
public:
    // The board's marks in `db` and `stations` give the speed of service.
    StatusReport(PairingStore& pairings, OrderStore& orders, const TerminalLinks& links,
                 std::string journalFile, mesnet::sqlite::Database& db,
                 const stations::StationTable& stations);

    // Serves the page at /status to whoever gives the manager's secret.
    void route(QHttpServer& http);
    // Whether the server speaks TLS, so that a refusal names the address
    // that opens the page.
    void servedOverTls(bool tls) { scheme_ = tls ? "https" : "http"; }

private:
    // A page in two halves: what the stores hold, read on the server's
    // thread that owns them, then the journal, read and drawn by finish()
    // on any thread.
    struct PageParts {
        StatusFacts facts;
        std::string journalFile;
        stations::StationTable stations;
        int64_t nowMs = 0;
        std::vector<ViewMark> marks; // since speedFromMs(), for the speed of service
        std::vector<ReadyMark> ready;

        int64_t hoursEndMs() const;  // the end of the current local clock hour
        int64_t speedFromMs() const; // the earliest order the speed of service needs
        QByteArray finish();
    };
    PageParts pageParts();

    PairingStore& pairings_;
    OrderStore& orders_;
    const TerminalLinks& links_;
    std::string journalFile_;
    BoardMarks marks_;
    ReadyNotices ready_;
    stations::StationTable stations_;
    std::string scheme_ = "http";
};

} // namespace web_terminal
