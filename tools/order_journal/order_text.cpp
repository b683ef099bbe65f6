/*
 * Formats orders as indented plain text for the "list" and "waiting" commands. Both walk the
 * orders they are given without sorting them by time, so the order of the input shows in the
 * output. They share the helpers for the table and time part and for the item lines, and differ in
 * grouping and indent.
 */
#include "tools/order_journal/order_text.h"

#include <map>

namespace order_journal {
namespace {

void appendItems(std::string& out, const StoredOrder& order, const std::string& indent) {
    if (order.body.items.empty())
        out += indent + "no items\n";
    for (std::size_t i = 0; i < order.body.items.size(); ++i) {
        const auto& item = order.body.items[i];
        out += indent + "PLU " + std::to_string(item.plu) + " x" + std::to_string(item.quantity);
        // Names are looked up by the item's position, not by its PLU, so the index must be the one
        // used for body.items.
        if (const std::string name = itemName(order, i); !name.empty())
            out += " " + name;
        out += "\n";
    }
}

std::string tableAndReceived(const StoredOrder& order) {
    return "table " + std::to_string(order.body.parts[mesnet::protocol::kTableNumber]) +
           ", received " + tools::localTimeText(order.receivedMs);
}

} // namespace

std::string listText(const std::vector<StoredOrder>& orders) {
    if (orders.empty())
        return "no orders\n";
    std::string out;
    for (const StoredOrder& order : orders) {
        // takenMs being set is what marks an order as taken; without it the line ends in
        // "waiting".
        out += "order " + std::to_string(order.id) + ": terminal " +
               std::to_string(order.terminal) + ", " + tableAndReceived(order) + ", " +
               (order.takenMs ? "taken " + tools::localTimeText(*order.takenMs) : "waiting") + "\n";
        appendItems(out, order, "  ");
    }
    return out;
}

std::string waitingText(const std::vector<StoredOrder>& orders) {
    if (orders.empty())
        return "no orders waiting\n";
    // The map gives ascending terminals, and push_back keeps the input order within each. The
    // pointers refer into `orders`, which must not change while they are used.
    std::map<int32_t, std::vector<const StoredOrder*>> byTerminal;
    for (const StoredOrder& order : orders)
        byTerminal[order.terminal].push_back(&order);
    std::string out;
    for (const auto& [terminal, waiting] : byTerminal) {
        out += "terminal " + std::to_string(terminal) + ": " + std::to_string(waiting.size()) +
               (waiting.size() == 1 ? " order" : " orders") + " waiting\n";
        for (const StoredOrder* order : waiting) {
            out += "  order " + std::to_string(order->id) + ": " + tableAndReceived(*order) + "\n";
            appendItems(out, *order, "    ");
        }
    }
    return out;
}

} // namespace order_journal
