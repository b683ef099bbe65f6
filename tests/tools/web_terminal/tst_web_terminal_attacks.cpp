// Someone in the middle of the restaurant's Wi-Fi, between a phone (a client
// of the protocol) and the real web-terminal server, with a real base: it
// listens, injects, replays, alters, reorders, drops and forges. Each attempt
// fails, and the phone, carrying on as the page does (a failed message ends
// the socket; the next one says hello and sends again what was not acked),
// gets its order to the bar exactly once. An order board screen, paired and
// sealed as a phone is, is as safe: a hello replayed opens no board, and a
// `serve` forged, altered or replayed takes no card off it.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QWebSocket>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "link/standin/base_station.h"
#include "tests/support/board_protocol.h"
#include "tests/support/free_port.h"
#include "tests/support/phone_protocol.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"
#include "tests/support/web_terminal_program.h"
#include "tests/support/websocket_relay.h"
#include "tests/tools/web_terminal/server_fixture.h"

namespace {

using test_support::WebSocketRelay;
using Way = WebSocketRelay::Way;
constexpr int kWaitMs = 20000;
constexpr int kTerminal = 3;
constexpr int kTable = 12;
constexpr int kForgedTable = 66;

QJsonObject orderMessage(const QString& id, int table) {
    return {{"type", "order"},
            {"id", id},
            {"table", table},
            {"items", QJsonArray{QJsonObject{{"plu", 15}, {"qty", 2}}}}};
}

// A phone on one socket: what it accepted, how many messages failed their
// authentication, and whether the socket ended.
class Phone {
public:
    explicit Phone(quint16 port) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            const auto in = protocol.incoming(text);
            if (!in) {
                ++failed;
                socket.abort(); // as the page: a socket that carried a forgery is given up
                return;
            }
            if (in->message["type"] == "challenge")
                protocol.challenged(in->message);
            received.append(in->message);
        });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
    }
    void send(const QJsonObject& message) { socket.sendTextMessage(protocol.outgoing(message)); }
    bool has(const QString& type, const QString& id = {}) const {
        for (const QJsonObject& m : received)
            if (m["type"] == type && (id.isEmpty() || m["id"] == id))
                return true;
        return false;
    }
    QJsonObject waitFor(const QString& type) {
        [&] { QTRY_VERIFY_WITH_TIMEOUT(has(type) || closed, kWaitMs); }();
        for (const QJsonObject& m : received)
            if (m["type"] == type)
                return m;
        return {};
    }

    test_support::PhoneProtocol protocol;
    QWebSocket socket;
    QList<QJsonObject> received;
    int failed = 0;
    bool closed = false;
};

// An order board screen on one socket, as the phone above.
class Screen {
public:
    explicit Screen(quint16 port) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            const auto in = protocol.incoming(text);
            if (!in) {
                ++failed;
                socket.abort();
                return;
            }
            if (in->message["type"] == "challenge")
                protocol.challenged(in->message);
            received.append(in->message);
        });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/board/ws").arg(port)));
    }
    void send(const QJsonObject& message) { socket.sendTextMessage(protocol.outgoing(message)); }
    QJsonObject waitFor(const QString& type) {
        const auto find = [&]() -> std::optional<QJsonObject> {
            for (const QJsonObject& m : received)
                if (m["type"] == type)
                    return m;
            return std::nullopt;
        };
        [&] { QTRY_VERIFY_WITH_TIMEOUT(find() || closed, kWaitMs); }();
        return find().value_or(QJsonObject{});
    }
    // The ids of the open orders the board showed on this socket.
    std::set<qint64> shownIds() {
        std::set<qint64> ids;
        for (const QJsonValue& card : waitFor("board")["orders"].toArray())
            ids.insert(card.toObject()["id"].toInteger());
        return ids;
    }

    // The ids of the orders added to the board since the hello.
    std::set<qint64> addedIds() const {
        std::set<qint64> ids;
        for (const QJsonObject& m : received)
            if (m["type"] == "added")
                for (const QJsonValue& card : m["orders"].toArray())
                    ids.insert(card.toObject()["id"].toInteger());
        return ids;
    }

    test_support::BoardProtocol protocol;
    QWebSocket socket;
    QList<QJsonObject> received;
    int failed = 0;
    bool closed = false;
};

} // namespace

