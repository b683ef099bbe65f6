// The web terminal server: serves the page and the status page, takes the
// phones' WebSockets, and runs a link to the base for each paired terminal,
// between which it carries orders one way and the bar's uploads, messages
// and link states the other. Everything here runs on the Qt thread.
#pragma once

#include <QHostAddress>
#include <QHttpServer>
#include <QPointer>
#include <QTimer>

#include <map>
#include <memory>
#include <string>

#include "link_state.h"
#include "order_store.h"
#include "pairing_store.h"
#include "phone_connection.h"
#include "terminal_bridge.h"
#include "terminal_view.h"
#include "view_store.h"

namespace web_terminal {

struct ServerSettings {
    mesnet::net::Endpoint base;
    std::string keyFile;
    std::string journalFile; // the base's order journal, for the status page
};

class WebServer : public QObject {
public:
    WebServer(ServerSettings settings, mesnet::sqlite::Database& db);
    ~WebServer() override;
    // The port listened on; 0 when it cannot listen.
    quint16 listen(const QHostAddress& address, quint16 port);

private:
    struct Terminal {
        std::unique_ptr<TerminalBridge> bridge;
        LinkState link = LinkState::Connecting;
        TerminalView view;
    };

    void routePages();
    void takeSockets();
    void onMessage(PhoneConnection* phone, const QString& text);
    void onPair(PhoneConnection* phone, const struct PairRequest& request);
    void onHello(PhoneConnection* phone, const struct HelloRequest& request);
    void onOrder(PhoneConnection* phone, const struct OrderRequest& request);
    void onClosed(PhoneConnection* phone);

    // Starts and stops the terminals' links as pairings come and go.
    void followPairings();
    void startTerminal(int32_t terminal);
    void onAcked(int32_t terminal, const std::string& id);
    // Orders and acknowledgements that came in one pass of the event loop
    // are stored together at its end, in one transaction.
    void scheduleStore();
    void storePending();
    void onLink(int32_t terminal, LinkEvent event);
    void onEvent(int32_t terminal, const mesnet::terminal::Event& event);
    void onProgress(int32_t terminal, const mesnet::terminal::UploadProgress& progress);
    void sendToTerminal(int32_t terminal, const QByteArray& text);
    QByteArray statusPage();

    ServerSettings settings_;
    mesnet::sqlite::Database& db_;
    PairingStore pairings_;
    OrderStore orders_;
    ViewStore views_;
    QHttpServer http_;
    QTimer pairingPoll_;
    int64_t seenVersion_ = -1;
    std::map<int32_t, Terminal> terminals_;
    std::map<PhoneConnection*, std::unique_ptr<PhoneConnection>> connections_;
    std::map<std::string, PhoneConnection*> phones_; // the socket of each phone that said hello

    struct PendingOrder {
        QPointer<PhoneConnection> phone; // null once its socket is gone
        int32_t terminal = 0;
        OrderRequest request;
    };
    std::vector<PendingOrder> pendingOrders_;
    std::vector<std::pair<int32_t, std::string>> pendingAcks_; // terminal, order id
    bool storeScheduled_ = false;
};

} // namespace web_terminal
