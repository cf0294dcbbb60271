#include "platform/dao/Connection.h"

#include "platform/dao/Statement.h"

#include <sqlite3.h>

namespace dao {

Connection::Connection(sqlite3 *handle, QString path) : m_handle(handle), m_path(std::move(path)) {}

Connection::~Connection()
{
    m_dataVersion.reset();
    // close_v2 defers the close until any statement still alive is finalized; it never fails
    // with SQLITE_BUSY, so nothing can be left open by a destructor that must not throw.
    sqlite3_close_v2(m_handle);
}

qint64 Connection::dataVersion()
{
    if (!m_dataVersion)
        m_dataVersion = std::make_unique<Statement>(m_handle, QStringLiteral("PRAGMA data_version"),
                                                    QStringLiteral("DAO.Recordset"));
    StatementScope scope(*m_dataVersion);
    return m_dataVersion->step() ? m_dataVersion->int64(0) : 0;
}

} // namespace dao
