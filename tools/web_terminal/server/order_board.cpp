#include "tools/web_terminal/server/order_board.h"

#include <iostream>
#include <limits>

#include "tools/web_terminal/server/board_view.h"
#include "tools/web_terminal/server/keep_on_disk.h"
#include "tools/web_terminal/server/pairing_store.h"
#include "tools/web_terminal/server/web_limits.h"

namespace web_terminal {
namespace {

constexpr int64_t kHorizonMs = std::chrono::milliseconds(kBoardHorizon).count();
// Old marks are of no use once their orders are off the board.
constexpr int64_t kForgetEveryMs = 10 * 60 * 1000;
// `revoke-boards` runs in another process: open screens are checked this often.
constexpr int64_t kRevokeCheckMs = 500;
// How many served orders recall lists.
constexpr int kRecallLimit = 20;
// What a screen is told while the journal cannot be read: the detail (which
// may name the journal's path) goes to the server's log only.
constexpr const char* kJournalUnreadable = "unreadable";
// The refusal of a view whose station the stations file does not name: the
// screen keeps its pairing, as only its address is wrong.
constexpr const char* kUnknownStation = "unknown-station";
// The close code of a revoked screen, as of a revoked phone.
constexpr auto kRevokedClose = static_cast<QWebSocketProtocol::CloseCode>(4003);

void send(QWebSocket& socket, const QByteArray& text) {
    socket.sendTextMessage(QString::fromUtf8(text));
}

} // namespace

OrderBoard::OrderBoard(mesnet::sqlite::Database& db, PairingStore& pairings,
                       std::string journalFile, const stations::StationTable& stations)
    : pairings_(pairings)
    , stations_(stations)
    , marks_(db)
    , screens_(db) {
    connect(&tidyTimer_, &QTimer::timeout, this, [this] { tidy(); });
    tidyTimer_.start(std::chrono::milliseconds(kRevokeCheckMs));
    feed_ = std::make_unique<JournalFeed>(
        journalFile, kHorizonMs, stations,
        [this](JournalFollower::Step step, std::vector<BoardCard> cards, std::string problem) {
            QMetaObject::invokeMethod(
                this,
                [this, step = std::move(step), cards = std::move(cards),
                 problem = std::move(problem)]() mutable {
                    delivered(step, std::move(cards), problem);
                },
                Qt::QueuedConnection);
        });
    tidy();
}

OrderBoard::~OrderBoard() {
    feed_.reset();
}

void OrderBoard::delivered(const JournalFollower::Step& step, std::vector<BoardCard> cards,
                           const std::string& problem) {
    cards_ = std::move(cards);
    journalProblem_ = problem;
    if (step.problemChanged && !problem.empty()) {
        std::cerr << "web-terminal: the order board cannot read the order journal: " << problem
                  << '\n';
        sendToAll(board_reply::journal(kJournalUnreadable));
    }
    if (step.fresh) {
        // A journal made anew numbers its orders from 1 again: the marks
        // of the one before would hide its orders, and the screens hold
        // cards of a journal no longer there.
        std::cerr << "web-terminal: the order board follows a new order journal\n";
        keepOnDisk("the board's marks",
                   [&] { marks_.forgetBefore(std::numeric_limits<int64_t>::max()); });
    }
    if (!step.added.empty() && !step.fresh)
        sendAdded(step.added);
    if ((step.problemChanged && problem.empty()) || step.fresh) {
        if (step.problemChanged && problem.empty())
            std::cerr << "web-terminal: the order board reads the order journal again\n";
        // Screens may hold cards from before, even from before a restart: all again.
        for (const auto& [socket, screen] : open_)
            if (screen->admitted)
                sendBoard(*screen, std::nullopt);
    }
}

void OrderBoard::tidy() {
    const int64_t now = nowMs();
    if (now - revokeCheckedMs_ >= kRevokeCheckMs) {
        revokeCheckedMs_ = now;
        closeRevoked();
    }
    if (now - forgotMs_ >= kForgetEveryMs) {
        forgotMs_ = now;
        keepOnDisk("the board's marks", [&] { marks_.forgetBefore(now - 2 * kHorizonMs); });
    }
}

void OrderBoard::take(std::unique_ptr<QWebSocket> socket) {
    auto screen = std::make_unique<Screen>();
    QWebSocket* key = socket.get();
    Screen* shown = screen.get();
    screen->socket = std::move(socket);
    key->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    key->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    screen->helloDeadline.setSingleShot(true);
    connect(&screen->helloDeadline, &QTimer::timeout, this,
            [this, shown] { refuse(*shown, "no hello in time"); });
    screen->helloDeadline.start(kHelloDeadline);
    connect(key, &QWebSocket::textMessageReceived, this,
            [this, shown](const QString& text) { handle(*shown, text); });
    connect(key, &QWebSocket::binaryMessageReceived, this,
            [this, shown] { refuse(*shown, "only text messages are taken"); });
    connect(key, &QWebSocket::disconnected, this, [this, key] { closed(key); });
    open_[key] = std::move(screen);
}

void OrderBoard::handle(Screen& screen, const QString& text) {
    auto parsed = parseBoardMessage(text.toUtf8());
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        refuse(screen, *error);
        return;
    }
    const BoardRequest& request = std::get<BoardRequest>(parsed);
    if (const auto* hi = std::get_if<BoardHello>(&request)) {
        hello(screen, *hi);
        return;
    }
    if (!screen.admitted) {
        refuse(screen, "say hello first");
        return;
    }
    if (const auto* mark = std::get_if<BoardServe>(&request))
        serve(screen, mark->id);
    else if (std::holds_alternative<BoardUndo>(request))
        undo(screen);
    else if (std::holds_alternative<BoardRecall>(request))
        recall(screen);
    else if (const auto* back = std::get_if<BoardRestore>(&request))
        restore(screen, back->id);
    else
        send(*screen.socket, board_reply::pong());
}

