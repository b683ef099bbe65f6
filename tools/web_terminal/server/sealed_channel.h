// The sealed messages of one connection after its hello: each text is a tag,
// one space and the message's JSON, the tag an HMAC-SHA-256 under the
// direction's key over the message's number in that direction (from 0, as 8
// bytes big-endian) and the JSON's bytes. A message forged, altered,
// replayed, reordered or dropped makes the next tag fail.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

#include "tools/web_terminal/server/secrets.h"

namespace web_terminal {

class SealedChannel {
public:
    SealedChannel(Bytes sendKey, Bytes receiveKey)
        : sendKey_(std::move(sendKey))
        , receiveKey_(std::move(receiveKey)) {}

    // The text to send for the JSON; numbers it.
    QByteArray seal(const QByteArray& json);
    // The JSON of a text received, or nothing when its tag is not the next
    // message's (the channel is then spent: every later message fails too).
    std::optional<QByteArray> open(const QByteArray& text);

private:
    Bytes sendKey_;
    Bytes receiveKey_;
    uint64_t sent_ = 0;
    uint64_t received_ = 0;
    bool broken_ = false;
};

// The tag of message `number` under `key`, as base64url.
QByteArray sealTag(const Bytes& key, uint64_t number, const QByteArray& json);

} // namespace web_terminal
