#pragma once

#include <QString>

class SqliteDatabase;
struct sqlite3_stmt;

// A prepared statement: bind, step, read, reset for the next row.
class SqliteStatement
{
public:
    SqliteStatement(SqliteDatabase &db, const char *sql);
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;
    ~SqliteStatement();

    // Parameters count from 1. A text is bound as text, the empty one as a zero-length text.
    void bind(int index, const QString &text);
    void bind(int index, qint64 value);
    void bindNull(int index);
    // True when a row is ready; false when the statement has finished.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    // Ready for new values.
    void reset();

    bool isNull(int column) const;
    QString text(int column) const;
    qint64 integer(int column) const;

private:
    SqliteDatabase &m_db;
    sqlite3_stmt *m_stmt = nullptr;
};
