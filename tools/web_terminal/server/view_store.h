// What each terminal's phone is shown besides its orders (the menu of the
// latest complete upload, the bar's latest messages), kept on disk so a
// restarted server welcomes a phone with them as before, not with an empty
// menu until the bar uploads again.
#pragma once

#include <cstdint>

#include "link/sqlite/sqlite.h"
#include "tools/web_terminal/server/terminal_view.h"

namespace web_terminal {

class ViewStore {
public:
    explicit ViewStore(mesnet::sqlite::Database& db)
        : db_(db) {}

    TerminalView load(int32_t terminal);
    // Replaces the terminal's menu; an empty Menu clears it.
    void saveMenu(int32_t terminal, const Menu& menu);
    // Keeps the latest kKeptMessages of the terminal.
    void addMessage(int32_t terminal, const BarMessage& message);

private:
    mesnet::sqlite::Database& db_;
};

} // namespace web_terminal
