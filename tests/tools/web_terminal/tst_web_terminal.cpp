// The web-terminal program as phones meet it: a real server process, a real
// base station in this process, and WebSocket clients. Pairing, refusals of
// bad messages, orders taken exactly once across the server's kill -9, and
// the bar's menus and messages reaching the phones and outliving the server.
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <QUrl>
#include <QWebSocket>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "link/standin/base_station.h"
#include "link/terminal/terminal_client.h"
#include "tests/support/board_protocol.h"
#include "tests/support/free_port.h"
#include "tests/support/phone_protocol.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"
#include "tests/support/web_terminal_program.h"
#include "tests/tools/web_terminal/server_fixture.h"
#include "tools/web_terminal/server/order_store.h"
#include "tools/web_terminal/server/pairing_store.h"
#include "tools/web_terminal/server/secrets.h"
#include "tools/web_terminal/server/state_database.h"

namespace {

using namespace std::chrono_literals;
constexpr int kWaitMs = 20000; // generous: sanitizers and a loaded machine

// A phone's side of the WebSocket: every message it got, and how it ended.
class Phone {
public:
    explicit Phone(quint16 port) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            const auto in = protocol.incoming(text);
            if (!in) {
                ++failed;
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
    // The first message of that type (and id) received, waiting for it.
    QJsonObject waitFor(const QString& type, const QString& id = {}) {
        QJsonObject found;
        const auto seen = [&] {
            for (const QJsonObject& message : received)
                if (message["type"] == type && (id.isEmpty() || message["id"] == id)) {
                    found = message;
                    return true;
                }
            return false;
        };
        [&] { QTRY_VERIFY_WITH_TIMEOUT(seen(), kWaitMs); }();
        return found;
    }
    // Until the server says the base answers the terminal's link, in the
    // welcome or after it.
    void waitRegistered() {
        const auto registered = [&] {
            for (const QJsonObject& message : received)
                if ((message["type"] == "welcome" && message["link"] == "registered") ||
                    (message["type"] == "link" && message["state"] == "registered"))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(registered(), kWaitMs);
    }
    bool waitClosed() {
        [&] { QTRY_VERIFY_WITH_TIMEOUT(closed, kWaitMs); }();
        return closed;
    }
    QString nonce() { return waitFor("challenge")["nonce"].toString(); }
    // Pairs with the code: the phone's id and secret, empty when refused.
    std::pair<QString, QString> pair(const QString& code) {
        nonce();
        send(protocol.pair(code));
        const QJsonObject paired = waitFor("paired");
        return {paired["phone"].toString(), protocol.paired(paired).value_or(QString())};
    }
    void hello(int terminal, const QString& phone, const QString& secret) {
        nonce();
        send(protocol.hello(terminal, phone, secret));
    }

    test_support::PhoneProtocol protocol;
    QWebSocket socket;
    QList<QJsonObject> received;
    int failed = 0; // messages that failed their authentication
    bool closed = false;
};

QJsonObject orderMessage(const QString& id, int table) {
    return {{"type", "order"},
            {"id", id},
            {"table", table},
            {"items", QJsonArray{QJsonObject{{"plu", 15}, {"qty", 2}}}}};
}

} // namespace

// An order board screen over /board/ws, paired with a code: the tables of
// the cards it shows (the last `board`, then each `added` after it, so an
// order shown twice shows twice) and the journal problems it was told.
class BoardScreen {
public:
    BoardScreen(quint16 port, const QString& code) {
        // Pairs with the code, then says hello on the same socket.
        QObject::connect(
            &socket, &QWebSocket::textMessageReceived, [this, code](const QString& text) {
                const auto in = protocol.incoming(text);
                if (!in)
                    return;
                const QJsonObject& message = in->message;
                const QString type = message["type"].toString();
                if (type == "challenge") {
                    protocol.challenged(message);
                    socket.sendTextMessage(protocol.outgoing(protocol.pair(code)));
                }
                if (type == "paired")
                    if (const auto screen = protocol.paired(message))
                        socket.sendTextMessage(protocol.outgoing(protocol.hello(*screen)));
                if (type == "board") {
                    ++boards;
                    tables.clear();
                }
                if (type == "board" || type == "added")
                    for (const QJsonValue card : message["orders"].toArray())
                        tables.append(card["table"].toInt());
                if (type == "journal")
                    problems.append(message["problem"].toString());
            });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/board/ws").arg(port)));
    }

