#pragma once

#include "platform/dao/Connection.h"

#include <QString>

namespace dao {

// What SQLite and PostgreSQL spell differently, for the code outside the engine that writes its
// own statements (tarnel-admin's checks, copies and bulk writes). The program's own query texts
// are written as SQLite reads them and translated by the engine (postgresDialect); which engine
// a database is on decides more than spelling (its layout, its rules), and that stays a question
// of Connection::engine().
class Dialect
{
public:
    static const Dialect &of(Engine engine);

    Engine engine() const { return m_engine; }

    // A name quoted as both engines read it ("a""b").
    static QString quoteName(const QString &name);
    // A column's value as a text, a text value quoted as such (SQLite's quote()).
    QString valueAsText(const QString &expression) const;
    // The operator that compares two values with null as a value of its own.
    QString isDistinctFrom() const;
    // Whether a column takes only values of its declared type (a server's), rather than any
    // value (a file's, where typeof() tells what a value is).
    bool typedColumns() const { return m_engine == Engine::Postgres; }
    // A key column in ascending order as its index holds it (a server's key index holds its
    // nulls last, while a term without a NULLS clause gets the file's order of nulls first).
    QString ascendingKey(const QString &key) const;
    // The term that orders a table's rows as they were added.
    QString insertionOrder(const QString &key) const;
    // The statement that brings the planner's statistics of the tables up to date after a bulk
    // write; empty where the planner needs none.
    QString refreshStatisticsSql(const QString &tables) const;
    // The statement that gives a bulk write a large page cache; empty where the server keeps it.
    QString largeCacheSql() const;

private:
    explicit Dialect(Engine engine)
        : m_engine(engine)
    { }
    Engine m_engine;
};

} // namespace dao
