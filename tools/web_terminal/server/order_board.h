// The order board's server part: follows the journal read-only (on a thread
// of its own, journal_feed.h), keeps the open orders, and pushes them to
// every board screen's WebSocket (/board/ws), with the bar's "served" marks
// kept in the state database. It takes no order from the link and changes
// nothing the console sees.
#pragma once

#include <QObject>
#include <QTimer>
#include <QWebSocket>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/web_terminal/server/board_marks.h"
#include "tools/web_terminal/server/board_messages.h"
#include "tools/web_terminal/server/board_screens.h"
#include "tools/web_terminal/server/journal_feed.h"
#include "tools/web_terminal/server/phone_crypto.h"
#include "tools/web_terminal/server/ready_notices.h"
#include "tools/web_terminal/server/sealed_channel.h"

namespace web_terminal {

class OrderBoard : public QObject {
public:
    // What the board asks of the phones' side when a station's part is ready.
    struct ReadyHooks {
        // The phone that sent the order; empty when none did.
        std::function<std::string(const BoardCard& card)> phoneOf;
        // Tells the phone its notice, stored already.
        std::function<void(const ReadyNotice& notice)> tell;
    };
    // `stations` names the stations a view may show the part of (read from
    // `stationsFile` at start); `ready` keeps the stations' ready marks and
    // the phones' notices.
    OrderBoard(mesnet::sqlite::Database& db, std::string journalFile,
               const stations::StationTable& stations, const std::string& stationsFile,
               ReadyNotices& ready, ReadyHooks hooks);
    ~OrderBoard() override;

    // Takes a socket the HTTP server upgraded at /board/ws.
    void take(std::unique_ptr<QWebSocket> socket);

private:
    // One screen's socket: the challenge it must answer, and once its hello
    // proved the screen's secret, its id, its view and the sealed messages.
    struct Screen {
        std::unique_ptr<QWebSocket> socket;
        std::string nonce;
        KeyPair keys;
        std::string publicKey;
        std::optional<SealedChannel> channel;
        bool admitted = false;
        std::string id;
        std::string view;
        QTimer helloDeadline;
    };

    // On the Qt thread: what the journal's thread read.
    void delivered(const JournalFollower::Step& step, std::vector<BoardCard> cards,
                   const std::string& problem);
    // Forgets the marks when another journal than theirs is at the path.
    void followJournal(const JournalFollower::Step& step);
    // The revoked screens, and old marks.
    void tidy();
    void handle(Screen& screen, const QString& text);
    void pair(Screen& screen, const BoardPair& pair);
    void hello(Screen& screen, const BoardHello& hello);
    void serve(Screen& screen, int64_t id);
    void undo(Screen& screen);
    void recall(Screen& screen);
    void restore(Screen& screen, int64_t id);
    void markReady(Screen& screen, int64_t id);
    // The view's open orders, as the answer to a hello or after the journal came back.
    void sendBoard(Screen& screen);
    // Closes the screens `revoke-boards` unpaired, telling them so.
    void closeRevoked();
    void revoke(Screen& screen);
    // Sends the refusal (sealed once the screen proved itself) and closes
    // the socket (1008, the code as the reason).
    void refuse(Screen& screen, const Refusal& refusal);
    // Sealed once the screen's hello gave the connection its keys.
    static void send(Screen& screen, const QByteArray& json);
    void closed(QWebSocket* socket);
    void sendToView(const std::string& view, const QByteArray& text);
    void sendToAll(const QByteArray& text);
    // To each screen, the cards not marked served in its view.
    void sendAdded(const std::vector<BoardCard>& cards);

    stations::StationTable stations_;
    BoardMarks marks_;
    std::optional<std::vector<uint8_t>> marksJournal_; // the journal the marks count in
    ReadyNotices& ready_;
    ReadyHooks hooks_;
    BoardScreens screens_;
    std::vector<BoardCard> cards_; // every order within the horizon, as last read
    std::string journalProblem_;   // why the journal cannot be read; empty while it can
    QTimer tidyTimer_;
    int64_t forgotMs_ = 0;
    int64_t revokeCheckedMs_ = 0;
    std::map<QWebSocket*, std::unique_ptr<Screen>> open_;
    // Last: its thread stops first, before what it hands over to is gone.
    std::unique_ptr<JournalFeed> feed_;
};

} // namespace web_terminal
