/*
 * Parses the resource file on the first lookup and keeps the table for later ones; if it cannot be
 * opened, every lookup gives an empty string.
 */
#include "platform/ui/ResourceStrings.h"

#include <QFile>
#include <QHash>

namespace ui {

namespace {
QHash<int, QString> loadTable()
{
    QHash<int, QString> table;
    QFile file(QStringLiteral(":/strings/strings.tsv"));
    if (!file.open(QIODevice::ReadOnly))
        return table;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        // Skips lines with no tab or nothing before it; a repeated number keeps its last text.
        if (tab > 0)
            table.insert(line.left(tab).toInt(), line.mid(tab + 1));
    }
    return table;
}
} // namespace

QString resourceString(int id)
{
    static const QHash<int, QString> table = loadTable();
    return table.value(id);
}

} // namespace ui