class WebTerminalAttacksTest : public QObject, private ServerFixture {
    Q_OBJECT

private:
    std::unique_ptr<QProcess> server;
    std::unique_ptr<WebSocketRelay> relay;
    QString id, secret; // the phone's pairing

    // A phone paired through the relay, the code from `pair`.
    void pairThroughRelay() {
        const QString code = pairingCode(kTerminal);
        Phone phone(relay->port());
        phone.waitFor("challenge");
        phone.send(phone.protocol.pair(code));
        const QJsonObject paired = phone.waitFor("paired");
        id = paired["phone"].toString();
        secret = phone.protocol.paired(paired).value_or(QString());
        QVERIFY(!secret.isEmpty());
        // Neither the code nor the secret crossed the network.
        for (Way way : {Way::ToServer, Way::ToClient})
            for (const QString& text : relay->recorded(0, way)) {
                QVERIFY2(!text.contains(code), qPrintable(text));
                QVERIFY2(!text.contains(secret), qPrintable(text));
            }
    }
    // A new socket of the phone through the relay, welcomed.
    std::unique_ptr<Phone> connectPhone(quint16 port = 0) {
        auto phone = std::make_unique<Phone>(port ? port : relay->port());
        phone->waitFor("challenge");
        phone->send(phone->protocol.hello(kTerminal, id, secret));
        phone->waitFor("welcome");
        return phone;
    }
    // The phone carries on as the page does: once its socket ended, a new one
    // sends the order again until it is acked; the bar then has it once.
    void deliveredOnce(std::unique_ptr<Phone> phone, const QString& orderId) {
        relay->setTamper({});
        QTRY_VERIFY_WITH_TIMEOUT(phone->closed || phone->has("acked", orderId), kWaitMs);
        for (int tries = 0; !phone->has("acked", orderId); ++tries) {
            QVERIFY2(tries < 3, "the order was never acked");
            phone = connectPhone();
            phone->send(orderMessage(orderId, kTable));
            QTRY_VERIFY_WITH_TIMEOUT(phone->closed || phone->has("acked", orderId), kWaitMs);
        }
        if (phone->closed)
            phone = connectPhone();
        QTRY_COMPARE_WITH_TIMEOUT(takenFor(kTable), 1, kWaitMs);
        // One more order after it: any copy of the first would have been taken by now.
        phone->send(orderMessage("after", kTable + 1));
        QTRY_COMPARE_WITH_TIMEOUT(takenFor(kTable + 1), 1, kWaitMs);
        QCOMPARE(takenFor(kTable), 1);
        QCOMPARE(takenFor(kForgedTable), 0);
    }
    // A board screen paired through the relay with a code from `pair-board`.
    test_support::BoardProtocol::Screen pairScreenThroughRelay() {
        const QString code = boardPairingCode();
        Screen screen(relay->port());
        screen.waitFor("challenge");
        screen.send(screen.protocol.pair(code));
        const auto paired = screen.protocol.paired(screen.waitFor("paired"));
        [&] { QVERIFY(paired.has_value()); }();
        return paired.value_or(test_support::BoardProtocol::Screen{});
    }
    // A new socket of the screen through the relay, its board shown.
    std::unique_ptr<Screen> connectScreen(const test_support::BoardProtocol::Screen& paired) {
        auto screen = std::make_unique<Screen>(relay->port());
        screen->waitFor("challenge");
        screen->send(screen->protocol.hello(paired));
        screen->waitFor("board");
        return screen;
    }
    // Two orders of the phone, acknowledged and shown on the board; their
    // journal ids.
    std::vector<qint64> twoOrdersOnTheBoard(const test_support::BoardProtocol::Screen& paired) {
        auto screen = connectScreen(paired);
        auto phone = connectPhone();
        phone->send(orderMessage("o1", kTable));
        phone->send(orderMessage("o2", kTable + 1));
        [&] { QTRY_COMPARE_WITH_TIMEOUT(screen->addedIds().size(), std::size_t(2), kWaitMs); }();
        const std::set<qint64> ids = screen->addedIds();
        return {ids.begin(), ids.end()};
    }

