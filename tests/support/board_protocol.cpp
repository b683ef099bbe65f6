#include "tests/support/board_protocol.h"

#include <QJsonDocument>

#include "tools/web_terminal/server/secrets.h"
#include "tools/web_terminal/server/web_limits.h"

namespace test_support {

namespace wt = web_terminal;

void BoardProtocol::challenged(const QJsonObject& challenge) {
    nonce_ = challenge["nonce"].toString().toStdString();
    serverKey_ = challenge["key"].toString().toStdString();
    channel_.reset();
}

QJsonObject BoardProtocol::pair(const QString& code) {
    const wt::KeyPair own = wt::newKeyPair();
    const std::string ownKey = wt::toBase64Url(own.publicKey);
    transcript_ = wt::pairingTranscript(nonce_, serverKey_, ownKey);
    codeKey_ = wt::codeKey(code.toStdString());
    agreed_ = wt::agreedSecret(own, wt::fromBase64Url(serverKey_).value_or(wt::Bytes{}))
                  .value_or(wt::Bytes{});
    return {{"type", "pair"},
            {"version", wt::kProtocolVersion},
            {"key", QString::fromStdString(ownKey)},
            {"proof",
             QString::fromStdString(wt::toBase64Url(wt::boardPairProof(codeKey_, transcript_)))}};
}

std::optional<BoardProtocol::Screen> BoardProtocol::paired(const QJsonObject& answer) {
    const wt::Bytes secret = wt::pairedSecret(codeKey_, agreed_, transcript_);
    const std::string id = answer["screen"].toString().toStdString();
    if (!wt::sameAsText(wt::boardPairedProof(secret, transcript_, id),
                        answer["proof"].toString().toStdString()))
        return std::nullopt;
    return Screen{QString::fromStdString(id), QString::fromStdString(wt::toBase64Url(secret))};
}

QJsonObject BoardProtocol::hello(const Screen& screen, const QString& view) {
    const std::string ownNonce = wt::randomToken(wt::kNonceBytes);
    const wt::Bytes key = wt::fromBase64Url(screen.secret.toStdString()).value_or(wt::Bytes{});
    const std::string id = screen.id.toStdString();
    const auto keys = wt::boardConnectionKeys(key, nonce_, ownNonce);
    const QJsonObject hello{{"type", "hello"},
                            {"version", wt::kProtocolVersion},
                            {"view", view},
                            {"screen", screen.id},
                            {"nonce", QString::fromStdString(ownNonce)},
                            {"proof", QString::fromStdString(wt::toBase64Url(wt::boardHelloProof(
                                          key, nonce_, ownNonce, id, view.toStdString())))}};
    channel_.emplace(keys.phoneToServer, keys.serverToPhone);
    return hello;
}

QString BoardProtocol::outgoing(const QJsonObject& message) {
    const QByteArray json = QJsonDocument(message).toJson(QJsonDocument::Compact);
    // The hello itself goes unsealed: its keys are made as it is sent.
    if (channel_ && message["type"] != QLatin1String("hello"))
        return QString::fromUtf8(channel_->seal(json));
    return QString::fromUtf8(json);
}

std::optional<BoardProtocol::Incoming> BoardProtocol::incoming(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    if (channel_ && !bytes.startsWith('{')) {
        const auto json = channel_->open(bytes);
        if (!json)
            return std::nullopt;
        return Incoming{QJsonDocument::fromJson(*json).object(), true};
    }
    Incoming in{QJsonDocument::fromJson(bytes).object(), false};
    // After the hello only the server's refusal of it may come unsealed.
    if (channel_ && in.message["type"] != QLatin1String("refused"))
        return std::nullopt;
    return in;
}

} // namespace test_support
