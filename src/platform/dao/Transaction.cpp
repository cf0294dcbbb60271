#include "platform/dao/Transaction.h"

#include "platform/dao/Connection.h"

namespace dao {

Transaction::Transaction(Connection &connection, const QString &source)
    : m_connection(connection)
    , m_source(source)
{
    m_connection.begin(source);
    m_active = true;
}

Transaction::~Transaction()
{
    if (m_active)
        m_connection.rollback();
}

void Transaction::commit()
{
    m_active = false;
    // A failed commit has been rolled back by the connection already.
    m_connection.commit(m_source);
}

} // namespace dao