    // The last message the relay saw go to the server on `connection`.
    QString lastToServer(int connection) {
        return relay->recorded(connection, Way::ToServer).back();
    }

private slots:
    void init() {
        startBase();
        server = std::make_unique<QProcess>();
        test_support::startServe(*server, {WEB_TERMINAL, webPort, basePort, keys, state, journal});
        QVERIFY(test_support::waitUntilListening(*server, kWaitMs));
        relay = std::make_unique<WebSocketRelay>(webPort);
        pairThroughRelay();
    }
    void cleanup() {
        relay.reset();
        server->kill();
        server->waitForFinished(kWaitMs);
        server.reset();
        base.reset();
        taken.clear();
        std::filesystem::remove_all(state.toStdString());
        for (const char* end : {"", "-wal", "-shm"})
            std::filesystem::remove(journal.toStdString() + end);
    }

    // The listener kept everything of the pairing and of a hello: said again
    // on its own socket, the hello is refused, and so is a pairing with what
    // it heard.
    void aListenerAtPairingCannotSayHelloOrPair() {
        { auto phone = connectPhone(); }
        const int helloConnection = relay->connections() - 1;
        const QString heardHello = relay->recorded(helloConnection, Way::ToServer).front();
        const QString heardPair = relay->recorded(0, Way::ToServer).front();
        for (const QString& said : {heardHello, heardPair}) {
            Phone listener(webPort);
            listener.waitFor("challenge");
            listener.socket.sendTextMessage(said);
            QTRY_VERIFY_WITH_TIMEOUT(listener.closed, kWaitMs);
            QVERIFY(!listener.has("welcome"));
            QVERIFY(!listener.has("paired"));
        }
        auto phone = connectPhone();
        phone->send(orderMessage("o1", kTable));
        deliveredOnce(std::move(phone), "o1");
    }

    // What the relay does to the phone's messages after the hello: the server
    // takes none of it, closes the socket (not-authentic), and the phone
    // delivers its order once.
    void tamperingTowardTheServerFails_data() {
        QTest::addColumn<int>("attack");
        QTest::newRow("an injected order") << 0;
        QTest::newRow("an order replayed") << 1;
        QTest::newRow("an order's table altered") << 2;
        QTest::newRow("two messages reordered") << 3;
        QTest::newRow("a message dropped") << 4;
    }
    void tamperingTowardTheServerFails() {
        QFETCH(int, attack);
        auto phone = connectPhone();
        const int connection = relay->connections() - 1;
        std::optional<QString> held;
        relay->setTamper([&](int, Way way, const QString& text) -> std::optional<QString> {
            if (way != Way::ToServer)
                return text;
            if (attack == 2)
                return QString(text).replace(QStringLiteral("\"table\":%1").arg(kTable),
                                             QStringLiteral("\"table\":%1").arg(kForgedTable));
            if (attack == 3 && !held) {
                held = text; // the order, sent after the ping behind it
                return std::nullopt;
            }
            if (attack == 4 && text.contains("\"order\""))
                return std::nullopt;
            return text;
        });
        switch (attack) {
        case 0: {
            const QJsonObject forged = orderMessage("forged", kForgedTable);
            relay->inject(connection, Way::ToServer,
                          QJsonDocument(forged).toJson(QJsonDocument::Compact));
            break;
        }
        case 1:
            phone->send(orderMessage("o1", kTable));
            QTRY_VERIFY_WITH_TIMEOUT(phone->has("acked", "o1"), kWaitMs);
            relay->inject(connection, Way::ToServer, lastToServer(connection));
            break;
        case 3:
            phone->send(orderMessage("o1", kTable));
            phone->send({{"type", "ping"}});
            QTRY_VERIFY_WITH_TIMEOUT(held.has_value(), kWaitMs);
            relay->inject(connection, Way::ToServer, *held);
            break;
        default:
            phone->send(orderMessage("o1", kTable));
            phone->send({{"type", "ping"}});
            break;
        }
        QTRY_VERIFY_WITH_TIMEOUT(phone->closed, kWaitMs);
        QCOMPARE(phone->socket.closeReason(), QString("not-authentic"));
        deliveredOnce(std::move(phone), "o1");
    }