void OrderBoard::hello(Screen& screen, const BoardHello& hello) {
    if (screen.admitted) {
        refuse(screen, "hello was said already");
        return;
    }
    // Checked before the credential: a code must not be used up by a screen
    // that shows nothing.
    if (const std::string station = viewStation(hello.view);
        !station.empty() && !stations_.has(station)) {
        refuse(screen, "no station \"" + station + "\" in the stations file", kUnknownStation);
        return;
    }
    std::optional<std::string> token;
    bool good = false;
    switch (hello.by) {
    case BoardHello::By::Token:
        good = screens_.isScreen(hello.credential);
        break;
    case BoardHello::By::Code:
        token = screens_.pairWithCode(hello.credential, nowMs());
        good = token.has_value();
        break;
    case BoardHello::By::Manager:
        good = pairings_.isManagerSecret(hello.credential);
        if (good)
            token = screens_.pairScreen(nowMs());
        break;
    }
    if (!good) {
        refuse(screen, hello.by == BoardHello::By::Code      ? "unknown, used or expired code"
                       : hello.by == BoardHello::By::Manager ? "wrong manager's secret"
                                                             : "this screen is not paired");
        return;
    }
    screen.admitted = true;
    screen.view = hello.view;
    screen.token = token ? *token : hello.credential;
    screen.helloDeadline.stop();
    sendBoard(screen, token);
}

void OrderBoard::sendBoard(Screen& screen, const std::optional<std::string>& token) {
    const std::set<int64_t> served = marks_.served(screen.view);
    std::vector<const BoardCard*> open;
    for (const BoardCard& card : cards_)
        if (!served.count(card.id))
            open.push_back(&card);
    const std::string problem = journalProblem_.empty() ? "" : kJournalUnreadable;
    send(*screen.socket, board_reply::board(open, problem, token));
}

void OrderBoard::closeRevoked() {
    for (const auto& [socket, screen] : open_) {
        if (!screen->admitted || screens_.isScreen(screen->token))
            continue;
        screen->admitted = false;
        send(*socket, board_reply::revoked());
        socket->close(kRevokedClose, QStringLiteral("revoked"));
    }
}

void OrderBoard::serve(Screen& screen, int64_t id) {
    keepOnDisk("a served mark", [&] { marks_.serve(screen.view, id, nowMs()); });
    sendToView(screen.view, board_reply::served(id));
}

void OrderBoard::undo(Screen& screen) {
    std::optional<int64_t> id;
    keepOnDisk("an undone mark", [&] { id = marks_.undo(screen.view); });
    if (!id)
        return;
    if (const BoardCard* card = findCard(cards_, *id))
        sendToView(screen.view, board_reply::restored(*card));
}

void OrderBoard::recall(Screen& screen) {
    std::vector<ServedCard> cards;
    for (const BoardMarks::Mark& mark : marks_.latest(screen.view, kRecallLimit))
        if (const BoardCard* card = findCard(cards_, mark.order))
            cards.push_back({card, mark.servedMs});
    send(*screen.socket, board_reply::recalled(cards));
}

void OrderBoard::restore(Screen& screen, int64_t id) {
    bool taken = false;
    keepOnDisk("a restored mark", [&] { taken = marks_.unserve(screen.view, id); });
    if (!taken)
        return;
    if (const BoardCard* card = findCard(cards_, id))
        sendToView(screen.view, board_reply::restored(*card));
}

void OrderBoard::refuse(Screen& screen, const std::string& reason, const char* code) {
    screen.helloDeadline.stop();
    send(*screen.socket, board_reply::refused(reason, code));
    screen.socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                         QString::fromStdString(reason.substr(0, 120)));
}

void OrderBoard::closed(QWebSocket* socket) {
    const auto it = open_.find(socket);
    if (it == open_.end())
        return;
    // Forgotten later: the socket, or the screen's timer, may be inside its
    // own signal now.
    it->second->admitted = false;
    it->second->helloDeadline.stop();
    QTimer::singleShot(0, this, [this, socket] { open_.erase(socket); });
}

void OrderBoard::sendToView(const std::string& view, const QByteArray& text) {
    for (const auto& [socket, screen] : open_)
        if (screen->admitted && screen->view == view)
            send(*socket, text);
}

void OrderBoard::sendAdded(const std::vector<BoardCard>& cards) {
    // Orders read again after the journal came back may carry marks already.
    std::map<std::string, QByteArray> byView;
    for (const auto& [socket, screen] : open_) {
        if (!screen->admitted)
            continue;
        auto message = byView.find(screen->view);
        if (message == byView.end()) {
            const std::set<int64_t> served = marks_.served(screen->view);
            std::vector<BoardCard> open;
            for (const BoardCard& card : cards)
                if (!served.count(card.id))
                    open.push_back(card);
            message =
                byView.emplace(screen->view, open.empty() ? QByteArray() : board_reply::added(open))
                    .first;
        }
        if (!message->second.isEmpty())
            send(*socket, message->second);
    }
}

void OrderBoard::sendToAll(const QByteArray& text) {
    for (const auto& [socket, screen] : open_)
        if (screen->admitted)
            send(*socket, text);
}

} // namespace web_terminal
