#include "tests/support/error_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

namespace test_support {

ShownBox runAndAnswerErrorBox(const std::function<void()>& action,
                              const std::function<void()>& whileOpen) {
    ShownBox seen;
    // The box runs its own event loop, so it is answered from a timer.
    QTimer watcher;
    watcher.setInterval(10);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        watcher.stop();
        seen.shown = true;
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        if (whileOpen)
            whileOpen();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    watcher.start();
    action();
    return seen;
}

} // namespace test_support
