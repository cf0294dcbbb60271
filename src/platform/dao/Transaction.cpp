#include "platform/dao/Transaction.h"

#include "platform/dao/Connection.h"
#include "platform/dao/EngineError.h"

#include <sqlite3.h>

namespace dao {

Transaction::Transaction(sqlite3 *db, const QString &source)
    : m_db(db)
    , m_source(source)
{
    // IMMEDIATE takes the write lock up front (waiting up to the busy timeout), so a write never
    // fails half-way because another connection wrote since our read began.
    const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throwSqlite(db, rc, source, QStringLiteral("Cannot start writing to the database"));
    m_active = true;
}

Transaction::Transaction(Connection &connection, const QString &source)
    : Transaction(connection.handle(), source)
{ }

Transaction::~Transaction()
{
    rollback();
}

void Transaction::commit()
{
    const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        Error error = sqliteError(m_db, rc, m_source, QStringLiteral("Cannot save the change"));
        rollback();
        throw error;
    }
    m_active = false;
}

void Transaction::rollback() noexcept
{
    if (!m_active)
        return;
    m_active = false;
    // Some failures (a full disk, an I/O error) end the transaction inside SQLite already.
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace dao
