#include "tools/web_terminal/server/terminal_links.h"

#include <QTimer>

#include <algorithm>

#include "tools/web_terminal/server/keep_on_disk.h"
#include "tools/web_terminal/server/phone_sessions.h"
#include "tools/web_terminal/server/server_messages.h"

namespace web_terminal {
namespace {

// The record the base receives for a phone's order.
LinkOrder linkOrderOf(const StoredOrder& order) {
    namespace protocol = mesnet::protocol;
    protocol::OrderBody body;
    body.parts[protocol::kTerminal] = order.terminal;
    body.parts[protocol::kItemCount] = static_cast<int32_t>(order.items.size());
    body.parts[protocol::kTableNumber] = order.table;
    for (const OrderItem& item : order.items)
        body.items.push_back({item.plu, item.quantity});
    return {order.id, order.sequence, std::move(body)};
}

} // namespace

TerminalLinks::TerminalLinks(LinkSettings settings, OrderStore& orders, ViewStore& views,
                             PhoneSessions& phones, AckedHandler onAcked)
    : settings_(std::move(settings))
    , orders_(orders)
    , views_(views)
    , phones_(phones)
    , onAcked_(std::move(onAcked)) {}

TerminalLinks::~TerminalLinks() {
    // Every thread told first, so they end together rather than in turn.
    for (auto& [number, terminal] : terminals_)
        if (terminal.bridge)
            terminal.bridge->stop({});
    terminals_.clear();
    ending_.clear();
    ended_.clear();
}

void TerminalLinks::start(int32_t number) {
    if (terminals_.count(number))
        return;
    Terminal& terminal = terminals_[number];
    terminal.view = views_.load(number);
    const bool olderEnding = std::any_of(ending_.begin(), ending_.end(),
                                         [&](const auto& e) { return e.second.first == number; });
    if (!olderEnding)
        startBridge(number, terminal);
}

void TerminalLinks::startBridge(int32_t number, Terminal& terminal) {
    const LinkSession link = orders_.linkSession(number);
    BridgeSetup setup{number,
                      link.session,
                      link.lastSequence,
                      link.lastRegister,
                      settings_.base,
                      settings_.keyFile,
                      {}};
    for (const StoredOrder& order : orders_.waiting(number))
        setup.waiting.push_back(linkOrderOf(order));
    BridgeHandlers handlers{
        [this, number](const std::string& id) { onAcked_(number, id); },
        [this, number](LinkEvent event) { onLink(number, event); },
        [this, number](const mesnet::terminal::Event& event) { onEvent(number, event); },
        [this, number](const mesnet::terminal::UploadProgress& progress) {
            if (terminals_.count(number))
                phones_.sendToTerminal(number, reply::download(progress.received, progress.count));
        },
        [this, number](uint32_t counter) {
            // Not stored (a full disk): the next record, 32 Registers on,
            // stores the counter as it is then.
            keepOnDisk("a Register counter", [&] { orders_.saveLastRegister(number, counter); });
        },
    };
    terminal.bridge = std::make_unique<TerminalBridge>(std::move(setup), std::move(handlers));
}

void TerminalLinks::keepOnly(const std::set<int32_t>& keep) {
    for (auto it = terminals_.begin(); it != terminals_.end();) {
        if (keep.count(it->first)) {
            ++it;
            continue;
        }
        if (auto bridge = std::move(it->second.bridge)) {
            TerminalBridge* stopping = bridge.get();
            ending_[stopping] = {it->first, std::move(bridge)};
            stopping->stop([this, stopping] { onEnded(stopping); });
        }
        it = terminals_.erase(it);
    }
}

void TerminalLinks::onEnded(TerminalBridge* bridge) {
    const auto it = ending_.find(bridge);
    if (it == ending_.end())
        return;
    const int32_t number = it->second.first;
    // Deleted on the next pass of the event loop, as this runs inside one of
    // the bridge's own calls; its thread has ended, so the delete does not
    // wait. Kept owned meanwhile, so none outlives the links.
    ended_.push_back(std::move(it->second.second));
    ending_.erase(it);
    QTimer::singleShot(0, this, [this] { ended_.clear(); });
    // A terminal paired again meanwhile gets its link now.
    const auto again = terminals_.find(number);
    if (again != terminals_.end() && !again->second.bridge)
        startBridge(number, again->second);
}

void TerminalLinks::submit(const StoredOrder& order) {
    start(order.terminal);
    // Without a bridge yet, the order is among the waiting ones its bridge
    // reads from the store when it starts.
    if (const auto& bridge = terminals_.at(order.terminal).bridge)
        bridge->submit(linkOrderOf(order));
}

std::map<int32_t, const char*> TerminalLinks::linkNames() const {
    std::map<int32_t, const char*> names;
    for (const auto& [number, terminal] : terminals_)
        names[number] = linkStateName(terminal.link);
    return names;
}

void TerminalLinks::onLink(int32_t number, LinkEvent event) {
    auto it = terminals_.find(number);
    if (it == terminals_.end())
        return;
    const LinkState next = nextLinkState(it->second.link, event);
    if (next == it->second.link)
        return;
    it->second.link = next;
    phones_.sendToTerminal(number, reply::link(linkStateName(next)));
}

void TerminalLinks::onEvent(int32_t number, const mesnet::terminal::Event& event) {
    auto it = terminals_.find(number);
    if (it == terminals_.end())
        return;
    TerminalView& view = it->second.view;
    if (const auto* upload = std::get_if<mesnet::terminal::Upload>(&event)) {
        view.setMenu(menuOf(*upload));
        keepOnDisk("a menu", [&] { views_.saveMenu(number, view.menu()); });
        phones_.sendToTerminal(number, reply::menu(view.menu()));
    } else if (const auto* message = std::get_if<mesnet::terminal::Message>(&event)) {
        view.addMessage({textOfBar(message->text), nowMs()});
        keepOnDisk("a message", [&] { views_.addMessage(number, view.messages().back()); });
        phones_.sendToTerminal(number, reply::message(view.messages().back()));
    } else if (std::holds_alternative<mesnet::terminal::ClearDownload>(event)) {
        view.clearMenu();
        keepOnDisk("a cleared menu", [&] { views_.saveMenu(number, view.menu()); });
        phones_.sendToTerminal(number, reply::clear());
    }
}

} // namespace web_terminal
