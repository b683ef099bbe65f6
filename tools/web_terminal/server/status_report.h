// The manager's status page behind the manager's secret: the facts of the
// stores, the links and today's journal gathered when it is asked for.
#pragma once

#include <QByteArray>

#include <string>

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
    QByteArray page();

private:
    PairingStore& pairings_;
    OrderStore& orders_;
    const TerminalLinks& links_;
    std::string journalFile_;
};

} // namespace web_terminal
