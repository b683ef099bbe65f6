/*
 * Turns order options into an order in two steps: option callbacks fill a draft, then finishOrder
 * applies the defaults and checks the item count. The draft keeps absent values as empty
 * optionals, so the second step can tell an option left out from one given as 0. parseOrderOptions
 * runs both steps on a list of words with a CLI::App of its own, and returns a CLI::ParseError as
 * text in its result instead of letting it out.
 */
#include "tools/terminal_sim/order_options.h"

#include <CLI/CLI.hpp>

#include "tools/common/command_line.h"
#include "tools/terminal_sim/values.h"

namespace terminal_sim {
namespace protocol = mesnet::protocol;

// The callbacks keep a reference to `draft` and write to it while `app` parses, so it must still
// exist then.
void addOrderOptions(CLI::App& app, OrderDraft& draft) {
    using command_line::addOnceOption;
    addOnceOption(app, "--terminal", "N",
                  [&draft](const std::string& v) { draft.terminal = terminalValue(v); });
    addOnceOption(app, "--count", "N",
                  [&draft](const std::string& v) { draft.count = int32Value(v); });
    static constexpr struct {
        const char* name;
        protocol::Part part;
    } partOptions[] = {
        {"--function", protocol::kFunctionCode}, {"--command", protocol::kCommand},
        {"--message", protocol::kMessage},       {"--table", protocol::kTableNumber},
        {"--part7", protocol::kPart7},           {"--aux", protocol::kAuxData},
        {"--part9", protocol::kPart9},           {"--part10", protocol::kPart10},
    };
    // Each callback gets its own copy of the part index, because it runs at parsing, after this
    // loop has ended.
    for (const auto& option : partOptions)
        addOnceOption(app, option.name, "N", [&draft, part = option.part](const std::string& v) {
            draft.parts[part] = int32Value(v);
        });
    command_line::addOption(app, "--item", "PLU[xQTY]", [&draft](const std::string& v) {
        // Tested before the push, so the item past the limit is refused and the draft stays at
        // kMaxItems or fewer.
        if (draft.items.size() == protocol::kMaxItems)
            throw CLI::ValidationError("more than " + std::to_string(protocol::kMaxItems) +
                                       " items");
        draft.items.push_back(itemValue(v));
    });
}

std::optional<SimulatedOrder> finishOrder(const OrderDraft& draft, std::int32_t defaultTerminal,
                                          std::string& error) {
    SimulatedOrder order;
    order.terminal = draft.terminal.value_or(defaultTerminal);
    for (std::size_t i = 0; i < protocol::kRecordParts; ++i)
        order.body.parts[i] = draft.parts[i].value_or(0);
    // No option fills this part of the draft, so the loop above leaves 0 here; it has to be
    // overwritten after the loop.
    order.body.parts[protocol::kTerminal] = order.terminal;
    const auto count = draft.count.value_or(static_cast<std::int32_t>(draft.items.size()));
    // By the help text's rule, "--count 200" needs 101 items while part 5 still says 200, and
    // "--count -1" needs none. "--count 3" with two items is refused.
    if (protocol::itemsOnWire(count) != draft.items.size()) {
        error = "--count " + std::to_string(count) + " carries " +
                std::to_string(protocol::itemsOnWire(count)) + " items, but " +
                std::to_string(draft.items.size()) + " --item given";
        return std::nullopt;
    }
    order.body.parts[protocol::kItemCount] = count;
    order.body.items = draft.items;
    return order;
}

ParsedOrder parseOrderOptions(const std::vector<std::string_view>& args,
                              std::int32_t defaultTerminal) {
    CLI::App app;
    app.set_help_flag(); // "-h" in a script is no request for help
    // Unknown words do not throw during parsing, which leaves them for the leftOverError check
    // below.
    app.allow_extras();
    OrderDraft draft;
    addOrderOptions(app, draft);
    try {
        command_line::parse(app, args);
    } catch (const CLI::ParseError& e) {
        return {std::nullopt, e.what()};
    }
    std::string error = command_line::leftOverError(app, "an order");
    if (!error.empty())
        return {std::nullopt, error};
    // `error` is empty at this point, so it goes back filled only when finishOrder refuses the
    // draft.
    auto order = finishOrder(draft, defaultTerminal, error);
    return {std::move(order), error};
}

} // namespace terminal_sim
