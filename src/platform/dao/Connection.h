#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct sqlite3;

namespace dao {

class Dialect;
class EngineStatement;
class Statement;

enum class Engine { Sqlite, Postgres };

// A column of a table as the engine's catalog describes it.
struct TableColumn
{
    QString name; // the real name
    QString declaredType; // in the engine-neutral spelling ("INTEGER", "VARCHAR(20)", "DATE", "TEXT")
    QString defaultExpression; // empty when the column has no default the program can show
    bool primaryKey = false;
};

struct TableInfo
{
    QString name; // the real name
    bool isView = false;
    bool withoutRowid = false;
    std::vector<TableColumn> columns;
};

// One column of a prepared statement's result and where it comes from.
struct ResultColumn
{
    QString name;
    QString schema; // empty when not from a table
    QString table;
    QString origin; // the table column's real name
    QString declaredType;
};

// One open connection to a database (an SQLite file or a PostgreSQL server), shared by a
// Database and every Recordset opened on it, so that the objects can be closed in any order.
// The connection closes when the last owner lets go. Everything the Recordset needs from an
// engine goes through here and through Statement, so that the dynaset's rules are written once.
class Connection
{
public:
    explicit Connection(QString name)
        : m_name(std::move(name))
    { }
    virtual ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Long enough for the other connections of this program, and a second running copy, to
    // finish their short writes.
    static constexpr int BusyTimeoutMs = 5000;

    enum class OpenMode {
        ReadOnly, // an existing file, never written
        ReadWrite, // an existing file
        Create // an existing file, or a new empty one (also ":memory:")
    };
    // A connection of its own on a file, for a program that works on the file itself (the admin
    // tool) rather than through a Workspace: the same busy timeout and extended result codes.
    // A failure throws Error with SQLite's message.
    static std::shared_ptr<Connection> open(const QString &path, OpenMode mode, const QString &source);
    // Gives an SQLite connection the collations the schema declares (NameCollation.h). Every
    // file connection has them; code that opens a file with SQLite's own API (tests,
    // benchmarks) calls this.
    static void registerCollations(sqlite3 *handle);

    virtual Engine engine() const = 0;
    // How the engine spells what the two engines spell differently (Dialect.h).
    const Dialect &dialect() const;
    // The database's name for messages: the file path, or the server's URI (never a password).
    const QString &path() const { return m_name; }

    // Prepares one statement. Query texts are written as SQLite reads them (? parameters);
    // an engine translates what it must in this one place.
    std::unique_ptr<Statement> prepare(const QString &sql, const QString &source);
    // The engine's side of a new Statement.
    virtual std::unique_ptr<EngineStatement> createStatement(const QString &sql, const QString &source) = 0;

    // Runs one or more statements that return no rows (a schema script, a setting).
    virtual void execute(const QString &sql, const QString &source) = 0;
    // The key the last insert through this connection gave.
    virtual qint64 lastInsertId() = 0;
    // Whether the last failure on this connection was a damaged file rather than, say, a lock.
    virtual bool lastFailureWasDamage() const = 0;
    // Whether the server checked a password when the connection logged in (never for a file).
    virtual bool passwordChecked() const { return false; }
    // Closes at once and reports what keeps the database from closing cleanly; the destructor
    // closes silently. Afterwards the connection can only be destroyed.
    virtual void close(const QString &source) = 0;

    // A write transaction: takes the write lock up front where the engine has one.
    virtual void begin(const QString &source) = 0;
    virtual void commit(const QString &source) = 0;
    virtual void rollback() noexcept = 0;
    // Called after begin() when the transaction's next statement is its last one: an engine
    // that can send the commit with it (a server: the write in one round trip) does so; commit()
    // still follows, and reports nothing more then.
    virtual void commitWithNext() { }
    // Whether the last failed commit left its outcome unknown: an I/O error while the change was
    // being made durable, after which the change may or may not come back with the next start.
    virtual bool lastCommitUncertain() const { return false; }
    // Whether that was a failed sync: the system may have dropped what it could not write though
    // it still reads back, so such a commit is never taken as done.
    virtual bool lastSyncFailed() const { return false; }
    // A read-only connection that sees the database as a program started after a crash would
    // see it now, for finding out what an uncertain commit left; nullptr where the engine has
    // none to give. A failure throws Error.
    virtual std::shared_ptr<Connection> openAsAfterRestart() const { return nullptr; }

