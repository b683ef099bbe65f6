/*
 * Turns one text message from a board screen into a typed request or a refusal, and builds the
 * JSON texts the server answers with. parseBoardMessage() is the way in: it checks that the bytes
 * hold a JSON object, then requestOf() chooses the reader by "type", and the field readers throw a
 * Refusal at the first field that fails. parseBoardMessage() catches it, so its caller gets a
 * refusal as a value. The functions of board_reply go the other way, through text(). No state is
 * kept from one message to the next.
 */
#include "tools/web_terminal/server/board_messages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tools/web_terminal/server/board_view.h"
#include "tools/web_terminal/server/phone_messages.h"
#include "tools/web_terminal/server/web_limits.h"

namespace web_terminal {
namespace {

QByteArray text(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// No problem is written as JSON null, not as an empty string, so a screen can test for null alone.
QJsonValue problemValue(const std::string& problem) {
    return problem.empty() ? QJsonValue(QJsonValue::Null)
                           : QJsonValue(QString::fromStdString(problem));
}

// A missing field reads as an undefined value, which is not a string, so it is refused with the
// same words as a malformed one.
std::string tokenField(const QJsonObject& object, const char* name) {
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isString() || !isToken(value.toString().toStdString(), kMaxTokenLength))
        throw Refusal{refusal::kBadField, std::string("\"") + name + "\" must be 1 to " +
                                              std::to_string(kMaxTokenLength) +
                                              " letters, digits, '-' or '_'"};
    return value.toString().toStdString();
}

// A pair or hello of the earlier contract (a token, a code or the manager's
// secret in the clear), or of another version: the screen must be paired
// again, by this contract.
void needVersion(const QJsonObject& object) {
    // A missing version, or one sent as text, compares unequal too and is refused. requestOf()
    // calls this before it reads other fields, so an earlier screen is told to pair again and not
    // that some field is bad.
    if (object.value(QLatin1String("version")) != QJsonValue(kProtocolVersion))
        throw Refusal{refusal::kPairAgain,
                      "this screen speaks an earlier version of the board's protocol (version " +
                          std::to_string(kProtocolVersion) +
                          " is spoken now): pair the screen again with a new pair-board link"};
}

BoardHello helloOf(const QJsonObject& object) {
    // The view may be left out: it then reads as "", which normalView() takes as the whole board.
    // A JSON null is neither undefined nor text, so it is refused.
    const QJsonValue view = object.value("view");
    if (!view.isUndefined() && !view.isString())
        throw Refusal{refusal::kBadField, "\"view\" must be text"};
    // Checked before normalView() splits and sorts the text, so the work done for one hello stays
    // bounded.
    if (view.toString().size() > kMaxViewLength)
        throw Refusal{refusal::kBadField, "\"view\" is too long"};
    const std::optional<std::string> normal = normalView(view.toString().toStdString());
    if (!normal)
        throw Refusal{refusal::kBadField,
                      "\"view\" is not a view of a station, terminals and PLUs"};
    // Both forms are kept because normalising may change the text: "plu=3-3" becomes "plu=3", and
    // a proof made over the first would not match the second. The braces evaluate from left to
    // right, so the first bad field of the three is the one reported.
    return {*normal, view.toString().toStdString(), tokenField(object, "screen"),
            tokenField(object, "nonce"), tokenField(object, "proof")};
}

int64_t orderId(const QJsonObject& object) {
    const QJsonValue id = object.value("id");
    // toInteger() gives 0 for a number that is not whole, so 7.5 fails the comparison (7.5 against
    // 0). Zero and negative ids pass it and are stopped by the test below 1.
    if (!id.isDouble() || id.toDouble() != static_cast<double>(id.toInteger()) ||
        id.toInteger() < 1)
        throw Refusal{refusal::kBadField, "\"id\" must be an order's id"};
    return id.toInteger();
}

BoardRequest requestOf(const QJsonObject& object) {
    // A missing "type", or one that is not text, becomes an empty string, matches no branch and
    // ends as an unknown type.
    const QString type = object.value("type").toString();
    if (type == QLatin1String("pair")) {
        needVersion(object);
        return BoardPair{tokenField(object, "key"), tokenField(object, "proof")};
    }
    if (type == QLatin1String("hello")) {
        needVersion(object);
        return helloOf(object);
    }
    if (type == QLatin1String("serve"))
        return BoardServe{orderId(object)};
    if (type == QLatin1String("restore"))
        return BoardRestore{orderId(object)};
    if (type == QLatin1String("recall"))
        return BoardRecall{};
    if (type == QLatin1String("undo"))
        return BoardUndo{};
    if (type == QLatin1String("ping"))
        return BoardPing{};
    throw Refusal{refusal::kUnknownType, "unknown message type"};
}

} // namespace

ParsedBoardMessage parseBoardMessage(const QByteArray& message) {
    ParsedBoardMessage parsed;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(message, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        parsed.error = {refusal::kNotJson, "not a JSON object"};
        return parsed;
    }
    const QJsonObject object = document.object();
    try {
        // requestOf() throws before the assignment happens, so a refused message leaves `request`
        // empty; callers can tell the two outcomes apart by that.
        parsed.request = requestOf(object);
    } catch (const Refusal& refused) {
        parsed.error = refused;
        // Read from the raw object, since no request was built. It is passed on only after the
        // version refusal and only when it has a token's form; in other cases codeInTheClear stays
        // empty.
        const std::string code = object.value("code").toString().toStdString();
        if (refused.code == refusal::kPairAgain && isToken(code, kMaxTokenLength))
            parsed.codeInTheClear = code;
    }
    return parsed;
}

namespace board_reply {

// The version announced here is the constant needVersion() demands back, so raising it makes
// screens that send the earlier number pair again.
QByteArray challenge(const std::string& nonce, const std::string& key) {
    return text({{"type", "challenge"},
                 {"version", kProtocolVersion},
                 {"nonce", QString::fromStdString(nonce)},
                 {"key", QString::fromStdString(key)}});
}

QByteArray paired(const std::string& screen, const std::string& proof) {
    return text({{"type", "paired"},
                 {"screen", QString::fromStdString(screen)},
                 {"proof", QString::fromStdString(proof)}});
}

// The pointers are followed without a test, so each must point to a card that lives until this
// returns. The orders keep the sequence they are given in.
QByteArray board(const std::vector<const BoardCard*>& open, const std::string& problem) {
    QJsonArray orders;
    for (const BoardCard* card : open)
        orders.append(cardJson(*card));
    return text({{"type", "board"}, {"orders", orders}, {"journal", problemValue(problem)}});
}

QByteArray added(const std::vector<BoardCard>& cards) {
    QJsonArray orders;
    for (const BoardCard& card : cards)
        orders.append(cardJson(card));
    return text({{"type", "added"}, {"orders", orders}});
}

QByteArray served(int64_t id) {
    // The cast picks one QJsonValue constructor: where int64_t is `long` and qint64 is `long
    // long`, the plain value would be ambiguous.
    return text({{"type", "served"}, {"id", static_cast<qint64>(id)}});
}

QByteArray restored(const BoardCard& card) {
    return text({{"type", "restored"}, {"order", cardJson(card)}});
}

QByteArray journal(const std::string& problem) {
    return text({{"type", "journal"}, {"problem", problemValue(problem)}});
}

QByteArray recalled(const std::vector<ServedCard>& cards) {
    QJsonArray orders;
    for (const ServedCard& served : cards) {
        // cardJson() gives an object of its own, so the time is added to this reply and the card
        // stays as it was. `card` is null by default and must be set by whoever fills the list.
        QJsonObject order = cardJson(*served.card);
        order.insert("servedMs", static_cast<qint64>(served.servedMs));
        orders.append(order);
    }
    return text({{"type", "recalled"}, {"orders", orders}});
}

QByteArray revoked() {
    return text({{"type", "revoked"}});
}

QByteArray pong() {
    return text({{"type", "pong"}});
}

QByteArray refused(const Refusal& refusal) {
    return text({{"type", "refused"},
                 {"code", QString::fromStdString(refusal.code)},
                 {"reason", QString::fromStdString(refusal.reason)}});
}

} // namespace board_reply
} // namespace web_terminal
