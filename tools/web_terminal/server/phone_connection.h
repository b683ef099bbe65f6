// One phone's WebSocket: the challenge it must answer (a nonce and the
// server's key of this connection), whose it is once the phone proved it,
// the deadline for proving it, and the sealed messages after the hello.
#pragma once

#include <QObject>
#include <QTimer>
#include <QWebSocket>

#include <memory>
#include <optional>
#include <string>

#include "tools/web_terminal/server/phone_crypto.h"
#include "tools/web_terminal/server/refusal.h"
#include "tools/web_terminal/server/sealed_channel.h"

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
    // This connection's X25519 key pair, its public half as the challenge
    // sent it.
    const KeyPair& keys() const { return keys_; }
    const std::string& publicKey() const { return publicKey_; }

    // From now on every message both ways is sealed under these keys.
    void seal(const ConnectionKeys& keys);
    bool sealed() const { return channel_.has_value(); }
    // The message a text carries: itself before the hello's keys, its JSON
    // once sealed; nothing when it fails its authentication.
    std::optional<QByteArray> open(const QString& text);

    void send(const QByteArray& text);
    // Sends the refusal as an error message, then closes the socket with its
    // close code (closeCodeOf) and its code as the close reason.
    void refuse(const Refusal& refusal);
    QWebSocket& socket() { return *socket_; }

private:
    std::unique_ptr<QWebSocket> socket_;
    std::string nonce_;
    KeyPair keys_;
    std::string publicKey_;
    std::optional<SealedChannel> channel_;
    std::optional<Identity> identity_;
    QTimer helloDeadline_;
};

} // namespace web_terminal