    test_support::BoardProtocol protocol;
    QWebSocket socket;
    int boards = 0;
    QList<int> tables;
    QStringList problems;
};

class WebTerminalTest : public QObject, private ServerFixture {
    Q_OBJECT

private:
    std::unique_ptr<QProcess> server;

    // Pairs a phone as the terminal: its id and secret.
    std::pair<QString, QString> pairPhone(int terminal) {
        Phone phone(webPort);
        return phone.pair(pairingCode(terminal));
    }
    void startServer() {
        server = std::make_unique<QProcess>();
        // A write past the file size limit then fails as on a full disk,
        // rather than killing the server (an ignored signal stays ignored
        // across exec).
        test_support::startServe(*server, {WEB_TERMINAL, webPort, basePort, keys, state, journal},
                                 [] { ::signal(SIGXFSZ, SIG_IGN); });
        QVERIFY(test_support::waitUntilListening(*server, kWaitMs));
    }
    // The server's file size limit, changed from outside while it runs: at 1
    // byte every write that grows a file fails, as on a full disk.
    void setServerFileSizeLimit(rlim_t bytes) {
        const rlimit limit{bytes, RLIM_INFINITY}; // the soft limit, which may go up again
        QCOMPARE(::prlimit(static_cast<pid_t>(server->processId()), RLIMIT_FSIZE, &limit, nullptr),
                 0);
    }
    void killServer() {
        // A server that already ended has no process id: kill(0) would hit
        // this test's own process group.
        if (const auto pid = static_cast<pid_t>(server->processId()); pid > 0)
            ::kill(pid, SIGKILL);
        server->waitForFinished(kWaitMs);
        server.reset();
    }
    // Terminal 5 orders for each table in [first, last], straight to the
    // base, each acknowledged.
    void ordersForTables(int first, int last) {
        mesnet::terminal::ClientOptions options;
        options.base.port(base->port());
        options.terminal = 5;
        options.key = test_support::testKey(5);
        mesnet::terminal::TerminalClient terminal(options);
        for (int table = first; table <= last; ++table) {
            mesnet::protocol::OrderBody order;
            order.parts[mesnet::protocol::kTerminal] = 5;
            order.parts[mesnet::protocol::kTableNumber] = table;
            order.parts[mesnet::protocol::kItemCount] = 1;
            order.items = {{15, 1}};
            QVERIFY(terminal.sendOrder(order, 10s));
        }
    }
    // The journal's files moved, the base stopped first (a damaged journal
    // put aside, or brought back).
    void moveJournal(const std::string& from, const std::string& to) {
        for (const char* end : {"", "-wal", "-shm"})
            if (std::filesystem::exists(from + end))
                std::filesystem::rename(from + end, to + end);
    }
    // Sends one more order after those checked and waits until the bar took
    // it: a terminal's orders reach the bar one after another, so any copy of
    // an earlier order would have been taken by then.
    static constexpr int kLastTable = 0;
    void takeALastOrder(Phone& phone) {
        phone.send(orderMessage("last", kLastTable));
        phone.waitFor("acked", "last");
        QTRY_COMPARE_WITH_TIMEOUT(takenFor(kLastTable), 1, kWaitMs);
    }

    void stop() {
        if (server)
            killServer();
        base.reset();
        taken.clear();
        std::filesystem::remove_all(state.toStdString());
        for (const char* end : {"", "-wal", "-shm"})
            std::filesystem::remove(journal.toStdString() + end);
    }

private slots:
    void init() {
        stop(); // after an init that failed half-way
        startBase();
        startServer();
    }
    void cleanup() { stop(); }

    void versionIsTheProjects() { QVERIFY(run({"--version"}).startsWith("web-terminal ")); }

