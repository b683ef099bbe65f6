// The terminal simulator's command line: what each command is asked to do,
// read from the arguments without touching the network.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base_address.h"
#include "protocol.h"

namespace terminal_sim {

// The program's exit status. Scripts and tests rely on these numbers.
enum class Exit : int {
    Ok = 0,       // every order acknowledged; listen: its events or time done
    TimedOut = 1, // an order had no acknowledgement in time; listen: the
                  // time ran out before the events asked for
    Usage = 2,    // bad command line or script; nothing was sent
    Failure = 3,  // the network or the script file could not be used
};

inline constexpr int exitCode(Exit e) {
    return static_cast<int>(e);
}

// Where the base station listens.
using mesnet::base::BaseAddress;

// One order as a terminal sends it. The terminal number is also part 3 of
// the record; part 5 (the item count) is the number of items unless given.
struct SimulatedOrder {
    std::int32_t terminal = 1;
    mesnet::protocol::OrderBody body;
    bool operator==(const SimulatedOrder&) const = default;
};

struct HelpCommand {
    bool operator==(const HelpCommand&) const = default;
};

struct OrderCommand {
    BaseAddress base;
    SimulatedOrder order;
    double timeoutSeconds = 10;
    bool operator==(const OrderCommand&) const = default;
};

struct ListenCommand {
    BaseAddress base;
    std::vector<std::int32_t> terminals;    // distinct, at least one
    std::optional<std::uint64_t> events;    // exit after this many events
    std::optional<double> timeLimitSeconds; // exit after this long
    bool operator==(const ListenCommand&) const = default;
};

struct ReplayCommand {
    BaseAddress base;
    std::string scriptPath; // "-" reads standard input
    std::int32_t defaultTerminal = 1;
    double timeoutSeconds = 10; // for each order
    bool operator==(const ReplayCommand&) const = default;
};

using Command = std::variant<HelpCommand, OrderCommand, ListenCommand, ReplayCommand>;

// A command, or why the arguments do not make one.
struct ParsedCommand {
    std::optional<Command> command;
    std::string error; // set when there is no command
};

// Reads the arguments that follow the program name. `base` is where the base
// station is reached unless --base or --port say otherwise.
ParsedCommand parseCommandLine(const std::vector<std::string_view>& args,
                               const BaseAddress& base = {});

// Reads one order from the order options alone (--terminal, --item, --table
// ...), as a script line holds them. A missing --terminal gives
// defaultTerminal.
struct ParsedOrder {
    std::optional<SimulatedOrder> order;
    std::string error;
};
ParsedOrder parseOrderOptions(const std::vector<std::string_view>& args,
                              std::int32_t defaultTerminal);

// The text that --help prints.
std::string_view usageText();

} // namespace terminal_sim
