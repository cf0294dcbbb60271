#pragma once

#include <QString>

struct sqlite3;

// One SQLite connection of tarnel-admin. Every failure throws Error with SQLite's own message,
// so the user sees what went wrong ("database is locked", "file is not a database").
class SqliteDatabase
{
public:
    // Opens an existing file; never creates one.
    static SqliteDatabase openExisting(const QString &path, bool readOnly = false);
    // Opens a file that may be empty (a fresh temporary file) to build a database in it.
    static SqliteDatabase openForWriting(const QString &path);

    SqliteDatabase(SqliteDatabase &&other) noexcept;
    SqliteDatabase &operator=(SqliteDatabase &&other) noexcept;
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;
    ~SqliteDatabase();

    // Runs one or more statements without results.
    void exec(const char *sql);
    void exec(const QString &sql) { exec(sql.toUtf8().constData()); }
    qint64 lastInsertId() const;
    sqlite3 *handle() const { return m_db; }
    const QString &path() const { return m_path; }
    // Closes the connection and reports a failure to do so (a pending write that cannot finish).
    void close();

    // Throws Error with what was being done and SQLite's current message.
    [[noreturn]] void fail(const QString &what) const;

private:
    SqliteDatabase(sqlite3 *db, QString path)
        : m_db(db)
        , m_path(std::move(path))
    { }
    static SqliteDatabase open(const QString &path, int flags);

    sqlite3 *m_db = nullptr;
    QString m_path;
};
