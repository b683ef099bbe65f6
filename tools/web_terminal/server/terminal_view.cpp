#include "tools/web_terminal/server/terminal_view.h"

#include "link/text/code_page.h"
#include "link/text/display_name.h"
#include "tools/web_terminal/server/web_limits.h"

namespace web_terminal {

namespace {
constexpr int64_t kSlotOffset = 32;
}

QString textOfBar(const std::string& systemText) {
    // The console pads a short message with spaces to 32 characters.
    QString text = QString::fromStdString(mesnet::text::toUtf8(systemText));
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}

Menu menuOf(const mesnet::terminal::Upload& upload) {
    Menu menu{int64_t{upload.first} - kSlotOffset, int64_t{upload.last} - kSlotOffset, {}};
    menu.entries.reserve(upload.entries.size());
    for (const auto& entry : upload.entries) {
        menu.entries.push_back(
            {int64_t{entry.slot} - kSlotOffset, QString::fromStdString(mesnet::text::displayName(
                                                    {entry.name.data(), entry.name.size()}))});
    }
    return menu;
}

void TerminalView::addMessage(BarMessage message) {
    messages_.push_back(std::move(message));
    while (messages_.size() > kKeptMessages)
        messages_.pop_front();
}

} // namespace web_terminal
