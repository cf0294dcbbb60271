#include "app/IniFile.h"

#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QVariant>

namespace {

QString matchingName(const QStringList &names, const QString &wanted)
{
    if (names.contains(wanted))
        return wanted;
    for (const QString &name : names) {
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return name;
    }
    return QString();
}

} // namespace

IniFile::Status IniFile::read(const QString &fileName, const QString &section, const QString &key, QString &value)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        return Status::Missing;
    // QSettings takes a file it cannot open for an empty one; say so instead.
    if (info.isDir() || !info.isReadable())
        return Status::Unreadable;
    QSettings settings(fileName, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return Status::Unreadable;
    QVariant stored;
    const QString group = matchingName(settings.childGroups(), section);
    if (!group.isNull()) {
        settings.beginGroup(group);
        const QString name = matchingName(settings.childKeys(), key);
        if (!name.isNull())
            stored = settings.value(name);
        settings.endGroup();
    }
    if (settings.status() != QSettings::NoError)
        return Status::Unreadable;
    if (!stored.isValid())
        return Status::Missing;
    // An unquoted value with commas comes back as a list: join it again rather than lose it.
    value = stored.userType() == QMetaType::QStringList ? stored.toStringList().join(QLatin1Char(','))
                                                        : stored.toString();
    return Status::Found;
}
