/*
 * Turns terminal-sim's arguments into one Command or an error text. Every subcommand registers
 * callbacks that store what they read in a single Commands object, which must therefore stay in
 * place until the parse is over. chooseCommand runs on the prepared parser, and an outcome without
 * a command to run is answered straight away. Otherwise finish makes the checks that no single
 * option can make, fills in defaults and moves the command out.
 */
#include "tools/terminal_sim/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include "tools/common/command_line.h"
#include "tools/terminal_sim/values.h"

namespace terminal_sim {
namespace {

using command_line::addOnceOption;
using command_line::addOption;

// Has to be kept in step with the subcommands that parseCommandLine adds.
constexpr std::string_view kCommands = "(order, listen, replay or help)";

// --base and --port, each over its half of what MESNET_BASE names.
struct BaseOptions {
    // Empty until the option is given, which is how resolve tells a given half from an absent one.
    std::optional<std::string> address;
    std::optional<std::uint16_t> port;

    // The callbacks hold this object's address, so it must not be moved or destroyed before the
    // parse.
    void addTo(CLI::App& app) {
        addOnceOption(app, "--base", "ADDRESS", [this](const std::string& v) {
            std::string error;
            address = mesnet::net::parseAddress(v, error);
            if (!address)
                throw CLI::ValidationError(error);
        });
        addOnceOption(app, "--port", "PORT", [this](const std::string& v) {
            std::string error;
            port = mesnet::net::parsePort(v, error);
            if (!port)
                throw CLI::ValidationError(error);
        });
    }

    // The base the command reaches, or nothing and why in `error`: a value
    // of MESNET_BASE that the library refuses is refused whatever the
    // options say, as the console would not open its link with it.
    std::optional<BaseAddress> resolve(std::optional<std::string_view> variable,
                                       std::string& error) const {
        auto base = mesnet::net::parseBaseAddress(variable.value_or(""), error);
        if (!base) {
            error = std::string(mesnet::net::kBaseVariable) + "=" + std::string(*variable) + ": " +
                    error;
            return std::nullopt;
        }
        // Each half falls back on its own: with only "--port 7000", the address still comes from
        // parseBaseAddress and the port becomes 7000.
        base->address = address.value_or(base->address);
        base->port = port.value_or(base->port);
        return base;
    }
};

// --key (repeated) and --keys: where the terminals' keys come from.
void addKeyOptions(CLI::App& app, KeySource& keys) {
    // Files add up in the order given, apart from keyFile, so that finish can see when both kinds
    // of source were named.
    addOption(app, "--key", "FILE", [&keys](const std::string& v) {
        if (v.empty())
            throw CLI::ValidationError("the file's name is empty");
        keys.exportFiles.push_back(v);
    });
    addOnceOption(app, "--keys", "FILE", [&keys](const std::string& v) {
        if (v.empty())
            throw CLI::ValidationError("the key file's name is empty");
        keys.keyFile = v;
    });
}

// The variable already holds the command's default of 10 seconds, and the callback overwrites it
// only when the option is given.
void addTimeout(CLI::App& app, double& seconds) {
    addOnceOption(app, "--timeout", "SECS",
                  [&seconds](const std::string& v) { seconds = secondsValue(v); });
}

// Each command's options, filled by the parse.
struct Commands {
    // The base and keys are shared by all three subcommands. They cannot mix, because at most one
    // subcommand is accepted per run.
    BaseOptions base;
    KeySource keys;
    OrderCommand order;
    // Collects the order's options as they are read; finish turns it into order.order once they
    // are all in.
    OrderDraft orderDraft;
    ListenCommand listen;
    ReplayCommand replay;
    // A list rather than one string, so that finish can tell no file from too many and give each
    // its own error.
    std::vector<std::string> replayFiles;

    void addOrder(CLI::App& app) {
        base.addTo(app);
        addKeyOptions(app, keys);
        addOrderOptions(app, orderDraft);
        addTimeout(app, order.timeoutSeconds);
    }

