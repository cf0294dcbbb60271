#pragma once

#include "platform/Error.h"
#include "todolist/CToDoItem.h"
#include "todolist/TodoListExport.h"

#include <QList>
#include <QString>
#include <optional>

// The to-do list component: tasks with a priority, kept in the order they were added, in a file
// of the user's data folder ($XDG_DATA_HOME/tarnel/todo.json, that is
// QStandardPaths::GenericDataLocation + "/tarnel/todo.json").
//
// The file is read when the list is made. A missing file is an empty list. A file that cannot be
// read, or does not hold a list this component wrote, is moved aside under a dated name in its
// folder (movedAside names it, notice says so in the program's language) and the list starts
// empty, so that work can go on and the old file is never overwritten. Only when it cannot be
// moved does the list stay unusable: every operation then throws the same Error.
// Each change writes the whole list atomically (a temporary file renamed over the old one), so a
// crash or a full disk leaves either the old list or the new one; when the write fails, the list
// in memory stays as it was and the Error says why. The file is readable by its owner alone.
// Another program may change the file meanwhile: changedSinceRead tells, so that a caller can
// ask before replacing what the other program stored.
class TARNEL_TODOLIST_EXPORT CToDoList
{
public:
    static constexpr long ErrorUnreadable = Error::ObjectError + 0x301;
    static constexpr long ErrorDamaged = Error::ObjectError + 0x302;
    static constexpr long ErrorUnwritable = Error::ObjectError + 0x303;
    static constexpr long ErrorIndex = Error::ObjectError + 0x304;
    static constexpr long ErrorMovedAside = Error::ObjectError + 0x305;

    // The list of the user's data folder.
    CToDoList();
    // The list kept in the given file (tests, tools).
    explicit CToDoList(QString fileName);

    static QString defaultFileName();
    const QString &fileName() const { return m_fileName; }

    qint32 Count() const;
    // Adds a task at the end and stores the list.
    CToDoItem Add(qint16 Priority, const QString &Task);
    // Removes every task and stores the (empty) list.
    void Clear();
    // The task at index, counted from 1; an index outside 1 to Count throws.
    CToDoItem Item(qint32 index) const;

    // Clear followed by Add for each item, stored in one write: the stored list is either the
    // old one or the new one, never a part of either.
    void replaceAll(const QList<CToDoItem> &items);

    // Whether the file holds something else than this list read or last wrote (another program
    // stored its tasks meanwhile, or removed the file).
    bool changedSinceRead() const;
    // Reads the file again, as a new list would.
    void reload();

    // Where an unreadable file was moved to when the list was read; empty when it was not.
    const QString &movedAside() const { return m_movedAside; }
    // The message that tells the user so, as an Error (number ErrorMovedAside); only valid when
    // movedAside is not empty.
    Error notice() const;
    // Why the file was moved aside (what was wrong with it), for the error log.
    const QString &movedCause() const { return m_movedCause; }

private:
    void load();
    void moveAside(const Error &why);
    void ensureUsable() const;
    void store(const QList<CToDoItem> &items);

    QString m_fileName;
    QList<CToDoItem> m_items;
    std::optional<Error> m_loadError;
    // The bytes as read or last written; null when there was no file.
    QByteArray m_stored;
    QString m_movedAside;
    QString m_movedWhy;
    QString m_movedCause;
};
