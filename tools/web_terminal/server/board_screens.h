// Which screens may show the order board: one-time pairing codes made by
// `web-terminal pair-board` (kept as the keys they stand for, codeKey), and
// the secrets of the screens paired with them by the same key agreement as
// the phones' (docs/web-terminal.md, "Opening a screen"). Revoking keeps a
// screen's secret, so the server can still tell it so in a sealed message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "link/sqlite/sqlite.h"
#include "tools/web_terminal/server/pairing_store.h"

namespace web_terminal {

struct BoardScreen {
    std::string id;
    Bytes secret;
    int64_t pairedMs = 0;
    bool revoked = false;
};

class BoardScreens {
public:
    // Its tables, as the state file's layout makes them (state_database.cpp).
    static const char* const kTables;

    explicit BoardScreens(mesnet::sqlite::Database& db);

    // A new one-time code, valid kPairingCodeLife from now.
    std::string makeCode(int64_t nowMs);
    // Finds the code whose key proves the screen's attempt, uses it up and
    // pairs a new screen; or says why not.
    std::variant<BoardScreen, Refusal> pair(const PairingAttempt& attempt, int64_t nowMs);
    // Uses up a code that crossed the network in the clear.
    void voidCode(std::string_view code);
    // The screen, revoked or not, unless it is unknown.
    std::optional<BoardScreen> known(std::string_view screen);
    bool isActive(std::string_view screen);
    // Refuses every paired screen from now on; how many there were.
    int revokeAll();

private:
    mesnet::sqlite::Database& db_;
    mesnet::sqlite::Statement dropExpired_;
    mesnet::sqlite::Statement addCode_;
    mesnet::sqlite::Statement codes_;
    mesnet::sqlite::Statement dropCode_;
    mesnet::sqlite::Statement addScreen_;
    mesnet::sqlite::Statement find_;
    mesnet::sqlite::Statement revokeAll_;
};

} // namespace web_terminal
