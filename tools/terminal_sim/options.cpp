#include "options.h"

#include <arpa/inet.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace terminal_sim {
namespace protocol = mesnet::protocol;

namespace {

constexpr std::string_view usage = R"(Usage: terminal-sim COMMAND [OPTIONS]

Acts as one or more order terminals of the radio ordering system and talks
over UDP to the base station that the console's radio link library runs.

Commands:
  order            send one order and retransmit it until the base
                   acknowledges it or the timeout runs out
  listen           register as terminals and print what the base sends them:
                   PLU uploads (every entry), messages, orders to clear and
                   download the PLU table, the base going off the air
  replay FILE      send the orders of a script, one after another, each
                   acknowledged before the next; FILE "-" is standard input
  help             show this text

Options of every command:
  --base ADDRESS   IPv4 address of the base station ("localhost" is
                   accepted)
  --port PORT      UDP port of the base station
                   Both default to where the radio link library listens, as
                   the console would open it: 127.0.0.1 and its default
                   port, or what its environment variable MESNET_BASE
                   names
  -h, --help       show this text and exit

Options of "order", and of each line of a replay script:
  --terminal N     the sending terminal's number, also part 3 of the record
                   (default 1; for replay, the --terminal given to replay)
  --item PLU[xQTY] one ordered item, QTY 1 when omitted; repeat for up to
                   101 items, sent in the order given (e.g. --item 15x2)
  --table N        table number, part 6 (default 0)
  --function N     function code, part 1 (default 0)
  --command N      command, part 2 (default 0)
  --message N      message number, part 4 (default 0)
  --count N        item count, part 5 (default: the number of items); the
                   record then carries min(N, 101) items, none when N <= 0,
                   and exactly that many --item options must be given
  --part7 N        part 7 (default 0)
  --aux N          aux data, part 8 (default 0)
  --part9 N        part 9 (default 0)
  --part10 N       part 10 (default 0)
Options of "order" and "replay":
  --timeout SECS   give up on an order not acknowledged in this time
                   (default 10; decimals allowed)

Options of "listen":
  --terminal N     listen as terminal N; repeat to be several terminals
                   (default 1)
  --events N       exit after N events: a whole PLU upload, a message, a
                   clear-and-download order or the base going off the air
                   each count one
  --time SECS      exit after this long (decimals allowed)
  Without --events or --time, listen runs until interrupted.

Output of "listen", one line each, on standard output:
  terminal T: registered
  terminal T: upload slots FIRST..LAST, N entries
  terminal T: entry slot S plu P "NAME"       (one line per entry)
  terminal T: message kind K "TEXT"
  terminal T: clear and download PLU table
  terminal T: base off the air
  Names and texts are quoted byte for byte: printable ASCII stands as is,
  except \" and \\; every other byte is \xHH (two hex digits), so a name
  always shows its exact sixteen bytes. PLU P is the slot S minus 32.

Replay script: one order a line, written as the options of "order", e.g.
  # table 12: two beers and a coffee
  --terminal 3 --table 12 --item 1x2 --item 15
  --terminal 5 --table 4 --item 250x4 --aux 7
  Blank lines and text from "#" to the end of a line are ignored. Every
  line is checked before the first order is sent.

Integers are decimal, with an optional "-", within 32-bit signed range.

Exit status:
  0  every order acknowledged; listen: its events counted, or its time
     ran out when no event count was given
  1  an order was not acknowledged within the timeout; listen: the time
     ran out before the events asked for
  2  bad command line or script (nothing was sent)
  3  the network or the script file could not be used
)";

// Parses a whole argument as a decimal 32-bit signed integer.
std::optional<std::int64_t> parseInteger(std::string_view text, std::int64_t min,
                                         std::int64_t max) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end || value < min || value > max)
        return std::nullopt;
    return value;
}

std::optional<std::int32_t> parseInt32(std::string_view text) {
    const auto value = parseInteger(text, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
    if (!value)
        return std::nullopt;
    return static_cast<std::int32_t>(*value);
}

// Seconds: a positive decimal number of at most a day.
std::optional<double> parseSeconds(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc{} || ptr != end || !std::isfinite(value) || value <= 0 ||
        value > 86400)
        return std::nullopt;
    return value;
}

// "PLU" or "PLUxQTY".
std::optional<protocol::Item> parseItem(std::string_view text) {
    const std::size_t x = text.find_first_of("xX");
    const auto plu = parseInt32(text.substr(0, x));
    const auto quantity = x == std::string_view::npos ? std::optional<std::int32_t>(1)
                                                      : parseInt32(text.substr(x + 1));
    if (!plu || !quantity)
        return std::nullopt;
    return protocol::Item{*plu, *quantity};
}

bool validAddress(std::string_view address) {
    in_addr parsed{};
    return address == "localhost" || inet_pton(AF_INET, std::string(address).c_str(), &parsed) == 1;
}

// One "--name VALUE" or "--name=VALUE"; name is empty for a positional
// argument, whose text is then in value.
struct Argument {
    std::string_view name;
    std::string_view value;
};

