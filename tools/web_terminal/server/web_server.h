// The web terminal server: serves the page and the status page, takes the
// phones' WebSockets, and runs a link to the base for each paired terminal,
// between which it carries orders one way and the bar's uploads, messages
// and link states the other. Everything here runs on the Qt thread.
//
// This class only accepts and wires the parts, each with one job:
//   PhoneSessions  the open sockets and which phone each speaks for
//   PhoneRequests  what a phone asks: pair, hello, order, ping
//   OrderIntake    orders and acknowledgements stored in batches
//   TerminalLinks  a bridge to the base per paired terminal
//   StatusReport   the manager's status page
//   OrderBoard     the bar's order board and its screens' sockets
// and follows the pairings, which the command line changes from outside.
#pragma once

#include <QHostAddress>
#include <QHttpServer>
#include <QSslConfiguration>
#include <QTimer>

#include <optional>
#include <string>

#include "tools/stations/station_table.h"
#include "tools/web_terminal/server/order_board.h"
#include "tools/web_terminal/server/order_intake.h"
#include "tools/web_terminal/server/order_store.h"
#include "tools/web_terminal/server/pairing_store.h"
#include "tools/web_terminal/server/phone_requests.h"
#include "tools/web_terminal/server/phone_sessions.h"
#include "tools/web_terminal/server/ready_notices.h"
#include "tools/web_terminal/server/status_report.h"
#include "tools/web_terminal/server/terminal_links.h"
#include "tools/web_terminal/server/view_store.h"

namespace web_terminal {

struct ServerSettings {
    mesnet::net::Endpoint base;
    std::string keyFile;
    std::string journalFile;         // the base's order journal, for the status page and the board
    stations::StationTable stations; // what each station makes, for the board's views
    std::string stationsFile;        // where it was read (empty: the bar has none)
};

class WebServer : public QObject {
public:
    WebServer(ServerSettings settings, mesnet::sqlite::Database& db);
    // The port listened on; 0 when it cannot listen. With `tls` the port
    // speaks TLS only (HTTPS and WSS): a connection that does not complete a
    // TLS handshake, plain HTTP included, is closed without an answer.
    quint16 listen(const QHostAddress& address, quint16 port,
                   const std::optional<QSslConfiguration>& tls = std::nullopt);

private:
    // Starts and stops the terminals' links as pairings come and go, and
    // closes the sockets of revoked phones.
    void followPairings();

    mesnet::sqlite::Database& db_;
    PairingStore pairings_;
    OrderStore orders_;
    ViewStore views_;
    ReadyNotices notices_;
    QHttpServer http_;
    // Declared in the order they lean on each other; destroyed the other
    // way: the links stop before the sockets close.
    PhoneSessions sessions_;
    TerminalLinks links_;
    OrderIntake intake_;
    PhoneRequests requests_;
    StatusReport status_;
    OrderBoard board_;
    QTimer pairingPoll_;
    int64_t seenVersion_ = -1;
};

} // namespace web_terminal