    void pairedPhoneSaysHelloAndOrders() {
        const auto [id, secret] = pairPhone(3);
        Phone phone(webPort);
        phone.hello(3, id, secret);
        QCOMPARE(phone.waitFor("welcome")["terminal"].toInt(), 3);
        phone.send(orderMessage("first-order", 12));
        phone.waitFor("queued", "first-order");
        phone.waitFor("acked", "first-order");
        QTRY_COMPARE_WITH_TIMEOUT(takenFor(12), 1, kWaitMs);
    }

    // "Last heard" is any message of the phone, not only its hello: an order
    // moves it on, as the status page and `list` show it.
    void lastHeardMovesOnEveryMessageOfThePhone() {
        const auto [id, secret] = pairPhone(4);
        Phone phone(webPort);
        phone.hello(4, id, secret);
        phone.waitFor("welcome");
        const auto heard = [&] {
            auto db = web_terminal::openStateDatabase(state.toStdString());
            for (const auto& pairing : web_terminal::PairingStore(db).allActive())
                if (pairing.terminal == 4)
                    return pairing.heardMs.value_or(0);
            return int64_t{0};
        };
        const int64_t afterHello = heard();
        QVERIFY(afterHello > 0);
        // A later millisecond, so that the next mark can be told from this one.
        QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentMSecsSinceEpoch() > afterHello, kWaitMs);
        phone.send(orderMessage("heard-order", 14));
        phone.waitFor("queued", "heard-order");
        QTRY_VERIFY_WITH_TIMEOUT(heard() > afterHello, kWaitMs);
    }

    // A server on every address is named in the link by this machine's
    // network address, never by 0.0.0.0 or a placeholder; a machine without
    // one refuses and says what to give.
    void aPairingLinkNamesAnAddressAPhoneCanReach() {
        int status = -1;
        const QString out = run({"pair", "3", "--keys", keys, "--listen", "0.0.0.0:8080"}, &status);
        if (status == 1) {
            QVERIFY2(out.contains("--listen"), qPrintable(out));
            return;
        }
        QCOMPARE(status, 0);
        const QUrl link(out.section('\n', 1, 1));
        QCOMPARE(link.scheme(), QString("http"));
        QCOMPARE(link.port(), 8080);
        const QHostAddress host(link.host());
        QVERIFY2(!host.isNull() && !host.isLoopback() && host != QHostAddress::AnyIPv4,
                 qPrintable(out));
    }

    void codeWorksOnce() {
        const QString code = pairingCode(3);
        Phone first(webPort);
        QVERIFY(!first.pair(code).second.isEmpty());
        Phone second(webPort);
        second.nonce();
        second.send(second.protocol.pair(code));
        const QJsonObject error = second.waitFor("error");
        QCOMPARE(error["code"].toString(), QString("pairing-used"));
        QCOMPARE(error["reason"].toString(), QString("unknown or already used pairing code"));
        QVERIFY(second.waitClosed());
        QCOMPARE(int(second.socket.closeCode()), 1008);
    }

    void forgedProofIsRefused() {
        const auto [id, secret] = pairPhone(3);
        Phone phone(webPort);
        phone.hello(3, id, QString::fromStdString(web_terminal::randomToken(32)));
        phone.waitFor("error");
        QVERIFY(phone.waitClosed());
        Phone wrongTerminal(webPort);
        wrongTerminal.hello(4, id, secret);
        wrongTerminal.waitFor("error");
        QVERIFY(wrongTerminal.waitClosed());
    }

    void revokedPhoneIsClosedAndRefused() {
        const auto [id, secret] = pairPhone(3);
        Phone phone(webPort);
        phone.hello(3, id, secret);
        phone.waitFor("welcome");
        int status = -1;
        run({"revoke", "3"}, &status);
        QCOMPARE(status, 0);
        QCOMPARE(phone.waitFor("error")["code"].toString(), QString("revoked"));
        QVERIFY(phone.waitClosed());
        QCOMPARE(int(phone.socket.closeCode()), 4003);
        QCOMPARE(phone.socket.closeReason(), QString("revoked"));
        Phone again(webPort);
        again.hello(3, id, secret);
        QCOMPARE(again.waitFor("error")["code"].toString(), QString("not-paired"));
        QVERIFY(again.waitClosed());
        QCOMPARE(again.failed, 0); // sealed: the phone can trust it
    }

