#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

namespace test_support {

// What an error box showed, as the operator saw it.
struct ShownBox {
    bool shown = false;
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Runs `action` (a click that may open a modal error box) and, if a box opens,
// reads it and presses its OK button, as the operator would. `whileOpen`, if
// given, runs while the box is open (before OK is pressed).
ShownBox runAndAnswerErrorBox(const std::function<void()>& action,
                              const std::function<void()>& whileOpen = {});

} // namespace test_support
