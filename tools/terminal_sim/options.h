// The terminal simulator's command line: what each command is asked to do,
// read from the arguments without touching the network.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "link/net/base_address.h"
#include "tools/terminal_sim/order_options.h"
#include "tools/terminal_sim/sim_keys.h"

namespace terminal_sim {

inline constexpr std::string_view kProgram = "terminal-sim";

// The program's exit status. Scripts and tests rely on these numbers.
enum class Exit : int {
    Ok = 0,       // every order acknowledged; listen: its events or time done
    TimedOut = 1, // an order had no acknowledgement in time; listen: a
                  // terminal never registered, or the time ran out before
                  // the events asked for
    Usage = 2,    // bad command line, script, MESNET_BASE or key; nothing was sent
    Failure = 3,  // the network or the script file could not be used
};

inline constexpr int exitCode(Exit e) {
    return static_cast<int>(e);
}

// Where the base station listens.
using mesnet::net::BaseAddress;

struct HelpCommand {
    bool operator==(const HelpCommand&) const = default;
};

struct VersionCommand {
    std::string text; // the line to print
    bool operator==(const VersionCommand&) const = default;
};

struct OrderCommand {
    BaseAddress base;
    KeySource keys;
    SimulatedOrder order;
    double timeoutSeconds = 10;
    bool operator==(const OrderCommand&) const = default;
};

struct ListenCommand {
    BaseAddress base;
    KeySource keys;
    std::vector<std::int32_t> terminals;    // distinct, at least one
    std::optional<std::uint64_t> events;    // exit after this many events
    std::optional<double> timeLimitSeconds; // exit after this long
    bool operator==(const ListenCommand&) const = default;
};

struct ReplayCommand {
    BaseAddress base;
    KeySource keys;
    std::string scriptPath; // "-" reads standard input
    std::int32_t defaultTerminal = 1;
    double timeoutSeconds = 10; // for each order
    bool operator==(const ReplayCommand&) const = default;
};

using Command =
    std::variant<HelpCommand, VersionCommand, OrderCommand, ListenCommand, ReplayCommand>;

// A command, or why the arguments do not make one.
struct ParsedCommand {
    std::optional<Command> command;
    std::string error; // set when there is no command
};

// Reads the arguments that follow the program name. `baseVariable` is the
// value of MESNET_BASE when it is set: a command reaches the base where the
// library would listen, by the library's rules, unless --base or --port say
// otherwise. A value the library refuses is refused here for the same reason.
ParsedCommand parseCommandLine(const std::vector<std::string_view>& args,
                               std::optional<std::string_view> baseVariable = std::nullopt);

} // namespace terminal_sim
