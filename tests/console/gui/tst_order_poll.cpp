// The link's lifecycle and the order poll, through real timer ticks made
// short for the test.
#include <QApplication>
#include <QTest>

#include "console/core/error_text.h"
#include "console/core/link_settings.h"
#include "tests/support/console_window.h"
#include "tests/support/error_box.h"
#include "tests/support/recording_link.h"

using recording_link::Call;
using recording_link::makeRecord;
using test_support::conditionTimeoutMs;

using Items = std::vector<std::pair<std::int32_t, std::int32_t>>;

class OrderPollTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        recording_link::reset();
        window = std::make_unique<test_support::ConsoleWindow>();
        QVERIFY(window->exposed());
        window->pollEvery(test_support::testTick);
    }
    void cleanup() { window.reset(); }

    // The link opens while the window is built, with the console's values,
    // and every poll comes after it.
    void linkOpensFirst() {
        const std::vector<Call> expected = {
            {"radio_init",
             {console::radioChannel, console::lowestTerminal, console::highestTerminal,
              console::terminalExpiryMs, console::transmitPower},
             {}}};
        QCOMPARE(recording_link::calls(), expected);
        QTRY_VERIFY_WITH_TIMEOUT(recording_link::pollCount() >= 3, conditionTimeoutMs);
        QVERIFY(recording_link::everyPollFoundTheLinkOpen());
        QCOMPARE(recording_link::calls(), expected);
    }

    void deliveries_data() {
        QTest::addColumn<std::vector<std::int32_t>>("parts");
        QTest::addColumn<Items>("items");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("memo1");

        const QString typed = QStringLiteral("typed by the operator");
        QTest::newRow("three items")
            << std::vector<std::int32_t>{1, 2, 3, 4, 3, 12, 7, 8, 9, 10}
            << Items{{1, 2}, {15, 1}, {250, 4}} << QStringList{"1", "2", "3", "4", "3", "12", "8"}
            << QStringLiteral("PLU 1  QTD 2\nPLU 15  QTD 1\nPLU 250  QTD 4\n");
        QTest::newRow("no items keeps Memo1")
            << std::vector<std::int32_t>{5, 6, 7, 8, 0, 9, 0, 10} << Items{{99, 99}}
            << QStringList{"5", "6", "7", "8", "0", "9", "10"} << typed;
        QTest::newRow("negative values")
            << std::vector<std::int32_t>{-1, -2147483647 - 1, 2147483647, 0, 1, -12, 0, -8}
            << Items{{-5, -1}}
            << QStringList{"-1", "-2147483648", "2147483647", "0", "1", "-12", "-8"}
            << QStringLiteral("PLU -5  QTD -1\n");
        QTest::newRow("negative count keeps Memo1")
            << std::vector<std::int32_t>{0, 0, 0, 0, -3} << Items{{1, 1}}
            << QStringList{"0", "0", "0", "0", "-3", "0", "0"} << typed;
    }

    void deliveries() {
        QFETCH(std::vector<std::int32_t>, parts);
        QFETCH(Items, items);
        QFETCH(QStringList, shown);
        QFETCH(QString, memo1);

        window->memo("Memo1")->setPlainText(QStringLiteral("typed by the operator"));
        recording_link::queueRecord(makeRecord(parts, items));
        QTRY_COMPARE_WITH_TIMEOUT(window->displayTexts(), shown, conditionTimeoutMs);
        QCOMPARE(window->memo("Memo1")->toPlainText(), memo1);
        QVERIFY(recording_link::recordsWereZeroedOnEntry());
    }

    // A count above what a record holds lists the 101 items that exist.
    void countAboveTheRecordsCapacity() {
        Items items;
        for (int i = 1; i <= RADIO_MAX_ITEMS; ++i)
            items.emplace_back(i, 1000 + i);
        recording_link::queueRecord(makeRecord({0, 0, 0, 0, 150}, items));
        QTRY_COMPARE_WITH_TIMEOUT(window->edit("Edit5")->text(), QStringLiteral("150"),
                                  conditionTimeoutMs);
        const QStringList lines =
            window->memo("Memo1")->toPlainText().split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), RADIO_MAX_ITEMS);
        QCOMPARE(lines.front(), QStringLiteral("PLU 1  QTD 1001"));
        QCOMPARE(lines.back(), QStringLiteral("PLU 101  QTD 1101"));
    }

    // One record a tick, in the order delivered: the tick that shows the
    // first is followed by the one that shows the second. A later record
    // without items leaves the earlier list in Memo1.
    void oneRecordPerTick() {
        recording_link::queueRecord(makeRecord({1, 0, 0, 0, 1}, {{10, 1}}));
        recording_link::queueRecord(makeRecord({2, 0, 0, 0, 0}, {}));
        QTRY_COMPARE_WITH_TIMEOUT(window->edit("Edit1")->text(), QStringLiteral("2"),
                                  conditionTimeoutMs);
        QStringList firstBoxAfterTicks;
        for (const QStringList& shown : window->shownAfterTicks())
            firstBoxAfterTicks << shown.front();
        const qsizetype first = firstBoxAfterTicks.indexOf(QStringLiteral("1"));
        QVERIFY2(first >= 0, qPrintable(firstBoxAfterTicks.join(u' ')));
        QCOMPARE(firstBoxAfterTicks.value(first + 1), QStringLiteral("2"));
        QCOMPARE(window->memo("Memo1")->toPlainText(), QStringLiteral("PLU 10  QTD 1\n"));
    }

    // Ticks with nothing delivered change nothing on screen.
    void nothingDelivered() {
        const QStringList before = window->displayTexts();
        QCOMPARE(before,
                 QStringList({"Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6", "Edit7"}));
        QTRY_VERIFY_WITH_TIMEOUT(recording_link::pollCount() >= 3, conditionTimeoutMs);
        QCOMPARE(window->displayTexts(), before);
        QCOMPARE(window->memo("Memo1")->toPlainText(), QString());
    }

    // Closing stops the poll and closes the link once, however often the
    // window is asked to close and when it is destroyed.
    void closeClosesTheLinkOnce() {
        QTRY_VERIFY_WITH_TIMEOUT(recording_link::pollCount() >= 1, conditionTimeoutMs);
        window->form().close();
        window->form().close();
        QCOMPARE(recording_link::callsTo("radio_close").size(), std::size_t{1});
        QVERIFY(!window->pollTimer()->isActive());

        // No poll comes while a timer of the same interval ticks on.
        const int polls = recording_link::pollCount();
        QTimer clock;
        int ticks = 0;
        connect(&clock, &QTimer::timeout, [&] { ++ticks; });
        clock.start(test_support::testTick);
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 5, conditionTimeoutMs);
        QCOMPARE(recording_link::pollCount(), polls);
        QVERIFY(recording_link::everyPollFoundTheLinkOpen());

        window.reset();
        QCOMPARE(recording_link::callsTo("radio_close").size(), std::size_t{1});
        QCOMPARE(recording_link::calls().back().function, std::string("radio_close"));
    }

    // The window destroyed without a close request (the program told to end)
    // closes the link too.
    void destroyingClosesTheLink() {
        window.reset();
        QCOMPARE(recording_link::callsTo("radio_close").size(), std::size_t{1});
    }

    // A handler's exception is shown in the error box; ticks go on while it
    // is open, and the console carries on after it.
    void exceptionShowsTheErrorBox() {
        recording_link::queueRecord(makeRecord({41}, {}));
        const test_support::ShownBox box = test_support::runAndAnswerErrorBox(
            [&] { window->click("Button2"); },
            [&] {
                QTRY_COMPARE_WITH_TIMEOUT(window->edit("Edit1")->text(), QStringLiteral("41"),
                                          conditionTimeoutMs);
            });
        QVERIFY(box.shown);
        QCOMPARE(box.caption, console::programTitle(QCoreApplication::applicationFilePath()));
        // The executable's name, its first character kept as it is.
        QCOMPARE(box.caption, QStringLiteral("tst_order_poll"));
        QCOMPARE(box.text, QStringLiteral("'Edit2' is not a valid integer value."));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(recording_link::callsTo("radio_message_clear_upload_plus").empty());

        recording_link::queueRecord(makeRecord({42}, {}));
        QTRY_COMPARE_WITH_TIMEOUT(window->edit("Edit1")->text(), QStringLiteral("42"),
                                  conditionTimeoutMs);
    }

private:
    std::unique_ptr<test_support::ConsoleWindow> window;
};

QTEST_MAIN(OrderPollTest)
#include "tst_order_poll.moc"
