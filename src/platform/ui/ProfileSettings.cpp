#include "platform/ui/ProfileSettings.h"

#include "platform/profile/IniFile.h"

#include <QStandardPaths>

namespace ui {

QString ProfileSettings::fileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/tarnel/win.ini");
}

QString ProfileSettings::GetProfileString(
    const QString &section, const QString &key, const QString &defaultValue, int bufferSize)
{
    QString value = defaultValue;
    // A file that cannot be read holds no setting, as a missing one: the default stands.
    IniFile::read(fileName(), section, key, value);
    if (bufferSize <= 0)
        return QString();
    return value.left(bufferSize - 1);
}

} // namespace ui
