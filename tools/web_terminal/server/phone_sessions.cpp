/*
 * Owns the phones' WebSocket connections and tracks which one speaks for which phone.
 * takePending() empties the server's queue: a socket whose path has a taker goes to that taker,
 * the others become PhoneConnections in connections_, with their texts passed to onText_. admit()
 * enters a proven connection in phones_, which holds plain pointers by phone id, and the sending
 * methods and closeUnless() reach only those. onClosed() drops a connection from both maps.
 */
#include "tools/web_terminal/server/phone_sessions.h"

#include <QHttpServer>

namespace web_terminal {

PhoneSessions::PhoneSessions(TextHandler onText)
    : onText_(std::move(onText)) {}

PhoneSessions::~PhoneSessions() {
    // The pointers go before the connections they point to, so phones_ never holds a destroyed
    // one.
    phones_.clear();
    connections_.clear();
}

void PhoneSessions::takeFrom(QHttpServer& http) {
    connect(&http, &QAbstractHttpServer::newWebSocketConnection, this,
            [this, &http] { takePending(http); });
}

void PhoneSessions::handOver(const QString& path, Taker taker) {
    takers_[path] = std::move(taker);
}

void PhoneSessions::takePending(QHttpServer& http) {
    while (http.hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = http.nextPendingWebSocketConnection();
        if (!socket)
            continue;
        if (const auto taker = takers_.find(socket->requestUrl().path()); taker != takers_.end()) {
            // The taker now owns the socket; no challenge is sent and no handler is connected
            // here.
            taker->second(std::move(socket));
            continue;
        }
        // Read now, because the next line moves the socket away.
        const bool ours = socket->requestUrl().path() == QLatin1String("/ws");
        auto connection = std::make_unique<PhoneConnection>(std::move(socket));
        PhoneConnection* phone = connection.get();
        connections_[phone] = std::move(connection);
        if (!ours)
            phone->refuse({refusal::kWrongPath, "WebSockets are served at /ws only"});
        connect(&phone->socket(), &QWebSocket::textMessageReceived, this,
                [this, phone](const QString& text) { onText_(*phone, text); });
        connect(&phone->socket(), &QWebSocket::binaryMessageReceived, this, [phone] {
            phone->refuse({refusal::kBinary, "only text messages are taken"});
        });
        connect(&phone->socket(), &QWebSocket::disconnected, this,
                [this, phone] { onClosed(phone); });
    }
}

void PhoneSessions::admit(PhoneConnection& phone, PhoneConnection::Identity identity) {
    if (auto older = phones_.find(identity.phone); older != phones_.end())
        older->second->refuse({refusal::kReplaced, "the phone connected again"});
    // Looked up afresh, since refusing the older connection may already have led onClosed() to
    // erase its entry. The identity is moved only after its phone id has served as the key.
    phones_[identity.phone] = &phone;
    phone.authenticate(std::move(identity));
}

void PhoneSessions::onClosed(PhoneConnection* phone) {
    if (phone->identity()) {
        const auto it = phones_.find(phone->identity()->phone);
        // A replaced connection may close after its successor was admitted. If B took over from A,
        // the entry points to B, so A's closing must leave it in place.
        if (it != phones_.end() && it->second == phone)
            phones_.erase(it);
    }
    // Deleted later: the socket is still inside its own signal.
    auto it = connections_.find(phone);
    if (it != connections_.end()) {
        // release() comes first, as erasing an owning entry would destroy the connection at once.
        it->second.release()->deleteLater();
        connections_.erase(it);
    }
}

void PhoneSessions::sendToTerminal(int32_t terminal, const QByteArray& text) {
    for (const auto& [id, phone] : phones_)
        if (phone->identity()->terminal == terminal)
            phone->send(text);
}

void PhoneSessions::sendToPhone(const std::string& phone, const QByteArray& text) {
    if (const auto it = phones_.find(phone); it != phones_.end())
        it->second->send(text);
}

void PhoneSessions::closeUnless(const std::function<bool(const std::string& phone)>& keep,
                                const Refusal& refusal) {
    for (auto it = phones_.begin(); it != phones_.end();) {
        // Steps on before refusing, so the iterator does not stand on an entry that onClosed() may
        // erase.
        PhoneConnection* phone = (it++)->second;
        if (!keep(phone->identity()->phone))
            phone->refuse(refusal);
    }
}

} // namespace web_terminal
