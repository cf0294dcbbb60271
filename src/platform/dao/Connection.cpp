#include "platform/dao/Connection.h"

#include "platform/dao/Dialect.h"
#include "platform/dao/SqliteEngine.h"
#include "platform/dao/Statement.h"

namespace dao {

Connection::~Connection() = default;

std::unique_ptr<Statement> Connection::prepare(const QString &sql, const QString &source)
{
    return std::make_unique<Statement>(*this, sql, source);
}

void Connection::endSnapshot(const QString &source, Statement *reading)
{
    if (reading)
        reading->reset();
    execute(QStringLiteral("COMMIT"), source);
}

void Connection::startTogether(const std::vector<Statement *> &statements)
{
    for (Statement *statement : statements)
        statement->start();
}

const Dialect &Connection::dialect() const
{
    return Dialect::of(engine());
}

std::shared_ptr<Connection> Connection::open(const QString &path, OpenMode mode, const QString &source)
{
    return SqliteConnection::open(path, mode, source);
}

std::unique_ptr<Statement> Connection::tablesStatement(const QStringList &)
{
    return nullptr;
}

} // namespace dao
