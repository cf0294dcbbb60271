/*
 * Keeps a to-do list in memory and in a JSON file, and holds the two in step. Loading checks the
 * whole file before it accepts a single task; a file that fails is renamed out of the way, or, if
 * that fails, blocks the operations on the list through the stored load error. Each change goes
 * the same way: check that the list is usable, write the complete new list to disk, and only then
 * change the list in memory. The bytes last read or written are remembered so that a later change
 * by another program can be noticed.
 */
#include "todolist/CToDoList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSaveFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace {

// Written by store and required by load. A file with another number is treated as damaged and
// moved aside, so raising this without teaching load the old number sets existing lists aside.
constexpr int FormatVersion = 1;

const QString VersionKey = QStringLiteral("version");
const QString TasksKey = QStringLiteral("tasks");
const QString PriorityKey = QStringLiteral("priority");
const QString TaskKey = QStringLiteral("task");

Error damaged(const QString &fileName, const QString &why)
{
    return Error(CToDoList::ErrorDamaged, QStringLiteral("CToDoList:Load"),
        QStringLiteral("Datoteka liste zadataka \"%1\" je ostecena (%2); lista se ne koristi i "
                       "datoteka nije menjana.")
            .arg(fileName, why));
}

// What the file holds now: null when there is none, the bytes otherwise (an unreadable file reads
// as a non-null empty text that no list of ours matches).
QByteArray currentBytes(const QString &fileName)
{
    if (!QFileInfo::exists(fileName))
        return QByteArray();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("", 0);
    QByteArray bytes = file.readAll();
    // An existing file of zero bytes must not come back as null, since null is kept for a file
    // that does not exist.
    return bytes.isNull() ? QByteArray("", 0) : bytes;
}

} // namespace

CToDoList::CToDoList()
    : CToDoList(defaultFileName())
{ }

CToDoList::CToDoList(QString fileName)
    : m_fileName(std::move(fileName))
{
    load();
}

QString CToDoList::defaultFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tarnel/todo.json");
}

// Starts from an empty list with no error and null stored bytes, which is also the result for a
// missing file. The notes about a moved file are not reset here; reload clears them before
// calling.
void CToDoList::load()
{
    m_items.clear();
    m_loadError.reset();
    m_stored = QByteArray();
    QFile file(m_fileName);
    if (!QFileInfo::exists(m_fileName))
        return;
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // Covers both a file that would not open and one whose reading broke off, so that a partly
    // read list is not taken for the whole.
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        moveAside(Error(ErrorUnreadable, QStringLiteral("CToDoList:Load"),
            QStringLiteral("Datoteka liste zadataka \"%1\" ne moze da se procita (%2).")
                .arg(m_fileName, file.errorString())));
        return;
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        moveAside(damaged(m_fileName, QStringLiteral("nije ispravan JSON, bajt %1").arg(parseError.offset)));
        return;
    }
    if (!document.isObject()) {
        moveAside(damaged(m_fileName, QStringLiteral("nije objekat")));
        return;
    }
    const QJsonObject root = document.object();
    // A missing version, or one that is not a whole number, gives -1 and is refused like an
    // unknown one.
    if (root.value(VersionKey).toInteger(-1) != FormatVersion) {
        moveAside(damaged(m_fileName, QStringLiteral("nepoznata verzija")));
        return;
    }
    if (!root.value(TasksKey).isArray()) {
        moveAside(damaged(m_fileName, QStringLiteral("nema spiska zadataka")));
        return;
    }

    // Tasks are gathered in a local list, so one bad entry leaves m_items empty instead of half
    // filled.
    QList<CToDoItem> items;
    const QJsonArray tasks = root.value(TasksKey).toArray();
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const QJsonObject task = tasks.at(i).toObject();
        const QJsonValue priority = task.value(PriorityKey);
        const QJsonValue text = task.value(TaskKey);
        // A priority that is not a number becomes NaN, which fails the range test below because
        // that is written as a negated "inside the range". The range comes before the cast, as
        // casting an out-of-range double is undefined: 40000 stops there, while 2.5 passes it, is
        // cast to 2 and is refused as unequal.
        const double number = priority.toDouble(std::numeric_limits<double>::quiet_NaN());
        if (!tasks.at(i).isObject() || !text.isString() || !priority.isDouble()
            || !(number >= std::numeric_limits<qint16>::min() && number <= std::numeric_limits<qint16>::max())
            || number != static_cast<double>(static_cast<qint16>(number))) {
            moveAside(damaged(m_fileName, QStringLiteral("zadatak %1").arg(i + 1)));
            return;
        }
        items.append(CToDoItem(static_cast<qint16>(number), text.toString()));
    }
    m_items = std::move(items);
    m_stored = bytes.isNull() ? QByteArray("", 0) : bytes;
}

