// The yardstick for the console's start-up: a plain Qt window with the same
// kinds and number of controls in the same places, with Qt's default font,
// empty multi-line boxes and no radio link. Like the console it runs a
// one-second timer, and it quits on the first tick: the console is measured
// up to its first poll.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <type_traits>

namespace {

template <class Widget> void place(QWidget* parent, QRect geometry, const QString& text) {
    auto* widget = new Widget(parent);
    widget->setGeometry(geometry);
    if constexpr (!std::is_same_v<Widget, QPlainTextEdit>)
        widget->setText(text);
}

QGroupBox* group(QWidget* parent, QRect geometry, const QString& title) {
    auto* box = new QGroupBox(title, parent);
    box->setGeometry(geometry);
    return box;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Form1"));
    window.setGeometry(239, 115, 516, 351);

    place<QLineEdit>(&window, {72, 0, 201, 21}, QStringLiteral("Edit10"));
    const struct {
        const char* caption;
        QRect label;
        int editTop;
    } rows[] = {{"Funcao", {8, 32, 36, 13}, 32},        {"Comando", {8, 56, 45, 13}, 56},
                {"Terminal", {8, 80, 38, 13}, 80},      {"Msg", {8, 104, 20, 13}, 104},
                {"Num. Pratos", {8, 128, 58, 13}, 128}, {"Mesa", {8, 154, 26, 13}, 152},
                {"Aux Data", {8, 176, 44, 13}, 176}};
    for (int i = 0; i < 7; ++i) {
        place<QLabel>(&window, rows[i].label, QString::fromLatin1(rows[i].caption));
        place<QLineEdit>(&window, {72, rows[i].editTop, 201, 21},
                         QStringLiteral("Edit%1").arg(i + 1));
    }
    place<QPlainTextEdit>(&window, {72, 208, 201, 137}, {});

    QGroupBox* upload = group(&window, {280, 0, 225, 193}, QStringLiteral("Send PLU"));
    place<QPlainTextEdit>(upload, {8, 16, 201, 145}, {});
    place<QPushButton>(upload, {8, 168, 105, 17}, QStringLiteral("Send PLU"));
    place<QPushButton>(&window, {288, 200, 105, 17}, QStringLiteral("Auto Download PLU"));
    QGroupBox* message = group(&window, {280, 256, 225, 89}, QStringLiteral("Send Message"));
    place<QLineEdit>(message, {8, 16, 185, 21}, QStringLiteral("Edit9"));
    place<QPushButton>(message, {8, 40, 113, 17}, QStringLiteral("Send Message"));

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &application, &QCoreApplication::quit);
    poll.start(1000);

    window.show();
    return application.exec();
}