// Splits the arguments into options with their values and positionals.
// Every option takes a value, except -h and --help (returned with no value).
bool splitArguments(const std::vector<std::string_view>& args, std::vector<Argument>& out,
                    std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "-h" || arg == "--help") {
            out.push_back({"--help", {}});
            continue;
        }
        if (arg.size() < 2 || arg.substr(0, 2) != "--") {
            if (arg.size() > 1 && arg[0] == '-' && !parseInt32(arg)) {
                error = "unknown option '" + std::string(arg) + "'";
                return false;
            }
            out.push_back({{}, arg});
            continue;
        }
        const std::size_t equals = arg.find('=');
        if (equals != std::string_view::npos) {
            out.push_back({arg.substr(0, equals), arg.substr(equals + 1)});
            continue;
        }
        if (i + 1 == args.size()) {
            error = "option " + std::string(arg) + " needs a value";
            return false;
        }
        out.push_back({arg, args[++i]});
    }
    return true;
}

std::string badValue(const Argument& a, std::string_view what) {
    return "option " + std::string(a.name) + ": '" + std::string(a.value) + "' is not " +
           std::string(what);
}

// The order options as they are read, before the defaults apply.
struct OrderDraft {
    std::optional<std::int32_t> terminal;
    std::optional<std::int32_t> count;
    std::array<std::optional<std::int32_t>, protocol::kRecordParts> parts;
    std::vector<protocol::Item> items;
};

enum class Applied { NotMine, Ok, Error };

// Takes one order option into draft.
Applied applyOrderOption(const Argument& a, OrderDraft& draft, std::string& error) {
    struct PartOption {
        std::string_view name;
        protocol::Part part;
    };
    static constexpr PartOption partOptions[] = {
        {"--function", protocol::kFunctionCode}, {"--command", protocol::kCommand},
        {"--message", protocol::kMessage},       {"--table", protocol::kTableNumber},
        {"--part7", protocol::kPart7},           {"--aux", protocol::kAuxData},
        {"--part9", protocol::kPart9},           {"--part10", protocol::kPart10},
    };
    std::optional<std::int32_t>* target = nullptr;
    if (a.name == "--terminal")
        target = &draft.terminal;
    else if (a.name == "--count")
        target = &draft.count;
    for (const PartOption& p : partOptions)
        if (a.name == p.name)
            target = &draft.parts[p.part];

    if (target) {
        if (*target) {
            error = "option " + std::string(a.name) + " given twice";
            return Applied::Error;
        }
        *target = parseInt32(a.value);
        if (!*target) {
            error = badValue(a, "a 32-bit integer");
            return Applied::Error;
        }
        return Applied::Ok;
    }
    if (a.name == "--item") {
        const auto item = parseItem(a.value);
        if (!item) {
            error = badValue(a, "an item PLU or PLUxQTY");
            return Applied::Error;
        }
        if (draft.items.size() == protocol::kMaxItems) {
            error = "more than " + std::to_string(protocol::kMaxItems) + " items";
            return Applied::Error;
        }
        draft.items.push_back(*item);
        return Applied::Ok;
    }
    return Applied::NotMine;
}

std::optional<SimulatedOrder> finishOrder(const OrderDraft& draft, std::int32_t defaultTerminal,
                                          std::string& error) {
    SimulatedOrder order;
    order.terminal = draft.terminal.value_or(defaultTerminal);
    for (std::size_t i = 0; i < protocol::kRecordParts; ++i)
        order.body.parts[i] = draft.parts[i].value_or(0);
    order.body.parts[protocol::kTerminal] = order.terminal;
    const auto count = draft.count.value_or(static_cast<std::int32_t>(draft.items.size()));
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

// Takes one option that every command has.
Applied applyBaseOption(const Argument& a, BaseAddress& base, std::string& error) {
    if (a.name == "--base") {
        if (!validAddress(a.value)) {
            error = badValue(a, "an IPv4 address");
            return Applied::Error;
        }
        base.address = a.value == "localhost" ? "127.0.0.1" : std::string(a.value);
        return Applied::Ok;
    }
    if (a.name == "--port") {
        const auto port = parseInteger(a.value, 1, 65535);
        if (!port) {
            error = badValue(a, "a port from 1 to 65535");
            return Applied::Error;
        }
        base.port = static_cast<std::uint16_t>(*port);
        return Applied::Ok;
    }
    return Applied::NotMine;
}

Applied applyTimeout(const Argument& a, double& seconds, std::string& error) {
    if (a.name != "--timeout")
        return Applied::NotMine;
    const auto value = parseSeconds(a.value);
    if (!value) {
        error = badValue(a, "a number of seconds above 0");
        return Applied::Error;
    }
    seconds = *value;
    return Applied::Ok;
}

std::string unknownOption(std::string_view command, const Argument& a) {
    if (a.name.empty())
        return "unexpected argument '" + std::string(a.value) + "' for " + std::string(command);
    return "unknown option " + std::string(a.name) + " for " + std::string(command);
}

// Runs each argument through the appliers in turn; the first that knows it
// takes it.
template <class... Appliers>
bool applyAll(std::string_view command, const std::vector<Argument>& arguments, std::string& error,
              Appliers... appliers) {
    for (const Argument& a : arguments) {
        Applied result = Applied::NotMine;
        (..., (result == Applied::NotMine ? void(result = appliers(a, error)) : void()));
        if (result == Applied::Error)
            return false;
        if (result == Applied::NotMine) {
            error = unknownOption(command, a);
            return false;
        }
    }
    return true;
}

ParsedCommand failed(std::string error) {
    return {std::nullopt, std::move(error)};
}

} // namespace

