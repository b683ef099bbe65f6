// The link's lifecycle and the order poll, through real timer ticks.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "error_box.h"
#include "error_text.h"
#include "recording_link.h"
#include "unit1.h"

using recording_link::Call;
using recording_link::makeRecord;

using Items = std::vector<std::pair<std::int32_t, std::int32_t>>;

namespace {

// One tick is 1000 ms; allow a few for a loaded machine.
constexpr int tickTimeoutMs = 5000;

QStringList displayTexts(TForm1& form) {
    QStringList texts;
    for (int i = 1; i <= 7; ++i)
        texts << form.findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(i))->text();
    return texts;
}

QString memo1Text(TForm1& form) {
    return form.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->toPlainText();
}

} // namespace

class OrderPollTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        recording_link::reset();
        form = std::make_unique<TForm1>();
        form->show();
    }
    void cleanup() { form.reset(); }

    // The link opens while the window is built, before any poll.
    void linkOpensFirst() {
        const std::vector<Call> expected = {{"radio_init", {1, 1, 9999, 30000, 3}, {}}};
        QCOMPARE(recording_link::calls(), expected);
        QCOMPARE(recording_link::pollCount(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(recording_link::pollCount() >= 1, tickTimeoutMs);
        QCOMPARE(recording_link::calls().front().function, std::string("radio_init"));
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

        form->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))
            ->setPlainText(QStringLiteral("typed by the operator"));
        recording_link::queueRecord(makeRecord(parts, items));
        QTRY_COMPARE_WITH_TIMEOUT(displayTexts(*form), shown, tickTimeoutMs);
        QCOMPARE(memo1Text(*form), memo1);
        QVERIFY(recording_link::recordsWereZeroedOnEntry());
    }

    // A count above what a record holds lists the 101 items that exist.
    void countAboveTheRecordsCapacity() {
        Items items;
        for (int i = 1; i <= RADIO_MAX_ITEMS; ++i)
            items.emplace_back(i, 1000 + i);
        recording_link::queueRecord(makeRecord({0, 0, 0, 0, 150}, items));
        QTRY_COMPARE_WITH_TIMEOUT(displayTexts(*form).at(4), QStringLiteral("150"), tickTimeoutMs);
        const QStringList lines = memo1Text(*form).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), RADIO_MAX_ITEMS);
        QCOMPARE(lines.front(), QStringLiteral("PLU 1  QTD 1001"));
        QCOMPARE(lines.back(), QStringLiteral("PLU 101  QTD 1101"));
    }

    // One record a tick, in the order delivered; a later record without
    // items leaves the earlier list in Memo1.
    void oneRecordPerTick() {
        recording_link::queueRecord(makeRecord({1, 0, 0, 0, 1}, {{10, 1}}));
        recording_link::queueRecord(makeRecord({2, 0, 0, 0, 0}, {}));
        QTRY_COMPARE_WITH_TIMEOUT(displayTexts(*form).at(0), QStringLiteral("1"), tickTimeoutMs);
        const int pollsAtFirst = recording_link::pollCount();
        QCOMPARE(memo1Text(*form), QStringLiteral("PLU 10  QTD 1\n"));
        QTRY_COMPARE_WITH_TIMEOUT(displayTexts(*form).at(0), QStringLiteral("2"), tickTimeoutMs);
        QCOMPARE(recording_link::pollCount(), pollsAtFirst + 1);
        QCOMPARE(memo1Text(*form), QStringLiteral("PLU 10  QTD 1\n"));
    }

    // Ticks with nothing delivered change nothing on screen.
    void nothingDelivered() {
        const QStringList before = displayTexts(*form);
        QCOMPARE(before,
                 QStringList({"Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6", "Edit7"}));
        QTRY_VERIFY_WITH_TIMEOUT(recording_link::pollCount() >= 2, 2 * tickTimeoutMs);
        QCOMPARE(displayTexts(*form), before);
        QCOMPARE(memo1Text(*form), QString());
    }

    // Closing stops the poll and closes the link once, however often the
    // window is asked to close and when it is destroyed.
    void closeClosesTheLinkOnce() {
        QTRY_VERIFY_WITH_TIMEOUT(recording_link::pollCount() >= 1, tickTimeoutMs);
        form->close();
        form->close();
        QCOMPARE(recording_link::callsTo("radio_close").size(), std::size_t{1});
        QVERIFY(!form->findChild<QTimer*>(QStringLiteral("Timer1"))->isActive());
        const int polls = recording_link::pollCount();
        QTest::qWait(1500); // longer than a tick: none may come
        QCOMPARE(recording_link::pollCount(), polls);
        form.reset();
        QCOMPARE(recording_link::callsTo("radio_close").size(), std::size_t{1});
        QCOMPARE(recording_link::calls().back().function, std::string("radio_close"));
    }

    // The window destroyed without a close request (the program told to end)
    // closes the link too.
    void destroyingClosesTheLink() {
        form.reset();
        QCOMPARE(recording_link::callsTo("radio_close").size(), std::size_t{1});
    }

    // A handler's exception is shown in the error box; ticks go on while it
    // is open, and the console carries on after it.
    void exceptionShowsTheErrorBox() {
        recording_link::queueRecord(makeRecord({41}, {}));
        auto* button2 = form->findChild<QPushButton*>(QStringLiteral("Button2"));
        const test_support::ShownBox box = test_support::runAndAnswerErrorBox(
            [&] { QTest::mouseClick(button2, Qt::LeftButton); },
            [&] {
                QTRY_COMPARE_WITH_TIMEOUT(displayTexts(*form).at(0), QStringLiteral("41"),
                                          tickTimeoutMs);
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
        QTRY_COMPARE_WITH_TIMEOUT(displayTexts(*form).at(0), QStringLiteral("42"), tickTimeoutMs);
    }

private:
    std::unique_ptr<TForm1> form;
};

QTEST_MAIN(OrderPollTest)
#include "tst_order_poll.moc"
