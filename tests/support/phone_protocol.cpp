#include "tests/support/phone_protocol.h"

#include <QJsonDocument>

#include "tools/web_terminal/server/secrets.h"
#include "tools/web_terminal/server/web_limits.h"

namespace test_support {

namespace wt = web_terminal;

void PhoneProtocol::challenged(const QJsonObject& challenge) {
    nonce_ = challenge["nonce"].toString().toStdString();
    serverKey_ = challenge["key"].toString().toStdString();
}

QJsonObject PhoneProtocol::pair(const QString& code) {
    own_ = wt::newKeyPair();
    const std::string ownKey = wt::toBase64Url(own_.publicKey);
    transcript_ = wt::pairingTranscript(nonce_, serverKey_, ownKey);
    codeKey_ = wt::codeKey(code.toStdString());
    agreed_ = wt::agreedSecret(own_, wt::fromBase64Url(serverKey_).value_or(wt::Bytes{}))
                  .value_or(wt::Bytes{});
    return {
        {"type", "pair"},
        {"version", wt::kPhoneVersion},
        {"key", QString::fromStdString(ownKey)},
        {"proof", QString::fromStdString(wt::toBase64Url(wt::pairProof(codeKey_, transcript_)))}};
}

std::optional<QString> PhoneProtocol::paired(const QJsonObject& answer) {
    const wt::Bytes secret = wt::pairedSecret(codeKey_, agreed_, transcript_);
    const wt::Bytes proof = wt::pairedProof(secret, transcript_, answer["terminal"].toInt(),
                                            answer["phone"].toString().toStdString());
    if (!wt::sameAsText(proof, answer["proof"].toString().toStdString()))
        return std::nullopt;
    return QString::fromStdString(wt::toBase64Url(secret));
}

QJsonObject PhoneProtocol::hello(int terminal, const QString& phone, const QString& secret) {
    const std::string ownNonce = wt::randomToken(wt::kNonceBytes);
    const wt::Bytes key = wt::fromBase64Url(secret.toStdString()).value_or(wt::Bytes{});
    const auto keys = wt::connectionKeys(key, nonce_, ownNonce);
    channel_.reset();
    afterHello_.emplace(keys.phoneToServer, keys.serverToPhone);
    welcomed_ = false;
    return {{"type", "hello"},
            {"version", wt::kPhoneVersion},
            {"terminal", terminal},
            {"phone", phone},
            {"nonce", QString::fromStdString(ownNonce)},
            {"proof", QString::fromStdString(wt::toBase64Url(
                          wt::helloProof(key, nonce_, ownNonce, terminal, phone.toStdString())))}};
}

QString PhoneProtocol::outgoing(const QJsonObject& message) {
    return outgoingText(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

QString PhoneProtocol::outgoingText(const QByteArray& json) {
    if (channel_)
        return QString::fromUtf8(channel_->seal(json));
    if (afterHello_) { // this is the hello
        channel_ = std::move(afterHello_);
        afterHello_.reset();
    }
    return QString::fromUtf8(json);
}

std::optional<PhoneProtocol::Incoming> PhoneProtocol::incoming(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    if (channel_ && !bytes.startsWith('{')) {
        const auto json = channel_->open(bytes);
        if (!json)
            return std::nullopt;
        Incoming in{QJsonDocument::fromJson(*json).object(), true};
        if (in.message["type"] == QLatin1String("welcome"))
            welcomed_ = true;
        return in;
    }
    Incoming in{QJsonDocument::fromJson(bytes).object(), false};
    if (channel_ && (welcomed_ || in.message["type"] != QLatin1String("error")))
        return std::nullopt;
    return in;
}

} // namespace test_support
