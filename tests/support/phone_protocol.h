// The phone's side of the web terminal's contract (docs/web-terminal.md), for
// the clients of the tests and the benchmark: pairing by key agreement with
// the one-time code, the hello, and the sealed messages after it.
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>
#include <string>

#include "tools/web_terminal/server/phone_crypto.h"
#include "tools/web_terminal/server/sealed_channel.h"

namespace test_support {

class PhoneProtocol {
public:
    // A new connection's challenge: its nonce and the server's key.
    void challenged(const QJsonObject& challenge);
    bool hasChallenge() const { return !nonce_.empty(); }

    // The pair that proves `code` over this connection's transcript.
    QJsonObject pair(const QString& code);
    // The phone's secret (base64url) from the server's answer, when the
    // answer proves the server derived the same.
    std::optional<QString> paired(const QJsonObject& answer);

    // The hello; every message sent after it, and received once it went out,
    // is sealed.
    QJsonObject hello(int terminal, const QString& phone, const QString& secret);

    // The text to send for a message, or for any text as its JSON.
    QString outgoing(const QJsonObject& message);
    QString outgoingText(const QByteArray& json);
    // A message received: nothing when it fails its authentication (a sealed
    // one whose tag is not the next, or an unsealed one after the hello
    // other than the hello's refusal).
    struct Incoming {
        QJsonObject message;
        bool authentic = false; // came sealed
    };
    std::optional<Incoming> incoming(const QString& text);

private:
    std::string nonce_;
    std::string serverKey_;
    web_terminal::KeyPair own_;
    std::string transcript_;
    web_terminal::Bytes codeKey_;
    web_terminal::Bytes agreed_;
    std::optional<web_terminal::SealedChannel> channel_;
    std::optional<web_terminal::SealedChannel> afterHello_; // until the hello went out
    bool welcomed_ = false;
};

} // namespace test_support
