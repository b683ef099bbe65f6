// web-terminal: lets phones act as order terminals through a web page.
#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <variant>

#include "link/journal/journal_path.h"
#include "link/net/base_address.h"
#include "tools/common/command_line.h"
#include "tools/stations/stations_file.h"
#include "tools/web_terminal/server/commands.h"
#include "tools/web_terminal/server/pairing_store.h"
#include "tools/web_terminal/server/state_database.h"
#include "tools/web_terminal/server/tls_files.h"
#include "tools/web_terminal/server/web_options.h"
#include "tools/web_terminal/server/web_server.h"

namespace {

using namespace web_terminal;

const char* environment(const char* name) {
    return std::getenv(name);
}

bool splitAddress(const std::string& text, std::string& address, uint16_t& port) {
    std::string error;
    const auto parsed = mesnet::net::parseBaseAddress(text, error);
    if (!parsed) {
        std::cerr << "web-terminal: '" << text << "': " << error << '\n';
        return false;
    }
    address = parsed->address;
    port = parsed->port;
    return true;
}

// The stations the board shows parts of; a file that is not one stops the
// server, since its boards would show items at the wrong station.
std::optional<stations::StationTable> readStations(const WebOptions& options) {
    if (options.stationsFile.empty())
        return stations::StationTable();
    auto read = stations::readStationsFile(options.stationsFile, !options.stationsGiven);
    if (const auto* error = std::get_if<stations::StationsError>(&read)) {
        std::cerr << "web-terminal: the stations file is refused: "
                  << stations::errorText(options.stationsFile, *error) << '\n';
        return std::nullopt;
    }
    return std::get<stations::StationTable>(std::move(read));
}

int serve(int argc, char** argv, const WebOptions& options) {
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    std::string listenAddress;
    uint16_t listenPort = 0;
    std::string baseAddress;
    uint16_t basePort = 0;
    const char* baseVariable = std::getenv(mesnet::net::kBaseVariable);
    const std::string base = !options.base.empty() ? options.base
                             : baseVariable        ? baseVariable
                                                   : "";
    if (!splitAddress(options.listen, listenAddress, listenPort) ||
        !splitAddress(base, baseAddress, basePort))
        return 2;
    std::optional<QSslConfiguration> tls;
    if (!options.tlsCertificate.empty()) {
        auto loaded =
            loadTls({options.tlsCertificate, options.tlsKey}, QDateTime::currentDateTimeUtc());
        if (const auto* problem = std::get_if<std::string>(&loaded)) {
            std::cerr << "web-terminal: " << *problem << '\n';
            return 1;
        }
        tls = std::get<QSslConfiguration>(std::move(loaded));
    }
    std::optional<stations::StationTable> stations = readStations(options);
    if (!stations)
        return 1;
    auto db = openStateDatabase(options.stateFolder);
    // The secret is never made here: it would have to be printed, and a
    // service's output ends up in logs.
    if (!PairingStore(db).hasManagerSecret())
        std::cerr << "web-terminal: the status page stays locked until a manager's secret is "
                     "made: run 'web-terminal manager-secret'\n";
    ServerSettings settings{{asio::ip::make_address_v4(baseAddress), basePort},
                            options.keyFile,
                            mesnet::journal::journalPath(environment),
                            std::move(*stations),
                            options.stationsFile};
    WebServer server(std::move(settings), db);
    const quint16 port =
        server.listen(QHostAddress(QString::fromStdString(listenAddress)), listenPort, tls);
    if (port == 0) {
        std::cerr << "web-terminal: cannot listen on " << options.listen << '\n';
        return 1;
    }
    std::cout << "listening on " << listenAddress << ':' << port << (tls ? " (HTTPS and WSS)" : "")
              << std::endl;
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const WebOptions options = parseWebOptions(args, environment);
    try {
        switch (options.command) {
        case WebOptions::Command::Help:
        case WebOptions::Command::Version:
            std::cout << options.text << '\n';
            return 0;
        case WebOptions::Command::Error:
            std::cerr << command_line::usageErrorText(kProgram, options.text);
            return 2;
        case WebOptions::Command::Serve:
            return serve(argc, argv, options);
        case WebOptions::Command::Pair:
            return runPair(options, std::cout, std::cerr);
        case WebOptions::Command::PairBoard:
            return runPairBoard(options, std::cout, std::cerr);
        case WebOptions::Command::RevokeBoards:
            return runRevokeBoards(options, std::cout, std::cerr);
        case WebOptions::Command::Revoke:
            return runRevoke(options, std::cout, std::cerr);
        case WebOptions::Command::List:
            return runList(options, std::cout, std::cerr);
        case WebOptions::Command::ManagerSecret:
            return runManagerSecret(options, std::cout, std::cerr);
        }
    } catch (const std::exception& error) {
        std::cerr << "web-terminal: " << error.what() << '\n';
        return 1;
    }
    return 1;
}
