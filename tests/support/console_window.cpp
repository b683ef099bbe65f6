#include "tests/support/console_window.h"

#include <QTest>

namespace test_support {

ConsoleWindow::ConsoleWindow()
    : window(std::make_unique<TForm1>()) {
    // Connected after the window's own handler, so it runs after each poll.
    QObject::connect(pollTimer(), &QTimer::timeout, window.get(),
                     [this] { tickLog.push_back(displayTexts()); });
    window->show();
    wasExposed = QTest::qWaitForWindowExposed(window.get());
}

ConsoleWindow::~ConsoleWindow() = default;

QLineEdit* ConsoleWindow::edit(const char* name) const {
    return window->findChild<QLineEdit*>(QString::fromLatin1(name));
}

QPlainTextEdit* ConsoleWindow::memo(const char* name) const {
    return window->findChild<QPlainTextEdit*>(QString::fromLatin1(name));
}

QPushButton* ConsoleWindow::button(const char* name) const {
    return window->findChild<QPushButton*>(QString::fromLatin1(name));
}

QTimer* ConsoleWindow::pollTimer() const {
    return window->findChild<QTimer*>(QStringLiteral("Timer1"));
}

void ConsoleWindow::pollEvery(std::chrono::milliseconds interval) {
    pollTimer()->setInterval(interval);
}

QStringList ConsoleWindow::displayTexts() const {
    QStringList texts;
    for (const char* name : {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6", "Edit7"})
        texts << edit(name)->text();
    return texts;
}

void ConsoleWindow::click(const char* name) const {
    QTest::mouseClick(button(name), Qt::LeftButton);
}

} // namespace test_support
