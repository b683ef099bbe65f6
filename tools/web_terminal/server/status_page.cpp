/*
 * Builds the status page as one UTF-8 HTML string from facts gathered beforehand, and holds the
 * two checks a request has to pass before that: where it comes from and which password it carries.
 * Nothing here reads a store or the journal, so the page can be drawn on any thread that owns its
 * facts. The checks only extract or decide; comparing the password with the secret is left to the
 * caller.
 */
#include "tools/web_terminal/server/status_page.h"

#include <QString>

#include "tools/common/local_time.h"
#include "tools/web_terminal/server/speed_section.h"

namespace web_terminal {
namespace {

QString escaped(const std::string& text) {
    return QString::fromStdString(text).toHtmlEscaped();
}

QString when(const std::optional<int64_t>& ms) {
    return ms ? QString::fromStdString(tools::localTimeText(*ms)) : QStringLiteral("never");
}

} // namespace

QByteArray statusHtml(const StatusFacts& facts) {
    QString html = QStringLiteral(
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Web terminals</title>"
        "<style>body{font-family:sans-serif}td,th{padding:2px 8px;text-align:left}</style>"
        "</head><body><h1>Paired terminals</h1><table><tr><th>terminal</th><th>paired</th>"
        "<th>last heard</th><th>link</th><th>orders waiting</th></tr>");
    // The pairings decide the rows. A terminal found only in `links` or `waiting` is not shown,
    // and a paired one absent from them gets "-" and 0.
    for (const Pairing& pairing : facts.pairings) {
        const auto link = facts.links.find(pairing.terminal);
        const auto waiting = facts.waiting.find(pairing.terminal);
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr>")
                    .arg(pairing.terminal)
                    .arg(when(pairing.pairedMs), when(pairing.heardMs),
                         link != facts.links.end() ? link->second : "-")
                    .arg(waiting != facts.waiting.end() ? waiting->second : 0);
    }
    html += QStringLiteral("</table><h1>Today's orders</h1>");
    if (!facts.journalProblem.empty())
        html += QStringLiteral("<p>%1</p>").arg(escaped(facts.journalProblem));
    html += QStringLiteral("<table><tr><th>received</th><th>terminal</th><th>table</th>"
                           "<th>items</th><th>taken by the bar</th></tr>");
    for (const auto& order : facts.today) {
        QString items;
        for (const auto& item : order.body.items)
            items += QStringLiteral("%1&times;%2 ").arg(item.quantity).arg(item.plu);
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr>")
                    .arg(when(order.receivedMs))
                    .arg(order.terminal)
                    .arg(order.body.parts[mesnet::protocol::kTableNumber])
                    .arg(items, order.takenMs ? when(order.takenMs) : QStringLiteral("waiting"));
    }
    // Without stations the speed section is an empty string, so its heading disappears too.
    html += QStringLiteral("</table>") + speedSectionHtml(facts.speed, facts.hourLabels) +
            QStringLiteral("</body></html>");
    return html.toUtf8();
}

bool servesStatusTo(const QHostAddress& peer) {
    bool mapped = false;
    // The flag is also true for a plain IPv4 peer, so only real IPv6 addresses such as ::1 reach
    // the second test.
    const quint32 v4 = peer.toIPv4Address(&mapped); // ::ffff:127.0.0.1 as 127.0.0.1
    return mapped ? QHostAddress(v4).isLoopback() : peer.isLoopback();
}

std::optional<std::string> basicPassword(const QByteArray& header) {
    const QByteArray prefix = "Basic ";
    if (!header.startsWith(prefix))
        return std::nullopt;
    // A character outside the Base64 alphabet makes the whole header count as no password, instead
    // of being skipped and the rest decoded.
    const auto decoded = QByteArray::fromBase64Encoding(header.mid(prefix.size()),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // Only the first colon separates, as a password may contain more: "bob:a:b" gives "a:b". The
    // user name is ignored, and "bob:" gives an empty password, which is not the same as nothing.
    const qsizetype colon = decoded.decoded.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    return decoded.decoded.mid(colon + 1).toStdString();
}

} // namespace web_terminal
