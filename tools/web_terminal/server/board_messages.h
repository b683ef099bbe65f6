// The board screens' WebSocket messages (JSON text, one object each), as
// docs/web-terminal.md gives them: parsing what a screen sends, and making
// what the server sends.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tools/web_terminal/server/board_card.h"
#include "tools/web_terminal/server/refusal.h"

namespace web_terminal {

// {"type":"pair","version":2,"key":K,"proof":P}: a screen pairs by the key
// agreement, proving the code over the transcript.
struct BoardPair {
    std::string key;
    std::string proof;
};
// {"type":"hello","version":2,"view":V,"screen":S,"nonce":N,"proof":P}; the
// view as normalView() writes it, and as the hello sent it (what the proof
// binds).
struct BoardHello {
    std::string view;
    std::string sentView;
    std::string screen;
    std::string nonce;
    std::string proof;
};
struct BoardServe {
    int64_t id = 0;
};
struct BoardUndo {};
struct BoardPing {};
// {"type":"recall"}: the view's latest served orders
struct BoardRecall {};
// {"type":"restore","id":N}: takes back the mark of order N, wherever it is
struct BoardRestore {
    int64_t id = 0;
};

using BoardRequest = std::variant<BoardPair, BoardHello, BoardServe, BoardUndo, BoardPing,
                                  BoardRecall, BoardRestore>;

// What a screen's message asks, or why it is refused.
struct ParsedBoardMessage {
    std::optional<BoardRequest> request;
    Refusal error;
    // The code a hello of the earlier contract sent in the clear: whoever
    // listened has it, so it pairs nobody.
    std::string codeInTheClear;
};
ParsedBoardMessage parseBoardMessage(const QByteArray& text);

inline constexpr int kMaxViewLength = 200;

// A served order as recall lists it: the card and when it was marked.
struct ServedCard {
    const BoardCard* card = nullptr;
    int64_t servedMs = 0;
};

namespace board_reply {
// The challenge every socket starts with: a nonce and the server's X25519
// key of this connection.
QByteArray challenge(const std::string& nonce, const std::string& key);
// A new screen's id and the server's proof that it derived the same secret.
QByteArray paired(const std::string& screen, const std::string& proof);
// The open orders of the screen's view; "journal" is null while the journal
// can be read.
QByteArray board(const std::vector<const BoardCard*>& open, const std::string& problem);
QByteArray added(const std::vector<BoardCard>& cards);
QByteArray served(int64_t id);
QByteArray restored(const BoardCard& card);
QByteArray journal(const std::string& problem);
// The view's latest served orders, the latest first.
QByteArray recalled(const std::vector<ServedCard>& cards);
// Sent before the socket closes when `revoke-boards` unpaired the screen.
QByteArray revoked();
QByteArray pong();
QByteArray refused(const Refusal& refusal);
} // namespace board_reply

} // namespace web_terminal
