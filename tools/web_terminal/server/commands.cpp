/*
 * Carries out the command line's work on the state database: making pairing links, revoking,
 * listing and renewing the manager's secret. The two pairing commands first make sure that a link
 * can be formed, then store a code, print the link with its QR code and write an SVG file if one
 * was asked for. The other commands open the database, make one call on a store and report it.
 * Results go to `out`, failures to `err`, and the return value is the exit status.
 */
#include "tools/web_terminal/server/commands.h"

#include <QDateTime>
#include <QHostAddress>
#include <QNetworkInterface>

#include <fstream>

#include "link/keys/key_file.h"
#include "tools/common/local_time.h"
#include "tools/common/qr_blocks.h"
#include "tools/web_terminal/server/board_screens.h"
#include "tools/web_terminal/server/pairing_store.h"
#include "tools/web_terminal/server/qr_svg.h"
#include "tools/web_terminal/server/state_database.h"

namespace web_terminal {
namespace {

int64_t nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// The first IPv4 address of an interface that is up and not a loopback: the
// address a phone on the restaurant's network reaches this machine at.
std::optional<std::string> networkAddress() {
    // With several fitting interfaces, the first one the system lists wins; `--listen` with an
    // explicit address avoids the choice.
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                return entry.ip().toString().toStdString();
    }
    return std::nullopt;
}

} // namespace

// Only `listen` and `machineAddress` decide whether there is a link; the other arguments just
// shape its text. haveLinkAddress() relies on this.
std::optional<std::string> pairingLink(const std::string& listen, const std::string& code,
                                       const std::optional<std::string>& machineAddress,
                                       const std::string& page, bool tls) {
    std::string host = listen;
    // "0.0.0.0" is where the server listens, not an address a phone can reach.
    if (host.rfind("0.0.0.0:", 0) == 0) {
        if (!machineAddress)
            return std::nullopt;
        host.replace(0, 7, *machineAddress);
    }
    // The code follows a '#', and browsers do not send that part of an address in their requests,
    // so it stays out of the page request.
    return (tls ? "https://" : "http://") + host + page + "#code=" + code;
}

namespace {

// The SVG file of the link's QR code, when one was asked for.
bool writeSvg(const WebOptions& options, const std::string& link, std::ostream& err) {
    if (options.svgFile.empty())
        return true;
    std::ofstream svg(options.svgFile);
    svg << qrSvg(link);
    // The stream's state is tested once, after the flush: a file that would not open and a write
    // that failed both show here.
    if (!svg.flush()) {
        err << "web-terminal: cannot write " << options.svgFile << '\n';
        return false;
    }
    return true;
}

bool haveLinkAddress(const WebOptions& options, const std::optional<std::string>& address,
                     std::ostream& err) {
    // The "-" only fills the code's place, as the link is thrown away. A `listen` that names an
    // address of its own passes even when the machine's address was not found.
    if (pairingLink(options.listen, "-", address))
        return true;
    err << "web-terminal: this machine has no network address for the pairing link; give "
           "the address the phones reach the server at, e.g. --listen 192.168.1.10:8080\n";
    return false;
}

} // namespace

int runPair(const WebOptions& options, std::ostream& out, std::ostream& err) {
    const auto keys = mesnet::keys::readKeyFile(options.keyFile);
    // The terminal needs its link key first; without one the command ends before the database is
    // opened.
    if (!keys.count(options.terminal)) {
        err << "web-terminal: terminal " << options.terminal
            << " has no link key; run: terminal-keys add " << options.terminal << '\n';
        return 1;
    }
    // Checked before a code is made, so a refusal uses up nothing.
    const std::optional<std::string> address = networkAddress();
    if (!haveLinkAddress(options, address, err))
        return 1;
    auto db = openStateDatabase(options.stateFolder);
    const std::string code = PairingStore(db).makeCode(options.terminal, nowMs());
    // There is a value to dereference because haveLinkAddress() passed with the same `listen` and
    // address.
    const std::string link = *pairingLink(options.listen, code, address, "/pair", options.tls);
    // The 15 minutes are plain text here and in runPairBoard(), not computed from
    // kPairingCodeLife, so the three must be changed together.
    out << "Pairing link for terminal " << options.terminal << " (valid 15 minutes, once):\n"
        << link << '\n'
        << tools::drawQrCode(link).str();
    // By now the code is stored and its link printed, so status 1 for the SVG file does not take
    // the link back.
    return writeSvg(options, link, err) ? 0 : 1;
}

int runPairBoard(const WebOptions& options, std::ostream& out, std::ostream& err) {
    // The address is checked ahead of makeCode(), as in runPair(), so a failure here leaves no
    // code waiting.
    const std::optional<std::string> address = networkAddress();
    if (!haveLinkAddress(options, address, err))
        return 1;
    auto db = openStateDatabase(options.stateFolder);
    const std::string code = BoardScreens(db).makeCode(nowMs());
    const std::string link = *pairingLink(options.listen, code, address, "/board", options.tls);
    out << "Link for an order board screen (valid 15 minutes, once):\n"
        << link << '\n'
        << tools::drawQrCode(link).str();
    return writeSvg(options, link, err) ? 0 : 1;
}

int runRevokeBoards(const WebOptions& options, std::ostream& out, std::ostream&) {
    auto db = openStateDatabase(options.stateFolder);
    // Having no screen to revoke is reported as 0 and still succeeds, whereas runRevoke() fails
    // when its terminal has no phone.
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
            << tools::localTimeText(pairing.pairedMs) << "  last heard "
            << (pairing.heardMs ? tools::localTimeText(*pairing.heardMs) : "never") << '\n';
    return 0;
}

int runManagerSecret(const WebOptions& options, std::ostream& out, std::ostream&) {
    auto db = openStateDatabase(options.stateFolder);
    // The secret is the only thing printed on `out`, with no words around it.
    out << PairingStore(db).newManagerSecret() << '\n';
    return 0;
}

} // namespace web_terminal
