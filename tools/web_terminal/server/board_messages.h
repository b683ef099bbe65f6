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

namespace web_terminal {

// {"type":"hello","view":V, and one of "token", "code", "manager"}; the view
// as normalView() writes it.
struct BoardHello {
    enum class By { Token, Code, Manager };
    By by = By::Token;
    std::string credential;
    std::string view;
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

using BoardRequest =
    std::variant<BoardHello, BoardServe, BoardUndo, BoardPing, BoardRecall, BoardRestore>;

// The request, or why it is refused.
std::variant<BoardRequest, std::string> parseBoardMessage(const QByteArray& text);

inline constexpr int kMaxViewLength = 200;

// A served order as recall lists it: the card and when it was marked.
struct ServedCard {
    const BoardCard* card = nullptr;
    int64_t servedMs = 0;
};

namespace board_reply {
// The open orders of the screen's view; "token" only when the hello paired
// the screen; "journal" is null while the journal can be read.
QByteArray board(const std::vector<const BoardCard*>& open, const std::string& problem,
                 const std::optional<std::string>& token);
QByteArray added(const std::vector<BoardCard>& cards);
QByteArray served(int64_t id);
QByteArray restored(const BoardCard& card);
QByteArray journal(const std::string& problem);
// The view's latest served orders, the latest first.
QByteArray recalled(const std::vector<ServedCard>& cards);
// Sent before the socket closes when `revoke-boards` unpaired the screen.
QByteArray revoked();
QByteArray pong();
// `code`, when not null, is a refusal the page acts on (unknown-station).
QByteArray refused(const std::string& reason, const char* code = nullptr);
} // namespace board_reply

} // namespace web_terminal
