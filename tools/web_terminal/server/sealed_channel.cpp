#include "tools/web_terminal/server/sealed_channel.h"

#include "tools/web_terminal/server/phone_crypto.h"

namespace web_terminal {
namespace {

constexpr qsizetype kTagLength = 43; // 32 bytes in base64url without padding

} // namespace

QByteArray sealTag(const Bytes& key, uint64_t number, const QByteArray& json) {
    Bytes message(8 + static_cast<std::size_t>(json.size()));
    for (int i = 0; i < 8; ++i)
        message[static_cast<std::size_t>(i)] = static_cast<uint8_t>(number >> (56 - 8 * i));
    std::copy(json.begin(), json.end(), message.begin() + 8);
    return QByteArray::fromStdString(toBase64Url(mac(key, message)));
}

QByteArray SealedChannel::seal(const QByteArray& json) {
    return sealTag(sendKey_, sent_++, json) + ' ' + json;
}

std::optional<QByteArray> SealedChannel::open(const QByteArray& text) {
    if (broken_ || text.size() < kTagLength + 1 || text[kTagLength] != ' ') {
        broken_ = true;
        return std::nullopt;
    }
    const QByteArray json = text.mid(kTagLength + 1);
    const QByteArray expected = sealTag(receiveKey_, received_, json);
    const auto given = fromBase64Url(std::string_view(text.constData(), kTagLength));
    const auto wanted = fromBase64Url(expected.toStdString());
    if (!given || !sameBytes(*given, *wanted)) {
        broken_ = true;
        return std::nullopt;
    }
    ++received_;
    return json;
}

} // namespace web_terminal
