#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <memory>
#include <vector>

#include "console/gui/unit1.h"

namespace test_support {

// A tick of the poll in a test: short, so real ticks come quickly.
inline constexpr std::chrono::milliseconds testTick{10};
// How long a test waits for a condition that real ticks bring about. Only a
// fault runs into it; on a loaded machine the condition still decides.
inline constexpr int conditionTimeoutMs = 30000;

// The console window as the tests drive it: built (which opens the link
// through whatever library the test links), shown and exposed, its controls
// reached by name. It notes what the display showed after every tick, so a
// test sees each tick's effect however fast the ticks come.
class ConsoleWindow {
public:
    ConsoleWindow();
    ~ConsoleWindow();
    ConsoleWindow(const ConsoleWindow&) = delete;
    ConsoleWindow& operator=(const ConsoleWindow&) = delete;

    // False when the window was not exposed in time.
    bool exposed() const { return wasExposed; }

    TForm1& form() const { return *window; }
    QLineEdit* edit(const char* name) const;
    QPlainTextEdit* memo(const char* name) const;
    QPushButton* button(const char* name) const;
    QTimer* pollTimer() const;

    // Sets the poll's interval (the window's own is a second); a running poll
    // goes on at the new one.
    void pollEvery(std::chrono::milliseconds interval);

    // Edit1 to Edit7, the boxes a received record fills, as shown now.
    QStringList displayTexts() const;
    // The display boxes after each tick so far, oldest first.
    const std::vector<QStringList>& shownAfterTicks() const { return tickLog; }

    void click(const char* name) const;

private:
    std::unique_ptr<TForm1> window;
    bool wasExposed = false;
    std::vector<QStringList> tickLog;
};

} // namespace test_support
