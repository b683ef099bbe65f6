#include "tools/web_terminal/server/view_store.h"

#include <string>

#include "tools/web_terminal/server/web_limits.h"

namespace web_terminal {

const char* const ViewStore::kTables = R"sql(
CREATE TABLE IF NOT EXISTS menus(
    terminal INTEGER PRIMARY KEY,
    first INTEGER NOT NULL,
    last INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS menu_entries(
    terminal INTEGER NOT NULL,
    plu INTEGER NOT NULL,
    name TEXT NOT NULL,
    PRIMARY KEY (terminal, plu));
CREATE TABLE IF NOT EXISTS bar_messages(
    id INTEGER PRIMARY KEY,
    terminal INTEGER NOT NULL,
    at_ms INTEGER NOT NULL,
    text TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS bar_messages_by_terminal ON bar_messages(terminal, id);
)sql";
namespace {

using mesnet::sqlite::Transaction;

} // namespace

ViewStore::ViewStore(mesnet::sqlite::Database& db)
    : db_(db)
    , range_(db, "SELECT first, last FROM menus WHERE terminal = ?1")
    , entries_(db, "SELECT plu, name FROM menu_entries WHERE terminal = ?1 ORDER BY plu")
    , messages_(db, "SELECT at_ms, text FROM bar_messages WHERE terminal = ?1 ORDER BY id")
    , dropEntries_(db, "DELETE FROM menu_entries WHERE terminal = ?1")
    , setRange_(db, "INSERT OR REPLACE INTO menus(terminal, first, last) VALUES (?1, ?2, ?3)")
    , addEntry_(db, "INSERT OR REPLACE INTO menu_entries(terminal, plu, name) VALUES (?1, ?2, ?3)")
    , addMessage_(db, "INSERT INTO bar_messages(terminal, at_ms, text) VALUES (?1, ?2, ?3)")
    , dropOldMessages_(db, "DELETE FROM bar_messages WHERE terminal = ?1 AND id NOT IN "
                           "(SELECT id FROM bar_messages WHERE terminal = ?1 "
                           "ORDER BY id DESC LIMIT ?2)") {}

TerminalView ViewStore::load(int32_t terminal) {
    TerminalView view;
    Menu menu;
    if (range_.bind(1, terminal).step()) {
        menu.first = range_.integer(0);
        menu.last = range_.integer(1);
    }
    range_.reset();
    entries_.bind(1, terminal);
    while (entries_.step())
        menu.entries.push_back({entries_.integer(0), QString::fromStdString(entries_.text(1))});
    view.setMenu(std::move(menu));

    messages_.bind(1, terminal);
    while (messages_.step())
        view.addMessage({QString::fromStdString(messages_.text(1)), messages_.integer(0)});
    return view;
}

void ViewStore::saveMenu(int32_t terminal, const Menu& menu) {
    Transaction transaction(db_);
    dropEntries_.bind(1, terminal).run();
    setRange_.bind(1, terminal).bind(2, menu.first).bind(3, menu.last).run();
    for (const MenuEntry& entry : menu.entries) {
        const std::string name = entry.name.toStdString(); // UTF-8
        addEntry_.bind(1, terminal).bind(2, entry.plu).bind(3, name).run();
    }
    transaction.commit();
}

void ViewStore::addMessage(int32_t terminal, const BarMessage& message) {
    Transaction transaction(db_);
    const std::string text = message.text.toStdString(); // UTF-8
    addMessage_.bind(1, terminal).bind(2, message.atMs).bind(3, text).run();
    dropOldMessages_.bind(1, terminal).bind(2, static_cast<int64_t>(kKeptMessages)).run();
    transaction.commit();
}

} // namespace web_terminal
