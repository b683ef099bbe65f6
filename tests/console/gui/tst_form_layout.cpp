// The console window as built: every control's name, kind and default text,
// a layout whose controls neither overlap nor stray from their captions, the
// focus order, and how the window behaves when resized.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "console/core/default_plu_table.h"
#include "console/core/system_text.h"
#include "tests/support/console_window.h"
#include "tests/support/recording_link.h"

namespace {

// Tries each kind of control in turn; qobject_cast gives null when the widget is of another kind.
// None of the five classes derives from another, so the order does not affect the result. A widget
// of any other kind gives an empty string. A multi-line box returns its text with "\n" between
// lines, whatever the wrapping on screen.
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

// Every test function, and every row of controls_data(), gets a window of its own, so resizing,
// typing or moving the focus in one does not reach the next. Most checks look controls up by
// object name, which makes those names part of what is tested.
class FormLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        recording_link::reset();
        window = std::make_unique<test_support::ConsoleWindow>();
        QVERIFY(window->exposed());
        // Borrowed from the window object, so it is valid only until cleanup() destroys that
        // object.
        form = &window->form();
    }
    void cleanup() { window.reset(); }

    // Every control by its name: its kind, the control it sits on and its
    // text as the window opens.
    void controls_data() {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");

        const QString client = QStringLiteral("client");
        // The row's name is also the control's object name: controls() uses it for the lookup, so
        // a misspelt one stops the program in control().
        auto row = [](const char* name, QString parent, const char* kind, QString text) {
            QTest::newRow(name) << parent << QString::fromLatin1(kind) << text;
        };
        row("Edit10", client, "QLineEdit", "Edit10");
        row("Label1", client, "QLabel", "Funcao");
        row("Edit1", client, "QLineEdit", "Edit1");
        row("Label2", client, "QLabel", "Comando");
        row("Edit2", client, "QLineEdit", "Edit2");
        row("Label3", client, "QLabel", "Terminal");
        row("Edit3", client, "QLineEdit", "Edit3");
        row("Label8", client, "QLabel", "Msg");
        row("Edit4", client, "QLineEdit", "Edit4");
        row("Label5", client, "QLabel", "Num. Pratos");
        row("Edit5", client, "QLineEdit", "Edit5");
        row("Label6", client, "QLabel", "Mesa");
        row("Edit6", client, "QLineEdit", "Edit6");
        row("Label7", client, "QLabel", "Aux Data");
        row("Edit7", client, "QLineEdit", "Edit7");
        row("Memo1", client, "QPlainTextEdit", "");
        row("GroupBox1", client, "QGroupBox", "Send PLU");
        // The expected text comes from the same source as the program's default, so this row shows
        // that the box holds the table unchanged; defaultTableText() checks the form of the table
        // itself.
        row("Memo2", "GroupBox1", "QPlainTextEdit", console::defaultPluTable());
        row("Button1", "GroupBox1", "QPushButton", "Send PLU");
        row("Button2", client, "QPushButton", "Auto Download PLU");
        row("GroupBox2", client, "QGroupBox", "Send Message");
        row("Edit9", "GroupBox2", "QLineEdit", "Edit9");
        row("Button3", "GroupBox2", "QPushButton", "Send Message");
    }

    void controls() {
        QFETCH(QString, parent);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        // The data tag is the name given to row().
        auto* widget = control(QTest::currentDataTag());
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        // className() gives the exact class that declares Q_OBJECT, so replacing a control with
        // such a subclass of its own would fail here, although textOf() would still accept it.
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
        QCOMPARE(textOf(widget), text);
        // True only when every parent is shown as well; being scrolled out of sight does not make
        // a widget invisible.
        QVERIFY(widget->isVisible());
        QVERIFY(widget->isEnabled());
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            QVERIFY(!edit->isReadOnly());
        if (auto* memo = qobject_cast<QPlainTextEdit*>(widget))
            QVERIFY(!memo->isReadOnly());
    }

    // The layout's rules, not its coordinates: no control covers another, each
    // lies wholly on the control it sits on (below a group's title), and the
    // client area holds them all.
    void controlsNeitherOverlapNorSpill() {
        const QStringList parents = {"client", "GroupBox1", "GroupBox2"};
        // Grows to the smallest rectangle around all the controls placed directly on the client
        // area.
        QRect everything;
        for (const QString& parentName : parents) {
            auto* parent = form->findChild<QWidget*>(parentName);
            QVERIFY2(parent, qPrintable(parentName));
            QRect room = parent->rect();
            // A group's rectangle includes its title, so the top edge is moved down by the height
            // of the title's text, less two pixels of tolerance. The bottom edge stays where it
            // is.
            if (auto* group = qobject_cast<QGroupBox*>(parent))
                room.setTop(group->fontMetrics().height() - 2);
            // Only direct children are taken, because geometry() is relative to the parent:
            // rectangles from different parents have different origins and cannot be compared.
            const auto children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            for (auto* child : children) {
                if (child->objectName().isEmpty())
                    continue; // the scroll area's own parts, not controls
                // Touching the edge is allowed, as contains() counts the border as inside.
                QVERIFY2(room.contains(child->geometry()), qPrintable(child->objectName()));
                // Compares every control with each of its siblings. Controls that merely touch do
                // not intersect and pass.
                for (auto* other : children)
                    if (other != child && !other->objectName().isEmpty())
                        QVERIFY2(
                            !child->geometry().intersects(other->geometry()),
                            qPrintable(child->objectName() + " covers " + other->objectName()));
                // Controls inside the groups are left out of the union: their positions count from
                // the group's corner, and the group itself is already included.
                if (parentName == QLatin1String("client"))
                    everything |= child->geometry();
            }
        }
        auto* client = form->findChild<QWidget*>(QStringLiteral("client"));
        QVERIFY(client->rect().contains(everything));
    }

    // The fields make one column, in the order their captions are read, and
    // each caption sits on its field's line, to its left.
    void captionsSitBesideTheirFields() {
        // Listed from top to bottom, and the order of the list is what is checked. Caption numbers
        // do not follow field numbers: Label8 belongs to Edit4 and Label5 to Edit5. A null caption
        // marks a field that has none.
        const std::vector<std::pair<const char*, const char*>> column = {
            {nullptr, "Edit10"}, {"Label1", "Edit1"}, {"Label2", "Edit2"},
            {"Label3", "Edit3"}, {"Label8", "Edit4"}, {"Label5", "Edit5"},
            {"Label6", "Edit6"}, {"Label7", "Edit7"}, {nullptr, "Memo1"}};
        // The field checked just before, or null for the first one, which has nothing to be
        // compared with.
        const QWidget* above = nullptr;
        for (const auto& [labelName, fieldName] : column) {
            auto* field = control(fieldName);
            if (above) {
                QCOMPARE(field->x(), above->x());
                QCOMPARE(field->width(), above->width());
                // bottom() is the last row inside the rectangle, y + height - 1, so a field
                // starting on the very next row passes.
                QVERIFY2(field->y() > above->geometry().bottom(), fieldName);
            }
            above = field;
            if (!labelName)
                continue;
            auto* label = control(labelName);
            QVERIFY2(label->geometry().right() < field->x(), labelName);
            const int middle = label->geometry().center().y();
            // The caption's middle row must fall within the field's height, which allows captions
            // and fields of different heights.
            QVERIFY2(middle >= field->y() && middle <= field->geometry().bottom(), labelName);
        }
        // Each group's button comes under the box it sends.
        QVERIFY(control("Button1")->y() > control("Memo2")->geometry().bottom());
        // Each comparison here is between two controls with the same parent, so their positions
        // share one origin.
        QVERIFY(control("Button3")->y() > control("Edit9")->geometry().bottom());
        // The auto download sits between the two groups.
        QVERIFY(control("Button2")->y() > control("GroupBox1")->geometry().bottom());
        // Button2 and both groups sit directly on the client area, so it can be compared with
        // either of them.
        QVERIFY(control("Button2")->geometry().bottom() < control("GroupBox2")->y());
    }

    // Captions are drawn in full: the substitute font fits the original sizes.
    void captionsFitTheirControls() {
        // Searches the whole form, so a caption added later is checked without being listed here.
        for (auto* label : form->findChildren<QLabel*>()) {
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            QVERIFY2(needed <= label->width(), qPrintable(label->objectName()));
            // Up to two pixels of line height may exceed the label.
            QVERIFY2(label->fontMetrics().height() <= label->height() + 2,
                     qPrintable(label->objectName()));
        }
        for (auto* button : form->findChildren<QPushButton*>()) {
            const int needed = button->fontMetrics().horizontalAdvance(button->text());
            // Keeps room for the button's frame: on a button 75 pixels wide the text may take at
            // most 70.
            QVERIFY2(needed < button->width() - 4, qPrintable(button->objectName()));
        }
        // pointSize() gives -1 for a font sized in pixels, so this also requires the size to be
        // set in points.
        QCOMPARE(form->font().pointSize(), 8);
    }

    void windowAsBuilt() {
        QCOMPARE(form->windowTitle(), QStringLiteral("Form1"));
        QCOMPARE(form->size(), QSize(516, 351));
        QTimer* timer = window->pollTimer();
        // Checked before use, so a missing timer fails the test instead of crashing it.
        QVERIFY(timer);
        QCOMPARE(timer->interval(), 1000); // the poll, once a second
        QVERIFY(timer->isActive());
    }

    // The default table as the system reads it: 177 lines and an empty one,
    // every one ended by CR LF.
    void defaultTableText() {
        auto* memo2 = form->findChild<QPlainTextEdit*>(QStringLiteral("Memo2"));
        const std::string text = console::toSystemText(memo2->toPlainText());
        // Guards the next line: with fewer than four bytes, the subtraction would wrap round and
        // substr() would throw.
        QVERIFY(text.size() > 4);
        // Two breaks in a row at the end mean that the last line is empty.
        QCOMPARE(text.substr(text.size() - 4), std::string("\r\n\r\n"));
        std::size_t lines = 0;
        // Each search starts two bytes after the last match, past the whole pair, so each break is
        // counted once: 177 for the table's lines and one for the empty line.
        for (std::size_t at = text.find("\r\n"); at != std::string::npos;
             at = text.find("\r\n", at + 2))
            ++lines;
        QCOMPARE(lines, std::size_t{178});
        QVERIFY(text.starts_with("     1 "));
    }

    // A window made smaller than its controls scrolls; the controls stay put.
    void smallWindowScrolls() {
        // Collects the position of every named control at any depth under the client area.
        // Scrolling moves the client area as a whole, and the positions are relative to their
        // parents, so they change only if a control itself is moved or resized.
        const auto places = [this] {
            QList<QRect> rects;
            auto* client = form->findChild<QWidget*>(QStringLiteral("client"));
            for (auto* widget : client->findChildren<QWidget*>())
                if (!widget->objectName().isEmpty())
                    rects << widget->geometry();
            return rects;
        };
        const QList<QRect> asOpened = places();
        // Smaller than the 516 by 351 the window opens with, in both directions.
        form->resize(300, 200);
        auto* scrollArea = form->findChild<QScrollArea*>();
        QVERIFY(scrollArea);
        // Scroll bars appear once resize events have been handled, so the check is repeated until
        // it holds or times out.
        QTRY_VERIFY(scrollArea->horizontalScrollBar()->isVisible());
        QTRY_VERIFY(scrollArea->verticalScrollBar()->isVisible());
        QCOMPARE(places(), asOpened);

        form->resize(800, 600);
        QTRY_VERIFY(!scrollArea->horizontalScrollBar()->isVisible());
        // The larger window must not stretch or spread the controls either.
        QCOMPARE(places(), asOpened);
    }

    // Wrapping at the box's width affects only the display and adds no line breaks to the text, so
    // the table's lines stay as they are. With both scroll bars off, the box gives no sign of text
    // outside the view, which is why the upload test checks that the selected name has been
    // scrolled into view.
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
        // Keyboard focus exists only in the active window; until it is active, focusWidget() may
        // be null and the key clicks below would have no target.
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        auto* edit1 = form->findChild<QWidget*>(QStringLiteral("Edit1"));
        edit1->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), edit1);

        // Starts with the stop after Edit1 and ends with Edit1 again, so it covers the full circle
        // of fourteen: nine single-line fields, two multi-line boxes and three buttons.
        const QStringList expected = {"Edit2",   "Edit3",   "Edit4", "Edit5",   "Edit6",
                                      "Edit7",   "Button1", "Memo2", "Button2", "Edit9",
                                      "Button3", "Edit10",  "Memo1", "Edit1"};
        QStringList visited;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            // Each Tab goes to the control that has the focus at that moment. A multi-line box
            // that took Tab as text would keep the focus, and its name would be recorded twice.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, expected);

        auto* memo1 = form->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
        memo1->setFocus();
        QTest::keyClicks(memo1, QStringLiteral("ab"));
        QTest::keyClick(memo1, Qt::Key_Return);
        QTest::keyClicks(memo1, QStringLiteral("c"));
        // Memo1 opens empty, so its whole text is what was typed.
        QCOMPARE(memo1->toPlainText(), QStringLiteral("ab\nc"));
    }

private:
    // Finds a control anywhere in the form. A missing one ends the whole program through qFatal,
    // since QVERIFY returns without a value and cannot be used in a function that must return one.
    // Callers can therefore use the result without a null check.
    QWidget* control(const char* name) const {
        auto* widget = form->findChild<QWidget*>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no control named %s", name);
        return widget;
    }

    // Owns the form and, through it, every control the tests look up.
    std::unique_ptr<test_support::ConsoleWindow> window;
    TForm1* form = nullptr;
};

// Creates the application object before running the tests; the .moc file below it holds the
// generated code for this file's Q_OBJECT class, and the program would not link without it.
QTEST_MAIN(FormLayoutTest)
#include "tst_form_layout.moc"
