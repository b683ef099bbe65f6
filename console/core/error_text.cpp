#include "console/core/error_text.h"

namespace console {

QString errorBoxText(const QString& message) {
    if (message.isEmpty() || message.back() <= QChar(u'.'))
        return message;
    return message + u'.';
}

QString programTitle(const QString& executablePath) {
    const qsizetype folderEnd =
        std::max(executablePath.lastIndexOf(u'/'), executablePath.lastIndexOf(u'\\'));
    QString name = executablePath.mid(folderEnd + 1);
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.front() + name.mid(1).toLower();
    return name;
}

} // namespace console
