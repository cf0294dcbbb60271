#include "NewFile.h"

#include "platform/Error.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void fail(const QString &text)
{
    throw Error(1, QStringLiteral("tarnel-admin"), text);
}

void syncPath(const QString &path, bool folder)
{
    const int fd
        = ::open(QFile::encodeName(path).constData(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("%1: cannot open: %2").arg(path, systemMessage(errno)));
    const int rc = ::fsync(fd);
    // close() can overwrite errno, so the result of fsync is kept first.
    const int error = errno;
    ::close(fd);
    // Some file systems cannot sync a folder; the file itself must be on disk all the same.
    if (rc != 0 && !(folder && (error == EINVAL || error == EROFS)))
        fail(QStringLiteral("%1: cannot write to disk: %2").arg(path, systemMessage(error)));
}

// The temporary files of earlier runs for the same final path that ended without removing them
// (killed, or the machine stopped): ".NAME.XXXXXX" with SQLite's companions. A run holds a lock
// on its own file for as long as it lives, so a file whose lock is free belongs to no run.
void removeStale(const QString &folder, const QString &fileName)
{
    const QString prefix = QLatin1Char('.') + fileName + QLatin1Char('.');
    const QStringList names
        = QDir(folder).entryList({ prefix + QStringLiteral("??????") }, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat opened, named;
        const bool ours = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid()
            && ::lstat(path.constData(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
        if (ours && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            for (const char *suffix : { "-wal", "-shm", "-journal" })
                ::unlink((path + suffix).constData());
            ::unlink(path.constData());
        }
        ::close(fd);
    }
}

} // namespace

void NewFile::refuseExisting(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
        fail(QStringLiteral("%1 already exists; choose another name or remove it first").arg(path));
}

NewFile::NewFile(const QString &finalPath)
    : m_finalPath(finalPath)
{
    if (finalPath.isEmpty())
        fail(QStringLiteral("no file name given"));
    refuseExisting(finalPath);
    const QFileInfo info(finalPath);
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir())
        fail(QStringLiteral("%1: the folder %2 does not exist").arg(finalPath, folder));

    removeStale(folder, info.fileName());
    QByteArray pattern
        = QFile::encodeName(QDir(folder).filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".XXXXXX")));
    const int fd = ::mkstemp(pattern.data()); // mode 0600
    if (fd < 0)
        fail(QStringLiteral("%1: cannot create a file in %2: %3").arg(finalPath, folder, systemMessage(errno)));
    // Held until the file is removed or committed: the next run takes a file with a free lock
    // for one a killed run left (SQLite's own locks are of another kind, on its own handles).
    ::flock(fd, LOCK_EX | LOCK_NB);
    m_lock = fd;
    m_temporaryPath = QFile::decodeName(pattern);
}

NewFile::~NewFile()
{
    if (m_appendFd >= 0)
        ::close(m_appendFd);
    if (!m_committed && !m_temporaryPath.isEmpty()) {
        // SQLite's companions of a database built here go with it.
        for (const char *suffix : { "-wal", "-shm", "-journal", "" })
            ::unlink(QFile::encodeName(m_temporaryPath + QLatin1String(suffix)).constData());
    }
    if (m_lock >= 0)
        ::close(m_lock);
}

namespace {

// Writes all of data to fd; an error of the final path's file otherwise (fd left open).
void writeFully(int fd, QByteArrayView data, const QString &finalPath)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(QStringLiteral("%1: cannot write: %2").arg(finalPath, systemMessage(errno)));
        done += n;
    }
}

} // namespace

void NewFile::writeAll(const QByteArray &data)
{
    const int fd = ::open(QFile::encodeName(m_temporaryPath).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("%1: cannot write: %2").arg(m_temporaryPath, systemMessage(errno)));
    try {
        writeFully(fd, data, m_finalPath);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0)
        fail(QStringLiteral("%1: cannot write: %2").arg(m_finalPath, systemMessage(errno)));
}

void NewFile::append(QByteArrayView data)
{
    if (m_appendFd < 0) {
        m_appendFd = ::open(QFile::encodeName(m_temporaryPath).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (m_appendFd < 0)
            fail(QStringLiteral("%1: cannot write: %2").arg(m_temporaryPath, systemMessage(errno)));
    }
    writeFully(m_appendFd, data, m_finalPath);
}

void NewFile::commit()
{
    if (m_appendFd >= 0) {
        const int fd = m_appendFd;
        m_appendFd = -1;
        if (::close(fd) != 0)
            fail(QStringLiteral("%1: cannot write: %2").arg(m_finalPath, systemMessage(errno)));
    }
    syncPath(m_temporaryPath, false);
    const QByteArray from = QFile::encodeName(m_temporaryPath);
    const QByteArray to = QFile::encodeName(m_finalPath);
    // Neither link() nor a no-replace rename ever replaces a file, so one that appeared meanwhile
    // stays as it is. File systems without hard links get the rename.
    bool linked = ::link(from.constData(), to.constData()) == 0;
    int error = linked ? 0 : errno;
    if (!linked && (error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK)) {
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
            m_committed = true;
            syncPath(QFileInfo(m_finalPath).absolutePath(), true);
            return;
        }
        error = errno;
    }
    if (!linked) {
        if (error == EEXIST)
            fail(QStringLiteral("%1 already exists; choose another name or remove it first").arg(m_finalPath));
        fail(QStringLiteral("%1: cannot create: %2").arg(m_finalPath, systemMessage(error)));
    }
    m_committed = true;
    ::unlink(from.constData());
    syncPath(QFileInfo(m_finalPath).absolutePath(), true);
}
