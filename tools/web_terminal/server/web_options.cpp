/*
 * Turns the command line of the server into one plain WebOptions value that says which command to
 * run and with which settings. The parser is built first, with option callbacks that write into
 * the result or into a few local optionals; then the arguments are parsed, and only afterwards are
 * the gaps filled from the environment. Problems come back as the Error command with a text, so
 * the caller has to look at the command before trusting the other fields. Help, version and parse
 * errors return early, before any default path is worked out.
 */
#include "tools/web_terminal/server/web_options.h"

#include <CLI/CLI.hpp>

#include "link/keys/key_file.h"
#include "tools/common/command_line.h"
#include "tools/stations/stations_file.h"
#include "tools/web_terminal/server/state_database.h"

namespace web_terminal {

WebOptions parseWebOptions(const std::vector<std::string_view>& args,
                           const mesnet::paths::Environment& environment) {
    // Starts as Command::Error, so a path that sets only the text still reports an error.
    WebOptions options;
    CLI::App app("Lets phones act as order terminals through a web page.", std::string(kProgram));
    command_line::addVersionFlag(app, kProgram);
    // Zero is allowed, so CLI11 itself does not reject a line without a command; that case is left
    // to chooseCommand. At most one can be chosen, which is why the commands below can share the
    // same fields.
    app.require_subcommand(0, 1);
    // Optional, to tell "not given" from a given value: the default is looked up only when this is
    // still unset after parsing. The callbacks hold references to these locals, so they must
    // outlive the parse.
    std::optional<std::string> state;
    std::optional<std::string> keys;
    // Gives every subcommand --state and the same footer, and returns the command so that it can
    // wrap add_subcommand directly.
    const auto common = [&](CLI::App* command) {
        command_line::addOnceOption(*command, "--state", "DIR",
                                    [&](const std::string& v) { state = v; })
            ->description("the server's state folder (default: $XDG_STATE_HOME/mesnet/"
                          "web-terminal, else ~/.local/state/mesnet/web-terminal)");
        // CLI11 then keeps unknown arguments with the command instead of throwing on them.
        command->allow_extras();
        command->footer("Exit status: 0 done, 1 failed (said on standard error), 2 a usage error.");
        return command;
    };
    CLI::App* serve = common(app.add_subcommand("serve", "serve the page and the phones"));
    command_line::addOnceOption(*serve, "--listen", "ADDRESS:PORT",
                                [&](const std::string& v) { options.listen = v; })
        ->description("where the page and the phones' WebSocket are served (default: "
                      "0.0.0.0:8080, every address of this machine)");
    // Without it the field stays empty and is not resolved here, unlike the key and stations
    // files.
    command_line::addOnceOption(*serve, "--base", "ADDRESS:PORT",
                                [&](const std::string& v) { options.base = v; })
        ->description("the base station's UDP address (default: MESNET_BASE, else the "
                      "link's default)");
    command_line::addOnceOption(*serve, "--keys", "FILE", [&](const std::string& v) { keys = v; })
        ->description("the terminals' link key file (default: MESNET_KEYS, else the link's "
                      "key file in the user's configuration)");
    std::optional<std::string> stationsFile;
    command_line::addOnceOption(*serve, "--stations", "FILE",
                                [&](const std::string& v) { stationsFile = v; })
        ->description("the stations file, which says what each station makes (default: "
                      "MESNET_STATIONS, else mesnet/stations.conf in $XDG_CONFIG_HOME or "
                      "~/.config, where a missing file means no stations)");
    command_line::addOnceOption(*serve, "--tls-cert", "FILE",
                                [&](const std::string& v) { options.tlsCertificate = v; })
        ->description("serve HTTPS and WSS only, with this certificate (PEM; the server's "
                      "certificate first, then any intermediate ones); needs --tls-key");
    command_line::addOnceOption(*serve, "--tls-key", "FILE",
                                [&](const std::string& v) { options.tlsKey = v; })
        ->description("the certificate's private key (PEM, RSA or EC, no passphrase, mode "
                      "0600)");
    // Pairing commands hold no certificate, so a flag has to tell them which scheme to put in the
    // link.
    const auto tlsLink = [&](CLI::App* command) {
        command->add_flag("--tls", options.tls,
                          "the link names https:// (a server started with --tls-cert); give "
                          "--listen the name or address its certificate holds");
    };
    CLI::App* pair = common(app.add_subcommand("pair", "make a one-time pairing code"));
    // Shares its field with revoke. The range starts at 1, so the field's initial 0 can only mean
    // that no terminal was given.
    pair->add_option("N", options.terminal, "the terminal the phone becomes (it needs a link key)")
        ->required()
        ->check(CLI::Range(1, INT32_MAX));
    command_line::addOnceOption(*pair, "--svg", "FILE", [&](const std::string& v) {
        options.svgFile = v;
    })->description("also write the link's QR code to FILE as an SVG image");
    command_line::addOnceOption(*pair, "--keys", "FILE", [&](const std::string& v) {
        keys = v;
    })->description("the key file that must hold terminal N's key (default: as serve)");
    command_line::addOnceOption(*pair, "--listen", "ADDRESS:PORT",
                                [&](const std::string& v) { options.listen = v; })
        ->description("the address the link names, as the server's --listen (default: "
                      "0.0.0.0:8080, named by this machine's first network address; "
                      "refused when it has none)");
    CLI::App* pairBoard =
        common(app.add_subcommand("pair-board", "make a one-time link for an order board screen"));
    command_line::addOnceOption(*pairBoard, "--svg", "FILE", [&](const std::string& v) {
        options.svgFile = v;
    })->description("also write the link's QR code to FILE as an SVG image");
    command_line::addOnceOption(*pairBoard, "--listen", "ADDRESS:PORT", [&](const std::string& v) {
        options.listen = v;
    })->description("the address the link names, as for pair");
    tlsLink(pair);
    tlsLink(pairBoard);
    CLI::App* revokeBoards =
        common(app.add_subcommand("revoke-boards", "refuse every paired order board screen"));
    CLI::App* revoke = common(app.add_subcommand("revoke", "refuse the phone of a terminal"));
    revoke->add_option("N", options.terminal, "the terminal whose phone is refused from now on")
        ->required()
        ->check(CLI::Range(1, INT32_MAX));
    CLI::App* list = common(app.add_subcommand("list", "the paired terminals"));
    CLI::App* manager =
        common(app.add_subcommand("manager-secret", "make a new secret for the status page"));

    // All options must be registered before this call, and the returned command points into app,
    // so it is usable only while app lives.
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
    // The command is already Error from its initial value; only the reason is added.
    case command_line::Choice::Kind::Error:
        options.text = choice.text;
        return options;
    case command_line::Choice::Kind::Command:
        break;
    }
    const CLI::App* chosen = choice.command;
    // Commands are told apart by the pointers add_subcommand returned, not by name. A new
    // subcommand needs its own branch here, or it ends as Error.
    options.command = chosen == serve          ? WebOptions::Command::Serve
                      : chosen == pair         ? WebOptions::Command::Pair
                      : chosen == pairBoard    ? WebOptions::Command::PairBoard
                      : chosen == revokeBoards ? WebOptions::Command::RevokeBoards
                      : chosen == revoke       ? WebOptions::Command::Revoke
                      : chosen == list         ? WebOptions::Command::List
                      : chosen == manager      ? WebOptions::Command::ManagerSecret
                                               : WebOptions::Command::Error;
    // From here on the paths are resolved for every command, also for those without the option:
    // list has no --keys and gets the default key file.
    options.stateFolder = state ? *state : defaultStateFolder(environment);
    options.keyFile = keys ? *keys : mesnet::keys::keyFilePath(environment);
    options.stationsGiven = stationsFile.has_value();
    options.stationsFile = stationsFile ? *stationsFile : stations::stationsFilePath(environment);
    // True when exactly one of the two is set: a certificate with no key gives false != true, an
    // error. Both or neither pass, so commands without these options are unaffected.
    if (options.tlsCertificate.empty() != options.tlsKey.empty()) {
        options.command = WebOptions::Command::Error;
        options.text = "--tls-cert and --tls-key go together";
    }
    // Applies to all commands, but help and version have already returned and work without a home
    // folder. Coming last, its text replaces the TLS one when both checks fail.
    if (options.stateFolder.empty()) {
        options.command = WebOptions::Command::Error;
        options.text = "no state folder: set HOME or XDG_STATE_HOME, or give --state";
    }
    return options;
}

} // namespace web_terminal
