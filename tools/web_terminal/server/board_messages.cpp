#include "tools/web_terminal/server/board_messages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tools/web_terminal/server/board_view.h"
#include "tools/web_terminal/server/web_limits.h"

namespace web_terminal {
namespace {

QByteArray text(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonValue problemValue(const std::string& problem) {
    return problem.empty() ? QJsonValue(QJsonValue::Null)
                           : QJsonValue(QString::fromStdString(problem));
}

std::variant<BoardRequest, std::string> parseHello(const QJsonObject& object) {
    BoardHello hello;
    const QJsonValue view = object.value("view");
    if (!view.isUndefined() && !view.isString())
        return std::string("\"view\" must be text");
    if (view.toString().size() > kMaxViewLength)
        return std::string("\"view\" is too long");
    const std::optional<std::string> normal = normalView(view.toString().toStdString());
    if (!normal)
        return std::string("\"view\" is not a view of a station, terminals and PLUs");
    hello.view = *normal;
    static constexpr struct {
        const char* key;
        BoardHello::By by;
    } kCredentials[] = {{"token", BoardHello::By::Token},
                        {"code", BoardHello::By::Code},
                        {"manager", BoardHello::By::Manager}};
    int given = 0;
    for (const auto& credential : kCredentials) {
        const QJsonValue value = object.value(credential.key);
        if (value.isUndefined())
            continue;
        if (!value.isString() || value.toString().isEmpty() ||
            value.toString().size() > kMaxTokenLength)
            return std::string("\"") + credential.key + "\" must be a short text";
        hello.by = credential.by;
        hello.credential = value.toString().toStdString();
        ++given;
    }
    if (given != 1)
        return std::string("a hello gives one of \"token\", \"code\" or \"manager\"");
    return hello;
}

} // namespace

std::variant<BoardRequest, std::string> parseBoardMessage(const QByteArray& message) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(message, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::string("not a JSON object");
    const QJsonObject object = document.object();
    const QString type = object.value("type").toString();
    if (type == QLatin1String("hello"))
        return parseHello(object);
    if (type == QLatin1String("serve") || type == QLatin1String("restore")) {
        const QJsonValue id = object.value("id");
        if (!id.isDouble() || id.toDouble() != static_cast<double>(id.toInteger()) ||
            id.toInteger() < 1)
            return std::string("\"id\" must be an order's id");
        if (type == QLatin1String("restore"))
            return BoardRestore{id.toInteger()};
        return BoardServe{id.toInteger()};
    }
    if (type == QLatin1String("recall"))
        return BoardRecall{};
    if (type == QLatin1String("undo"))
        return BoardUndo{};
    if (type == QLatin1String("ping"))
        return BoardPing{};
    return std::string("unknown message type");
}

namespace board_reply {

QByteArray board(const std::vector<const BoardCard*>& open, const std::string& problem,
                 const std::optional<std::string>& token) {
    QJsonArray orders;
    for (const BoardCard* card : open)
        orders.append(cardJson(*card));
    QJsonObject object{{"type", "board"}, {"orders", orders}, {"journal", problemValue(problem)}};
    if (token)
        object.insert("token", QString::fromStdString(*token));
    return text(object);
}

QByteArray added(const std::vector<BoardCard>& cards) {
    QJsonArray orders;
    for (const BoardCard& card : cards)
        orders.append(cardJson(card));
    return text({{"type", "added"}, {"orders", orders}});
}

QByteArray served(int64_t id) {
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

QByteArray refused(const std::string& reason, const char* code) {
    QJsonObject object{{"type", "refused"}, {"reason", QString::fromStdString(reason)}};
    if (code)
        object.insert("code", QString::fromLatin1(code));
    return text(object);
}

} // namespace board_reply
} // namespace web_terminal
