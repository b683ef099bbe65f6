/*
 * Builds the console's window and moves data between its controls and the radio link. The
 * constructor creates the controls, starts the poll timer and opens the link; from then on the
 * timer copies received records into the display boxes, while the buttons convert box text to
 * system text and hand the result to the radio functions. Qt's signals reach the handlers through
 * run, so a ConversionError thrown in one ends that action and appears as an error box. The close
 * event and the destructor both lead to closeLink, and linkOpen keeps the second call from doing
 * anything.
 */
#include "console/gui/unit1.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>

#include "console/core/default_plu_table.h"
#include "console/core/link_settings.h"
#include "console/core/message_text.h"
#include "console/core/order_list.h"
#include "console/core/plu_table.h"
#include "console/core/system_text.h"
#include "console/core/text_to_integer.h"
#include "console/gui/dispatch.h"
#include "mesnet.h"

namespace {

// The window's client area; the controls never move or stretch within it.
constexpr QSize clientSize{516, 351};
constexpr QPoint windowPosition{239, 115};
constexpr int pollIntervalMs = 1000;

// Creates a control owned by its parent, with geometry relative to that parent. The widget classes
// name their text setter differently, and if constexpr compiles only the call that the given class
// has.
template <class Widget>
Widget* place(QWidget* parent, const char* name, QRect geometry, const QString& text = {}) {
    auto* widget = new Widget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    if constexpr (std::is_same_v<Widget, QPlainTextEdit>)
        widget->setPlainText(text);
    else if constexpr (std::is_same_v<Widget, QGroupBox>)
        widget->setTitle(text);
    else
        widget->setText(text);
    return widget;
}

// Multi-line boxes as the console has them: wrapped on screen, no scroll
// bars, Enter starts a new line and Tab moves on to the next control.
QPlainTextEdit* placeMemo(QWidget* parent, const char* name, QRect geometry, const QString& text) {
    auto* memo = place<QPlainTextEdit>(parent, name, geometry, text);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setTabChangesFocus(true);
    return memo;
}

// The first of the faces that the font database lists, by its name alone or
// with a foundry ("Family [Foundry]"); the first face when none is listed.
QString firstInstalled(const QStringList& faces) {
    const QStringList listed = QFontDatabase::families();
    for (const QString& face : faces) {
        // The " [" keeps a longer family name from matching: "Arial" must not be taken as found
        // because "Arial Narrow" is listed. The outer loop runs over the faces, so their order
        // decides, not the database's; faces must not be empty.
        const QString withFoundry = face + QStringLiteral(" [");
        if (std::any_of(listed.begin(), listed.end(), [&](const QString& family) {
                return family == face || family.startsWith(withFoundry);
            }))
            return face;
    }
    return faces.front();
}

QFont consoleFont() {
    // A sans-serif at 8 points whose captions fit the controls' sizes, which
    // were made for a small bitmap font; the narrow faces come closest. The
    // first of them that is installed is named alone: for a list of families
    // Qt looks up the fallback fonts while the window is built, for a single
    // family only once a character is missing from it.
    QFont font;
    font.setFamily(
        firstInstalled({QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Arial Narrow"),
                        QStringLiteral("DejaVu Sans Condensed")}));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    setFont(consoleFont());
    // The controls must exist before the timer and FormCreate are set going, because the handlers
    // use the control pointers unchecked.
    buildControls();

    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setInterval(pollIntervalMs);
    connect(&Timer1, &QTimer::timeout, this, [this] { run(&TForm1::Timer1Timer); });
    // Ticks are delivered only by an event loop, so none arrives before FormCreate below calls
    // radio_init.
    Timer1.start();

    run(&TForm1::FormCreate);
}

// Covers a window destroyed without a close event; after a normal close this call finds linkOpen
// false and returns.
TForm1::~TForm1() {
    closeLink();
}

void TForm1::buildControls() {
    auto* scrollArea = new QScrollArea(this);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setFocusPolicy(Qt::NoFocus);
    // The client has a fixed size inside the scroll area, so a smaller window scrolls instead of
    // squeezing the controls. setWidget hands its ownership to the scroll area, and the controls
    // go with it when the window is destroyed.
    auto* client = new QWidget;
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(clientSize);
    scrollArea->setWidget(client);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollArea);
    resize(clientSize);
    move(windowPosition);

