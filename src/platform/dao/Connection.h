#pragma once

#include <QString>
#include <memory>

struct sqlite3;

namespace dao {

class Statement;

// One open SQLite connection, shared by a Database and every Recordset opened on it, so that the
// objects can be closed in any order. The connection closes when the last owner lets go.
class Connection
{
public:
    // Long enough for the other connections of this program, and a second running copy, to
    // finish their short writes.
    static constexpr int BusyTimeoutMs = 5000;

    Connection(sqlite3 *handle, QString path);
    // Gives a connection the collations the schema declares (NameCollation.h). Every Connection
    // has them; code that opens a file with SQLite's own API (tests, benchmarks) calls this.
    static void registerCollations(sqlite3 *handle);
    ~Connection();

    enum class OpenMode {
        ReadOnly, // an existing file, never written
        ReadWrite, // an existing file
        Create // an existing file, or a new empty one (also ":memory:")
    };
    // A connection of its own on a file, for a program that works on the file itself (the admin
    // tool) rather than through a Workspace: the same busy timeout and extended result codes.
    // A failure throws Error with SQLite's message.
    static std::shared_ptr<Connection> open(const QString &path, OpenMode mode, const QString &source);
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    sqlite3 *handle() const { return m_handle; }
    const QString &path() const { return m_path; }

    // Bumped after every write through this connection: row caches of other recordsets on it
    // compare it to know their copies may be stale.
    quint64 writeGeneration() const { return m_writeGeneration; }
    void noteWrite() { ++m_writeGeneration; }

    // A second connection to the same file, for reading only, to be used by one thread at a time.
    std::shared_ptr<Connection> openReader() const;
    // Whether a long read on another connection leaves this one free to write (a write-ahead
    // log); with a rollback journal a reader holds writers off until it ends.
    bool readsBesideWrites();

    // What the last write through this connection did: rows changed, the key of a row added.
    qint64 changes() const;
    qint64 lastInsertKey() const;

    // Database.Close: the objects that share the connection refuse every use from now on.
    void markClosed() { m_closed = true; }
    bool isClosed() const { return m_closed; }

    // Looks at the file for commits of other connections (PRAGMA data_version starts a read),
    // so that fileVersion() knows of them.
    void lookAtFile();
    // The pager's data version: it changes with every change of the file, by any connection,
    // that SQLite has noticed at the start of a read. Costs no read of its own.
    unsigned int fileVersion(const QString &schema) const;

    // Runs one or more statements that return no rows (a schema script, a PRAGMA).
    void execute(const QString &sql, const QString &source);
    qint64 lastInsertId() const;
    // Whether the last failure on this connection was a damaged file rather than, say, a lock.
    bool lastFailureWasDamage() const;
    // Closes at once and reports what keeps the file from closing cleanly; the destructor
    // closes silently. Afterwards the connection can only be destroyed.
    void close(const QString &source);

private:
    sqlite3 *m_handle;
    QString m_path;
    quint64 m_writeGeneration = 0;
    bool m_closed = false;
    int m_walMode = -1; // unknown until asked
    std::unique_ptr<Statement> m_dataVersion;
};

} // namespace dao