    // The schema a query means when it names none ("main", "public").
    virtual QString defaultSchema() = 0;
    // Looks a table or view up by name without regard to case; nullopt when there is none.
    virtual std::optional<TableInfo> table(const QString &schema, const QString &name) = 0;
    // A statement that looks the named tables up as table() does (in the default schema), to be
    // run with another request (startTogether) and then taken in by keepTables, so that the
    // dynasets opened on them later ask no more of the catalog; null where the catalog costs
    // nothing to read (a file).
    virtual std::unique_ptr<Statement> tablesStatement(const QStringList &names);
    virtual void keepTables(Statement &) { }
    // The value of a column default as a new row would get it; invalid when it cannot be told
    // before the insert.
    virtual QVariant evaluateDefault(const QString &expression) = 0;
    // What reaches a table's row id in a query (after the table reference and a dot): SQLite's
    // rowid (or the INTEGER PRIMARY KEY), the single integer key on a server. Empty when the
    // rows have no such key. `integerKey` is the name of the single INTEGER PRIMARY KEY or empty.
    virtual QString rowIdName(const TableInfo &table, const QString &integerKey) = 0;

    // A second connection to the same database, for reading only, to be used by one thread at a
    // time.
    virtual std::shared_ptr<Connection> openReader() const = 0;
    // Gets the next openReader() ready where that takes time (a server's login: a few round
    // trips), in the background, so that it overlaps the requests made meanwhile. Nothing where
    // a reader opens at once.
    virtual void prepareReader() const { }
    // Waits for the reader prepareReader() began, and throws the error of its login (a session
    // limit reached) rather than keep it for the read that would need the reader.
    virtual void awaitReader() const { }
    // Whether a long read on another connection leaves this one free to write (a write-ahead
    // log, a server); with a rollback journal a reader holds writers off until it ends.
    virtual bool readsBesideWrites() = 0;
    // Starts a read of one snapshot: every statement until COMMIT sees the database as it was
    // at the first one.
    virtual QString beginSnapshotSql() const = 0;
    // Ends that read, and resets `reading` (a statement of it, or null) in the order the engine
    // wants. A server is told without waiting for its answer, which the connection's next
    // request reads first, and a cursor of the read goes with the transaction.
    virtual void endSnapshot(const QString &source, Statement *reading);
    // Runs the bound statements now (their first step), in one round trip where the engine can
    // (startsTogether()); their rows are then read by stepping each as usual. A failure of any
    // of them throws here.
    virtual void startTogether(const std::vector<Statement *> &statements);
    virtual bool startsTogether() const { return false; }
    // The ORDER BY term that breaks a query's ties by the base table's row id, ascending or
    // descending: the order in which every index holds the row id after its own columns, so
    // that the index gives the whole order.
    virtual QString keyOrderTerm(const QString &key, bool descending) const
    {
        return descending ? key + QStringLiteral(" DESC") : key;
    }

    // Bumped after every write through this connection: row caches of other recordsets on it
    // compare it to know their copies may be stale.
    quint64 writeGeneration() const { return m_writeGeneration; }
    void noteWrite() { ++m_writeGeneration; }

    // Looks for commits of other connections, so that dataVersion() knows of them.
    virtual void lookAtFile() = 0;
    // Changes when the database may have been changed by another connection since the last
    // lookAtFile(); costs no round trip of its own.
    virtual qint64 dataVersion(const QString &schema) const = 0;

    // What the dynasets opened here found of their keys: whether the last query of the same
    // form (its numbers aside: a person's log is one form whichever person it is for) held
    // every key in its first page. A query of a form that did is first read as one statement
    // of its own, without the read's transaction and its last page, which only a longer one
    // needs; unknown forms are taken to be long.
    bool keysLikelyFew(const QString &keyQuery) const;
    void noteKeysFew(const QString &keyQuery, bool few) const;

private:
    QString m_name;
    quint64 m_writeGeneration = 0;
    mutable std::mutex m_formsMutex;
    mutable QSet<QString> m_fewKeyForms;
};

} // namespace dao
