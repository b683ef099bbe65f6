#include "tools/web_terminal/server/view_store.h"

#include <string>

#include "tools/web_terminal/server/web_limits.h"

namespace web_terminal {
namespace {

using mesnet::sqlite::Statement;
using mesnet::sqlite::Transaction;

} // namespace

TerminalView ViewStore::load(int32_t terminal) {
    TerminalView view;
    Menu menu;
    Statement range(db_, "SELECT first, last FROM menus WHERE terminal = ?1");
    if (range.bind(1, terminal).step()) {
        menu.first = range.integer(0);
        menu.last = range.integer(1);
    }
    Statement entries(db_, "SELECT plu, name FROM menu_entries WHERE terminal = ?1 ORDER BY plu");
    entries.bind(1, terminal);
    while (entries.step())
        menu.entries.push_back({entries.integer(0), QString::fromStdString(entries.text(1))});
    view.setMenu(std::move(menu));

    Statement messages(db_, "SELECT at_ms, text FROM bar_messages WHERE terminal = ?1 ORDER BY id");
    messages.bind(1, terminal);
    while (messages.step())
        view.addMessage({QString::fromStdString(messages.text(1)), messages.integer(0)});
    return view;
}

void ViewStore::saveMenu(int32_t terminal, const Menu& menu) {
    Transaction transaction(db_);
    Statement(db_, "DELETE FROM menu_entries WHERE terminal = ?1").bind(1, terminal).run();
    Statement(db_, "INSERT OR REPLACE INTO menus(terminal, first, last) VALUES (?1, ?2, ?3)")
        .bind(1, terminal)
        .bind(2, menu.first)
        .bind(3, menu.last)
        .run();
    Statement insert(db_, "INSERT OR REPLACE INTO menu_entries(terminal, plu, name) "
                          "VALUES (?1, ?2, ?3)");
    for (const MenuEntry& entry : menu.entries) {
        const std::string name = entry.name.toStdString(); // UTF-8
        insert.bind(1, terminal).bind(2, entry.plu).bind(3, name).run();
    }
    transaction.commit();
}

void ViewStore::addMessage(int32_t terminal, const BarMessage& message) {
    Transaction transaction(db_);
    const std::string text = message.text.toStdString(); // UTF-8
    Statement(db_, "INSERT INTO bar_messages(terminal, at_ms, text) VALUES (?1, ?2, ?3)")
        .bind(1, terminal)
        .bind(2, message.atMs)
        .bind(3, text)
        .run();
    Statement(db_, "DELETE FROM bar_messages WHERE terminal = ?1 AND id NOT IN "
                   "(SELECT id FROM bar_messages WHERE terminal = ?1 ORDER BY id DESC LIMIT ?2)")
        .bind(1, terminal)
        .bind(2, static_cast<int64_t>(kKeptMessages))
        .run();
    transaction.commit();
}

} // namespace web_terminal