// Called from load while the list is empty and the stored bytes are null. After a successful move
// that matches the now missing file, so the list is usable and changedSinceRead reports nothing
// until a new file appears.
void CToDoList::moveAside(const Error &why)
{
    // A dated name beside the file, never one that exists already.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    QString target = m_fileName + QStringLiteral(".ostecena-") + stamp;
    // exists follows links and says no for a dangling one, hence the separate link test; rename
    // would silently replace whatever bears the target name. A second file in the same second gets
    // the ending "-2", the next "-3".
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = m_fileName + QStringLiteral(".ostecena-%1-%2").arg(stamp).arg(n);
    if (::rename(QFile::encodeName(m_fileName).constData(), QFile::encodeName(target).constData()) != 0) {
        // Cannot be moved: the list stays unusable, so that the file is never overwritten.
        m_loadError = why;
        return;
    }
    m_movedAside = target;
    m_movedCause = why.description();
    // A piece of the sentence that notice builds, so it has to fit grammatically between the file
    // name and the comma there.
    m_movedWhy
        = why.number() == ErrorUnreadable ? QStringLiteral("nije mogla da se procita") : QStringLiteral("je ostecena");
}

Error CToDoList::notice() const
{
    return Error(ErrorMovedAside, QStringLiteral("CToDoList:Load"),
        QStringLiteral("Datoteka liste zadataka %1, pa je premestena u \"%2\". Lista zadataka pocinje prazna; "
                       "stari zadaci su sacuvani u toj datoteci.")
            .arg(m_movedWhy, m_movedAside));
}

// Compares contents, not times: a file rewritten with identical bytes counts as unchanged, and one
// with the same tasks in another layout as changed.
bool CToDoList::changedSinceRead() const
{
    // QByteArray counts a null and an empty array equal; a missing file is not an empty one.
    const QByteArray now = currentBytes(m_fileName);
    return now.isNull() != m_stored.isNull() || now != m_stored;
}

void CToDoList::reload()
{
    m_movedAside.clear();
    m_movedWhy.clear();
    m_movedCause.clear();
    load();
}

void CToDoList::ensureUsable() const
{
    if (m_loadError)
        throw *m_loadError;
}

// Writes the given list without touching m_items; callers assign that after this returns, so an
// exception leaves memory as it was. It does not look for changes by other programs, which is left
// to the caller through changedSinceRead.
void CToDoList::store(const QList<CToDoItem> &items)
{
    const auto fail = [this](const QString &why) {
        return Error(ErrorUnwritable, QStringLiteral("CToDoList:Save"),
            QStringLiteral("Lista zadataka ne moze da se sacuva u \"%1\" (%2); sacuvana lista je ostala "
                           "kakva je bila.")
                .arg(m_fileName, why));
    };

    QJsonArray tasks;
    for (const CToDoItem &item : items)
        tasks.append(QJsonObject { { PriorityKey, item.Priority() }, { TaskKey, item.Task() } });
    const QByteArray bytes = QJsonDocument(QJsonObject { { VersionKey, FormatVersion }, { TasksKey, tasks } }).toJson();

    const QString folder = QFileInfo(m_fileName).absolutePath();
    if (!QDir().mkpath(folder))
        throw fail(QStringLiteral("folder \"%1\" ne moze da se napravi").arg(folder));
    // Unbuffered, so that a short write (a full disk, a size limit) is seen here: through the
    // buffer it is lost at flush time and commit would put a cut-off list in place.
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw fail(file.errorString());
    // The tasks are the user's own business: readable by the owner alone, whatever the umask.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        // The text is taken before cancelWriting, whose own system calls could overwrite errno.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        throw fail(why);
    }
    // One write may take only part of the data. If 60 of 100 bytes go out, the next round starts
    // at byte 60 with the remaining 40; a round that writes nothing ends in an error rather than
    // an endless loop.
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 chunk = file.write(bytes.constData() + written, bytes.size() - written);
        if (chunk <= 0) {
            const QString why
                = file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("nije upisano do kraja");
            file.cancelWriting();
            throw fail(why);
        }
        written += chunk;
    }
    if (!file.commit())
        throw fail(file.errorString());
    // Set only after the commit, so that this list's own write is not later taken for another
    // program's.
    m_stored = bytes;
}

qint32 CToDoList::Count() const
{
    ensureUsable();
    return static_cast<qint32>(m_items.size());
}

CToDoItem CToDoList::Add(qint16 Priority, const QString &Task)
{
    ensureUsable();
    // Works on a copy because store may throw; m_items is replaced only once the file holds the
    // new task.
    QList<CToDoItem> items = m_items;
    items.append(CToDoItem(Priority, Task));
    store(items);
    m_items = std::move(items);
    return m_items.constLast();
}

void CToDoList::Clear()
{
    ensureUsable();
    store({});
    m_items.clear();
}

CToDoItem CToDoList::Item(qint32 index) const
{
    ensureUsable();
    // Callers count from 1, the QList from 0: with three tasks, index 3 reads position 2, while 0
    // and 4 throw. On an empty list every index throws.
    if (index < 1 || index > m_items.size())
        throw Error(ErrorIndex, QStringLiteral("CToDoList:Item"),
            QStringLiteral("Zadatak %1 ne postoji u listi (1 do %2).").arg(index).arg(m_items.size()));
    return m_items.at(index - 1);
}

void CToDoList::replaceAll(const QList<CToDoItem> &items)
{
    ensureUsable();
    store(items);
    m_items = items;
}
