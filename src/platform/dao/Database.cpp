/*
 * Implements Database as a thin handle over a shared Connection: a query becomes a recordset that
 * stays open, or rows copied out at once. The connection pointer doubles as the open state: Close
 * resets it, after which OpenRecordset and ReadRows throw ErrObjectInvalid while the key-read
 * calls do nothing. Recordsets hold the connection too, so a separate shared flag tells them that
 * their Database was closed.
 */
#include "platform/dao/Connection.h"
#include "platform/dao/Dao.h"
#include "platform/dao/EngineError.h"
#include "platform/dao/RecordsetPrivate.h"
#include "platform/dao/Statement.h"

namespace dao {

struct Database::Private
{
    std::shared_ptr<Connection> connection;
    QString path;
    // Shared with the recordsets opened here: Close ends them, not those of another Database on
    // the same connection.
    std::shared_ptr<bool> closed = std::make_shared<bool>(false);
};

Database::Database(std::shared_ptr<Connection> connection)
    : d(std::make_unique<Private>())
{
    // Read before the move below empties the pointer. The copy also lets Name() and the error
    // texts name the database after Close.
    d->path = connection->path();
    d->connection = std::move(connection);
}

// Unlike Close, this does not set the closed flag, which recordsets opened here may still share.
Database::~Database() = default;

std::unique_ptr<Recordset> Database::OpenRecordset(const QString &source, int type)
{
    if (!d->connection)
        throw daoError(ErrObjectInvalid, QStringLiteral("DAO.Database"),
            QStringLiteral("Object invalid or no longer set: the database '%1' is closed.").arg(d->path));
    if (type != dbOpenDynaset && type != dbOpenTable)
        throw daoError(ErrInvalidArgument, QStringLiteral("DAO.Database"),
            QStringLiteral("Invalid argument: recordset type %1 is not supported.").arg(type));
    std::unique_ptr<Recordset> recordset(new Recordset(d->connection));
    // The same flag object, not a copy of its value, so a later Close reaches this recordset.
    recordset->d->closedFlag = d->closed;
    recordset->d->openSource(source);
    return recordset;
}

std::vector<std::vector<QVariant>> Database::ReadRows(const QString &query, const QStringList &tables)
{
    const QString source = QStringLiteral("DAO.Database");
    if (!d->connection)
        throw daoError(ErrObjectInvalid, source,
            QStringLiteral("Object invalid or no longer set: the database '%1' is closed.").arg(d->path));
    Statement statement(*d->connection, query, source);
    // Checked before the first step, so a statement that writes is refused instead of run.
    if (!statement.isReadOnly())
        throw daoError(ErrSyntax, source, QStringLiteral("Only a SELECT query can be read as rows."));
    StatementScope scope(statement);
    std::unique_ptr<Statement> catalog = tables.isEmpty() ? nullptr : d->connection->tablesStatement(tables);
    if (catalog)
        d->connection->startTogether({ &statement, catalog.get() });
    std::vector<std::vector<QVariant>> rows;
    while (statement.step()) {
        std::vector<QVariant> &row = rows.emplace_back(static_cast<std::size_t>(statement.columnCount()));
        for (int c = 0; c < statement.columnCount(); ++c)
            row[static_cast<std::size_t>(c)] = statement.value(c);
    }
    // Taken up only once the query's rows are read to the end; an error while stepping leaves
    // before this.
    if (catalog)
        d->connection->keepTables(*catalog);
    return rows;
}

void Database::PrepareKeyReads()
{
    if (d->connection)
        d->connection->prepareReader();
}

void Database::AwaitKeyReads()
{
    if (d->connection)
        d->connection->awaitReader();
}

void Database::Close()
{
    // Open recordsets keep the connection until they are closed themselves, but refuse every
    // use from now on.
    *d->closed = true;
    d->connection.reset();
}

bool Database::isOpen() const
{
    return d->connection != nullptr;
}

QString Database::Name() const
{
    return d->path;
}

bool Database::PasswordChecked() const
{
    // A closed database answers false rather than throwing.
    return d->connection && d->connection->passwordChecked();
}

} // namespace dao