    void addListen(CLI::App& app) {
        base.addTo(app);
        addKeyOptions(app, keys);
        addOption(app, "--terminal", "N", [this](const std::string& v) {
            // Compares the numbers read, not their spelling. Refusing a repeat keeps the list
            // distinct, and runListen starts one thread per entry.
            const std::int32_t terminal = terminalValue(v);
            if (std::find(listen.terminals.begin(), listen.terminals.end(), terminal) !=
                listen.terminals.end())
                throw CLI::ValidationError("terminal " + std::to_string(terminal) + " given twice");
            listen.terminals.push_back(terminal);
        });
        addOnceOption(app, "--events", "N",
                      [this](const std::string& v) { listen.events = countValue(v); });
        addOnceOption(app, "--time", "SECS",
                      [this](const std::string& v) { listen.timeLimitSeconds = secondsValue(v); });
    }

    void addReplay(CLI::App& app) {
        base.addTo(app);
        addKeyOptions(app, keys);
        app.add_option("FILE", replayFiles);
        addOnceOption(app, "--terminal", "N",
                      [this](const std::string& v) { replay.defaultTerminal = terminalValue(v); });
        addTimeout(app, replay.timeoutSeconds);
    }

    // The chosen command with its defaults, or why there is none.
    ParsedCommand finish(const std::string& name, std::optional<std::string_view> variable) {
        // Checks run from the general to the particular: the base, then the key sources, then the
        // command's own needs. Only the first problem found is reported.
        std::string error;
        const auto where = base.resolve(variable, error);
        if (!where)
            return {std::nullopt, error};
        if (!keys.exportFiles.empty() && keys.keyFile)
            return {std::nullopt, "give --key or --keys, not both"};
        if (name == "order") {
            auto finished = finishOrder(orderDraft, kLowestTerminal, error);
            if (!finished)
                return {std::nullopt, error};
            order.base = *where;
            order.keys = keys;
            order.order = std::move(*finished);
            // Moves the command out of this object, so finish is good for one call.
            return {std::move(order), {}};
        }
        if (name == "listen") {
            // The default is added here and not preset in the list, because --terminal appends:
            // with a preset entry, "--terminal 5" would listen as two terminals. It also keeps the
            // list from ever being empty.
            if (listen.terminals.empty())
                listen.terminals.push_back(kLowestTerminal);
            listen.base = *where;
            listen.keys = keys;
            return {std::move(listen), {}};
        }
        if (replayFiles.empty())
            return {std::nullopt, "replay needs a script file (or \"-\" for standard input)"};
        if (replayFiles.size() > 1)
            return {std::nullopt, "replay takes one script file"};
        replay.base = *where;
        replay.keys = keys;
        // The two checks above leave exactly one file, so front() is valid.
        replay.scriptPath = replayFiles.front();
        return {std::move(replay), {}};
    }
};

} // namespace

ParsedCommand parseCommandLine(const std::vector<std::string_view>& args,
                               std::optional<std::string_view> baseVariable) {
    CLI::App app{"", std::string(kProgram)};
    // Unknown arguments are collected instead of failing the parse at once. The subcommands below
    // are set the same way.
    app.allow_extras();
    // None is allowed too, so that "--version" can stand alone.
    app.require_subcommand(0, 1);
    command_line::addVersionFlag(app, kProgram);
    // Lives until finish has run, because the callbacks registered below write into it.
    Commands commands;
    app.add_subcommand("help")->allow_extras();
    commands.addOrder(*app.add_subcommand("order")->allow_extras());
    commands.addListen(*app.add_subcommand("listen")->allow_extras());
    commands.addReplay(*app.add_subcommand("replay")->allow_extras());

    const command_line::Choice choice = command_line::chooseCommand(app, args, kProgram, kCommands);
    // Has to come before choice.command is dereferenced, as an outcome without a command returns
    // here.
    if (auto answer =
            command_line::parsedWithoutCommand<ParsedCommand, HelpCommand, VersionCommand>(choice))
        return *answer;
    return commands.finish(choice.command->get_name(), baseVariable);
}

} // namespace terminal_sim
