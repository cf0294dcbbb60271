#include "platform/dao/Statement.h"

#include "platform/dao/Connection.h"
#include "platform/dao/Dao.h"
#include "platform/dao/EngineError.h"

#include <QDate>
#include <sqlite3.h>

namespace dao {

Statement::Statement(sqlite3 *db, const QString &sql, const QString &source)
    : m_db(db)
    , m_source(source)
{
    const QByteArray text = sql.toUtf8();
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &m_stmt, &tail);
    if (rc != SQLITE_OK) {
        Error error = sqliteError(db, rc, source);
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        // A query the engine cannot read; a missing table keeps its own number.
        if (error.number() == ErrEngine)
            throw Error(ErrSyntax, error.source(), error.description());
        throw error;
    }
    if (!m_stmt)
        throw daoError(ErrSyntax, source, QStringLiteral("The query text is empty."));
    // One statement only: a second one after a semicolon would be silently ignored otherwise.
    if (tail) {
        const QByteArray rest = QByteArray(tail).trimmed();
        if (!rest.isEmpty() && rest != ";") {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            throw daoError(ErrSyntax, source,
                QStringLiteral("Characters found after the end of the SQL statement: %1").arg(QString::fromUtf8(rest)));
        }
    }
}

Statement::Statement(const Connection &connection, const QString &sql, const QString &source)
    : Statement(connection.handle(), sql, source)
{ }

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    Error error = sqliteError(m_db, rc, m_source);
    sqlite3_reset(m_stmt);
    throw error;
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
}

void Statement::run()
{
    StatementScope scope(*this);
    while (step()) { }
}

void Statement::bindText(int index, const QString &value)
{
    const QByteArray text = value.toUtf8();
    sqlite3_bind_text(
        m_stmt, index, text.isNull() ? "" : text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Statement::bindNull(int index)
{
    sqlite3_bind_null(m_stmt, index);
}

void Statement::bindInt64(int index, qint64 value)
{
    sqlite3_bind_int64(m_stmt, index, value);
}

void Statement::bind(int index, const QVariant &value)
{
    if (value.isNull() || !value.isValid()) {
        sqlite3_bind_null(m_stmt, index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        sqlite3_bind_int64(m_stmt, index, value.toBool() ? -1 : 0);
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        sqlite3_bind_int64(m_stmt, index, value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(m_stmt, index, value.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        sqlite3_bind_blob64(
            m_stmt, index, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    case QMetaType::QDate: {
        const QByteArray text = value.toDate().toString(Qt::ISODate).toUtf8();
        sqlite3_bind_text(m_stmt, index, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        sqlite3_bind_text(m_stmt, index, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    }
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 Statement::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

QString Statement::text(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column)) : QString();
}

} // namespace dao
