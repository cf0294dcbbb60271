#include "platform/profile/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <sys/mman.h>
#include <unistd.h>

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

constexpr char Utf8Bom[] = "\xEF\xBB\xBF";

// An in-memory copy of a file's text, named by a path that QSettings can open.
class MemoryFile
{
public:
    explicit MemoryFile(const QByteArray &text)
        : m_fd(::memfd_create("ini", MFD_CLOEXEC))
    {
        qsizetype written = 0;
        while (m_fd >= 0 && written < text.size()) {
            const ssize_t chunk = ::write(m_fd, text.constData() + written, size_t(text.size() - written));
            if (chunk <= 0) {
                ::close(m_fd);
                m_fd = -1;
            } else {
                written += chunk;
            }
        }
    }
    ~MemoryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    QString path() const { return QStringLiteral("/proc/self/fd/%1").arg(m_fd); }

private:
    int m_fd;
};

} // namespace

IniFile::Status IniFile::read(const QString &fileName, const QString &section, const QString &key, QString &value)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        return Status::Missing;
    // QSettings takes a file it cannot open for an empty one; say so instead.
    if (info.isDir() || !info.isReadable())
        return Status::Unreadable;
    // A file saved with a UTF-8 byte-order mark (as Windows Notepad saves one) would lose its first
    // section to QSettings, which takes the mark for part of the first line: read what follows it.
    std::unique_ptr<MemoryFile> withoutMark;
    {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            return Status::Unreadable;
        if (file.peek(3) == Utf8Bom) {
            file.skip(3);
            const QByteArray rest = file.readAll();
            if (file.error() != QFileDevice::NoError)
                return Status::Unreadable;
            withoutMark = std::make_unique<MemoryFile>(rest);
            if (!withoutMark->isOpen())
                return Status::Unreadable;
        }
    }
    QSettings settings(withoutMark ? withoutMark->path() : fileName, QSettings::IniFormat);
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
