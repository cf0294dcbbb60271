/*
 * Looks for the setting in the user's folder, then in the program folder, and falls back to a
 * fixed file name. A null string from fromFile means only that the setting is missing and lets the
 * search go on. A setting that is present but unusable throws, so a bad user file stops the search
 * instead of giving way to the next one. What fromFile finds comes back as a server address,
 * trimmed but otherwise as written, or as an absolute, cleaned path.
 */
#include "records/DatabaseChoice.h"

#include "appinfo/CApplication.h"
#include "platform/dao/Dao.h"
#include "platform/profile/IniFile.h"

#include <QDir>
#include <QStandardPaths>

namespace {

const QString Source = QStringLiteral("DatabaseChoice:Read");
const QString Section = QStringLiteral("Database");
const QString Key = QStringLiteral("Connection");

// The database a tarnel.ini names; null when it names none.
QString fromFile(const QString &folder)
{
    const QString fileName = QDir(folder).filePath(QString::fromLatin1(DatabaseChoice::FileName));
    QString value;
    switch (IniFile::read(fileName, Section, Key, value)) {
    case IniFile::Status::Missing:
        return QString();
    case IniFile::Status::Unreadable:
        throw Error(DatabaseChoice::ErrSetting, Source,
            QStringLiteral("Podesavanja u fajlu %1 nije moguce procitati.").arg(QDir::toNativeSeparators(fileName)));
    case IniFile::Status::Found:
        break;
    }
    value = value.trimmed();
    if (value.isEmpty())
        throw Error(DatabaseChoice::ErrSetting, Source,
            QStringLiteral("U fajlu %1 podesavanje Connection u odeljku [Database] je prazno. Upisite putanju "
                           "baze ili adresu servera (postgresql://server/baza).")
                .arg(QDir::toNativeSeparators(fileName)));
    // An address has to leave before the path steps below, which would take it for a relative file
    // name and join it to the folder.
    if (dao::isServerUri(value)) {
        switch (dao::checkServerUri(value)) {
        case dao::ServerUri::Usable:
            return value;
        case dao::ServerUri::HoldsPassword:
            // The address is not repeated: it holds the password.
            throw Error(DatabaseChoice::ErrSetting, Source,
                QStringLiteral("Adresa servera baze u fajlu %1 sadrzi lozinku. Uklonite lozinku iz adrese: "
                               "lozinka se unosi pri prijavi.")
                    .arg(QDir::toNativeSeparators(fileName)));
        case dao::ServerUri::Unreadable:
            throw Error(DatabaseChoice::ErrSetting, Source,
                QStringLiteral("Adresa servera baze u fajlu %1 nije ispravna. Oblik adrese je "
                               "postgresql://server:port/baza ili host=server port=port dbname=baza.")
                    .arg(QDir::toNativeSeparators(fileName)));
        }
    }
    // mid(1) keeps the slash: ~/a.mdb becomes the home folder plus /a.mdb, and ~ alone the home
    // folder itself. ~other/a.mdb is not expanded and counts as a relative path.
    if (value == QLatin1String("~") || value.startsWith(QLatin1String("~/")))
        value = QDir::homePath() + value.mid(1);
    // With folder /etc/tarnel, ../db/a.mdb gives /etc/db/a.mdb; an absolute value ignores the
    // folder.
    return QDir::toNativeSeparators(QDir::cleanPath(QDir(folder).absoluteFilePath(value)));
}

} // namespace

QString DatabaseChoice::userFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/tarnel");
}

QString DatabaseChoice::chosen(const QString &programFolder, const QString &userFolder)
{
    QString name = fromFile(userFolder);
    if (name.isNull())
        name = fromFile(programFolder);
    if (name.isNull())
        name = CApplication::folderWithSeparator(programFolder) + QStringLiteral("tarnel.mdb");
    return name;
}
