// The command line of web-terminal: serve, pair, pair-board, revoke-boards,
// revoke, list and manager-secret, each with the folders and addresses it needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/paths/user_file.h"

namespace web_terminal {

inline constexpr std::string_view kProgram = "web-terminal";

struct WebOptions {
    enum class Command {
        Help,
        Version,
        Serve,
        Pair,
        PairBoard,
        RevokeBoards,
        Revoke,
        List,
        ManagerSecret,
        Error
    };
    Command command = Command::Error;
    std::string text; // Help: the usage; Version: the line; Error: why
    std::string listen = "0.0.0.0:8080";
    std::string base; // ADDRESS:PORT as MESNET_BASE takes it; empty: MESNET_BASE's rules
    std::string keyFile;
    std::string stateFolder;
    std::string stationsFile;   // serve: the stations file; empty when nothing says where
    bool stationsGiven = false; // --stations: the file must exist
    int32_t terminal = 0;       // pair, revoke
    std::string svgFile;        // pair, pair-board --svg
    // serve: the certificate and key of HTTPS and WSS; both empty: plain
    // HTTP. pair, pair-board: whether the link names https.
    std::string tlsCertificate;
    std::string tlsKey;
    bool tls = false;
};

WebOptions parseWebOptions(const std::vector<std::string_view>& args,
                           const mesnet::paths::Environment& environment);

} // namespace web_terminal