    Edit10 = place<QLineEdit>(client, "Edit10", {72, 0, 201, 21}, QStringLiteral("Edit10"));
    Label1 = place<QLabel>(client, "Label1", {8, 32, 36, 13}, QStringLiteral("Funcao"));
    Edit1 = place<QLineEdit>(client, "Edit1", {72, 32, 201, 21}, QStringLiteral("Edit1"));
    Label2 = place<QLabel>(client, "Label2", {8, 56, 45, 13}, QStringLiteral("Comando"));
    Edit2 = place<QLineEdit>(client, "Edit2", {72, 56, 201, 21}, QStringLiteral("Edit2"));
    Label3 = place<QLabel>(client, "Label3", {8, 80, 38, 13}, QStringLiteral("Terminal"));
    Edit3 = place<QLineEdit>(client, "Edit3", {72, 80, 201, 21}, QStringLiteral("Edit3"));
    Label8 = place<QLabel>(client, "Label8", {8, 104, 20, 13}, QStringLiteral("Msg"));
    Edit4 = place<QLineEdit>(client, "Edit4", {72, 104, 201, 21}, QStringLiteral("Edit4"));
    Label5 = place<QLabel>(client, "Label5", {8, 128, 58, 13}, QStringLiteral("Num. Pratos"));
    Edit5 = place<QLineEdit>(client, "Edit5", {72, 128, 201, 21}, QStringLiteral("Edit5"));
    Label6 = place<QLabel>(client, "Label6", {8, 154, 26, 13}, QStringLiteral("Mesa"));
    Edit6 = place<QLineEdit>(client, "Edit6", {72, 152, 201, 21}, QStringLiteral("Edit6"));
    Label7 = place<QLabel>(client, "Label7", {8, 176, 44, 13}, QStringLiteral("Aux Data"));
    Edit7 = place<QLineEdit>(client, "Edit7", {72, 176, 201, 21}, QStringLiteral("Edit7"));
    Memo1 = placeMemo(client, "Memo1", {72, 208, 201, 137}, {});

    GroupBox1 =
        place<QGroupBox>(client, "GroupBox1", {280, 0, 225, 193}, QStringLiteral("Send PLU"));
    // Positions here count from the group box's corner, not the client's: Button1 at (8, 168) in a
    // box at (280, 0) sits at (288, 168) in the client.
    Memo2 = placeMemo(GroupBox1, "Memo2", {8, 16, 201, 145}, console::defaultPluTable());
    Button1 =
        place<QPushButton>(GroupBox1, "Button1", {8, 168, 105, 17}, QStringLiteral("Send PLU"));
    Button2 = place<QPushButton>(client, "Button2", {288, 200, 105, 17},
                                 QStringLiteral("Auto Download PLU"));
    GroupBox2 =
        place<QGroupBox>(client, "GroupBox2", {280, 256, 225, 89}, QStringLiteral("Send Message"));
    Edit9 = place<QLineEdit>(GroupBox2, "Edit9", {8, 16, 185, 21}, QStringLiteral("Edit9"));
    Button3 =
        place<QPushButton>(GroupBox2, "Button3", {8, 40, 113, 17}, QStringLiteral("Send Message"));

    for (QLabel* label : {Label1, Label2, Label3, Label8, Label5, Label6, Label7})
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Focus order: the display boxes, the upload frame (button, then table),
    // "Auto Download PLU", the message frame, Edit10 and Memo1.
    const QWidget* chain[] = {Edit1,   Edit2, Edit3,   Edit4, Edit5,   Edit6,  Edit7,
                              Button1, Memo2, Button2, Edit9, Button3, Edit10, Memo1};
    // Each call links one control to the one before it, so the calls must run in chain order and
    // after all the controls are created.
    for (std::size_t i = 1; i < std::size(chain); ++i)
        setTabOrder(const_cast<QWidget*>(chain[i - 1]), const_cast<QWidget*>(chain[i]));
    Edit1->setFocus();

    connect(Button1, &QPushButton::clicked, this, [this] { run(&TForm1::Button1Click); });
    connect(Button2, &QPushButton::clicked, this, [this] { run(&TForm1::Button2Click); });
    connect(Button3, &QPushButton::clicked, this, [this] { run(&TForm1::Button3Click); });
}

// Since dispatch lets no exception out, the caller carries on after a failed handler: the
// constructor completes and closeEvent still accepts.
template <class Handler> void TForm1::run(Handler handler) {
    console::dispatch(this, [this, handler] { (this->*handler)(); });
}

void TForm1::closeEvent(QCloseEvent* event) {
    run(&TForm1::FormClose);
    // Reached even when FormClose failed and its error box was shown, so a fault in closing the
    // link cannot keep the window open.
    event->accept();
}

