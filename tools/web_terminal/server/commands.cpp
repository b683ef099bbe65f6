#include "commands.h"

#include <QDateTime>

#include <fstream>

#include "board_screens.h"
#include "key_file.h"
#include "local_time.h"
#include "pairing_store.h"
#include "qr_blocks.h"
#include "qr_svg.h"
#include "state_database.h"

namespace web_terminal {
namespace {

int64_t nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// "0.0.0.0" is where the server listens, not an address a phone can reach.
std::string pairingLink(const std::string& listen, const std::string& page,
                        const std::string& code) {
    std::string host = listen;
    if (host.rfind("0.0.0.0", 0) == 0)
        host.replace(0, 7, "<this machine's address>");
    return "http://" + host + page + "#code=" + code;
}

bool writeSvg(const WebOptions& options, const std::string& link, std::ostream& err) {
    if (options.svgFile.empty())
        return true;
    std::ofstream svg(options.svgFile);
    svg << qrSvg(link);
    if (!svg.flush()) {
        err << "web-terminal: cannot write " << options.svgFile << '\n';
        return false;
    }
    return true;
}

} // namespace

int runPair(const WebOptions& options, std::ostream& out, std::ostream& err) {
    const auto keys = mesnet::keys::readKeyFile(options.keyFile);
    if (!keys.count(options.terminal)) {
        err << "web-terminal: terminal " << options.terminal
            << " has no link key; run: terminal-keys add " << options.terminal << '\n';
        return 1;
    }
    auto db = openStateDatabase(options.stateFolder);
    const std::string code = PairingStore(db).makeCode(options.terminal, nowMs());
    const std::string link = pairingLink(options.listen, "/pair", code);
    out << "Pairing link for terminal " << options.terminal << " (valid 15 minutes, once):\n"
        << link << '\n'
        << terminal_keys::drawQrCode(link).str();
    return writeSvg(options, link, err) ? 0 : 1;
}

int runPairBoard(const WebOptions& options, std::ostream& out, std::ostream& err) {
    auto db = openStateDatabase(options.stateFolder);
    const std::string code = BoardScreens(db).makeCode(nowMs());
    const std::string link = pairingLink(options.listen, "/board", code);
    out << "Link for an order board screen (valid 15 minutes, once):\n"
        << link << '\n'
        << terminal_keys::drawQrCode(link).str();
    return writeSvg(options, link, err) ? 0 : 1;
}

int runRevokeBoards(const WebOptions& options, std::ostream& out, std::ostream&) {
    auto db = openStateDatabase(options.stateFolder);
    out << BoardScreens(db).revokeAll() << " order board screen(s) revoked\n";
    return 0;
}

int runRevoke(const WebOptions& options, std::ostream& out, std::ostream& err) {
    auto db = openStateDatabase(options.stateFolder);
    if (!PairingStore(db).revoke(options.terminal)) {
        err << "web-terminal: no phone is paired as terminal " << options.terminal << '\n';
        return 1;
    }
    out << "terminal " << options.terminal << ": phone revoked\n";
    return 0;
}

int runList(const WebOptions& options, std::ostream& out, std::ostream&) {
    auto db = openStateDatabase(options.stateFolder);
    for (const Pairing& pairing : PairingStore(db).allActive())
        out << "terminal " << pairing.terminal << "  paired "
            << order_journal::localTimeText(pairing.pairedMs) << "  last heard "
            << (pairing.heardMs ? order_journal::localTimeText(*pairing.heardMs) : "never") << '\n';
    return 0;
}

int runManagerSecret(const WebOptions& options, std::ostream& out, std::ostream&) {
    auto db = openStateDatabase(options.stateFolder);
    out << PairingStore(db).newManagerSecret() << '\n';
    return 0;
}

} // namespace web_terminal
