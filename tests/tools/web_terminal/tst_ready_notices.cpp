// "Pronto" back to the waiter, through a real server process, a real base
// station in this process, and WebSocket clients as phones and the kitchen's
// board screen: a station's part marked ready reaches the phone that sent the
// order and no other, once; a phone away meanwhile gets it at its next hello;
// a notice seen never comes again; and an unseen one outlives kill -9.
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QWebSocket>

#include <csignal>
#include <map>
#include <memory>

#include "link/standin/base_station.h"
#include "tests/support/board_protocol.h"
#include "tests/support/free_port.h"
#include "tests/support/phone_protocol.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"
#include "tests/support/web_terminal_program.h"
#include "tests/tools/web_terminal/server_fixture.h"

namespace {

constexpr int kWaitMs = 20000; // generous: sanitizers and a loaded machine
constexpr int kPluOfTheKitchen = 150;
constexpr int kPluOfTheBar = 15;

// One socket of a phone (at /ws) or a board screen (at /board/ws), with
// every message it got.
template <typename Protocol> class Client {
public:
    Client(quint16 port, const char* path) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            const auto in = protocol.incoming(text);
            QVERIFY2(in, "a message failed its authentication");
            if (in->message["type"] == "challenge")
                protocol.challenged(in->message);
            received.append(in->message);
        });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port).arg(path)));
    }
    void send(const QJsonObject& message) { socket.sendTextMessage(protocol.outgoing(message)); }
    QList<QJsonObject> all(const QString& type) const {
        QList<QJsonObject> found;
        for (const QJsonObject& message : received)
            if (message["type"] == type)
                found.append(message);
        return found;
    }
    QJsonObject waitFor(const QString& type) {
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!all(type).isEmpty(), kWaitMs); }();
        return all(type).value(0);
    }
    // Everything the server sent before its answer to a ping sent now.
    void catchUp() {
        const auto pongs = all("pong").size();
        send({{"type", "ping"}});
        QTRY_VERIFY_WITH_TIMEOUT(all("pong").size() > pongs, kWaitMs);
    }

    Protocol protocol;
    QWebSocket socket;
    QList<QJsonObject> received;
};
using Phone = Client<test_support::PhoneProtocol>;
using Screen = Client<test_support::BoardProtocol>;

// The tables of the ready notices the phone got, in order.
QList<int> readyTables(const Phone& phone) {
    QList<int> tables;
    for (const QJsonObject& notice : phone.all("ready"))
        tables.append(notice["table"].toInt());
    return tables;
}

} // namespace

class ReadyNoticesTest : public QObject, private ServerFixture {
    Q_OBJECT

    QString stations = QString::fromStdString(folder.file("stations.conf"));
    std::unique_ptr<QProcess> server;

    void startServer() {
        server = std::make_unique<QProcess>();
        test_support::startServe(*server, {WEB_TERMINAL, webPort, basePort, keys, state, journal,
                                           QStringList{"--stations", stations}});
        QVERIFY(test_support::waitUntilListening(*server, kWaitMs));
    }
    void killServer() {
        if (const auto pid = static_cast<pid_t>(server->processId()); pid > 0)
            ::kill(pid, SIGKILL);
        server->waitForFinished(kWaitMs);
        server.reset();
    }