    // Revoking many phones at once stops their terminals' links while each
    // may be waiting on a base that does not answer; the server answers
    // WebSockets and HTTP promptly all the while.
    void revokingManyPhonesKeepsTheServerAnswering() {
        constexpr int kRevoked = 20;
        // Each stopped link used to hold the event loop for up to a second, so
        // the slowest answer came after 5 s or more. Twenty sanitized revoke
        // processes starting at once on a loaded machine have delayed a prompt
        // answer to 950 ms: the bound lies between the two.
        constexpr int kPromptMs = 3000;
        // No base: every link sits in its handshake's wait when it is stopped.
        base.reset();
        std::vector<std::unique_ptr<Phone>> phones;
        for (int terminal = 1; terminal <= kRevoked; ++terminal) {
            const auto [id, secret] = pairPhone(terminal);
            phones.push_back(std::make_unique<Phone>(webPort));
            phones.back()->hello(terminal, id, secret);
            phones.back()->waitFor("welcome");
        }
        const auto [probeId, probeSecret] = pairPhone(kRevoked + 1);
        Phone probe(webPort);
        probe.hello(kRevoked + 1, probeId, probeSecret);
        probe.waitFor("welcome");
        QNetworkAccessManager http;
        const QUrl page(QStringLiteral("http://127.0.0.1:%1/").arg(webPort));

        std::vector<std::unique_ptr<QProcess>> revokes;
        for (int terminal = 1; terminal <= kRevoked; ++terminal) {
            revokes.push_back(std::make_unique<QProcess>());
            revokes.back()->start(WEB_TERMINAL,
                                  {"revoke", QString::number(terminal), "--state", state});
        }
        const auto allClosed = [&] {
            return std::all_of(phones.begin(), phones.end(),
                               [](const auto& p) { return p->closed; });
        };
        // Asks a ping and the page in turn until every revoked phone is
        // closed, and once more after: each must come within the bound.
        const auto pongs = [&] {
            return std::count_if(probe.received.begin(), probe.received.end(),
                                 [](const QJsonObject& m) { return m["type"] == "pong"; });
        };
        const QDeadlineTimer allowed(kWaitMs);
        qint64 slowestMs = 0;
        int rounds = 0;
        for (bool last = false; !last; ++rounds) {
            last = allClosed();
            QVERIFY2(!allowed.hasExpired(), "the revoked phones were never closed");
            QElapsedTimer took;
            took.start();
            const auto before = pongs();
            probe.send({{"type", "ping"}});
            QTRY_VERIFY_WITH_TIMEOUT(pongs() > before, kPromptMs);
            std::unique_ptr<QNetworkReply> reply(http.get(QNetworkRequest(page)));
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kPromptMs);
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            slowestMs = std::max(slowestMs, took.elapsed());
        }
        qInfo("%d rounds of a ping and a page while %d phones were revoked; slowest %lld ms",
              rounds, kRevoked, static_cast<long long>(slowestMs));
        for (const auto& revoke : revokes) {
            QTRY_COMPARE_WITH_TIMEOUT(revoke->state(), QProcess::NotRunning, kWaitMs);
            QCOMPARE(revoke->exitCode(), 0);
        }
    }

    void unpairedBrowserCannotOrder() {
        Phone browser(webPort);
        browser.nonce();
        browser.send(orderMessage("sneaky", 5));
        QCOMPARE(browser.waitFor("error")["reason"].toString(), QString("say hello first"));
        QVERIFY(browser.waitClosed());
    }

    void aNewSocketOfThePhoneClosesTheOlder() {
        const auto [id, secret] = pairPhone(3);
        Phone older(webPort);
        older.hello(3, id, secret);
        older.waitFor("welcome");
        Phone newer(webPort);
        newer.hello(3, id, secret);
        newer.waitFor("welcome");
        QCOMPARE(older.waitFor("error")["code"].toString(), QString("replaced"));
        QVERIFY(older.waitClosed());
        QCOMPARE(int(older.socket.closeCode()), 4001);
        newer.send({{"type", "ping"}});
        newer.waitFor("pong");
    }