    // What the relay forges toward the phone: an acked for an order the bar
    // never got, a menu, a message, a link state, alone or in place of the
    // server's. The phone believes none, gives the socket up, and delivers.
    void forgeriesTowardThePhoneFail_data() {
        QTest::addColumn<QString>("forged");
        QTest::newRow("acked") << R"({"type":"acked","id":"o1","at":"2024-05-01T12:00:00.000Z"})";
        QTest::newRow("menu")
            << R"({"type":"menu","first":1,"last":1,"entries":[{"plu":1,"name":"X"}]})";
        QTest::newRow("message") << R"({"type":"message","text":"feche a conta","at":"x"})";
        QTest::newRow("link") << R"({"type":"link","state":"off-air"})";
    }
    void forgeriesTowardThePhoneFail() {
        QFETCH(QString, forged);
        auto phone = connectPhone();
        const int connection = relay->connections() - 1;
        // The server's own answers are held back, so only the forgery could ack.
        relay->setTamper([](int, Way way, const QString& text) -> std::optional<QString> {
            if (way == Way::ToClient && (text.contains("\"queued\"") || text.contains("\"acked\"")))
                return std::nullopt;
            return text;
        });
        phone->send(orderMessage("o1", kTable));
        const int before = static_cast<int>(phone->received.size());
        // Unsealed, and sealed with a tag made up.
        relay->inject(connection, Way::ToClient, forged);
        QTRY_VERIFY_WITH_TIMEOUT(phone->failed == 1, kWaitMs);
        QCOMPARE(static_cast<int>(phone->received.size()), before);
        auto second = connectPhone();
        const int next = relay->connections() - 1;
        relay->inject(next, Way::ToClient, QString(43, 'A') + ' ' + forged);
        QTRY_VERIFY_WITH_TIMEOUT(second->failed == 1, kWaitMs);
        QVERIFY(!second->has("acked", "o1"));
        deliveredOnce(std::move(second), "o1");
    }

    // The server's message dropped or two of them swapped on the way: the
    // next one fails at the phone, which connects again and loses nothing.
    void aDroppedOrReorderedAnswerIsNoticed() {
        auto phone = connectPhone();
        bool dropped = false;
        relay->setTamper([&](int, Way way, const QString& text) -> std::optional<QString> {
            if (way == Way::ToClient && !dropped && text.contains("\"queued\"")) {
                dropped = true;
                return std::nullopt;
            }
            return text;
        });
        phone->send(orderMessage("o1", kTable));
        QTRY_VERIFY_WITH_TIMEOUT(phone->failed == 1, kWaitMs);
        QVERIFY(!phone->has("acked", "o1"));
        deliveredOnce(std::move(phone), "o1");
    }

