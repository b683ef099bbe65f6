/*
 * Prepares a journal order for the board in two steps. cardOf joins each item with its readable
 * name and its station, and cardJson turns the resulting card into the JSON sent to the board. An
 * empty string in the card stands for "none" and becomes an absent key.
 */
#include "tools/web_terminal/server/board_card.h"

#include <QJsonArray>

#include "link/text/display_name.h"

namespace web_terminal {

BoardCard cardOf(const mesnet::journal::JournalOrder& order,
                 const stations::StationTable& stations) {
    BoardCard card{order.id,
                   order.terminal,
                   order.body.parts[mesnet::protocol::kTableNumber],
                   order.receivedMs,
                   {}};
    for (std::size_t i = 0; i < order.body.items.size(); ++i) {
        const auto& item = order.body.items[i];
        BoardItem shown{item.plu, item.quantity, {}, {}};
        if (!stations.empty())
            shown.station = stations.stationOf(item.plu);
        // Names are matched to items by position. The list may be shorter than the items or have
        // gaps; either way the name stays empty.
        if (i < order.itemNames.size() && order.itemNames[i]) {
            const auto& name = *order.itemNames[i];
            shown.name = mesnet::text::displayName({name.data(), name.size()});
        }
        card.items.push_back(std::move(shown));
    }
    return card;
}

QJsonObject cardJson(const BoardCard& card) {
    QJsonArray items;
    for (const BoardItem& item : card.items) {
        QJsonObject shown{{"plu", item.plu}, {"quantity", item.quantity}};
        if (!item.name.empty())
            shown.insert("name", QString::fromStdString(item.name));
        if (!item.station.empty())
            shown.insert("station", QString::fromStdString(item.station));
        items.append(shown);
    }
    // int64_t and qint64 can be different types (long and long long), which would leave the choice
    // of QJsonValue constructor ambiguous without the casts.
    return {{"id", static_cast<qint64>(card.id)},
            {"terminal", card.terminal},
            {"table", card.table},
            {"receivedMs", static_cast<qint64>(card.receivedMs)},
            {"items", items}};
}

} // namespace web_terminal
