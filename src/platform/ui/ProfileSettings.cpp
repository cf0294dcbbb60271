#include "platform/ui/ProfileSettings.h"

#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>

namespace ui {

QString ProfileSettings::fileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/tarnel/win.ini");
}

QString ProfileSettings::GetProfileString(
    const QString &section, const QString &key, const QString &defaultValue, int bufferSize)
{
    QString value = defaultValue;
    const QSettings settings(fileName(), QSettings::IniFormat);
    const QVariant stored = settings.value(section + QLatin1Char('/') + key);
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