    // Whoever listened to a screen's pairing and hello says them again on
    // sockets of its own, or changes the view a hello asks for: no board
    // opens, and the screen's own carries on.
    void aReplayedBoardHelloOpensNoBoard() {
        const auto paired = pairScreenThroughRelay();
        const int pairing = relay->connections() - 1;
        auto genuine = connectScreen(paired);
        const int helloConnection = relay->connections() - 1;
        const QString heardHello = relay->recorded(helloConnection, Way::ToServer).front();
        const QString heardPair = relay->recorded(pairing, Way::ToServer).front();
        QVERIFY(!heardHello.contains(paired.secret));
        for (const QString& said : {heardHello, heardPair}) {
            Screen listener(webPort);
            listener.waitFor("challenge");
            listener.socket.sendTextMessage(said);
            QTRY_VERIFY_WITH_TIMEOUT(listener.closed, kWaitMs);
            QVERIFY(!listener.waitFor("refused").isEmpty());
            for (const QJsonObject& m : listener.received)
                QVERIFY2(m["type"] == "challenge" || m["type"] == "refused",
                         qPrintable(m["type"].toString()));
            QCOMPARE(listener.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
        }
        // The screen's own hello with its view changed on the way (another
        // station's cards, marks in another view) opens nothing either.
        relay->setTamper([](int, Way way, const QString& text) -> std::optional<QString> {
            if (way == Way::ToServer && text.contains("\"hello\""))
                return QString(text).replace("\"view\":\"\"", "\"view\":\"plu=1\"");
            return text;
        });
        Screen altered(relay->port());
        altered.waitFor("challenge");
        altered.send(altered.protocol.hello(paired));
        QCOMPARE(altered.waitFor("refused")["code"].toString(), QString("not-paired"));
        QTRY_VERIFY_WITH_TIMEOUT(altered.closed, kWaitMs);
        relay->setTamper({});
        // The genuine screen is still paired and served.
        genuine->send({{"type", "ping"}});
        genuine->waitFor("pong");
        QVERIFY(!genuine->closed);
        connectScreen(paired);
    }

    // A `serve` the relay injects, alters or replays from an earlier socket:
    // the server takes no card off the board, closes the socket
    // (not-authentic), and the screen's own serve afterwards takes its card
    // off once.
    void aForgedServeTakesNoCardOff_data() {
        QTest::addColumn<int>("attack");
        QTest::newRow("an injected serve") << 0;
        QTest::newRow("a serve's order altered") << 1;
        QTest::newRow("a serve replayed on a later socket") << 2;
    }
    void aForgedServeTakesNoCardOff() {
        QFETCH(int, attack);
        const auto paired = pairScreenThroughRelay();
        const std::vector<qint64> ids = twoOrdersOnTheBoard(paired);
        QCOMPARE(ids.size(), std::size_t(2));
        const qint64 first = ids[0];
        const qint64 second = ids[1];
        auto screen = connectScreen(paired);
        int connection = relay->connections() - 1;
        const auto serve = [](qint64 id) { return QJsonObject{{"type", "serve"}, {"id", id}}; };
        switch (attack) {
        case 0:
            relay->inject(connection, Way::ToServer,
                          QJsonDocument(serve(first)).toJson(QJsonDocument::Compact));
            break;
        case 1:
            relay->setTamper([&](int, Way way, const QString& text) -> std::optional<QString> {
                if (way != Way::ToServer)
                    return text;
                return QString(text).replace(QStringLiteral("\"id\":%1").arg(first),
                                             QStringLiteral("\"id\":%1").arg(second));
            });
            screen->send(serve(first));
            break;
        default: {
            // The screen serves the first order and takes it back; its serve,
            // said again on the next socket, would take the card off again.
            screen->send(serve(first));
            screen->waitFor("served");
            const QString genuineServe = relay->recorded(connection, Way::ToServer).back();
            screen->send({{"type", "undo"}});
            screen->waitFor("restored");
            screen = connectScreen(paired);
            connection = relay->connections() - 1;
            relay->inject(connection, Way::ToServer, genuineServe);
            break;
        }
        }
        QTRY_VERIFY_WITH_TIMEOUT(screen->closed, kWaitMs);
        QCOMPARE(screen->socket.closeReason(), QString("not-authentic"));
        relay->setTamper({});
        auto again = connectScreen(paired);
        QCOMPARE(again->shownIds(), (std::set<qint64>{first, second}));
        // The screen's own serve takes its card off, once.
        again->send(serve(first));
        QCOMPARE(again->waitFor("served")["id"].toInteger(), first);
        QCOMPARE(connectScreen(paired)->shownIds(), std::set<qint64>{second});
    }
};

QTEST_GUILESS_MAIN(WebTerminalAttacksTest)
#include "tst_web_terminal_attacks.moc"
