#include "web_server.h"

#include <QDateTime>
#include <QFile>
#include <QHttpServerResponse>

#include <iostream>
#include <utility>

#include "journal_reader.h"
#include "local_time.h"
#include "phone_messages.h"
#include "server_messages.h"
#include "state_database.h"
#include "status_page.h"

namespace web_terminal {
namespace {

int64_t nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

QHttpServerResponse pageFile(const QString& name, const QByteArray& type) {
    QFile file(QStringLiteral(":/page/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QHttpServerResponse(QHttpServerResponder::StatusCode::NotFound);
    return QHttpServerResponse(type, file.readAll());
}

// The record the base receives for a phone's order.
mesnet::protocol::OrderBody orderBodyOf(const StoredOrder& order) {
    namespace protocol = mesnet::protocol;
    protocol::OrderBody body;
    body.parts[protocol::kTerminal] = order.terminal;
    body.parts[protocol::kItemCount] = static_cast<int32_t>(order.items.size());
    body.parts[protocol::kTableNumber] = order.table;
    for (const OrderItem& item : order.items)
        body.items.push_back({item.plu, item.quantity});
    return body;
}

LinkOrder linkOrderOf(const StoredOrder& order) {
    return {order.id, order.sequence, orderBodyOf(order)};
}

// A write that fails (a full disk) is said and the server goes on: the
// phones still get what happened, only a restart would not remember it.
template <typename Write> void keepOnDisk(const char* what, Write write) {
    try {
        write();
    } catch (const std::exception& error) {
        std::cerr << "web-terminal: cannot store " << what << ": " << error.what() << '\n';
    }
}

} // namespace

WebServer::WebServer(ServerSettings settings, mesnet::sqlite::Database& db)
    : settings_(std::move(settings))
    , db_(db)
    , pairings_(db)
    , orders_(db)
    , views_(db) {
    routePages();
    connect(&http_, &QAbstractHttpServer::newWebSocketConnection, this, [this] { takeSockets(); });
    connect(&pairingPoll_, &QTimer::timeout, this, [this] { followPairings(); });
    pairingPoll_.start(1000);
    followPairings();
}

WebServer::~WebServer() {
    connections_.clear();
    terminals_.clear();
}

quint16 WebServer::listen(const QHostAddress& address, quint16 port) {
    return http_.listen(address, port);
}

void WebServer::routePages() {
    http_.route("/", [] { return pageFile("index.html", "text/html; charset=utf-8"); });
    http_.route("/pair", [] { return pageFile("index.html", "text/html; charset=utf-8"); });
    http_.route("/app.js", [] { return pageFile("app.js", "text/javascript; charset=utf-8"); });
    http_.route("/app.css", [] { return pageFile("app.css", "text/css; charset=utf-8"); });
    http_.route("/vendor/noble-hashes.js", [] {
        return pageFile("vendor/noble-hashes.js", "text/javascript; charset=utf-8");
    });
    // Qt 6.4 hands an upgrade to the WebSocket server only when a route
    // took the request and wrote nothing back; a plain GET gets an answer.
    http_.route("/ws", [](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        if (request.value("Upgrade").compare("websocket", Qt::CaseInsensitive) != 0)
            responder.write(QHttpServerResponder::StatusCode::BadRequest);
    });
    http_.route("/status", [this](const QHttpServerRequest& request) {
        const auto password = basicPassword(request.value("Authorization"));
        if (!password || !pairings_.isManagerSecret(*password)) {
            QHttpServerResponse response("text/plain", "the manager's secret is needed\n",
                                         QHttpServerResponder::StatusCode::Unauthorized);
            response.setHeader("WWW-Authenticate", "Basic realm=\"web terminals\"");
            return response;
        }
        return QHttpServerResponse("text/html; charset=utf-8", statusPage());
    });
}

QByteArray WebServer::statusPage() {
    StatusFacts facts;
    facts.pairings = pairings_.allActive();
    for (const auto& [number, terminal] : terminals_)
        facts.links[number] = linkStateName(terminal.link);
    facts.waiting = orders_.waitingCounts();
    try {
        order_journal::JournalReader journal(settings_.journalFile);
        order_journal::Selection today;
        today.received = order_journal::localDay(order_journal::localDate(nowMs()));
        facts.today = journal.orders(today);
    } catch (const std::exception& error) {
        facts.journalProblem = error.what();
    }
    return statusHtml(facts);
}

void WebServer::takeSockets() {
    while (http_.hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = http_.nextPendingWebSocketConnection();
        if (!socket)
            continue;
        const bool ours = socket->requestUrl().path() == QLatin1String("/ws");
        auto connection = std::make_unique<PhoneConnection>(std::move(socket));
        PhoneConnection* phone = connection.get();
        connections_[phone] = std::move(connection);
        if (!ours) {
            phone->refuse("WebSockets are served at /ws only");
        }
        connect(&phone->socket(), &QWebSocket::textMessageReceived, this,
                [this, phone](const QString& text) { onMessage(phone, text); });
        connect(&phone->socket(), &QWebSocket::binaryMessageReceived, this,
                [phone] { phone->refuse("only text messages are taken"); });
        connect(&phone->socket(), &QWebSocket::disconnected, this,
                [this, phone] { onClosed(phone); });
    }
}

void WebServer::onClosed(PhoneConnection* phone) {
    if (phone->identity()) {
        const auto it = phones_.find(phone->identity()->phone);
        if (it != phones_.end() && it->second == phone)
            phones_.erase(it);
    }
    // Deleted later: the socket is still inside its own signal.
    auto it = connections_.find(phone);
    if (it != connections_.end()) {
        it->second.release()->deleteLater();
        connections_.erase(it);
    }
}

void WebServer::onMessage(PhoneConnection* phone, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const ParsedMessage parsed = parsePhoneMessage(bytes);
    if (!parsed.message) {
        // Before a good hello nothing is forgiven; after it, a refused order
        // is answered and the socket stays.
        if (!phone->identity())
            phone->refuse(parsed.error);
        else
            phone->send(reply::error(parsed.error, parsed.orderId));
        return;
    }
    std::visit(
        [&](const auto& message) {
            using T = std::decay_t<decltype(message)>;
            if constexpr (std::is_same_v<T, PairRequest>) {
                onPair(phone, message);
            } else if constexpr (std::is_same_v<T, HelloRequest>) {
                onHello(phone, message);
            } else if (!phone->identity()) {
                phone->refuse("say hello first");
            } else if constexpr (std::is_same_v<T, OrderRequest>) {
                onOrder(phone, message);
            } else {
                phone->send(reply::pong());
            }
        },
        *parsed.message);
}

void WebServer::onPair(PhoneConnection* phone, const PairRequest& request) {
    if (phone->identity()) {
        phone->refuse("this connection is already paired");
        return;
    }
    auto result = pairings_.pair(request.code, nowMs());
    if (auto* reason = std::get_if<std::string>(&result)) {
        phone->refuse(*reason);
        return;
    }
    const NewPairing& pairing = std::get<NewPairing>(result);
    phone->send(reply::paired(pairing.terminal, pairing.phone, pairing.secret));
    // Our own commits leave the data version as it is: look at once, as
    // the pairing may have revoked an earlier phone of the terminal.
    seenVersion_ = -1;
    followPairings();
}

void WebServer::onHello(PhoneConnection* phone, const HelloRequest& request) {
    if (phone->identity()) {
        phone->refuse("hello said twice");
        return;
    }
    const std::optional<Pairing> pairing = pairings_.active(request.phone);
    if (!pairing || pairing->terminal != request.terminal ||
        !proofMatches(pairing->secret, phone->nonce(), request.proof)) {
        phone->refuse("unknown phone, revoked, or wrong proof");
        return;
    }
    // One socket per phone: the newest one.
    if (auto older = phones_.find(request.phone); older != phones_.end())
        older->second->refuse("the phone connected again");
    phone->authenticate({request.terminal, request.phone});
    phones_[request.phone] = phone;
    keepOnDisk("when a phone was heard", [&] { pairings_.heard(request.phone, nowMs()); });
    startTerminal(request.terminal);
    const Terminal& terminal = terminals_.at(request.terminal);
    phone->send(reply::welcome(request.terminal, linkStateName(terminal.link), terminal.view.menu(),
                               terminal.view.messages()));
}

void WebServer::onOrder(PhoneConnection* phone, const OrderRequest& request) {
    pendingOrders_.push_back({phone, phone->identity()->terminal, request});
    scheduleStore();
}

void WebServer::onAcked(int32_t terminal, const std::string& id) {
    pendingAcks_.emplace_back(terminal, id);
    scheduleStore();
}

void WebServer::scheduleStore() {
    if (storeScheduled_)
        return;
    storeScheduled_ = true;
    // A zero timer fires once the events already waiting are handled.
    QTimer::singleShot(0, this, [this] { storePending(); });
}

void WebServer::storePending() {
    storeScheduled_ = false;
    const std::vector<PendingOrder> orders = std::exchange(pendingOrders_, {});
    const std::vector<std::pair<int32_t, std::string>> acks = std::exchange(pendingAcks_, {});
    OrderStore::Batch batch;
    for (const PendingOrder& order : orders)
        batch.orders.push_back({order.terminal, order.request});
    for (const auto& [terminal, id] : acks)
        batch.acked.push_back(id);

    const int64_t at = nowMs();
    std::vector<OrderStore::Admission> admissions;
    try {
        admissions = orders_.store(batch, at);
    } catch (const std::exception& error) {
        // The orders were not stored: refused, the phones send them later.
        // The base has the acknowledged ones whatever happens here: should
        // their marks be lost, they go again after a restart and the base
        // only acknowledges them again.
        std::cerr << "web-terminal: cannot store orders: " << error.what() << '\n';
        for (const PendingOrder& order : orders)
            if (order.phone)
                order.phone->send(
                    reply::error("the server cannot store orders now", order.request.id));
    }
    for (std::size_t i = 0; i < admissions.size(); ++i) {
        const PendingOrder& order = orders[i];
        const OrderStore::Admission& admission = admissions[i];
        const auto answer = [&](const QByteArray& text) {
            if (order.phone)
                order.phone->send(text);
        };
        switch (admission.kind) {
        case OrderStore::Admission::Kind::OtherTerminal:
            answer(reply::error("order id used by another terminal", order.request.id));
            break;
        case OrderStore::Admission::Kind::Known:
            answer(admission.order.ackedMs
                       ? reply::acked(order.request.id, *admission.order.ackedMs)
                       : reply::queued(order.request.id));
            break;
        case OrderStore::Admission::Kind::New:
            // Stored before it is first sent: a restart sends it again with
            // the same sequence.
            answer(reply::queued(order.request.id));
            startTerminal(order.terminal);
            terminals_.at(order.terminal).bridge->submit(linkOrderOf(admission.order));
            break;
        }
    }
    for (const auto& [terminal, id] : acks)
        sendToTerminal(terminal, reply::acked(id, at));
}

void WebServer::followPairings() {
    const int64_t version = dataVersion(db_);
    if (version == seenVersion_ && seenVersion_ >= 0)
        return;
    seenVersion_ = version;
    std::map<int32_t, bool> paired;
    for (const Pairing& pairing : pairings_.allActive()) {
        paired[pairing.terminal] = true;
        startTerminal(pairing.terminal);
    }
    // Revoked phones lose their sockets; their terminals' links stop.
    for (auto it = phones_.begin(); it != phones_.end();) {
        PhoneConnection* phone = (it++)->second;
        if (!pairings_.active(phone->identity()->phone))
            phone->refuse("this phone was revoked");
    }
    for (auto it = terminals_.begin(); it != terminals_.end();) {
        if (paired.count(it->first))
            ++it;
        else
            it = terminals_.erase(it);
    }
}

void WebServer::startTerminal(int32_t number) {
    if (terminals_.count(number))
        return;
    Terminal& terminal = terminals_[number];
    terminal.view = views_.load(number);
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
        [this, number](const std::string& id) { onAcked(number, id); },
        [this, number](LinkEvent event) { onLink(number, event); },
        [this, number](const mesnet::terminal::Event& event) { onEvent(number, event); },
        [this, number](const mesnet::terminal::UploadProgress& progress) {
            onProgress(number, progress);
        },
        [this, number](uint32_t counter) {
            // Not stored (a full disk): the next record, 32 Registers on,
            // stores the counter as it is then.
            keepOnDisk("a Register counter", [&] { orders_.saveLastRegister(number, counter); });
        },
    };
    terminal.bridge = std::make_unique<TerminalBridge>(std::move(setup), std::move(handlers));
}

void WebServer::onLink(int32_t number, LinkEvent event) {
    auto it = terminals_.find(number);
    if (it == terminals_.end())
        return;
    const LinkState next = nextLinkState(it->second.link, event);
    if (next == it->second.link)
        return;
    it->second.link = next;
    sendToTerminal(number, reply::link(linkStateName(next)));
}

void WebServer::onEvent(int32_t number, const mesnet::terminal::Event& event) {
    auto it = terminals_.find(number);
    if (it == terminals_.end())
        return;
    TerminalView& view = it->second.view;
    if (const auto* upload = std::get_if<mesnet::terminal::Upload>(&event)) {
        view.setMenu(menuOf(*upload));
        keepOnDisk("a menu", [&] { views_.saveMenu(number, view.menu()); });
        sendToTerminal(number, reply::menu(view.menu()));
    } else if (const auto* message = std::get_if<mesnet::terminal::Message>(&event)) {
        view.addMessage({textOfBar(message->text), nowMs()});
        keepOnDisk("a message", [&] { views_.addMessage(number, view.messages().back()); });
        sendToTerminal(number, reply::message(view.messages().back()));
    } else if (std::holds_alternative<mesnet::terminal::ClearDownload>(event)) {
        view.clearMenu();
        keepOnDisk("a cleared menu", [&] { views_.saveMenu(number, view.menu()); });
        sendToTerminal(number, reply::clear());
    }
}

void WebServer::onProgress(int32_t number, const mesnet::terminal::UploadProgress& progress) {
    if (terminals_.count(number))
        sendToTerminal(number, reply::download(progress.received, progress.count));
}

void WebServer::sendToTerminal(int32_t terminal, const QByteArray& text) {
    for (const auto& [phoneId, phone] : phones_)
        if (phone->identity()->terminal == terminal)
            phone->send(text);
}

} // namespace web_terminal
