/*
 * Carries one phone's WebSocket from the challenge to the close. Construction sends a fresh nonce
 * and public key in the clear and starts the hello deadline, which authenticate() or refuse()
 * stops. Once seal() has set the channel, send() seals and open() opens each text with it, so
 * callers need not choose between clear and sealed.
 */
#include "tools/web_terminal/server/phone_connection.h"

#include "tools/web_terminal/server/secrets.h"
#include "tools/web_terminal/server/server_messages.h"
#include "tools/web_terminal/server/web_limits.h"

namespace web_terminal {

PhoneConnection::PhoneConnection(std::unique_ptr<QWebSocket> socket)
    : socket_(std::move(socket))
    , nonce_(randomToken(kNonceBytes))
    , keys_(newKeyPair())
    , publicKey_(toBase64Url(keys_.publicKey)) {
    // Larger messages close the socket in Qt itself, before they are buffered.
    socket_->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    socket_->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    helloDeadline_.setSingleShot(true);
    connect(&helloDeadline_, &QTimer::timeout, this, [this] {
        refuse({refusal::kNoHello, "no hello in time"});
    });
    helloDeadline_.start(kHelloDeadline);
    send(reply::challenge(nonce_, publicKey_));
}

void PhoneConnection::authenticate(Identity identity) {
    identity_ = std::move(identity);
    helloDeadline_.stop();
}

void PhoneConnection::seal(const ConnectionKeys& keys) {
    // The server seals with serverToPhone and opens with phoneToServer; swapped, neither side
    // could read the other.
    channel_.emplace(keys.serverToPhone, keys.phoneToServer);
}

std::optional<QByteArray> PhoneConnection::open(const QString& text) {
    if (!channel_)
        return text.toUtf8();
    return channel_->open(text.toUtf8());
}

void PhoneConnection::send(const QByteArray& text) {
    socket_->sendTextMessage(QString::fromUtf8(channel_ ? channel_->seal(text) : text));
}

void PhoneConnection::refuse(const Refusal& refusal) {
    helloDeadline_.stop();
    // Goes out before close(), and sealed if the channel is already set, so that the phone can
    // authenticate a late refusal.
    send(reply::error(refusal));
    socket_->close(static_cast<QWebSocketProtocol::CloseCode>(closeCodeOf(refusal)),
                   QString::fromStdString(refusal.code));
}

} // namespace web_terminal
