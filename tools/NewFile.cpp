/*
 * Builds a file under a temporary name beside its destination and publishes it in one step. The
 * constructor checks the destination and creates the temporary file, the caller fills it through
 * writeAll or through its path, and commit flushes it, gives it the final name and flushes the
 * folder. m_committed tells the destructor whether the temporary file is still there to be
 * removed. Failures are thrown as Error.
 */
#include "NewFile.h"

#include "platform/Error.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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
    // An early answer before any work is done; commit() still has to handle a file that appears
    // after this check.
    refuseExisting(finalPath);
    const QFileInfo info(finalPath);
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir())
        fail(QStringLiteral("%1: the folder %2 does not exist").arg(finalPath, folder));

    // For out.csv the pattern is .out.csv.XXXXXX in the same folder. Sharing the folder keeps both
    // names on one file system, which link() and rename need.
    QByteArray pattern
        = QFile::encodeName(QDir(folder).filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".XXXXXX")));
    // mkstemp writes the chosen name over the six X in pattern's own buffer, so pattern is the
    // real path afterwards.
    const int fd = ::mkstemp(pattern.data()); // mode 0600
    if (fd < 0)
        fail(QStringLiteral("%1: cannot create a file in %2: %3").arg(finalPath, folder, systemMessage(errno)));
    ::close(fd);
    m_temporaryPath = QFile::decodeName(pattern);
}

NewFile::~NewFile()
{
    if (m_committed || m_temporaryPath.isEmpty())
        return;
    // SQLite's companions of a database built here go with it.
    for (const char *suffix : { "", "-wal", "-shm", "-journal" })
        ::unlink(QFile::encodeName(m_temporaryPath + QLatin1String(suffix)).constData());
}

void NewFile::writeAll(const QByteArray &data)
{
    const int fd = ::open(QFile::encodeName(m_temporaryPath).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("%1: cannot write: %2").arg(m_temporaryPath, systemMessage(errno)));
    qsizetype done = 0;
    while (done < data.size()) {
        // write() may take fewer bytes than offered: if it takes 4096 of 10000, the next turn
        // starts at done = 4096 with 5904 left.
        const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            fail(QStringLiteral("%1: cannot write: %2").arg(m_finalPath, systemMessage(error)));
        }
        done += n;
    }
    // Some file systems report a failed write only when the file is closed.
    if (::close(fd) != 0)
        fail(QStringLiteral("%1: cannot write: %2").arg(m_finalPath, systemMessage(errno)));
}

void NewFile::commit()
{
    // The contents must be on disk before the final name exists, or a crash could leave that name
    // on an incomplete file.
    syncPath(m_temporaryPath, false);
    const QByteArray from = QFile::encodeName(m_temporaryPath);
    const QByteArray to = QFile::encodeName(m_finalPath);
    // Neither link() nor a no-replace rename ever replaces a file, so one that appeared meanwhile
    // stays as it is. File systems without hard links get the rename.
    bool linked = ::link(from.constData(), to.constData()) == 0;
    int error = linked ? 0 : errno;
    if (!linked && (error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK)) {
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
            // Set before the folder is synced, because that can throw and the rename has already
            // used up the temporary name.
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
    // From here the final name holds the file; removing the temporary name drops only the second
    // link to it.
    m_committed = true;
    ::unlink(from.constData());
    syncPath(QFileInfo(m_finalPath).absolutePath(), true);
}
