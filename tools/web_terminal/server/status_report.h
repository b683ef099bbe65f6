// The manager's status page behind the manager's secret: the facts of the
// stores and the links gathered on the server's thread when it is asked
// for, and today's journal read on a thread of the pool.
#pragma once

#include <QByteArray>

#include <string>

#include "tools/web_terminal/server/status_page.h"

class QHttpServer;

namespace web_terminal {

class OrderStore;
class PairingStore;
class TerminalLinks;

class StatusReport {
public:
    StatusReport(PairingStore& pairings, OrderStore& orders, const TerminalLinks& links,
                 std::string journalFile);

    // Serves the page at /status to whoever gives the manager's secret.
    void route(QHttpServer& http);

private:
    StatusFacts storeFacts();
    // Any thread: the page, with today's orders read from the journal.
    static QByteArray page(StatusFacts facts, const std::string& journalFile);

    PairingStore& pairings_;
    OrderStore& orders_;
    const TerminalLinks& links_;
    std::string journalFile_;
};

} // namespace web_terminal
