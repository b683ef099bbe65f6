// The paired terminals' links to the base: one bridge per terminal, started
// as pairings come and stopped as they go, each terminal's link state and
// view (menu and messages), and what the base sends pushed to the terminal's
// phones. Everything here runs on the Qt thread and never waits for a
// bridge's thread.
#pragma once

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/web_terminal/server/link_state.h"
#include "tools/web_terminal/server/order_store.h"
#include "tools/web_terminal/server/terminal_bridge.h"
#include "tools/web_terminal/server/terminal_view.h"
#include "tools/web_terminal/server/view_store.h"

namespace web_terminal {

class PhoneSessions;

struct LinkSettings {
    mesnet::net::Endpoint base;
    std::string keyFile;
};

class TerminalLinks : public QObject {
public:
    using AckedHandler = std::function<void(int32_t terminal, const std::string& id)>;
    // `onAcked` hears each order the base acknowledged, on the Qt thread.
    TerminalLinks(LinkSettings settings, OrderStore& orders, ViewStore& views,
                  PhoneSessions& phones, AckedHandler onAcked);
    // Stops every bridge, all at once, and waits for their threads.
    ~TerminalLinks() override;

    // Starts the terminal's link unless it runs. While a stopped link of the
    // same terminal is still ending, the new one starts once it has ended:
    // two clients never speak for one terminal.
    void start(int32_t terminal);
    // Stops the links of terminals not in `terminals`; returns at once.
    void keepOnly(const std::set<int32_t>& terminals);

    // Sends a stored order; the terminal's link is started if need be.
    void submit(const StoredOrder& order);

    // Of a started terminal.
    LinkState link(int32_t terminal) const { return terminals_.at(terminal).link; }
    const TerminalView& view(int32_t terminal) const { return terminals_.at(terminal).view; }
    std::map<int32_t, const char*> linkNames() const;

    // Whether a bridge speaks for the terminal now.
    bool running(int32_t terminal) const {
        const auto it = terminals_.find(terminal);
        return it != terminals_.end() && it->second.bridge;
    }
    // Links told to stop whose threads have not ended yet.
    std::size_t ending() const { return ending_.size(); }

private:
    struct Terminal {
        std::unique_ptr<TerminalBridge> bridge; // none while an older one ends
        LinkState link = LinkState::Connecting;
        TerminalView view;
    };

    void startBridge(int32_t number, Terminal& terminal);
    void onEnded(TerminalBridge* bridge);
    void onLink(int32_t terminal, LinkEvent event);
    void onEvent(int32_t terminal, const mesnet::terminal::Event& event);

    LinkSettings settings_;
    OrderStore& orders_;
    ViewStore& views_;
    PhoneSessions& phones_;
    AckedHandler onAcked_;
    std::map<int32_t, Terminal> terminals_;
    // Stopped bridges whose threads still end, with their terminals.
    std::map<TerminalBridge*, std::pair<int32_t, std::unique_ptr<TerminalBridge>>> ending_;
    std::vector<std::unique_ptr<TerminalBridge>> ended_; // to be deleted on the next pass
};

} // namespace web_terminal
