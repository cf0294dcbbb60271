#pragma once

#include <QString>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

namespace dao {

class Connection;

// A prepared statement. Throws Error (mapped from SQLite's code, with SQLite's message) when
// preparing or stepping fails. reset() ends the read it started, so that no statement keeps a
// snapshot of the file open between calls: a writer would otherwise be refused.
class Statement
{
public:
    Statement(sqlite3 *db, const QString &sql, const QString &source);
    Statement(const Connection &connection, const QString &sql, const QString &source);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    sqlite3_stmt *handle() const { return m_stmt; }

    // True while a row is available; false when done.
    bool step();
    void reset();
    // Runs a statement that returns no rows, then resets it for the next values.
    void run();

    void bindNull(int index);
    void bindInt64(int index, qint64 value);
    // A text as text; the empty one (null or not) as a zero-length text, never as null.
    void bindText(int index, const QString &value);
    // Binds a value already converted for its column (see ColumnKind).
    void bind(int index, const QVariant &value);

    int columnCount() const;
    bool isNull(int column) const;
    qint64 int64(int column) const;
    QString text(int column) const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    QString m_source;
};

// Resets a statement when the scope ends, whatever happened in between.
class StatementScope
{
public:
    explicit StatementScope(Statement &statement)
        : m_statement(statement)
    { }
    ~StatementScope() { m_statement.reset(); }
    StatementScope(const StatementScope &) = delete;
    StatementScope &operator=(const StatementScope &) = delete;

private:
    Statement &m_statement;
};

} // namespace dao