    void badMessagesAreRefusedAndTheServerCarriesOn_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("malformed JSON") << QByteArray("{\"type\":") << "not a JSON object";
        QTest::newRow("wrong type")
            << QByteArray(R"({"type":"order","id":"x1","table":"7","items":[]})")
            << "\"table\" must be a number";
        QByteArray many = R"({"type":"order","id":"x2","table":1,"items":[)";
        for (int i = 0; i < 102; ++i)
            many += QByteArray(i ? "," : "") + R"({"plu":1,"qty":1})";
        many += "]}";
        QTest::newRow("too many items") << many << "an order has 1 to 101 items";
    }
    void badMessagesAreRefusedAndTheServerCarriesOn() {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        const auto [id, secret] = pairPhone(3);
        Phone phone(webPort);
        phone.hello(3, id, secret);
        phone.waitFor("welcome");
        phone.socket.sendTextMessage(phone.protocol.outgoingText(text));
        QCOMPARE(phone.waitFor("error")["reason"].toString(), reason);
        phone.send({{"type", "ping"}});
        phone.waitFor("pong");
    }

    void anOrderIdOfAnotherTerminalIsRefused() {
        const auto [id3, secret3] = pairPhone(3);
        const auto [id4, secret4] = pairPhone(4);
        Phone three(webPort);
        three.hello(3, id3, secret3);
        three.send(orderMessage("shared-id", 1));
        three.waitFor("queued", "shared-id");
        Phone four(webPort);
        four.hello(4, id4, secret4);
        four.send(orderMessage("shared-id", 2));
        const QJsonObject error = four.waitFor("error");
        QCOMPARE(error["reason"].toString(), QString("order id used by another terminal"));
        QCOMPARE(error["id"].toString(), QString("shared-id"));
    }

    void anOversizedMessageClosesTheSocket() {
        const auto [id, secret] = pairPhone(3);
        Phone phone(webPort);
        phone.hello(3, id, secret);
        phone.waitFor("welcome");
        phone.socket.sendTextMessage(QString(16385, 'x'));
        QVERIFY(phone.waitClosed());
        QCOMPARE(phone.socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
        Phone next(webPort);
        next.hello(3, id, secret);
        next.waitFor("welcome");
    }

    // A menu of 100 entries comes in three parts, each part's arrival shown;
    // the menu and a message are still there for the phone after kill -9.
    void theMenuAndMessagesReachThePhoneAndOutliveTheServer() {
        const auto [id, secret] = pairPhone(3);
        {
            Phone phone(webPort);
            phone.hello(3, id, secret);
            phone.waitRegistered();
            constexpr int32_t kSlotOffset = 32; // PLU n is stored in slot n + 32
            for (int32_t plu = 1; plu <= 100; ++plu) {
                mesnet::protocol::Name name;
                name.fill(' ');
                const std::string text = "ITEM " + std::to_string(plu);
                std::copy(text.begin(), text.end(), name.begin());
                base->setEntry(plu + kSlotOffset, name);
            }
            QVERIFY(base->upload(1 + kSlotOffset, 100 + kSlotOffset));
            QVERIFY(base->sendMessage(mesnet::protocol::kDisplayTextKind,
                                      "Acabou o prego                  "));
            phone.waitFor("message");
            QList<QPair<int, int>> parts;
            for (const QJsonObject& message : phone.received)
                if (message["type"] == "download")
                    parts.append({message["received"].toInt(), message["total"].toInt()});
            QCOMPARE(parts, (QList<QPair<int, int>>{{1, 3}, {2, 3}}));
            QCOMPARE(phone.waitFor("menu")["entries"].toArray().size(), 100);
            killServer();
        }
        startServer();
        Phone phone(webPort);
        phone.hello(3, id, secret);
        const QJsonObject welcome = phone.waitFor("welcome");
        const QJsonArray entries = welcome["menu"].toObject()["entries"].toArray();
        QCOMPARE(entries.size(), 100);
        QCOMPARE(entries[99].toObject()["name"].toString(), QString("ITEM 100"));
        QCOMPARE(welcome["menu"].toObject()["last"].toInt(), 100);
        const QJsonArray messages = welcome["messages"].toArray();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].toObject()["text"].toString(), QString("Acabou o prego"));
    }

    // A server of the earlier contract upgraded: its phone, whose secret
    // crossed the network at pairing, is asked (sealed) to pair again; the
    // order it had answered "queued" still reaches the bar, once; a phone
    // paired again as the terminal orders on.
    void aPhonePairedBeforeIsAskedToPairAgainAndItsQueuedOrderArrivesOnce() {
        killServer();
        const web_terminal::Bytes oldSecret = web_terminal::randomBytes(32);
        {
            // The earlier layout: pairings without a version, one order queued.
            mesnet::sqlite::Database db(state.toStdString() + "/web-terminal.sqlite3",
                                        mesnet::sqlite::Database::Mode::ReadWrite);
            db.exec("PRAGMA user_version = 0; DROP TABLE pairings;"
                    "CREATE TABLE pairings(phone TEXT PRIMARY KEY, terminal INTEGER NOT NULL,"
                    " secret BLOB NOT NULL, paired_ms INTEGER NOT NULL, heard_ms INTEGER,"
                    " revoked INTEGER NOT NULL DEFAULT 0);");
            mesnet::sqlite::Statement(db, "INSERT INTO pairings(phone, terminal, secret, "
                                          "paired_ms) VALUES ('old-phone', 3, ?1, 1)")
                .bind(1, oldSecret)
                .run();
            web_terminal::OrderStore(db).admit(3, {"queued-before", 31, {{15, 2}}}, 1);
        }
        startServer();
        QTRY_COMPARE_WITH_TIMEOUT(takenFor(31), 1, kWaitMs);

        Phone old(webPort);
        old.hello(3, "old-phone", QString::fromStdString(web_terminal::toBase64Url(oldSecret)));
        QCOMPARE(old.waitFor("error")["code"].toString(), QString("pair-again"));
        QCOMPARE(old.failed, 0); // sealed under the old secret: the phone can trust it
        QVERIFY(old.waitClosed());

        const auto [id, secret] = pairPhone(3);
        Phone phone(webPort);
        phone.hello(3, id, secret);
        phone.waitFor("welcome");
        takeALastOrder(phone);
        QCOMPARE(takenFor(31), 1);
    }

    // With the disk full an order is refused with the reason, never answered
    // "queued", and the server serves on, a phone's hello included; with room
    // again the same order is queued, acknowledged and taken once.
    void aFullDiskRefusesOrdersUntilThereIsRoom() {
        const auto [id, secret] = pairPhone(3);
        Phone phone(webPort);
        phone.hello(3, id, secret);
        phone.waitFor("welcome");
        setServerFileSizeLimit(1);
        phone.send(orderMessage("while-full", 60));
        QCOMPARE(phone.waitFor("error", "while-full")["reason"].toString(),
                 QString("the server cannot store orders now"));
        Phone again(webPort);
        again.hello(3, id, secret);
        again.waitFor("welcome");
        again.send({{"type", "ping"}});
        again.waitFor("pong");

        setServerFileSizeLimit(RLIM_INFINITY);
        again.send(orderMessage("while-full", 60));
        again.waitFor("queued", "while-full");
        again.waitFor("acked", "while-full");
        takeALastOrder(again);
        QCOMPARE(takenFor(60), 1);
        for (const QJsonObject& message : phone.received)
            QVERIFY2(message["type"] != "queued", "queued while the disk was full");
    }

    // The server dies after "queued" with the base off: the order waits on
    // disk and reaches the base once the base and the server are back.
    void aQueuedOrderSurvivesTheServersKill() {
        const auto [id, secret] = pairPhone(3);
        base.reset();
        {
            Phone phone(webPort);
            phone.hello(3, id, secret);
            phone.send(orderMessage("kept", 40));
            phone.waitFor("queued", "kept");
            killServer();
        }
        startBase();
        startServer();
        Phone phone(webPort);
        phone.hello(3, id, secret);
        phone.send(orderMessage("kept", 40));
        phone.waitFor("acked", "kept");
        QTRY_COMPARE_WITH_TIMEOUT(takenFor(40), 1, kWaitMs);
        takeALastOrder(phone);
        QCOMPARE(takenFor(40), 1);
    }

    // Killed at random points after "queued", while the base is up: the
    // order may or may not have reached the base; the phone sends it again
    // after the restart and the bar gets it once.
    void aJournalMadeAnewReachesTheBoardWithEachOfItsOrdersOnce() {
        BoardScreen screen(webPort, boardPairingCode());
        QTRY_COMPARE_WITH_TIMEOUT(screen.boards, 1, kWaitMs);
        ordersForTables(1, 3);
        QTRY_COMPARE_WITH_TIMEOUT(screen.tables, (QList<int>{1, 2, 3}), kWaitMs);

        // Put aside; the bar starts on a new journal, numbered from 1 again.
        const std::string path = journal.toStdString();
        base.reset();
        moveJournal(path, folder.file("orders-damaged.sqlite3"));
        // On a port of its own: the board needs only the journal, and the
        // server's links may still hold on to the old one.
        startBase(0);
        ordersForTables(11, 15);
        QTRY_COMPARE_WITH_TIMEOUT(screen.tables, (QList<int>{11, 12, 13, 14, 15}), kWaitMs);
    }

    // The kitchen marked order 1 served; the bar then starts on a new
    // journal while the server is stopped. The new journal's order 1 is
    // another order: it shows.
    void marksOfAJournalReplacedWhileTheServerWasStoppedAreForgotten() {
        {
            BoardScreen screen(webPort, boardPairingCode());
            QTRY_COMPARE_WITH_TIMEOUT(screen.boards, 1, kWaitMs);
            ordersForTables(1, 3);
            QTRY_COMPARE_WITH_TIMEOUT(screen.tables, (QList<int>{1, 2, 3}), kWaitMs);
            screen.socket.sendTextMessage(screen.protocol.outgoing({{"type", "serve"}, {"id", 1}}));
            // Seen again from a second screen: order 1 is off the board.
            BoardScreen again(webPort, boardPairingCode());
            QTRY_COMPARE_WITH_TIMEOUT(again.tables, (QList<int>{2, 3}), kWaitMs);
        }
        killServer();
        base.reset();
        moveJournal(journal.toStdString(), folder.file("orders-damaged.sqlite3"));
        startBase(0);
        ordersForTables(11, 13);
        startServer();
        BoardScreen screen(webPort, boardPairingCode());
        QTRY_COMPARE_WITH_TIMEOUT(screen.tables, (QList<int>{11, 12, 13}), kWaitMs);
    }

    void ordersAreTakenOnceAcrossKillsAtRandomPoints() {
        const auto [id, secret] = pairPhone(3);
        constexpr int kRounds = 8;
        for (int round = 1; round <= kRounds; ++round) {
            const QString order = QStringLiteral("round-%1").arg(round);
            {
                Phone phone(webPort);
                phone.hello(3, id, secret);
                phone.send(orderMessage(order, 100 + round));
                phone.waitFor("queued", order);
                QTest::qWait(QRandomGenerator::global()->bounded(30));
                killServer();
            }
            startServer();
            Phone phone(webPort);
            phone.hello(3, id, secret);
            phone.send(orderMessage(order, 100 + round));
            phone.waitFor("acked", order);
        }
        Phone phone(webPort);
        phone.hello(3, id, secret);
        takeALastOrder(phone);
        for (int round = 1; round <= kRounds; ++round)
            QCOMPARE(takenFor(100 + round), 1);
        takenFor(0);
        QCOMPARE(taken.size(), std::size_t(kRounds + 1)); // no other table
    }
};

QTEST_GUILESS_MAIN(WebTerminalTest)
#include "tst_web_terminal.moc"