std::string_view usageText() {
    return usage;
}

ParsedCommand parseCommandLine(const std::vector<std::string_view>& args,
                               const BaseAddress& defaultBase) {
    if (args.empty())
        return failed("no command given (order, listen, replay or help)");
    std::vector<Argument> arguments;
    std::string error;
    if (!splitArguments(std::vector<std::string_view>(args.begin() + 1, args.end()), arguments,
                        error))
        return failed(error);
    const std::string_view command = args.front();
    if (command == "help" || command == "-h" || command == "--help")
        return {HelpCommand{}, {}};
    for (const Argument& a : arguments)
        if (a.name == "--help")
            return {HelpCommand{}, {}};

    BaseAddress base = defaultBase;
    auto baseOption = [&](const Argument& a, std::string& e) {
        return applyBaseOption(a, base, e);
    };

    if (command == "order") {
        OrderCommand order;
        OrderDraft draft;
        if (!applyAll(
                command, arguments, error, baseOption,
                [&](const Argument& a, std::string& e) { return applyOrderOption(a, draft, e); },
                [&](const Argument& a, std::string& e) {
                    return applyTimeout(a, order.timeoutSeconds, e);
                }))
            return failed(error);
        auto finished = finishOrder(draft, 1, error);
        if (!finished)
            return failed(error);
        order.base = base;
        order.order = std::move(*finished);
        return {std::move(order), {}};
    }

    if (command == "listen") {
        ListenCommand listen;
        auto listenOption = [&](const Argument& a, std::string& e) {
            if (a.name == "--terminal") {
                const auto terminal = parseInt32(a.value);
                if (!terminal) {
                    e = badValue(a, "a 32-bit integer");
                    return Applied::Error;
                }
                for (std::int32_t t : listen.terminals)
                    if (t == *terminal) {
                        e = "terminal " + std::string(a.value) + " given twice";
                        return Applied::Error;
                    }
                listen.terminals.push_back(*terminal);
                return Applied::Ok;
            }
            if (a.name == "--events") {
                const auto events =
                    parseInteger(a.value, 1, std::numeric_limits<std::int64_t>::max());
                if (!events) {
                    e = badValue(a, "a count of 1 or more");
                    return Applied::Error;
                }
                listen.events = static_cast<std::uint64_t>(*events);
                return Applied::Ok;
            }
            if (a.name == "--time") {
                listen.timeLimitSeconds = parseSeconds(a.value);
                if (!listen.timeLimitSeconds) {
                    e = badValue(a, "a number of seconds above 0");
                    return Applied::Error;
                }
                return Applied::Ok;
            }
            return Applied::NotMine;
        };
        if (!applyAll(command, arguments, error, baseOption, listenOption))
            return failed(error);
        if (listen.terminals.empty())
            listen.terminals.push_back(1);
        listen.base = base;
        return {std::move(listen), {}};
    }

    if (command == "replay") {
        ReplayCommand replay;
        std::optional<std::string> path;
        std::optional<std::int32_t> terminal;
        auto replayOption = [&](const Argument& a, std::string& e) {
            if (a.name.empty()) {
                if (path) {
                    e = "replay takes one script file";
                    return Applied::Error;
                }
                path = std::string(a.value);
                return Applied::Ok;
            }
            if (a.name == "--terminal") {
                terminal = parseInt32(a.value);
                if (!terminal) {
                    e = badValue(a, "a 32-bit integer");
                    return Applied::Error;
                }
                return Applied::Ok;
            }
            return applyTimeout(a, replay.timeoutSeconds, e);
        };
        if (!applyAll(command, arguments, error, baseOption, replayOption))
            return failed(error);
        if (!path)
            return failed("replay needs a script file (or \"-\" for standard input)");
        replay.base = base;
        replay.scriptPath = *path;
        replay.defaultTerminal = terminal.value_or(1);
        return {std::move(replay), {}};
    }

    return failed("unknown command '" + std::string(command) + "' (order, listen, replay or help)");
}

ParsedOrder parseOrderOptions(const std::vector<std::string_view>& args,
                              std::int32_t defaultTerminal) {
    std::vector<Argument> arguments;
    std::string error;
    OrderDraft draft;
    if (!splitArguments(args, arguments, error) ||
        !applyAll("an order", arguments, error,
                  [&](const Argument& a, std::string& e) { return applyOrderOption(a, draft, e); }))
        return {std::nullopt, error};
    auto order = finishOrder(draft, defaultTerminal, error);
    return {std::move(order), error};
}

} // namespace terminal_sim
