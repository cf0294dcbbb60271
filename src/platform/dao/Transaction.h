#pragma once

#include <QString>

namespace dao {

class Connection;

// A write transaction on a connection. Rolls back in the destructor unless commit() succeeded;
// the state is tracked so that a transaction is rolled back at most once, and never after the
// engine has already rolled it back by itself.
class Transaction
{
public:
    Transaction(Connection &connection, const QString &source);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();

private:
    Connection &m_connection;
    QString m_source;
    bool m_active = false;
};

} // namespace dao
