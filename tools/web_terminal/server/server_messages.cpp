#include "tools/web_terminal/server/server_messages.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tools/web_terminal/server/web_limits.h"

namespace web_terminal {
namespace {

QByteArray text(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject menuObject(const Menu& menu) {
    QJsonArray entries;
    for (const MenuEntry& entry : menu.entries)
        entries.append(QJsonObject{{"plu", double(entry.plu)}, {"name", entry.name}});
    return {{"first", double(menu.first)}, {"last", double(menu.last)}, {"entries", entries}};
}

QJsonObject messageObject(const BarMessage& message) {
    return {{"text", message.text}, {"at", isoTime(message.atMs)}};
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

QString isoTime(int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

namespace reply {

QByteArray challenge(const std::string& nonce, const std::string& key) {
    return text(
        {{"type", "challenge"}, {"version", kPhoneVersion}, {"nonce", q(nonce)}, {"key", q(key)}});
}
QByteArray paired(int32_t terminal, const std::string& phone, const std::string& proof) {
    return text(
        {{"type", "paired"}, {"terminal", terminal}, {"phone", q(phone)}, {"proof", q(proof)}});
}
QByteArray welcome(int32_t terminal, const char* link, const Menu& menu,
                   const std::deque<BarMessage>& messages) {
    QJsonArray list;
    for (const BarMessage& message : messages)
        list.append(messageObject(message));
    return text({{"type", "welcome"},
                 {"terminal", terminal},
                 {"link", link},
                 {"menu", menuObject(menu)},
                 {"messages", list}});
}
QByteArray queued(const std::string& id) {
    return text({{"type", "queued"}, {"id", q(id)}});
}
QByteArray acked(const std::string& id, int64_t atMs) {
    return text({{"type", "acked"}, {"id", q(id)}, {"at", isoTime(atMs)}});
}
QByteArray error(const Refusal& refusal, const std::string& id) {
    QJsonObject object{{"type", "error"}, {"code", q(refusal.code)}, {"reason", q(refusal.reason)}};
    if (!id.empty())
        object.insert("id", q(id));
    return text(object);
}
QByteArray pong() {
    return text({{"type", "pong"}});
}
QByteArray link(const char* state) {
    return text({{"type", "link"}, {"state", state}});
}
QByteArray message(const BarMessage& message) {
    QJsonObject object = messageObject(message);
    object.insert("type", "message");
    return text(object);
}
QByteArray clear() {
    return text({{"type", "clear"}});
}
QByteArray download(uint32_t received, uint32_t total) {
    return text({{"type", "download"},
                 {"received", static_cast<qint64>(received)},
                 {"total", static_cast<qint64>(total)}});
}
QByteArray menu(const Menu& menu) {
    QJsonObject object = menuObject(menu);
    object.insert("type", "menu");
    return text(object);
}

QByteArray ready(const ReadyNotice& notice) {
    return text({{"type", "ready"},
                 {"notice", static_cast<qint64>(notice.id)},
                 {"table", notice.table},
                 {"station", QString::fromStdString(notice.station)},
                 {"at", isoTime(notice.readyMs)}});
}

} // namespace reply
} // namespace web_terminal
