#pragma once

#include <QString>

struct sqlite3;

namespace dao {

class Connection;

// BEGIN IMMEDIATE ... COMMIT. Rolls back in the destructor unless commit() succeeded; the state
// is tracked so that a transaction is rolled back at most once, and never after SQLite has
// already rolled it back by itself.
class Transaction
{
public:
    Transaction(sqlite3 *db, const QString &source);
    Transaction(Connection &connection, const QString &source);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();

private:
    void rollback() noexcept;

    sqlite3 *m_db;
    QString m_source;
    bool m_active = false;
};

} // namespace dao
