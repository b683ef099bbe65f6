// What a phone shows of its terminal besides its own orders: the menu of the
// latest complete upload and the bar's latest messages.
#pragma once

#include <QString>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "link/terminal/terminal_client.h"

namespace web_terminal {

struct MenuEntry {
    int64_t plu = 0;
    QString name; // as people read it (link/text/display_name.h)
};
struct Menu {
    int64_t first = 0; // the range of PLU numbers the upload covers
    int64_t last = 0;
    std::vector<MenuEntry> entries;
};
struct BarMessage {
    QString text;
    int64_t atMs = 0;
};

// An upload's slots are PLU numbers plus 32; names are code page 1252.
Menu menuOf(const mesnet::terminal::Upload& upload);
// A message from the bar (code page 1252) without the console's padding.
QString textOfBar(const std::string& systemText);

class TerminalView {
public:
    void setMenu(Menu menu) { menu_ = std::move(menu); }
    void clearMenu() { menu_ = Menu{}; }
    const Menu& menu() const { return menu_; }
    void addMessage(BarMessage message);
    const std::deque<BarMessage>& messages() const { return messages_; }

private:
    Menu menu_;
    std::deque<BarMessage> messages_; // oldest first, the latest kKeptMessages
};

} // namespace web_terminal
