#include "platform/dao/Connection.h"

#include "platform/dao/Statement.h"

#include <sqlite3.h>

namespace dao {

Connection::Connection(sqlite3 *handle, QString path)
    : m_handle(handle)
    , m_path(std::move(path))
{ }

Connection::~Connection()
{
    m_dataVersion.reset();
    // close_v2 defers the close until any statement still alive is finalized; it never fails
    // with SQLITE_BUSY, so nothing can be left open by a destructor that must not throw.
    sqlite3_close_v2(m_handle);
}

void Connection::lookAtFile()
{
    if (!m_dataVersion)
        m_dataVersion = std::make_unique<Statement>(
            m_handle, QStringLiteral("PRAGMA data_version"), QStringLiteral("DAO.Recordset"));
    StatementScope scope(*m_dataVersion);
    m_dataVersion->step();
}

unsigned int Connection::fileVersion(const QString &schema) const
{
    unsigned int version = 0;
    const QByteArray name = schema.toUtf8();
    sqlite3_file_control(m_handle, name.constData(), SQLITE_FCNTL_DATA_VERSION, &version);
    return version;
}

} // namespace dao