    struct Paired {
        int terminal = 0;
        QString id;
        QString secret;
    };
    Paired pairPhone(int terminal) {
        const QString code = pairingCode(terminal);
        Phone phone(webPort, "/ws");
        phone.waitFor("challenge");
        phone.send(phone.protocol.pair(code));
        const QJsonObject answer = phone.waitFor("paired");
        return {terminal, answer["phone"].toString(),
                phone.protocol.paired(answer).value_or(QString())};
    }
    std::unique_ptr<Phone> connectPhone(const Paired& paired) {
        auto phone = std::make_unique<Phone>(webPort, "/ws");
        phone->waitFor("challenge");
        phone->send(phone->protocol.hello(paired.terminal, paired.id, paired.secret));
        phone->waitFor("welcome");
        return phone;
    }
    test_support::BoardProtocol::Screen pairScreen() {
        const QString code = boardPairingCode();
        Screen screen(webPort, "/board/ws");
        screen.waitFor("challenge");
        screen.send(screen.protocol.pair(code));
        return screen.protocol.paired(screen.waitFor("paired"))
            .value_or(test_support::BoardProtocol::Screen{});
    }
    std::unique_ptr<Screen> connectKitchen(const test_support::BoardProtocol::Screen& paired) {
        auto screen = std::make_unique<Screen>(webPort, "/board/ws");
        screen->waitFor("challenge");
        screen->send(screen->protocol.hello(paired, "station=cozinha"));
        screen->waitFor("board");
        return screen;
    }
    // The journal's id of each order the screen was shown, by table.
    static std::map<int, qint64> idsByTable(const Screen& screen) {
        std::map<int, qint64> ids;
        for (const QString type : {"board", "added"})
            for (const QJsonObject& message : screen.all(type))
                for (const QJsonValue& card : message["orders"].toArray())
                    ids[card["table"].toInt()] = card["id"].toInteger();
        return ids;
    }
    static void order(Phone& phone, const QString& id, int table, QJsonArray items) {
        phone.send({{"type", "order"}, {"id", id}, {"table", table}, {"items", items}});
    }
    static QJsonObject item(int plu) { return {{"plu", plu}, {"qty", 1}}; }

private slots:
    void initTestCase() {
        QFile file(stations);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("bar = 1-99\ncozinha = 100-299\ndefault = cozinha\n");
    }
    void init() {
        startBase();
        startServer();
    }
    void cleanup() {
        if (server)
            killServer();
        base.reset();
    }

    void aReadyPartReachesItsPhoneOnceAcrossAbsenceAndKill() {
        const Paired waiterA = pairPhone(3);
        const Paired waiterB = pairPhone(4);
        const auto kitchenScreen = pairScreen();
        auto a = connectPhone(waiterA);
        auto b = connectPhone(waiterB);
        auto kitchen = connectKitchen(kitchenScreen);
        order(*a, "a1", 12, {item(kPluOfTheKitchen), item(kPluOfTheBar)});
        order(*a, "a2", 13, {item(kPluOfTheKitchen)});
        order(*a, "a3", 14, {item(kPluOfTheBar)});
        order(*b, "b1", 20, {item(kPluOfTheKitchen)});
        QTRY_COMPARE_WITH_TIMEOUT(idsByTable(*kitchen).size(), std::size_t(4), kWaitMs);
        const std::map<int, qint64> ids = idsByTable(*kitchen);

        // Marked twice, told once; a part the kitchen does not make tells nobody.
        const auto ready = [&](int table) {
            kitchen->send({{"type", "ready"}, {"id", ids.at(table)}});
        };
        ready(12);
        ready(12);
        ready(14);
        ready(13);
        QTRY_COMPARE_WITH_TIMEOUT(readyTables(*a), (QList<int>{12, 13}), kWaitMs);
        const QJsonObject notice = a->all("ready").value(0);
        QCOMPARE(notice["station"].toString(), QStringLiteral("cozinha"));
        QVERIFY(!notice["at"].toString().isEmpty());
        b->catchUp();
        QCOMPARE(readyTables(*b), QList<int>{});

        // B is away while its order is made ready; A saw its first notice.
        b.reset();
        ready(20);
        QTRY_VERIFY_WITH_TIMEOUT(kitchen->all("ready").size() == 3, kWaitMs);
        a->send({{"type", "seen"}, {"notice", notice["notice"]}});
        a->catchUp();

        killServer();
        startServer();
        a = connectPhone(waiterA);
        a->catchUp();
        QCOMPARE(readyTables(*a), QList<int>{13});
        b = connectPhone(waiterB);
        b->catchUp();
        QCOMPARE(readyTables(*b), QList<int>{20});
        // The kitchen's screen shows which of its parts are ready, after the kill too.
        kitchen = connectKitchen(kitchenScreen);
        QCOMPARE(kitchen->waitFor("board")["ready"].toArray().size(), qsizetype(3));

        // Seen: never again, on a new socket either.
        b->send({{"type", "seen"}, {"notice", b->all("ready").value(0)["notice"]}});
        b->catchUp();
        b = connectPhone(waiterB);
        b->catchUp();
        QCOMPARE(readyTables(*b), QList<int>{});
    }
};

QTEST_GUILESS_MAIN(ReadyNoticesTest)
#include "tst_ready_notices.moc"
