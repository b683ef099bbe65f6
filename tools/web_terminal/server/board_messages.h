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

// {"type":"hello","view":V, and one of "token", "code", "manager"}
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

using BoardRequest = std::variant<BoardHello, BoardServe, BoardUndo, BoardPing>;

// The request, or why it is refused.
std::variant<BoardRequest, std::string> parseBoardMessage(const QByteArray& text);

inline constexpr int kMaxViewLength = 200;

namespace board_reply {
// The open orders of the screen's view; "token" only when the hello paired
// the screen; "journal" is null while the journal can be read.
QByteArray board(const std::vector<const BoardCard*>& open, const std::string& problem,
                 const std::optional<std::string>& token);
QByteArray added(const std::vector<BoardCard>& cards);
QByteArray served(int64_t id);
QByteArray restored(const BoardCard& card);
QByteArray journal(const std::string& problem);
QByteArray pong();
QByteArray refused(const std::string& reason);
} // namespace board_reply

} // namespace web_terminal
