#include "platform/ui/ProfileSettings.h"

#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>

namespace ui {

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

QString ProfileSettings::fileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/tarnel/win.ini");
}

QString ProfileSettings::GetProfileString(
    const QString &section, const QString &key, const QString &defaultValue, int bufferSize)
{
    QString value = defaultValue;
    QSettings settings(fileName(), QSettings::IniFormat);
    QVariant stored;
    // Section and key names match without regard to letter case, as the desktop's profile
    // functions compare them; a name spelt exactly as asked wins over one that differs in case.
    const QString group = matchingName(settings.childGroups(), section);
    if (!group.isNull()) {
        settings.beginGroup(group);
        const QString name = matchingName(settings.childKeys(), key);
        if (!name.isNull())
            stored = settings.value(name);
        settings.endGroup();
    }
    if (stored.isValid()) {
        // An unquoted value with commas comes back as a list: join it again rather than lose it.
        value = stored.userType() == QMetaType::QStringList ? stored.toStringList().join(QLatin1Char(','))
                                                            : stored.toString();
    }
    if (bufferSize <= 0)
        return QString();
    return value.left(bufferSize - 1);
}

} // namespace ui
