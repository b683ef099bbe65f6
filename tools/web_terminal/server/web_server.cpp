#include "tools/web_terminal/server/web_server.h"

#include <QSslServer>

#include <set>

#include "tools/web_terminal/server/page_routes.h"
#include "tools/web_terminal/server/server_messages.h"
#include "tools/web_terminal/server/state_database.h"

namespace web_terminal {
namespace {

constexpr int kTlsHandshakeMs = 5000;

} // namespace

WebServer::WebServer(ServerSettings settings, mesnet::sqlite::Database& db)
    : db_(db)
    , pairings_(db)
    , orders_(db)
    , views_(db)
    , notices_(db)
    , sessions_(
          [this](PhoneConnection& phone, const QString& text) { requests_.handle(phone, text); })
    , links_({settings.base, settings.keyFile}, orders_, views_, sessions_,
             [this](int32_t terminal, const std::string& id) { intake_.acked(terminal, id); })
    , intake_(orders_, links_, sessions_)
    , requests_(pairings_, sessions_, links_, intake_, notices_,
                [this] {
                    // Our own commits leave the data version as it is: look
                    // at once, as the pairing may have revoked an earlier
                    // phone of the terminal.
                    seenVersion_ = -1;
                    followPairings();
                })
    , status_(pairings_, orders_, links_, settings.journalFile, db, settings.stations)
    , board_(db, settings.journalFile, settings.stations, settings.stationsFile, notices_,
             {[this](const BoardCard& card) {
                  return orders_.phoneOf(card.terminal, card.session, card.sequence)
                      .value_or(std::string());
              },
              [this](const ReadyNotice& notice) {
                  sessions_.sendToPhone(notice.phone, reply::ready(notice));
              }}) {
    routePage(http_);
    status_.route(http_);
    sessions_.handOver(QStringLiteral("/board/ws"), [this](std::unique_ptr<QWebSocket> socket) {
        board_.take(std::move(socket));
    });
    sessions_.takeFrom(http_);
    connect(&pairingPoll_, &QTimer::timeout, this, [this] { followPairings(); });
    pairingPoll_.start(1000);
    followPairings();
}

quint16 WebServer::listen(const QHostAddress& address, quint16 port,
                          const std::optional<QSslConfiguration>& tls) {
    status_.servedOverTls(tls.has_value());
    if (!tls)
        return http_.listen(address, port);
    // A connection reaches the HTTP server, and through it the WebSockets,
    // only once its handshake is complete.
    auto* server = new QSslServer(&http_);
    server->setSslConfiguration(*tls);
    // A client that has not finished its handshake by then is dropped, so
    // half-open connections cannot pile up.
    server->setHandshakeTimeout(kTlsHandshakeMs);
    if (!server->listen(address, port)) {
        delete server;
        return 0;
    }
    http_.bind(server);
    return server->serverPort();
}

void WebServer::followPairings() {
    const int64_t version = dataVersion(db_);
    if (version == seenVersion_ && seenVersion_ >= 0)
        return;
    seenVersion_ = version;
    std::set<int32_t> paired;
    for (const Pairing& pairing : pairings_.allActive()) {
        paired.insert(pairing.terminal);
        links_.start(pairing.terminal);
    }
    // Revoked phones lose their sockets; their terminals' links stop
    // without the server waiting for them.
    sessions_.closeUnless(
        [this](const std::string& phone) { return pairings_.active(phone).has_value(); },
        Refusal{refusal::kRevoked, "this phone was revoked"});
    links_.keepOnly(paired);
}

} // namespace web_terminal
