// An order board screen's side of the web terminal's contract
// (docs/web-terminal.md, "Opening a screen"), for the tests' clients: pairing
// by key agreement with a `pair-board` code, the hello, and the sealed
// messages after it.
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>
#include <string>

#include "tools/web_terminal/server/phone_crypto.h"
#include "tools/web_terminal/server/sealed_channel.h"

namespace test_support {

class BoardProtocol {
public:
    // The server's challenge on a new socket.
    void challenged(const QJsonObject& challenge);

    // The pair that proves `code` over this connection's transcript.
    QJsonObject pair(const QString& code);
    // The screen's id and secret (base64url) from the server's answer, when
    // the answer proves the server derived the same secret.
    struct Screen {
        QString id;
        QString secret;
    };
    std::optional<Screen> paired(const QJsonObject& answer);

    // The hello for the view; every message after it, both ways, is sealed.
    QJsonObject hello(const Screen& screen, const QString& view = {});

    // The text to send for a message (sealed after the hello).
    QString outgoing(const QJsonObject& message);
    // A message received: nothing when it fails its authentication.
    struct Incoming {
        QJsonObject message;
        bool authentic = false; // came sealed
    };
    std::optional<Incoming> incoming(const QString& text);

private:
    std::string nonce_;
    std::string serverKey_;
    std::string transcript_;
    web_terminal::Bytes codeKey_;
    web_terminal::Bytes agreed_;
    std::optional<web_terminal::SealedChannel> channel_;
};

} // namespace test_support
