// The messages a phone sends, read from their JSON text and checked against
// the limits, so the rest of the server sees only well-formed requests.
#pragma once

#include <QByteArrayView>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tools/web_terminal/server/refusal.h"

namespace web_terminal {

// The phone's X25519 public key and its proof of the code over the pairing's
// transcript, both base64url.
struct PairRequest {
    std::string key;
    std::string proof;
};
struct HelloRequest {
    int32_t terminal = 0;
    std::string phone;
    std::string nonce;
    std::string proof;
};
struct OrderItem {
    int32_t plu = 0;
    int32_t quantity = 0;
    bool operator==(const OrderItem&) const = default;
};
struct OrderRequest {
    std::string id;
    int32_t table = 0;
    std::vector<OrderItem> items;
};
struct PingRequest {};
// {"type":"seen","notice":K}: the waiter saw the ready notice K.
struct SeenRequest {
    int32_t notice = 0;
};

using PhoneMessage =
    std::variant<PairRequest, HelloRequest, OrderRequest, PingRequest, SeenRequest>;

// A message, or why it was refused; `orderId` names the order a refused
// order message carried, when it carried a usable one.
struct ParsedMessage {
    std::optional<PhoneMessage> message;
    Refusal error; // when there is no message
    std::string orderId;
    // The code of a pair of an older version, which sent it in the clear.
    std::string codeInTheClear;
};

ParsedMessage parsePhoneMessage(QByteArrayView text);

// Letters, digits, '-' and '_', 1 to `maxLength` of them: order ids, codes,
// phone ids and proofs are all of this form.
bool isToken(const std::string& text, int maxLength);

} // namespace web_terminal
