#include "tools/web_terminal/server/order_board.h"

#include <algorithm>
#include <iostream>
#include <limits>

#include "tools/web_terminal/server/board_view.h"
#include "tools/web_terminal/server/keep_on_disk.h"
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

} // namespace

OrderBoard::OrderBoard(mesnet::sqlite::Database& db, std::string journalFile,
                       const stations::StationTable& stations, const std::string& stationsFile,
                       ReadyNotices& ready, ReadyHooks hooks)
    : stations_(stations)
    , marks_(db)
    , marksJournal_(marks_.journal())
    , ready_(ready)
    , hooks_(std::move(hooks))
    , screens_(db) {
    connect(&tidyTimer_, &QTimer::timeout, this, [this] { tidy(); });
    tidyTimer_.start(std::chrono::milliseconds(kRevokeCheckMs));
    feed_ = std::make_unique<JournalFeed>(
        journalFile, kHorizonMs, stations, stationsFile,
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
    followJournal(step);
    if (!step.added.empty() && !step.fresh)
        sendAdded(step.added);
    if ((step.problemChanged && problem.empty()) || step.fresh) {
        if (step.problemChanged && problem.empty())
            std::cerr << "web-terminal: the order board reads the order journal again\n";
        // Screens may hold cards from before, even from before a restart: all again.
        for (const auto& [socket, screen] : open_)
            if (screen->admitted)
                sendBoard(*screen);
    }
}

void OrderBoard::followJournal(const JournalFollower::Step& step) {
    std::optional<std::vector<uint8_t>> identity;
    if (step.journal)
        identity.emplace(step.journal->begin(), step.journal->end());
    // The marks name orders by their ids in one journal. Another journal at
    // the path, made anew while the server ran (fresh) or while it was
    // stopped (another identity than the marks'), numbers its orders from 1
    // again: the marks of the one before would hide its orders.
    const bool another = step.fresh || (identity && marksJournal_ && identity != marksJournal_);
    if (!another && identity == marksJournal_)
        return;
    if (another)
        std::cerr << "web-terminal: the order board follows a new order journal\n";
    keepOnDisk("the board's marks", [&] {
        if (another) {
            marks_.forgetBefore(std::numeric_limits<int64_t>::max());
            ready_.forgetBefore(std::numeric_limits<int64_t>::max());
        }
        if (identity && identity != marksJournal_) {
            marks_.setJournal(*identity);
            marksJournal_ = identity;
        }
    });
}

void OrderBoard::tidy() {
    const int64_t now = nowMs();
    if (now - revokeCheckedMs_ >= kRevokeCheckMs) {
        revokeCheckedMs_ = now;
        closeRevoked();
    }
    if (now - forgotMs_ >= kForgetEveryMs) {
        forgotMs_ = now;
        keepOnDisk("the board's marks", [&] {
            marks_.forgetBefore(now - 2 * kHorizonMs);
            ready_.forgetBefore(now - 2 * kHorizonMs);
        });
    }
}

void OrderBoard::take(std::unique_ptr<QWebSocket> socket) {
    auto screen = std::make_unique<Screen>();
    QWebSocket* key = socket.get();
    Screen* shown = screen.get();
    screen->socket = std::move(socket);
    screen->nonce = randomToken(kNonceBytes);
    screen->keys = newKeyPair();
    screen->publicKey = toBase64Url(screen->keys.publicKey);
    key->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    key->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    screen->helloDeadline.setSingleShot(true);
    connect(&screen->helloDeadline, &QTimer::timeout, this, [this, shown] {
        refuse(*shown, {refusal::kNoHello, "no hello in time"});
    });
    screen->helloDeadline.start(kHelloDeadline);
    connect(key, &QWebSocket::textMessageReceived, this,
            [this, shown](const QString& text) { handle(*shown, text); });
    connect(key, &QWebSocket::binaryMessageReceived, this, [this, shown] {
        refuse(*shown, {refusal::kBinary, "only text messages are taken"});
    });
    connect(key, &QWebSocket::disconnected, this, [this, key] { closed(key); });
    send(*shown, board_reply::challenge(shown->nonce, shown->publicKey));
    open_[key] = std::move(screen);
}

void OrderBoard::handle(Screen& screen, const QString& text) {
    QByteArray json = text.toUtf8();
    // After the hello every message is sealed: one forged, altered, replayed,
    // reordered or after a dropped one ends the socket, and the screen
    // connects again.
    if (screen.channel) {
        std::optional<QByteArray> opened = screen.channel->open(json);
        if (!opened) {
            refuse(screen, {refusal::kNotAuthentic, "a message failed its authentication"});
            return;
        }
        json = std::move(*opened);
    }
    const ParsedBoardMessage parsed = parseBoardMessage(json);
    if (!parsed.request) {
        if (!parsed.codeInTheClear.empty())
            keepOnDisk("a board code sent in the clear",
                       [&] { screens_.voidCode(parsed.codeInTheClear); });
        refuse(screen, parsed.error);
        return;
    }
    const BoardRequest& request = *parsed.request;
    if (const auto* asked = std::get_if<BoardPair>(&request)) {
        pair(screen, *asked);
        return;
    }
    if (const auto* hi = std::get_if<BoardHello>(&request)) {
        hello(screen, *hi);
        return;
    }
    if (!screen.admitted) {
        refuse(screen, {refusal::kHelloFirst, "say hello first"});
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
    else if (const auto* done = std::get_if<BoardReady>(&request))
        markReady(screen, done->id);
    else
        send(screen, board_reply::pong());
}

void OrderBoard::pair(Screen& screen, const BoardPair& asked) {
    if (screen.channel) {
        refuse(screen, {refusal::kAlreadyPaired, "this connection is already paired"});
        return;
    }
    const std::optional<Bytes> screenKey = fromBase64Url(asked.key);
    const std::optional<Bytes> agreed =
        screenKey ? agreedSecret(screen.keys, *screenKey) : std::nullopt;
    if (!agreed) {
        refuse(screen, {refusal::kBadField, "\"key\" must be an X25519 public key"});
        return;
    }
    const std::string transcript = pairingTranscript(screen.nonce, screen.publicKey, asked.key);
    std::variant<BoardScreen, Refusal> result = Refusal{};
    keepOnDisk("a board screen's pairing", [&] {
        result = screens_.pair({transcript, asked.proof, *agreed}, nowMs());
    });
    if (const auto* refused = std::get_if<Refusal>(&result)) {
        refuse(screen, refused->code.empty()
                           ? Refusal{refusal::kCannotStore, "the pairing could not be stored"}
                           : *refused);
        return;
    }
    const BoardScreen& paired = std::get<BoardScreen>(result);
    send(screen,
         board_reply::paired(paired.id,
                             toBase64Url(boardPairedProof(paired.secret, transcript, paired.id))));
}

void OrderBoard::hello(Screen& screen, const BoardHello& hello) {
    if (screen.channel) {
        refuse(screen, {refusal::kHelloTwice, "hello said twice"});
        return;
    }
    // A view of a station the stations file does not name shows nothing:
    // said before the proof is checked, and the screen keeps its pairing, as
    // only its address is wrong.
    if (const std::string station = viewStation(hello.view);
        !station.empty() && !stations_.has(station)) {
        refuse(screen, {kUnknownStation, "no station \"" + station + "\" in the stations file"});
        return;
    }
    const std::optional<BoardScreen> known = screens_.known(hello.screen);
    const bool proven =
        known && sameAsText(boardHelloProof(known->secret, screen.nonce, hello.nonce, hello.screen,
                                            hello.sentView),
                            hello.proof);
    if (!proven) {
        // Unsealed: without a proof nothing tells the screen from someone on
        // the way, who must not be able to end a genuine screen's pairing.
        refuse(screen, {refusal::kNotPaired, "unknown screen, or wrong proof"});
        return;
    }
    // The screen proved its secret: from here on both sides seal.
    const ConnectionKeys keys = boardConnectionKeys(known->secret, screen.nonce, hello.nonce);
    screen.channel.emplace(keys.serverToPhone, keys.phoneToServer);
    screen.helloDeadline.stop();
    if (known->revoked) {
        revoke(screen);
        return;
    }
    screen.admitted = true;
    screen.id = hello.screen;
    screen.view = hello.view;
    sendBoard(screen);
}

void OrderBoard::sendBoard(Screen& screen) {
    const std::set<int64_t> served = marks_.served(screen.view);
    const std::map<int64_t, std::vector<std::string>> readyParts = ready_.readyParts();
    std::vector<const BoardCard*> open;
    std::vector<ReadyPart> ready;
    for (const BoardCard& card : cards_) {
        if (served.count(card.id))
            continue;
        open.push_back(&card);
        if (const auto parts = readyParts.find(card.id); parts != readyParts.end())
            for (const std::string& station : parts->second)
                ready.push_back({card.id, station});
    }
    const std::string problem = journalProblem_.empty() ? "" : kJournalUnreadable;
    send(screen, board_reply::board(open, ready, problem));
}

void OrderBoard::closeRevoked() {
    for (const auto& [socket, screen] : open_)
        if (screen->admitted && !screens_.isActive(screen->id))
            revoke(*screen);
}

void OrderBoard::revoke(Screen& screen) {
    screen.admitted = false;
    send(screen, board_reply::revoked());
    screen.socket->close(kRevokedClose, QStringLiteral("revoked"));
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
    send(screen, board_reply::recalled(cards));
}

void OrderBoard::restore(Screen& screen, int64_t id) {
    bool taken = false;
    keepOnDisk("a restored mark", [&] { taken = marks_.unserve(screen.view, id); });
    if (!taken)
        return;
    if (const BoardCard* card = findCard(cards_, id))
        sendToView(screen.view, board_reply::restored(*card));
}

void OrderBoard::markReady(Screen& screen, int64_t id) {
    // Only a station has a part to be ready, and a notice names it.
    const std::string station = viewStation(screen.view);
    if (station.empty()) {
        refuse(screen, {refusal::kBadField, "only a station's screen marks its part ready"});
        return;
    }
    const BoardCard* card = findCard(cards_, id);
    const auto ofStation = [&](const BoardItem& item) { return item.station == station; };
    if (!card || std::none_of(card->items.begin(), card->items.end(), ofStation))
        return; // off the board, or nothing of this station's: nothing to tell
    std::optional<ReadyNotice> notice;
    keepOnDisk("a ready mark", [&] {
        notice = ready_.markReady({0, id, station, card->table, nowMs(), hooks_.phoneOf(*card)});
    });
    if (!notice)
        return; // marked before, or not stored: told once, or not at all
    sendToAll(board_reply::ready({id, station}));
    if (!notice->phone.empty())
        hooks_.tell(*notice);
}

void OrderBoard::refuse(Screen& screen, const Refusal& refusal) {
    screen.helloDeadline.stop();
    screen.admitted = false;
    send(screen, board_reply::refused(refusal));
    screen.socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                         QString::fromStdString(refusal.code));
}

void OrderBoard::send(Screen& screen, const QByteArray& json) {
    screen.socket->sendTextMessage(
        QString::fromUtf8(screen.channel ? screen.channel->seal(json) : json));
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
            send(*screen, text);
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
            send(*screen, message->second);
    }
}

void OrderBoard::sendToAll(const QByteArray& text) {
    for (const auto& [socket, screen] : open_)
        if (screen->admitted)
            send(*screen, text);
}

} // namespace web_terminal