void TForm1::FormCreate() {
    // Set before radio_init, so that closeLink will call radio_close even if radio_init does not
    // return normally.
    linkOpen = true;
    radio_init(console::radioChannel, console::lowestTerminal, console::highestTerminal,
               console::terminalExpiryMs, console::transmitPower);
}

void TForm1::FormClose() {
    closeLink();
}

void TForm1::closeLink() {
    if (!linkOpen)
        return;
    // Cleared before radio_close, so that neither an exception from it nor a repeated call can
    // lead to a second close.
    linkOpen = false;
    Timer1.stop();
    radio_close();
}

// Takes at most one record per tick. A nonzero result from radio_recv3 leaves all the boxes
// showing the previous record.
void TForm1::Timer1Timer() {
    radio_order_record record{};
    if (radio_recv3(&record.function_code, &record.command, &record.terminal, &record.message,
                    &record.item_count, &record.table_number, &record.part7, &record.aux_data,
                    &record.part9, &record.part10, record.plu, record.quantity) != 0)
        return;

    Edit1->setText(QString::number(record.function_code));
    Edit2->setText(QString::number(record.command));
    Edit3->setText(QString::number(record.terminal));
    Edit4->setText(QString::number(record.message));
    Edit5->setText(QString::number(record.item_count));
    Edit6->setText(QString::number(record.table_number));
    Edit7->setText(QString::number(record.aux_data));
    // A record without listed items leaves Memo1 alone, so the list of an earlier order can stand
    // beside newer values in the boxes.
    if (console::listedItemCount(record) > 0)
        Memo1->setPlainText(console::fromSystemText(console::orderList(record)));
}

// Sets the parsed entries one by one, then uploads the whole slot range. When parsing fails, the
// entries read before the faulty line have already been passed to radio_set_entry, but nothing is
// uploaded.
void TForm1::Button1Click() {
    const std::string table = console::toSystemText(Memo2->toPlainText());
    const console::PluTableParse parse = console::parsePluTable(table);
    for (const console::PluEntry& entry : parse.entries) {
        // One element longer than the name and zero-filled, so the copied characters, which carry
        // no terminator of their own, end in a NUL.
        char name[console::entryNameLength + 1] = {};
        std::copy(entry.name.begin(), entry.name.end(), name);
        radio_set_entry(entry.slot, name);
    }
    if (parse.failure) {
        // The selection is made before the throw, so the faulty field is already marked when the
        // error box opens. A table without an end-of-table line also ends here, since reading then
        // runs on to an empty line that does not convert.
        selectInMemo2(table, parse.failure->field.start, parse.failure->field.length);
        throw console::ConversionError(parse.failure->trimmedText);
    }
    selectInMemo2(table, parse.lastName.start, parse.lastName.length);
    radio_upload_entry(console::firstUploadSlot, console::lastUploadSlot);
}

void TForm1::Button2Click() {
    // Text that is not an integer, such as the initial "Edit2", throws here, and the radio call is
    // skipped.
    const std::int32_t terminal = console::textToInteger(console::toSystemText(Edit2->text()));
    radio_message_clear_upload_plus(terminal);
}

void TForm1::Button3Click() {
    // A character outside the code page is already "?" when messageText gets it. The radio
    // function receives no length, only the NUL-terminated text.
    const std::string text = console::messageText(console::toSystemText(Edit9->text()));
    radio_send_message(console::textMessageKind, text.c_str());
}

// Selects a span given in system text positions. Both ends are converted, not the length, because
// the span may itself contain line breaks. If the first line has 10 characters, the second starts
// at 12 in the system text, and its 7-character field, 12 to 19, becomes 11 to 18 in the widget.
// tableText must be made from Memo2's present text, or the positions will not match.
void TForm1::selectInMemo2(const std::string& tableText, std::size_t start, std::size_t length) {
    QTextCursor cursor = Memo2->textCursor();
    cursor.setPosition(static_cast<int>(console::widgetPosition(tableText, start)));
    // KeepAnchor leaves the anchor at the start set above, which makes the selection; a length of
    // zero only places the cursor.
    cursor.setPosition(static_cast<int>(console::widgetPosition(tableText, start + length)),
                       QTextCursor::KeepAnchor);
    // textCursor returned a copy, so the selection takes effect only once it is set back.
    Memo2->setTextCursor(cursor);
    Memo2->ensureCursorVisible();
}
