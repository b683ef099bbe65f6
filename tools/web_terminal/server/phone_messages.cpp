/*
 * Turns one JSON text into a typed request or a refusal. parsePhoneMessage() checks size and
 * syntax, then messageOf() picks the request by its type and the field helpers check the values,
 * throwing a Refusal at the first that fails. parsePhoneMessage() catches it and also keeps what
 * the caller can still use of the refused object: an order's id or a pairing code. Only form and
 * range are checked here, so a well-formed request may still name an unknown phone or terminal.
 */
#include "tools/web_terminal/server/phone_messages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include "tools/web_terminal/server/web_limits.h"

namespace web_terminal {
namespace {

// A JSON number that is a whole number within [low, high].
int32_t integerField(const QJsonObject& object, const char* name, int64_t low, int64_t high) {
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isDouble())
        throw Refusal{refusal::kBadField, std::string("\"") + name + "\" must be a number"};
    const double number = value.toDouble();
    // Checked as a double before the cast, since casting a number outside int32_t is undefined.
    // 3.0 passes as 3, while 2.5 fails because its floor is 2. Callers must keep both bounds
    // within int32_t.
    if (std::floor(number) != number || number < double(low) || number > double(high))
        throw Refusal{refusal::kBadField, std::string("\"") + name +
                                              "\" must be a whole number from " +
                                              std::to_string(low) + " to " + std::to_string(high)};
    return static_cast<int32_t>(number);
}

std::string tokenField(const QJsonObject& object, const char* name, int maxLength) {
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isString())
        throw Refusal{refusal::kBadField, std::string("\"") + name + "\" must be a string"};
    // The text becomes UTF-8, so the length limit counts bytes; a letter outside ASCII fails in
    // isToken() anyway.
    const std::string text = value.toString().toStdString();
    if (!isToken(text, maxLength))
        throw Refusal{refusal::kBadField, std::string("\"") + name + "\" must be 1 to " +
                                              std::to_string(maxLength) +
                                              " letters, digits, '-' or '_'"};
    return text;
}

OrderItem itemOf(const QJsonValue& value) {
    if (!value.isObject())
        throw Refusal{refusal::kBadField, "every item must be an object"};
    const QJsonObject item = value.toObject();
    // Braces evaluate from left to right, so when both fields are bad the refusal names "plu".
    return {integerField(item, "plu", 1, INT32_MAX), integerField(item, "qty", 1, kMaxQuantity)};
}

OrderRequest orderOf(const QJsonObject& object) {
    OrderRequest order;
    order.id = tokenField(object, "id", kMaxOrderIdLength);
    order.table = integerField(object, "table", 0, kMaxTable);
    const QJsonValue items = object.value(QLatin1String("items"));
    if (!items.isArray())
        throw Refusal{refusal::kBadField, "\"items\" must be an array"};
    const QJsonArray array = items.toArray();
    // The count is checked before any item is read, so an overlong array costs no item parsing.
    // Items that repeat a plu are kept as separate entries, in the order sent.
    if (array.isEmpty() || array.size() > kMaxItems)
        throw Refusal{refusal::kBadField,
                      "an order has 1 to " + std::to_string(kMaxItems) + " items"};
    for (const QJsonValue& item : array)
        order.items.push_back(itemOf(item));
    return order;
}

// A pair or hello of another version of the contract: an old page still
// loaded, or an old client. Refused with a code that says to reload.
void needVersion(const QJsonObject& object) {
    // A missing version, or one sent as a string, compares unequal too and is refused the same
    // way.
    if (object.value(QLatin1String("version")) != QJsonValue(kPhoneVersion))
        throw Refusal{refusal::kReload,
                      "this page or client speaks another version of the server's protocol "
                      "(version " +
                          std::to_string(kPhoneVersion) + "): reload the page"};
}

PhoneMessage messageOf(const QJsonObject& object) {
    // A missing type, or one that is not a string, becomes an empty text and ends at the unknown
    // type below.
    const QString type = object.value(QLatin1String("type")).toString();
    if (type == QLatin1String("pair")) {
        // Comes before the fields are read: an old page may lack "key" or "proof", and must be
        // told to reload rather than that a field is bad. parsePhoneMessage() also relies on that
        // refusal code to pick out an old page's pairing code.
        needVersion(object);
        return PairRequest{tokenField(object, "key", kMaxTokenLength),
                           tokenField(object, "proof", kMaxTokenLength)};
    }
    if (type == QLatin1String("hello")) {
        needVersion(object);
        return HelloRequest{integerField(object, "terminal", 1, INT32_MAX),
                            tokenField(object, "phone", kMaxTokenLength),
                            tokenField(object, "nonce", kMaxTokenLength),
                            tokenField(object, "proof", kMaxTokenLength)};
    }
    if (type == QLatin1String("order"))
        return orderOf(object);
    if (type == QLatin1String("ping"))
        return PingRequest{};
    if (type == QLatin1String("seen"))
        return SeenRequest{integerField(object, "notice", 1, INT32_MAX)};
    throw Refusal{refusal::kUnknownType, "unknown message type"};
}

} // namespace

bool isToken(const std::string& text, int maxLength) {
    if (text.empty() || text.size() > static_cast<std::size_t>(maxLength))
        return false;
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

ParsedMessage parsePhoneMessage(QByteArrayView text) {
    ParsedMessage parsed;
    // Checked before parsing, so an oversized text is neither copied nor parsed.
    if (text.size() > kMaxMessageBytes) {
        parsed.error = {refusal::kTooLarge,
                        "message larger than " + std::to_string(kMaxMessageBytes) + " bytes"};
        return parsed;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        parsed.error = {refusal::kNotJson, "not a JSON object"};
        return parsed;
    }
    const QJsonObject object = document.object();
    try {
        parsed.message = messageOf(object);
    } catch (const Refusal& refused) {
        parsed.error = refused;
        const QString type = object.value(QLatin1String("type")).toString();
        const std::string code = object.value(QLatin1String("code")).toString().toStdString();
        // Only a pair refused for its version yields its code. For example, a pair with code
        // "ab12" and no version gives the reload error and codeInTheClear "ab12", which the caller
        // then voids.
        if (refused.code == refusal::kReload && type == QLatin1String("pair") &&
            isToken(code, kMaxTokenLength))
            parsed.codeInTheClear = code;
        const std::string id = object.value(QLatin1String("id")).toString().toStdString();
        // The id is checked again because it may itself be what was refused. An order with id "a1"
        // and table -1 keeps orderId "a1", so the error can name the order; one with a bad id
        // leaves orderId empty.
        if (object.value(QLatin1String("type")).toString() == QLatin1String("order") &&
            isToken(id, kMaxOrderIdLength))
            parsed.orderId = id;
    }
    return parsed;
}

} // namespace web_terminal
