// The order options (--terminal, --item, --table ...): the options of the
// "order" command, and all that a line of a replay script holds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/protocol/protocol.h"

namespace CLI {
class App;
}

namespace terminal_sim {

// One order as a terminal sends it. The terminal number is also part 3 of
// the record; part 5 (the item count) is the number of items unless given.
struct SimulatedOrder {
    std::int32_t terminal = 1;
    mesnet::protocol::OrderBody body;
    bool operator==(const SimulatedOrder&) const = default;
};

// The order options as given, before the defaults apply.
struct OrderDraft {
    std::optional<std::int32_t> terminal;
    std::optional<std::int32_t> count;
    std::array<std::optional<std::int32_t>, mesnet::protocol::kRecordParts> parts;
    std::vector<mesnet::protocol::Item> items;
};

// Adds the order options to `app`; parsing fills `draft`.
void addOrderOptions(CLI::App& app, OrderDraft& draft);

// The order a draft makes, sent as defaultTerminal when it names none; or
// nothing, and why in `error`, when --count disagrees with the items.
std::optional<SimulatedOrder> finishOrder(const OrderDraft& draft, std::int32_t defaultTerminal,
                                          std::string& error);

// Reads one order from the order options alone, as a script line holds them.
struct ParsedOrder {
    std::optional<SimulatedOrder> order;
    std::string error;
};
ParsedOrder parseOrderOptions(const std::vector<std::string_view>& args,
                              std::int32_t defaultTerminal);

} // namespace terminal_sim
