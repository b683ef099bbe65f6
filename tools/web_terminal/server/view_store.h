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
    // Its tables, as the state file's layout makes them (state_database.cpp).
    static const char* const kTables;

    explicit ViewStore(mesnet::sqlite::Database& db);

    TerminalView load(int32_t terminal);
    // Replaces the terminal's menu; an empty Menu clears it.
    void saveMenu(int32_t terminal, const Menu& menu);
    // Keeps the latest kKeptMessages of the terminal.
    void addMessage(int32_t terminal, const BarMessage& message);

private:
    mesnet::sqlite::Database& db_;
    mesnet::sqlite::Statement range_;
    mesnet::sqlite::Statement entries_;
    mesnet::sqlite::Statement messages_;
    mesnet::sqlite::Statement dropEntries_;
    mesnet::sqlite::Statement setRange_;
    mesnet::sqlite::Statement addEntry_;
    mesnet::sqlite::Statement addMessage_;
    mesnet::sqlite::Statement dropOldMessages_;
};

} // namespace web_terminal
