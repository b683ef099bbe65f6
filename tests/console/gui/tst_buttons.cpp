// "Send PLU", "Send Message" and "Auto Download PLU": the exact calls and
// bytes each button hands to the link, and their error boxes.
#include <QTest>

#include "tests/support/console_window.h"
#include "tests/support/error_box.h"
#include "tests/support/recording_link.h"

using recording_link::Call;

namespace {

// Types text key by key, characters beyond ASCII included.
void typeText(QWidget* widget, const QString& text) {
    // Each character travels as the text of a key event, with no key code, so letters that have no
    // key on the test machine's keyboard can be typed. The events go straight to the given widget,
    // whichever one has the focus.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Takes its own copy and sets the length to sixteen: "CERVEJA" gains nine spaces. A longer name
// would be cut, so expected names should have at most sixteen bytes.
std::string padded(std::string name) {
    name.resize(16, ' ');
    return name;
}

} // namespace

// Qt Test runs init() and cleanup() around every test function and every data row, so each click
// is made on a newly opened window. The link's recorded calls are shared by the whole program,
// which is why init() has to clear them.
class ButtonsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // Clears what an earlier test left before the window opens; the second reset further down
        // clears what opening the window recorded, so tests can compare the whole list of calls.
        recording_link::reset();
        window = std::make_unique<test_support::ConsoleWindow>();
        // A failed check here leaves init() at once, and Qt Test then skips the test function, so
        // the pointers set below are not used unset.
        QVERIFY(window->exposed());
        memo2 = window->memo("Memo2");
        edit2 = window->edit("Edit2");
        edit9 = window->edit("Edit9");
        recording_link::reset(); // forget radio_init
    }
    // Destroys the window and its controls. The control pointers are stale from here until the
    // next init() sets them again.
    void cleanup() { window.reset(); }

    // The default table: 177 entries in table order, then the upload call.
    void sendPluDefaultTable() {
        clickExpectingNoBox("Button1");
        const std::vector<Call> entries = recording_link::callsTo("radio_set_entry");
        QCOMPARE(entries.size(), std::size_t{177});
        // Every name is exactly sixteen bytes long, whether padded or full.
        for (const Call& entry : entries)
            QCOMPARE(entry.text.size(), std::size_t{16});
        // The first argument is the slot. The table opens with number 1, which arrives here as
        // slot 33.
        QCOMPARE(entries.front(), (Call{"radio_set_entry", {33}, padded("CERVEJA")}));
        QCOMPARE(entries.back(), (Call{"radio_set_entry", {3087}, padded("Teste Emi.")}));
        // Finds an entry by its slot number, not its place in the table, so the checks below do
        // not depend on the order of the lines between the first and the last.
        auto slot = [&](std::int32_t s) {
            return *std::find_if(entries.begin(), entries.end(),
                                 [&](const Call& c) { return c.args.at(0) == s; });
        };
        QCOMPARE(slot(42).text, padded("AGUA"));
        QCOMPARE(slot(156).text, std::string("PURE COM ALMONDE"));
        QCOMPARE(slot(632).text, std::string("CAFETARIA    001"));

        const std::vector<Call>& all = recording_link::calls();
        // 177 entries and one upload make 178, so the click made no other call.
        QCOMPARE(all.size(), std::size_t{178});
        QCOMPARE(all.back(), (Call{"radio_upload_entry", {33, 3117}, {}}));

        // The last name taken is selected and shown.
        QCOMPARE(memo2->textCursor().selectedText(), QStringLiteral("Teste Emi.      "));
        // Being selected is not enough: the box must also have scrolled so that the cursor is in
        // view.
        QVERIFY(memo2->cursorRect().intersects(memo2->viewport()->rect()));
    }

    // Names leave the console as code page 1252 bytes, exactly sixteen.
    void sendPluBytes() {
        // Padding is counted in bytes after the conversion: the first name becomes six bytes, with
        // 0xC9 and 0x80 for its accented letter and euro sign, and ten spaces follow. The letter
        // the code page lacks becomes "?". The line numbered 3055 ends the table but is itself
        // handed over, so three entries are expected.
        memo2->setPlainText(QString::fromUtf8("     1 CAFÉ €\n     2 Ж\n  3055 FIM\n"));
        clickExpectingNoBox("Button1");
        const std::vector<Call> entries = recording_link::callsTo("radio_set_entry");
        QCOMPARE(entries.size(), std::size_t{3});
        QCOMPARE(entries[0].text, padded("CAF\xC9 \x80"));
        QCOMPARE(entries[1].text, padded("?"));
        QCOMPARE(entries[2].text, padded("FIM"));
    }

    // In the first row the selection covers the seven characters "   abc ", the number field and
    // the space after it, while the message quotes the field without its spaces. In the other two
    // no 3055 line stops the reading, so it runs on to the end of the text and fails on an empty
    // field after handing over every line there was.
    void sendPluFailure_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("entriesHanded");
        QTest::addColumn<QString>("selected");

        QTest::newRow("malformed field") << QStringLiteral("     1 AGUA\n   abc COLA\n  3055 FIM\n")
                                         << QStringLiteral("'abc' is not a valid integer value.")
                                         << 1 << QStringLiteral("   abc ");
        QTest::newRow("no end-of-table line")
            << QStringLiteral("     1 AGUA\n     2 COLA\n")
            << QStringLiteral("'' is not a valid integer value.") << 2 << QString();
        QTest::newRow("empty table")
            << QString() << QStringLiteral("'' is not a valid integer value.") << 0 << QString();
    }

    // A field that does not convert ends the upload: entries already handed
    // stay handed, no upload call follows, and the field is selected.
    void sendPluFailure() {
        QFETCH(QString, table);
        QFETCH(QString, message);
        QFETCH(int, entriesHanded);
        QFETCH(QString, selected);

        memo2->setPlainText(table);
        // The click is made inside the helper, which reports whether an error box appeared and
        // with what text.
        const test_support::ShownBox box =
            test_support::runAndAnswerErrorBox([&] { window->click("Button1"); });
        QVERIFY(box.shown);
        QCOMPARE(box.text, message);
        QCOMPARE(recording_link::callsTo("radio_set_entry").size(),
                 static_cast<std::size_t>(entriesHanded));
        QVERIFY(recording_link::callsTo("radio_upload_entry").empty());
        QCOMPARE(memo2->textCursor().selectedText(), selected);
        // With nothing selected the cursor must stand at the end of the table. Otherwise the
        // selection must start where the field does: in the malformed row that is position 12,
        // just after the first line and its break.
        if (selected.isEmpty())
            QCOMPARE(memo2->textCursor().position(), table.size());
        else
            QCOMPARE(memo2->textCursor().selectionStart(), table.indexOf(selected));
    }

    // The selection of the last name counts line breaks as the table text
    // does: on a later line it lands on the right characters.
    void sendPluSelectsAcrossLines() {
        // The name starts at position 26 in the box but at byte 28 of the system's text, because
        // two line breaks come before it. Using 28 unmapped would select "D OF THE TABLE T". The
        // text after the name is there so that such a shift still finds characters to select and
        // shows up as a difference.
        memo2->setPlainText(
            QStringLiteral("     1 A\n     2 BB\n  3055 END OF THE TABLE TEXT\nxx"));
        clickExpectingNoBox("Button1");
        QCOMPARE(memo2->textCursor().selectedText(), QStringLiteral("END OF THE TABLE"));
    }

    // Spaces fill up to 32 bytes, counted after conversion: "Edit9" needs 27, and the eleven bytes
    // of the code page row need 21. Forty characters go out as forty.
    void sendMessage_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("default text")
            << QStringLiteral("Edit9") << QByteArray("Edit9") + QByteArray(27, ' ');
        QTest::newRow("empty") << QString() << QByteArray(32, ' ');
        QTest::newRow("32 characters") << QString(32, u'M') << QByteArray(32, 'M');
        QTest::newRow("40 characters") << QString(40, u'L') << QByteArray(40, 'L');
        QTest::newRow("code page") << QString::fromUtf8("Mesa 5 já €")
                                   << QByteArray("Mesa 5 j\xE1 \x80") + QByteArray(21, ' ');
    }

    // The text typed in Edit9, padded to thirty-two characters, never cut.
    void sendMessage() {
        QFETCH(QString, typed);
        QFETCH(QByteArray, sent);
        // The default row leaves the field untouched and so sends the text the window opened with.
        // The others clear it first, since typing would add to that text.
        if (typed != edit9->text()) {
            edit9->clear();
            typeText(edit9, typed);
        }
        clickExpectingNoBox("Button3");
        const std::vector<Call> expected = {{"radio_send_message", {100}, sent.toStdString()}};
        // Compares the complete list, so a second message or any other call would fail the test.
        QCOMPARE(recording_link::calls(), expected);
    }

    // An empty error marks a row that must convert. In the failing rows the terminal is a filler 0
    // that is not compared.
    void autoDownload_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("terminal");
        QTest::addColumn<QString>("error");
        QTest::newRow("number") << QStringLiteral("7") << 7 << QString();
        QTest::newRow("hex") << QStringLiteral("$10") << 16 << QString();
        QTest::newRow("leading spaces") << QStringLiteral("  3") << 3 << QString();
        QTest::newRow("initial text") << QStringLiteral("Edit2") << 0
                                      << QStringLiteral("'Edit2' is not a valid integer value.");
        QTest::newRow("trailing space, not trimmed")
            << QStringLiteral("12 ") << 0 << QStringLiteral("'12 ' is not a valid integer value.");
        QTest::newRow("empty") << QString() << 0
                               << QStringLiteral("'' is not a valid integer value.");
    }

    // The number in Edit2 orders that terminal's download; text that does not
    // convert is reported and nothing is sent.
    void autoDownload() {
        QFETCH(QString, typed);
        QFETCH(int, terminal);
        QFETCH(QString, error);
        edit2->clear();
        typeText(edit2, typed);
        const test_support::ShownBox box =
            test_support::runAndAnswerErrorBox([&] { window->click("Button2"); });
        // On success exactly one call is expected, carrying the converted number: "$10" must
        // arrive as 16.
        if (error.isEmpty()) {
            QVERIFY(!box.shown);
            const std::vector<Call> expected = {
                {"radio_message_clear_upload_plus", {terminal}, {}}};
            QCOMPARE(recording_link::calls(), expected);
        } else {
            QCOMPARE(box.text, error);
            QVERIFY(recording_link::calls().empty());
        }
    }

    // Edit2 set by a received record is what "Auto Download PLU" sends.
    void autoDownloadAfterARecord() {
        // Sets the window's poll to the test's own interval, so the queued record is picked up
        // without waiting for the usual one. The wait below keeps events running until Edit2 shows
        // the record's second number, 7.
        window->pollEvery(test_support::testTick);
        recording_link::queueRecord(recording_link::makeRecord({0, 7, 0, 0, 0}, {}));
        QTRY_COMPARE_WITH_TIMEOUT(edit2->text(), QStringLiteral("7"),
                                  test_support::conditionTimeoutMs);
        clickExpectingNoBox("Button2");
        // Looks only at calls of this name, because the poll is running and other calls may have
        // been recorded meanwhile.
        QCOMPARE(recording_link::callsTo("radio_message_clear_upload_plus").front().args,
                 std::vector<std::int32_t>{7});
    }

private:
    void clickExpectingNoBox(const char* name) {
        const test_support::ShownBox box =
            test_support::runAndAnswerErrorBox([&] { window->click(name); });
        // A failure here returns from this helper, not from the test that called it: the test is
        // marked as failed but goes on to its next check.
        QVERIFY2(!box.shown, qPrintable(box.text));
    }

    std::unique_ptr<test_support::ConsoleWindow> window;
    // This pointer and the two below refer to controls of the window and do not own them.
    QPlainTextEdit* memo2 = nullptr;
    QLineEdit* edit2 = nullptr;
    QLineEdit* edit9 = nullptr;
};

// Supplies main() with the application object that widgets need. The .moc file has to be included
// after it because the Q_OBJECT class is declared in this source file, not in a header.
QTEST_MAIN(ButtonsTest)
#include "tst_buttons.moc"
