#include "SqliteTransaction.h"

#include "SqliteDatabase.h"

#include <sqlite3.h>

SqliteTransaction::SqliteTransaction(SqliteDatabase &db)
    : m_db(db)
{
    m_db.exec("BEGIN IMMEDIATE");
    m_open = true;
}

SqliteTransaction::~SqliteTransaction()
{
    if (m_open && sqlite3_get_autocommit(m_db.handle()) == 0)
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit()
{
    // A failed COMMIT (SQLITE_BUSY, a full disk) leaves the transaction open for the destructor
    // to roll back.
    m_db.exec("COMMIT");
    m_open = false;
}
