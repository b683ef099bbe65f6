// The console window as built: every control's name, kind, place, size,
// default text and focus order, and how the window behaves when resized.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "console_window.h"
#include "default_plu_table.h"
#include "recording_link.h"
#include "system_text.h"

namespace {

// Checks a freshly built console window against fixed tables of geometry, text and focus order,
// finding each control by its object name in Qt's object tree. The radio link is replaced by a
// recording one, whose log is reset before each window is built. This helper lets one data-driven
// test compare five widget kinds, whichever property holds their text; any other kind yields an
// empty string. The remaining tests cover font fit, the poll timer, the default table, scrolling
// and the keyboard.
QString textOf(QWidget* widget) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<QPushButton*>(widget))
        return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget))
        return group->title();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(widget))
        return memo->toPlainText();
    return {};
}

} // namespace

// Qt Test runs init() and cleanup() around every data row as well as every plain test, so a
// resize, a focus change or typed text never carries over.
class FormLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // The reset comes first because building the window already opens the link, and that call
        // belongs to the new test's log.
        recording_link::reset();
        window = std::make_unique<test_support::ConsoleWindow>();
        QVERIFY(window->exposed());
        form = &window->form();
    }
    // Destroying the window here matters: left to the assignment in init(), the old window would
    // be destroyed only after the new one was built, and its closing call would land in the new
    // test's log.
    void cleanup() { window.reset(); }

    void controls_data() {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");

        const QString client = QStringLiteral("client");
        // The row name doubles as the control's object name, which controls() uses for its lookup,
        // so it must match exactly.
        auto row = [](const char* name, QString parent, const char* kind, QRect geometry,
                      QString text) {
            QTest::newRow(name) << parent << QString::fromLatin1(kind) << geometry << text;
        };
        // Rectangles are x, y, width and height relative to the parent. Memo2 at (8, 16) inside
        // GroupBox1 at (280, 0) therefore sits at (288, 16) in the client area.
        row("Edit10", client, "QLineEdit", {72, 0, 201, 21}, "Edit10");
        row("Label1", client, "QLabel", {8, 32, 36, 13}, "Funcao");
        row("Edit1", client, "QLineEdit", {72, 32, 201, 21}, "Edit1");
        row("Label2", client, "QLabel", {8, 56, 45, 13}, "Comando");
        row("Edit2", client, "QLineEdit", {72, 56, 201, 21}, "Edit2");
        row("Label3", client, "QLabel", {8, 80, 38, 13}, "Terminal");
        row("Edit3", client, "QLineEdit", {72, 80, 201, 21}, "Edit3");
        row("Label8", client, "QLabel", {8, 104, 20, 13}, "Msg");
        row("Edit4", client, "QLineEdit", {72, 104, 201, 21}, "Edit4");
        row("Label5", client, "QLabel", {8, 128, 58, 13}, "Num. Pratos");
        row("Edit5", client, "QLineEdit", {72, 128, 201, 21}, "Edit5");
        // Label6 starts 2 pixels below the top of Edit6 (154 against 152); the other labels share
        // their box's top.
        row("Label6", client, "QLabel", {8, 154, 26, 13}, "Mesa");
        row("Edit6", client, "QLineEdit", {72, 152, 201, 21}, "Edit6");
        row("Label7", client, "QLabel", {8, 176, 44, 13}, "Aux Data");
        row("Edit7", client, "QLineEdit", {72, 176, 201, 21}, "Edit7");
        row("Memo1", client, "QPlainTextEdit", {72, 208, 201, 137}, "");
        row("GroupBox1", client, "QGroupBox", {280, 0, 225, 193}, "Send PLU");
        row("Memo2", "GroupBox1", "QPlainTextEdit", {8, 16, 201, 145}, console::defaultPluTable());
        row("Button1", "GroupBox1", "QPushButton", {8, 168, 105, 17}, "Send PLU");
        row("Button2", client, "QPushButton", {288, 200, 105, 17}, "Auto Download PLU");
        row("GroupBox2", client, "QGroupBox", {280, 256, 225, 89}, "Send Message");
        row("Edit9", "GroupBox2", "QLineEdit", {8, 16, 185, 21}, "Edit9");
        row("Button3", "GroupBox2", "QPushButton", {8, 40, 113, 17}, "Send Message");
    }

    void controls() {
        QFETCH(QString, parent);
        QFETCH(QString, kind);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        auto* widget = form->findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
        // A failed QVERIFY returns from the test, so a missing control is reported here instead of
        // being dereferenced below.
        QVERIFY(widget);
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        // className() gives the exact class, so a subclass with its own Q_OBJECT would fail here
        // even though a qobject_cast would accept it.
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
        QCOMPARE(widget->geometry(), geometry);
        QCOMPARE(textOf(widget), text);
        QVERIFY(widget->isVisible());
        QVERIFY(widget->isEnabled());
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            QVERIFY(!edit->isReadOnly());
        if (auto* memo = qobject_cast<QPlainTextEdit*>(widget))
            QVERIFY(!memo->isReadOnly());
    }

    // Captions are drawn in full: the substitute font fits the original sizes.
    void captionsFitTheirControls() {
        for (auto* label : form->findChildren<QLabel*>()) {
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            QVERIFY2(needed <= label->width(), qPrintable(label->objectName()));
            // Two pixels of overhang are allowed: a label 13 high accepts a font up to 15 high.
            QVERIFY2(label->fontMetrics().height() <= label->height() + 2,
                     qPrintable(label->objectName()));
        }
        for (auto* button : form->findChildren<QPushButton*>()) {
            const int needed = button->fontMetrics().horizontalAdvance(button->text());
            // Four pixels are kept for the button's frame, so a caption on a button 105 wide must
            // measure less than 101.
            QVERIFY2(needed < button->width() - 4, qPrintable(button->objectName()));
        }
        // pointSize() returns -1 for a font sized in pixels, so this also requires the size to be
        // set in points.
        QCOMPARE(form->font().pointSize(), 8);
    }

    void windowAsBuilt() {
        QCOMPARE(form->windowTitle(), QStringLiteral("Form1"));
        QCOMPARE(form->size(), QSize(516, 351));
        QTimer* timer = window->pollTimer();
        QVERIFY(timer);
        // This test never calls pollEvery(), so the interval is the one the form sets itself.
        QCOMPARE(timer->interval(), 1000); // the poll, once a second
        QVERIFY(timer->isActive());
    }

    // The default table as the system reads it: 177 lines and an empty one,
    // every one ended by CR LF.
    void defaultTableText() {
        auto* memo2 = form->findChild<QPlainTextEdit*>(QStringLiteral("Memo2"));
        const std::string text = console::toSystemText(memo2->toPlainText());
        // For text shorter than 4 bytes the unsigned subtraction below would wrap and substr()
        // would throw; this check stops the test first.
        QVERIFY(text.size() > 4);
        // The first CR LF ends the last table line and the second ends the empty line after it.
        QCOMPARE(text.substr(text.size() - 4), std::string("\r\n\r\n"));
        std::size_t lines = 0;
        // Each search resumes 2 bytes on, past the pair just found, so every line end counts once:
        // 177 + 1 = 178.
        for (std::size_t at = text.find("\r\n"); at != std::string::npos;
             at = text.find("\r\n", at + 2))
            ++lines;
        QCOMPARE(lines, std::size_t{178});
        QVERIFY(text.starts_with("     1 "));
    }

    // A window made smaller than its controls scrolls; the controls stay put.
    void smallWindowScrolls() {
        // 300 by 200 is below the built size of 516 by 351 in both directions, so both bars are
        // needed. They appear once events are processed, hence the retrying checks.
        form->resize(300, 200);
        auto* scrollArea = form->findChild<QScrollArea*>();
        QVERIFY(scrollArea);
        QTRY_VERIFY(scrollArea->horizontalScrollBar()->isVisible());
        QTRY_VERIFY(scrollArea->verticalScrollBar()->isVisible());
        // geometry() is relative to the parent widget, so scrolling does not alter it; only moving
        // or resizing the control itself would.
        QCOMPARE(form->findChild<QWidget*>(QStringLiteral("Memo1"))->geometry(),
                 QRect(72, 208, 201, 137));

        form->resize(800, 600);
        QTRY_VERIFY(!scrollArea->horizontalScrollBar()->isVisible());
        QCOMPARE(form->findChild<QWidget*>(QStringLiteral("GroupBox2"))->geometry(),
                 QRect(280, 256, 225, 89));
    }

    void multiLineBoxes() {
        for (const char* name : {"Memo1", "Memo2"}) {
            auto* memo = form->findChild<QPlainTextEdit*>(QString::fromLatin1(name));
            QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
            QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        }
    }

    // Tab visits the controls in their order and leaves the multi-line boxes;
    // Enter in a multi-line box starts a new line.
    void tabOrderAndEnter() {
        form->activateWindow();
        // Without an active window focusWidget() may be null, and the key clicks below would have
        // no target.
        QVERIFY(QTest::qWaitForWindowActive(form));
        auto* edit1 = form->findChild<QWidget*>(QStringLiteral("Edit1"));
        edit1->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), edit1);

        // The list starts after Edit1 and ends with it, so its 14 steps also prove that the order
        // wraps round. Button1 comes before Memo2, although it sits below it.
        const QStringList expected = {"Edit2",   "Edit3",   "Edit4", "Edit5",   "Edit6",
                                      "Edit7",   "Button1", "Memo2", "Button2", "Edit9",
                                      "Button3", "Edit10",  "Memo1", "Edit1"};
        QStringList visited;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            // The key goes to whichever control has focus now. If a multi-line box took Tab as
            // text, focus would stay there and its name would appear twice running.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, expected);

        auto* memo1 = form->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
        memo1->setFocus();
        QTest::keyClicks(memo1, QStringLiteral("ab"));
        QTest::keyClick(memo1, Qt::Key_Return);
        QTest::keyClicks(memo1, QStringLiteral("c"));
        // The exact match also shows that the earlier Tab through Memo1 left no character in it.
        QCOMPARE(memo1->toPlainText(), QStringLiteral("ab\nc"));
    }

private:
    std::unique_ptr<test_support::ConsoleWindow> window;
    // Borrowed from window, which owns the form; it dangles after cleanup() until the next init()
    // sets it again.
    TForm1* form = nullptr;
};

QTEST_MAIN(FormLayoutTest)
#include "tst_form_layout.moc"
