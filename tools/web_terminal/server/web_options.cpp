#include "web_options.h"

#include <CLI/CLI.hpp>

#include "command_line.h"
#include "key_file.h"
#include "state_database.h"

namespace web_terminal {

WebOptions parseWebOptions(const std::vector<std::string_view>& args,
                           const mesnet::paths::Environment& environment) {
    WebOptions options;
    CLI::App app("Lets phones act as order terminals through a web page.", std::string(kProgram));
    command_line::addVersionFlag(app, kProgram);
    app.require_subcommand(0, 1);
    std::optional<std::string> state;
    std::optional<std::string> keys;
    const auto common = [&](CLI::App* command) {
        command_line::addOnceOption(*command, "--state", "DIR",
                                    [&](const std::string& v) { state = v; });
        command->allow_extras();
        return command;
    };
    CLI::App* serve = common(app.add_subcommand("serve", "serve the page and the phones"));
    command_line::addOnceOption(*serve, "--listen", "ADDRESS:PORT",
                                [&](const std::string& v) { options.listen = v; });
    command_line::addOnceOption(*serve, "--base", "ADDRESS:PORT",
                                [&](const std::string& v) { options.base = v; });
    command_line::addOnceOption(*serve, "--keys", "FILE", [&](const std::string& v) { keys = v; });
    CLI::App* pair = common(app.add_subcommand("pair", "make a one-time pairing code"));
    pair->add_option("N", options.terminal)->required()->check(CLI::Range(1, INT32_MAX));
    command_line::addOnceOption(*pair, "--svg", "FILE",
                                [&](const std::string& v) { options.svgFile = v; });
    command_line::addOnceOption(*pair, "--keys", "FILE", [&](const std::string& v) { keys = v; });
    command_line::addOnceOption(*pair, "--listen", "ADDRESS:PORT",
                                [&](const std::string& v) { options.listen = v; });
    CLI::App* pairBoard =
        common(app.add_subcommand("pair-board", "make a one-time link for an order board screen"));
    command_line::addOnceOption(*pairBoard, "--svg", "FILE",
                                [&](const std::string& v) { options.svgFile = v; });
    command_line::addOnceOption(*pairBoard, "--listen", "ADDRESS:PORT",
                                [&](const std::string& v) { options.listen = v; });
    CLI::App* revokeBoards =
        common(app.add_subcommand("revoke-boards", "refuse every paired order board screen"));
    CLI::App* revoke = common(app.add_subcommand("revoke", "refuse the phone of a terminal"));
    revoke->add_option("N", options.terminal)->required()->check(CLI::Range(1, INT32_MAX));
    CLI::App* list = common(app.add_subcommand("list", "the paired terminals"));
    CLI::App* manager =
        common(app.add_subcommand("manager-secret", "make a new secret for the status page"));

    const command_line::Choice choice = command_line::chooseCommand(
        app, args, kProgram,
        "(serve, pair, pair-board, revoke-boards, revoke, list or manager-secret)");
    switch (choice.kind) {
    case command_line::Choice::Kind::Help:
        options.command = WebOptions::Command::Help;
        options.text = app.help();
        return options;
    case command_line::Choice::Kind::Version:
        options.command = WebOptions::Command::Version;
        options.text = choice.text;
        return options;
    case command_line::Choice::Kind::Error:
        options.text = choice.text;
        return options;
    case command_line::Choice::Kind::Command:
        break;
    }
    const CLI::App* chosen = choice.command;
    options.command = chosen == serve          ? WebOptions::Command::Serve
                      : chosen == pair         ? WebOptions::Command::Pair
                      : chosen == pairBoard    ? WebOptions::Command::PairBoard
                      : chosen == revokeBoards ? WebOptions::Command::RevokeBoards
                      : chosen == revoke       ? WebOptions::Command::Revoke
                      : chosen == list         ? WebOptions::Command::List
                      : chosen == manager      ? WebOptions::Command::ManagerSecret
                                               : WebOptions::Command::Error;
    options.stateFolder = state ? *state : defaultStateFolder(environment);
    options.keyFile = keys ? *keys : mesnet::keys::keyFilePath(environment);
    if (options.stateFolder.empty()) {
        options.command = WebOptions::Command::Error;
        options.text = "no state folder: set HOME or XDG_STATE_HOME, or give --state";
    }
    return options;
}

} // namespace web_terminal
