/*
 * Builds the engine's Error objects from SQLite result codes or from DAO numbers. sqliteError()
 * settles the message first, because numberFor() may need its wording to choose the number.
 * daoError() takes the number as given and supplies a standard text when it gets no description.
 */
#include "platform/dao/EngineError.h"

#include "platform/dao/Dao.h"

#include <sqlite3.h>

namespace dao {

namespace {

QString standardText(long number)
{
    switch (number) {
    case ErrNoCurrentRecord:
        return QStringLiteral("No current record.");
    case ErrUpdateWithoutEdit:
        return QStringLiteral("Update or CancelUpdate without AddNew or Edit.");
    case ErrItemNotFound:
        return QStringLiteral("Item not found in this collection.");
    case ErrRecordDeleted:
        return QStringLiteral("Record is deleted.");
    case ErrDataChanged:
        return QStringLiteral("Data has changed; operation stopped.");
    case ErrFileNotFound:
        return QStringLiteral("Could not find file.");
    case ErrNotADatabase:
        return QStringLiteral("Unrecognized database format.");
    case ErrCannotOpen:
        return QStringLiteral("The database file cannot be opened.");
    case ErrNoSuchTable:
        return QStringLiteral("The database engine cannot find the input table or query.");
    case ErrLocked:
        return QStringLiteral("Couldn't update; currently locked by another user or program.");
    case ErrReadOnly:
        return QStringLiteral("Cannot update. Database or object is read-only.");
    case ErrDiskFull:
        return QStringLiteral("Not enough space on disk.");
    case ErrDiskIO:
        return QStringLiteral("Disk or network error.");
    case ErrDataType:
        return QStringLiteral("Data type mismatch in criteria expression.");
    case ErrSyntax:
        return QStringLiteral("Syntax error in query expression.");
    case ErrObjectInvalid:
        return QStringLiteral("Object invalid or no longer set.");
    case ErrFieldNotUpdatable:
        return QStringLiteral("Field cannot be updated.");
    case ErrInvalidBookmark:
        return QStringLiteral("Not a valid bookmark.");
    case ErrBadLogin:
        return QStringLiteral("Not a valid account name or password.");
    default:
        // Numbers without a case of their own, ErrEngine among them, get this general text.
        return QStringLiteral("The database engine failed.");
    }
}

long numberFor(int code, const QString &message)
{
    // The low byte is the primary result code; extended codes add detail above it.
    // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff gives 5, SQLITE_BUSY, so it maps to ErrLocked.
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ErrLocked;
    case SQLITE_READONLY:
        return ErrReadOnly;
    case SQLITE_FULL:
        return ErrDiskFull;
    case SQLITE_NOTADB:
        return ErrNotADatabase;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return ErrCannotOpen;
    case SQLITE_MISMATCH:
        return ErrDataType;
    case SQLITE_ERROR:
        // SQLite reports a missing table under the same general code as a syntax error, so the
        // wording has to tell them apart. "no such column" stays ErrEngine.
        if (message.startsWith(QLatin1String("no such table")))
            return ErrNoSuchTable;
        return ErrEngine;
    default:
        return ErrEngine;
    }
}

} // namespace

Error sqliteError(sqlite3 *db, int code, const QString &source, const QString &what)
{
    // sqlite3_errmsg describes the connection's last failure; fall back on the code's own text
    // when there is no connection or the connection's record is about something else.
    QString message;
    // Either comparison is enough, as the code passed in may be primary or extended. The text is
    // copied at once, since SQLite may overwrite its buffer on a later call.
    if (db && (sqlite3_errcode(db) == (code & 0xff) || sqlite3_extended_errcode(db) == code))
        message = QString::fromUtf8(sqlite3_errmsg(db));
    else
        message = QString::fromUtf8(sqlite3_errstr(code));
    // A locked file may thus read "Cannot update the row: database is locked". numberFor() gets
    // the bare message, because the prefix would defeat its startsWith test.
    const QString description = what.isEmpty() ? message : QStringLiteral("%1: %2").arg(what, message);
    return Error(numberFor(code, message), source, description);
}

void throwSqlite(sqlite3 *db, int code, const QString &source, const QString &what)
{
    throw sqliteError(db, code, source, what);
}

Error daoError(long number, const QString &source, const QString &description)
{
    return Error(number, source, description.isEmpty() ? standardText(number) : description);
}

} // namespace dao
