#include "tests/support/websocket_relay.h"

#include <QHostAddress>
#include <QUrl>

namespace test_support {

WebSocketRelay::WebSocketRelay(quint16 serverPort)
    : serverPort_(serverPort)
    , listener_(QStringLiteral("relay"), QWebSocketServer::NonSecureMode) {
    listener_.listen(QHostAddress::LocalHost, 0);
    connect(&listener_, &QWebSocketServer::newConnection, this, [this] { accept(); });
}

WebSocketRelay::~WebSocketRelay() {
    for (auto& link : links_) {
        link->client->disconnect();
        link->server->disconnect();
        link->client->abort();
        link->server->abort();
        // The listener hands its sockets over: they are ours to delete.
        delete link->client;
    }
}

std::vector<QString> WebSocketRelay::recorded(int connection, Way way) const {
    const Link& link = *links_.at(static_cast<std::size_t>(connection));
    return way == Way::ToServer ? link.toServer : link.toClient;
}

void WebSocketRelay::inject(int connection, Way way, const QString& text) {
    Link& link = *links_.at(static_cast<std::size_t>(connection));
    (way == Way::ToServer ? link.server.get() : link.client)->sendTextMessage(text);
}

void WebSocketRelay::accept() {
    while (listener_.hasPendingConnections()) {
        const int index = static_cast<int>(links_.size());
        auto link = std::make_unique<Link>();
        link->client = listener_.nextPendingConnection();
        link->server = std::make_unique<QWebSocket>();
        Link* l = link.get();
        links_.push_back(std::move(link));
        connect(l->client, &QWebSocket::textMessageReceived, this,
                [this, index](const QString& text) { relay(index, Way::ToServer, text); });
        connect(l->server.get(), &QWebSocket::textMessageReceived, this,
                [this, index](const QString& text) { relay(index, Way::ToClient, text); });
        connect(l->server.get(), &QWebSocket::connected, this, [l] {
            for (const QString& text : l->waiting)
                l->server->sendTextMessage(text);
            l->waiting.clear();
        });
        // A close on either side closes the other with the same code.
        connect(l->server.get(), &QWebSocket::disconnected, this,
                [l] { l->client->close(l->server->closeCode(), l->server->closeReason()); });
        connect(l->client, &QWebSocket::disconnected, this,
                [l] { l->server->close(l->client->closeCode(), l->client->closeReason()); });
        QUrl url = l->client->requestUrl();
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(serverPort_);
        l->server->open(url);
    }
}

void WebSocketRelay::relay(int connection, Way way, const QString& text) {
    Link& link = *links_.at(static_cast<std::size_t>(connection));
    (way == Way::ToServer ? link.toServer : link.toClient).push_back(text);
    const std::optional<QString> passed = tamper_ ? tamper_(connection, way, text) : text;
    if (!passed)
        return;
    if (way == Way::ToClient)
        link.client->sendTextMessage(*passed);
    else if (link.server->state() == QAbstractSocket::ConnectedState)
        link.server->sendTextMessage(*passed);
    else
        link.waiting.push_back(*passed);
}

} // namespace test_support
