#include "appinfo/CApplication.h"

#include "Version.h"
#include "platform/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    QString native = QDir::toNativeSeparators(folder);
    if (native.endsWith(QDir::separator()))
        return native;
    return native + QDir::separator();
}

QString CApplication::generalDate(const QDateTime &when)
{
    const QLocale locale = QLocale::system();
    QString date = locale.toString(when.date(), QLocale::ShortFormat);
    if (when.time() == QTime(0, 0))
        return date;
    // The long time format without a time-zone name, as the desktop's general date shows it.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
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
    const auto failure = [&fileName](int number, const QString &why) {
        return Error(number, QStringLiteral("CApplication:ErrorDisplay"),
            QStringLiteral("%1: %2 (%3)")
                .arg(number == 61 ? QStringLiteral("Disk full") : QStringLiteral("Path/File access error"), fileName,
                    why));
    };
    // The log holds what the user typed: never write through a symbolic link (someone else may have
    // put it there), only into a plain file, and one that is new is readable by its owner alone.
    // O_NONBLOCK keeps a FIFO in the log's place from stopping the program at the open.
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        const int error = errno;
        throw failure(error == ENOSPC ? 61 : 75,
            error == ELOOP ? QStringLiteral("a symbolic link, not a file")
                           : QString::fromLocal8Bit(std::strerror(error)));
    }
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw failure(75, QStringLiteral("not a plain file"));
    }
    // Nor through a hard link (another name of a file elsewhere), nor into another user's file; one
    // of the user's own that others may read is made the owner's alone before anything is added.
    if (status.st_nlink != 1) {
        ::close(fd);
        throw failure(75, QStringLiteral("a file with more than one link (name)"));
    }
    if (status.st_uid != ::geteuid()) {
        ::close(fd);
        throw failure(75, QStringLiteral("a file of another user"));
    }
    if ((status.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
        const int error = errno;
        ::close(fd);
        throw failure(
            75, QStringLiteral("its mode cannot be set to 0600: %1").arg(QString::fromLocal8Bit(std::strerror(error))));
    }
    qint64 written = 0;
    while (written < entry.size()) {
        const ssize_t chunk = ::write(fd, entry.constData() + written, static_cast<size_t>(entry.size() - written));
        if (chunk < 0 && errno == EINTR)
            continue;
        if (chunk <= 0) {
            const int error = chunk < 0 ? errno : ENOSPC;
            ::close(fd);
            throw failure(error == ENOSPC || error == EDQUOT ? 61 : 75, QString::fromLocal8Bit(std::strerror(error)));
        }
        written += chunk;
    }
    if (::close(fd) != 0 && errno != EINTR) {
        const int error = errno;
        throw failure(error == ENOSPC || error == EDQUOT ? 61 : 75, QString::fromLocal8Bit(std::strerror(error)));
    }
}
