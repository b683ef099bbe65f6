// The console with the real radio link library, and the terminal simulator as
// the terminals, over loopback: what a user does at the bar reaches the
// terminals byte for byte, and a terminal's order reaches the window.
#include <QProcess>
#include <QTemporaryFile>
#include <QTest>

#include <memory>

#include "console/core/plu_table.h"
#include "console/core/system_text.h"
#include "tests/support/console_window.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_keys.h"
#include "tools/terminal_sim/output.h"

namespace {

// The simulator, run with the given arguments against the console's base
// unless they name another port.
class Simulator {
public:
    Simulator(quint16 port, QStringList arguments) {
        if (!arguments.contains(QStringLiteral("--port")))
            arguments << QStringLiteral("--port") << QString::number(port);
        process.setProgram(QStringLiteral(TERMINAL_SIM));
        process.setArguments(arguments);
        process.start();
    }
    ~Simulator() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    // Waits for a line of output that contains `text`, keeping the console's
    // event loop running meanwhile.
    bool waitForLine(const QString& text, int timeoutMs = test_support::conditionTimeoutMs) {
        return QTest::qWaitFor(
            [&] {
                readOutput();
                return output.contains(text);
            },
            timeoutMs);
    }

    // Waits for the simulator to end, with the console's event loop running;
    // its exit code, or -1 when it did not end in time.
    int finish(int timeoutMs = test_support::conditionTimeoutMs) {
        const bool ended =
            QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
        readOutput();
        if (!ended)
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QStringList lines() const { return output.split('\n', Qt::SkipEmptyParts); }
    QString errors() { return QString::fromLocal8Bit(process.readAllStandardError()); }

private:
    void readOutput() { output += QString::fromLatin1(process.readAllStandardOutput()); }

    QProcess process;
    QString output;
};

QString quotedName(std::string_view bytes) {
    return QString::fromStdString(terminal_sim::quoted(bytes));
}

} // namespace

class ConsoleLinkTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        port = mesnet::net::freeLoopbackPort();
        qputenv("MESNET_BASE", QByteArray::number(port));
        qputenv("MESNET_JOURNAL", QByteArray::fromStdString(folder.file("orders.sqlite3")));
        // The console's link and the simulators it starts read the same keys.
        qputenv("MESNET_KEYS", QByteArray::fromStdString(
                                   test_support::writeTestKeys(folder.file("terminals.keys"))));
        window = std::make_unique<test_support::ConsoleWindow>();
        QVERIFY(window->exposed());
        window->pollEvery(test_support::testTick);
    }
    void cleanupTestCase() { window.reset(); }

    // An order from terminal 3 shows in the seven boxes and in Memo1.
    void orderReachesTheWindow() {
        Simulator order(port, {"order", "--terminal", "3", "--table", "12", "--item", "15x2",
                               "--item", "1x1", "--function", "1", "--command", "7", "--message",
                               "4", "--aux", "9", "--part7", "70"});
        QVERIFY2(order.finish() == 0, qPrintable(order.errors()));
        QVERIFY(order.lines().contains("terminal 3: order 1 acknowledged"));

        const QStringList expected = {"1", "7", "3", "4", "2", "12", "9"};
        QTRY_COMPARE_WITH_TIMEOUT(window->displayTexts(), expected,
                                  test_support::conditionTimeoutMs);
        QCOMPARE(window->memo("Memo1")->toPlainText(),
                 QStringLiteral("PLU 15  QTD 2\nPLU 1  QTD 1\n"));
    }

    // "Send PLU" with the default table: a listening terminal gets its 177
    // entries, each with exactly the sixteen bytes the console handed over.
    void sendPluReachesATerminal() {
        Simulator listener(port, {"listen", "--terminal", "3", "--events", "1", "--time", "30"});
        QVERIFY(listener.waitForLine("terminal 3: registered"));
        window->click("Button1");
        QVERIFY2(listener.finish() == 0, qPrintable(listener.errors()));

        const auto table =
            console::parsePluTable(console::toSystemText(window->memo("Memo2")->toPlainText()));
        QVERIFY(!table.failure);
        QCOMPARE(table.entries.size(), std::size_t{177});
        QStringList expected = {"terminal 3: registered",
                                "terminal 3: upload slots 33..3117, 177 entries"};
        // The terminal gets the entries in slot order.
        auto entries = table.entries;
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.slot < b.slot; });
        for (const auto& entry : entries)
            expected << QString::fromStdString(
                terminal_sim::entryLine(3, entry.slot, entry.nameView()));
        QCOMPARE(listener.lines(), expected);
        QVERIFY(listener.lines().contains("terminal 3: entry slot 33 plu 1 " +
                                          quotedName("CERVEJA         ")));
    }

    // "Send Message": the text padded to thirty-two characters, as code page
    // 1252 bytes.
    void messageReachesATerminal() {
        Simulator listener(port, {"listen", "--terminal", "4", "--events", "1", "--time", "30"});
        QVERIFY(listener.waitForLine("terminal 4: registered"));
        window->edit("Edit9")->setText(QString::fromUtf8("Café na mesa 12"));
        window->click("Button3");
        QVERIFY2(listener.finish() == 0, qPrintable(listener.errors()));
        QVERIFY2(listener.lines().contains("terminal 4: message kind 100 " +
                                           quotedName("Caf\xE9 na mesa 12                 ")),
                 qPrintable(listener.lines().join('\n')));
    }

    // "Auto Download PLU" for terminal 5: only terminal 5 is told to clear
    // its table, and the table follows. Terminal 6's first event after that
    // is a message sent to all, so nothing came to it before.
    void autoDownloadReachesItsTerminal() {
        window->click("Button1"); // the table the download sends
        Simulator five(port, {"listen", "--terminal", "5", "--events", "2", "--time", "30"});
        Simulator six(port, {"listen", "--terminal", "6", "--events", "1", "--time", "30"});
        QVERIFY(five.waitForLine("terminal 5: registered"));
        QVERIFY(six.waitForLine("terminal 6: registered"));
        window->edit("Edit2")->setText(QStringLiteral("5"));
        window->click("Button2");
        QVERIFY2(five.finish() == 0, qPrintable(five.errors()));
        const QStringList lines = five.lines();
        QCOMPARE(lines.value(1), QStringLiteral("terminal 5: clear and download PLU table"));
        QCOMPARE(lines.value(2), QStringLiteral("terminal 5: upload slots 33..3117, 177 entries"));
        QCOMPARE(lines.size(), 3 + 177);

        window->edit("Edit9")->setText(QStringLiteral("to all"));
        window->click("Button3");
        QVERIFY2(six.finish() == 0, qPrintable(six.errors()));
        QCOMPARE(six.lines(), (QStringList{"terminal 6: registered",
                                           "terminal 6: message kind 100 " +
                                               quotedName("to all                          ")}));
    }

    // A replayed script: each order acknowledged before the next is sent,
    // and the console takes one terminal's orders in that order, one a tick.
    // (Orders of different terminals take turns instead.)
    void replayedOrdersArriveInOrder() {
        QTemporaryFile script;
        QVERIFY(script.open());
        script.write("# two tables\n"
                     "--terminal 3 --table 21 --item 100x1\n"
                     "\n"
                     "--terminal 3 --table 22 --item 200x2 --item 201x3  # the second\n");
        script.close();
        Simulator replay(port, {"replay", script.fileName()});
        QVERIFY2(replay.finish() == 0, qPrintable(replay.errors()));
        QCOMPARE(replay.lines(), (QStringList{"terminal 3: order 1 acknowledged",
                                              "terminal 3: order 2 acknowledged"}));
        QTRY_COMPARE_WITH_TIMEOUT(window->edit("Edit6")->text(), QStringLiteral("22"),
                                  test_support::conditionTimeoutMs);
        // The tables the ticks showed, each change once: 21, then 22.
        QStringList tables;
        for (const QStringList& shown : window->shownAfterTicks())
            if (tables.isEmpty() || tables.back() != shown.at(5))
                tables << shown.at(5);
        QCOMPARE(tables.mid(tables.size() - 2), (QStringList{"21", "22"}));
        QCOMPARE(window->memo("Memo1")->toPlainText(),
                 QStringLiteral("PLU 200  QTD 2\nPLU 201  QTD 3\n"));
    }

    // The exit status tells what happened to the order.
    void simulatorExitStatus_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::newRow("acknowledged") << QStringList{"order", "--item", "1"} << 0;
        QTest::newRow("no base there")
            << QStringList{"order",
                           "--item",
                           "1",
                           "--timeout",
                           "0.3",
                           "--port",
                           QString::number(mesnet::net::freeLoopbackPort())}
            << 1;
        QTest::newRow("bad option") << QStringList{"order", "--item", "x"} << 2;
        QTest::newRow("missing script") << QStringList{"replay", "no-such-script"} << 3;
    }
    void simulatorExitStatus() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        Simulator simulator(port, arguments);
        QCOMPARE(simulator.finish(), status);
    }

    // The console ended by SIGTERM closes the link as on a normal close: the
    // terminals hear that the base went off the air.
    void terminatedConsoleGoesOffTheAir() {
        const quint16 otherPort = mesnet::net::freeLoopbackPort();
        QProcess console;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("MESNET_BASE", QString::number(otherPort));
        environment.insert("MESNET_JOURNAL",
                           QString::fromStdString(folder.file("other-console.sqlite3")));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        console.setProcessEnvironment(environment);
        console.start(QStringLiteral(CONSOLE_PROGRAM), {});
        QVERIFY(console.waitForStarted());

        Simulator listener(otherPort,
                           {"listen", "--terminal", "7", "--events", "1", "--time", "30"});
        QVERIFY(listener.waitForLine("terminal 7: registered"));
        console.terminate();
        QVERIFY(console.waitForFinished(20000));
        QCOMPARE(console.exitStatus(), QProcess::NormalExit);
        QCOMPARE(console.exitCode(), 0);
        QVERIFY2(listener.finish() == 0, qPrintable(listener.errors()));
        QCOMPARE(listener.lines().value(1), QStringLiteral("terminal 7: base off the air"));
    }

private:
    test_support::TempDir folder; // the journals of this test's consoles
    quint16 port = 0;
    std::unique_ptr<test_support::ConsoleWindow> window;
};

QTEST_MAIN(ConsoleLinkTest)
#include "tst_console_link.moc"
