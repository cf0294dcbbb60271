/*
 * Owns a single SQLite handle from opening to closing and turns failed calls into Error. Both
 * public factories go through open(), which hands back an object only once the handle is
 * configured. Moving passes the handle on and leaves null behind, so it has one owner, and the
 * destructor closes what is left. exec() and fail() put the path in front of SQLite's message.
 */
#include "SqliteDatabase.h"

#include "platform/Error.h"

#include <sqlite3.h>
#include <utility>

namespace {
constexpr int BusyTimeoutMs = 5000;
}

SqliteDatabase SqliteDatabase::open(const QString &path, int flags)
{
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // The message belongs to the handle, so it is copied before the close. A failed open
        // usually still leaves a handle to close; without one, the text comes from the result code
        // alone.
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        throw Error(rc, QStringLiteral("tarnel-admin"), QStringLiteral("%1: cannot open: %2").arg(path, message));
    }
    sqlite3_extended_result_codes(db, 1);
    // A locked database is retried for up to 5000 ms before a call gives up with SQLITE_BUSY.
    sqlite3_busy_timeout(db, BusyTimeoutMs);
    return SqliteDatabase(db, path);
}

SqliteDatabase SqliteDatabase::openExisting(const QString &path, bool readOnly)
{
    return open(path, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
}

SqliteDatabase SqliteDatabase::openForWriting(const QString &path)
{
    return open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

SqliteDatabase::SqliteDatabase(SqliteDatabase &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
    , m_path(std::move(other.m_path))
{ }

SqliteDatabase &SqliteDatabase::operator=(SqliteDatabase &&other) noexcept
{
    if (this != &other) {
        sqlite3_close_v2(m_db);
        m_db = std::exchange(other.m_db, nullptr);
        m_path = std::move(other.m_path);
    }
    return *this;
}

SqliteDatabase::~SqliteDatabase()
{
    sqlite3_close_v2(m_db);
}

void SqliteDatabase::exec(const char *sql)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString text = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
        sqlite3_free(message);
        throw Error(rc, QStringLiteral("tarnel-admin"), QStringLiteral("%1: %2").arg(m_path, text));
    }
}

qint64 SqliteDatabase::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

void SqliteDatabase::close()
{
    if (!m_db)
        return;
    // Unlike the destructor's sqlite3_close_v2, sqlite3_close refuses while a statement is not
    // finalized; m_db then stays set, so the destructor still releases it.
    if (sqlite3_close(m_db) != SQLITE_OK)
        fail(QStringLiteral("cannot close the database"));
    m_db = nullptr;
}

void SqliteDatabase::fail(const QString &what) const
{
    const int rc = m_db ? sqlite3_extended_errcode(m_db) : SQLITE_MISUSE;
    const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("not open");
    throw Error(rc, QStringLiteral("tarnel-admin"), QStringLiteral("%1: %2: %3").arg(m_path, what, message));
}
