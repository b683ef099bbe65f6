// One phone's WebSocket: the challenge it must answer, whose it is once the
// phone proved it, and the deadline for proving it.
#pragma once

#include <QObject>
#include <QTimer>
#include <QWebSocket>

#include <memory>
#include <optional>
#include <string>

#include "tools/web_terminal/server/refusal.h"

namespace web_terminal {

class PhoneConnection : public QObject {
public:
    explicit PhoneConnection(std::unique_ptr<QWebSocket> socket);

    // Who the socket speaks for, once its hello was good.
    struct Identity {
        int32_t terminal = 0;
        std::string phone;
    };
    const std::optional<Identity>& identity() const { return identity_; }
    void authenticate(Identity identity);
    const std::string& nonce() const { return nonce_; }

    void send(const QByteArray& text);
    // Sends the refusal as an error message, then closes the socket with its
    // close code (closeCodeOf) and its code as the close reason.
    void refuse(const Refusal& refusal);
    QWebSocket& socket() { return *socket_; }

private:
    std::unique_ptr<QWebSocket> socket_;
    std::string nonce_;
    std::optional<Identity> identity_;
    QTimer helloDeadline_;
};

} // namespace web_terminal
