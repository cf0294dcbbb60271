#include "app/CApplication.h"

#include "Version.h"
#include "platform/Error.h"
#include "platform/ui/MessageBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>

QString CApplication::Copyright() const
{
    return QString::fromUtf8(version::Copyright);
}

QString CApplication::HelpFile() const
{
    return Path() + QStringLiteral("Tarnel.hlp");
}

QString CApplication::Path() const
{
    return folderWithSeparator(QCoreApplication::applicationDirPath());
}

QString CApplication::Title() const
{
    return QString::fromUtf8(version::Title);
}

QString CApplication::Version() const
{
    return versionText(version::Major, version::Minor, version::Revision);
}

QString CApplication::versionText(int major, int minor, int revision)
{
    return QStringLiteral("Verzija: %1.%2.%3").arg(major).arg(minor).arg(revision);
}

QString CApplication::folderWithSeparator(const QString &folder)
{
    // Converted first so the check below compares like with like: on Windows "C:/" becomes "C:\"
    // and gets no second separator, just as "/" stays "/" on Unix.
    const QString native = QDir::toNativeSeparators(folder);
    if (native.endsWith(QDir::separator()))
        return native;
    return native + QDir::separator();
}

QString CApplication::generalDate(const QDateTime &when)
{
    const QLocale locale = QLocale::system();
    const QString date = locale.toString(when.date(), QLocale::ShortFormat);
    // Exactly midnight, to the millisecond, yields the date alone.
    if (when.time() == QTime(0, 0))
        return date;
    // The long time format without a time-zone name, as the desktop's general date shows it.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // Strips a run of "t" at either end with its blanks, so "HH:mm:ss t" becomes "HH:mm:ss".
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*$|^\\s*t+\\s*")));
    return date + QLatin1Char(' ') + locale.toString(when.time(), timeFormat.trimmed());
}

QByteArray CApplication::logEntry(
    const QDateTime &when, const QString &sUserMsg, const QString &sInternalMsg, long lInternalCode)
{
    const QString crlf = QStringLiteral("\r\n");
    const QString entry = generalDate(when) + crlf + sUserMsg + crlf + QStringLiteral("  Greska: [")
        + QString::number(lInternalCode) + QStringLiteral("]: ") + sInternalMsg + crlf + crlf;
    return entry.toUtf8();
}

void CApplication::appendLogEntry(const QString &fileName, const QByteArray &entry)
{
    QFile log(fileName);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
        throw Error(75, QStringLiteral("CApplication:ErrorDisplay"),
            QStringLiteral("Path/File access error: %1 (%2)").arg(fileName, log.errorString()));
    // QFile buffers, so a full count here doesn't prove the bytes reached the system; the flush
    // brings a late failure out while it can still be thrown.
    const qint64 written = log.write(entry);
    if (written != entry.size() || !log.flush()) {
        const bool full = log.error() == QFileDevice::ResourceError;
        throw Error(full ? 61 : 75, QStringLiteral("CApplication:ErrorDisplay"),
            QStringLiteral("%1: %2 (%3)")
                .arg(full ? QStringLiteral("Disk full") : QStringLiteral("Path/File access error"), fileName,
                    log.errorString()));
    }
}

void CApplication::ErrorDisplay(const QString &sUserMsg, const QString &sInternalMsg, long lInternalCode) const
{
    // A throw here leaves the box unshown.
    appendLogEntry(QDir::current().filePath(QString::fromLatin1(ErrorLogName)),
        logEntry(QDateTime::currentDateTime(), sUserMsg, sInternalMsg, lInternalCode));
    ui::MessageBox::show(sUserMsg, ui::MessageBox::Exclamation, Title());
}
