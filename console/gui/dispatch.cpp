/*
 * Shows an exception's message in a modal box, converted from system text first; exec returns only
 * once the box is closed, so the caller waits.
 */
#include "console/gui/dispatch.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "console/core/error_text.h"
#include "console/core/system_text.h"

namespace console {

void showHandlerException(QWidget* owner, const std::exception& error) {
    QMessageBox box(QMessageBox::Critical, programTitle(QCoreApplication::applicationFilePath()),
                    errorBoxText(fromSystemText(error.what())), QMessageBox::Ok, owner);
    box.exec();
}

} // namespace console
