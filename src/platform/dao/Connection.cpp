#include "platform/dao/Connection.h"

#include "platform/dao/EngineError.h"
#include "platform/dao/NameCollation.h"
#include "platform/dao/Statement.h"

#include <QFile>
#include <sqlite3.h>

namespace dao {

namespace {

int compareNames(void *, int aLength, const void *a, int bLength, const void *b)
{
    return compareNamesUtf8(static_cast<const char *>(a), aLength, static_cast<const char *>(b), bLength);
}

} // namespace

Connection::Connection(sqlite3 *handle, QString path)
    : m_handle(handle)
    , m_path(std::move(path))
{
    // Every connection the engine opens knows the collation of the person table's name columns:
    // here, the one place that takes each of them over.
    registerCollations(m_handle);
}

void Connection::registerCollations(sqlite3 *handle)
{
    if (nameCollationAvailable())
        sqlite3_create_collation_v2(handle, NameCollation, SQLITE_UTF8, nullptr, compareNames, nullptr);
}

std::shared_ptr<Connection> Connection::open(const QString &path, OpenMode mode, const QString &source)
{
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case OpenMode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    case OpenMode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case OpenMode::Create:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    }
    sqlite3 *handle = nullptr;
    const QByteArray name = path == QLatin1String(":memory:") ? path.toUtf8() : QFile::encodeName(path);
    const int rc = sqlite3_open_v2(name.constData(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        Error error = sqliteError(handle, rc, source);
        sqlite3_close_v2(handle);
        throw error;
    }
    auto connection = std::make_shared<Connection>(handle, path);
    sqlite3_extended_result_codes(handle, 1);
    sqlite3_busy_timeout(handle, BusyTimeoutMs);
    return connection;
}

Connection::~Connection()
{
    m_dataVersion.reset();
    // close_v2 defers the close until any statement still alive is finalized; it never fails
    // with SQLITE_BUSY, so nothing can be left open by a destructor that must not throw.
    sqlite3_close_v2(m_handle);
}

std::shared_ptr<Connection> Connection::openReader() const
{
    return open(m_path, OpenMode::ReadOnly, QStringLiteral("DAO.Recordset"));
}

bool Connection::readsBesideWrites()
{
    if (m_walMode < 0) {
        Statement mode(m_handle, QStringLiteral("PRAGMA journal_mode"), QStringLiteral("DAO.Recordset"));
        StatementScope scope(mode);
        m_walMode = mode.step() && mode.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0 ? 1 : 0;
    }
    return m_walMode == 1;
}

qint64 Connection::changes() const
{
    return sqlite3_changes64(m_handle);
}

qint64 Connection::lastInsertKey() const
{
    return sqlite3_last_insert_rowid(m_handle);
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

void Connection::execute(const QString &sql, const QString &source)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(m_handle, sql.toUtf8().constData(), nullptr, nullptr, &message);
    const QString text = message ? QString::fromUtf8(message) : QString();
    sqlite3_free(message);
    if (rc != SQLITE_OK) {
        const Error error = sqliteError(m_handle, rc, source);
        throw text.isEmpty() ? error : Error(error.number(), source, text);
    }
}

qint64 Connection::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_handle);
}

bool Connection::lastFailureWasDamage() const
{
    return (sqlite3_extended_errcode(m_handle) & 0xff) == SQLITE_CORRUPT;
}

void Connection::close(const QString &source)
{
    m_dataVersion.reset();
    if (!m_handle)
        return;
    const int rc = sqlite3_close(m_handle);
    if (rc != SQLITE_OK)
        throwSqlite(m_handle, rc, source, QStringLiteral("Cannot close the database"));
    m_handle = nullptr;
}

} // namespace dao
