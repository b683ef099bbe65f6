#include "console/core/default_plu_table.h"

#include <QFile>

namespace console {

QString defaultPluTable() {
    QFile file(QStringLiteral(":/console/default_plu_table.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {}; // cannot happen: the table is compiled in
    return QString::fromLatin1(file.readAll());
}

} // namespace console
