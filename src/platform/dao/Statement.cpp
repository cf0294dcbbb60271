/*
 * Builds a statement through its connection and runs it to the end.
 */
#include "platform/dao/Statement.h"

namespace dao {

EngineStatement::~EngineStatement() = default;

Statement::Statement(Connection &connection, const QString &sql, const QString &source)
    : m_engine(connection.createStatement(sql, source))
{ }

Statement::~Statement() = default;

void Statement::run()
{
    // Resets even when step() throws.
    StatementScope scope(*this);
    while (step()) { }
}

} // namespace dao
