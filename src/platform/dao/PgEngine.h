#pragma once

#include "platform/Error.h"
#include "platform/dao/Connection.h"
#include "platform/dao/Statement.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

namespace dao {

// The text of a query written as SQLite reads it, in PostgreSQL's dialect: parameters ? and ?N
// become $N, names in [brackets] or `backticks` become "names", and every ORDER BY term without
// a NULLS clause gets the one that orders nulls as SQLite does (first ascending, last
// descending). Texts and quoted names are left as they are; comments go. This is the only place
// where a query of the program is translated.
QString postgresDialect(const QString &sql, int *parameterCount = nullptr);

// Whether the server a URI names answers (libpq's ping, no login); throws ErrCannotOpen naming
// the server when it does not, or when the URI cannot be used (it holds a password, say).
void pingServer(const QString &uri, const QString &source);

// What this process asked of database servers so far, for measurements: the requests that
// waited for an answer (one round trip each), the connections made (a few round trips each:
// the login's exchange) and the statements the requests and the reads' ends carried (each
// costs the server its own work).
struct ServerTraffic
{
    quint64 requests = 0;
    quint64 connections = 0;
    quint64 statements = 0;
};
ServerTraffic serverTraffic();

// How long a request to a server may wait for its answer: one inside a write transaction (a
// save; 10 s unless set) and any other (30 s). A request that gets no answer in time is given
// up with its connection (the server is asked to end what it began, and ends an open
// transaction without committing it), and fails with a message naming the server; the next use
// connects anew. Tests set shorter bounds; zero is none (tarnel-admin's long copies and
// backups, which an administrator watches).
void setRequestBounds(std::chrono::milliseconds write, std::chrono::milliseconds other);
std::chrono::steady_clock::time_point deadlineAfter(std::chrono::milliseconds waited);

// A database on a PostgreSQL server, through libpq. Statements take bound values only and run
// as the protocol's unnamed statement, so that nothing is kept on the server's session between
// transactions and a transaction-mode pooler can stand between (no named prepared statement, no
// session setting). A lost connection is reported as an error; the next use connects again, so
// that work goes on once the server is back.
class PgConnection final : public Connection
{
public:
    // Connects to the server the URI names, as the given role with the given password (both
    // optional: libpq's usual places are used for what is not given). Throws ErrFileNotFound /
    // ErrCannotOpen naming the server, ErrBadLogin when the server refused the credentials, or
    // ErrReadOnly when only a standby answered an address that asks for a server taking writes.
    PgConnection(const QString &uri, const QString &user, const QString &password);
    ~PgConnection() override;

    Engine engine() const override { return Engine::Postgres; }
    std::unique_ptr<EngineStatement> createStatement(const QString &sql, const QString &source) override;
    qint64 lastInsertId() override;
    bool lastFailureWasDamage() const override { return false; }
    bool passwordChecked() const override { return m_passwordChecked; }
    void close(const QString &source) override;
    // Another session as the same role. A reader let go of with its read ended waits for the
    // next one (one does), so that opening a dynaset does not log in anew every time.
    std::shared_ptr<Connection> openReader() const override;
    // Logs a reader in on a thread of its own, unless one is idle or on its way already; a
    // failure there is not told: openReader() then connects as it would have without it.
    void prepareReader() const override;
    void awaitReader() const override;
    bool readsBesideWrites() override { return true; }
    QString beginSnapshotSql() const override
    {
        return QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    }
    void endSnapshot(const QString &source, Statement *reading) override;
    // One pipeline for them all, with the transaction's BEGIN when it waits to go out.
    void startTogether(const std::vector<Statement *> &statements) override;
    bool startsTogether() const override { return true; }
    // The key is never null, but a term without a NULLS clause is given the file's null order
    // (postgresDialect), which for the key is not the order its indexes hold it in.
    QString keyOrderTerm(const QString &key, bool descending) const override
    {
        return key + (descending ? QStringLiteral(" DESC NULLS FIRST") : QStringLiteral(" NULLS LAST"));
    }
    void begin(const QString &source) override;
    void commit(const QString &source) override;
    void rollback() noexcept override;
    QString defaultSchema() override;
    std::optional<TableInfo> table(const QString &schema, const QString &name) override;
    std::unique_ptr<Statement> tablesStatement(const QStringList &names) override;
    void keepTables(Statement &read) override;
    QVariant evaluateDefault(const QString &expression) override;
    QString rowIdName(const TableInfo &table, const QString &integerKey) override;
    // A server tells no one of other sessions' commits: every look counts as a change, so that
    // a row made current is always read anew.
    void lookAtFile() override { ++m_version; }
    qint64 dataVersion(const QString &) const override { return m_version; }

    pg_conn *handle() const { return m_conn; }
    // A name (a role's, a table's) or a text quoted for a statement by the server's own rules for
    // this connection's encoding; throws Error with the server's reason when it cannot be.
    QString quoteIdentifier(const QString &name, const QString &source);
    QString quoteLiteral(const QString &text, const QString &source);
    // The SCRAM-SHA-256 verifier of a password for a role (CREATE/ALTER ROLE ... PASSWORD takes
    // it), made here so that the clear password never travels to the server or into its log.
    QString passwordVerifier(const std::string &password, const QString &role, const QString &source);
    // Counts the times the connection was made anew.
    quint64 epoch() const { return m_epoch; }
    // Connects again when the connection was lost; throws when the server is still away.
    void ensureConnected(const QString &source);
    // Whether the connection is up with no transaction open on it.
    bool idle() const;
    // Whether it is, or will be once the end of a read whose answer is still owed arrives.
    bool idleAfterOwed() const;
    // After a failed call on a connection that was idle: when the failure was the connection's
    // loss and the server takes a new one, connects again (true); the caller may then repeat a
    // call that changes nothing or that starts afresh.
    bool madeAgainAfterLoss();
    // Runs statements without parameters (one round trip); throws on failure.
    void execute(const QString &sql, const QString &source) override;
    // Sends a request with `send` and gives its answer (PQexec's rule: the first failure, else
    // the last result; null when it could not be sent), waiting no longer than bound(). When the
    // bound passes, the connection is given up and the request fails (mayThrow) or gives null.
    pg_result *exchange(const std::function<int(pg_conn *)> &send, const QString &source, bool mayThrow = true);
    pg_result *run(const QByteArray &sql, const QString &source, bool mayThrow = true);
    // A transaction's start not sent yet: it goes out with the transaction's first statement, in
    // the same round trip (a pipeline), so that BEGIN costs none of its own.
    void deferBegin(const QByteArray &sql) { m_pendingBegin = sql; }
    // Takes the BEGIN that waits to go out with the next statement (empty when none does).
    QByteArray takePendingBegin() { return std::exchange(m_pendingBegin, QByteArray()); }
    bool inTransaction() const { return m_inTransaction; }
    bool beginPending() const { return !m_pendingBegin.isEmpty(); }
    bool pendingBeginIs(const QByteArray &sql) const { return m_pendingBegin == sql; }
    // After a transaction's first statement failed with the connection's loss and the
    // connection was made again: the write goes on with the statement's next try.
    void restoreWriting(bool writing) { m_inTransaction = writing; }
    // As exchange, with `begin` sent before the request in the same round trip; gives BEGIN's
    // failure, else the request's answer.
    pg_result *exchangeAfterBegin(
        const QByteArray &begin, const std::function<int(pg_conn *)> &send, const QString &source);
    // The answers of a pipeline, one a request: its first failure, else its last result (PQexec's
    // rule); PGRES_PIPELINE_ABORTED for a request the server skipped after an earlier failure,
    // null for one that got no answer (the connection was lost on the way). Freed with it.
    struct Answers
    {
        std::vector<pg_result *> results;
        bool synced = false; // the sync point came: the server has done all it will do
        Answers() = default;
        Answers(const Answers &) = delete;
        Answers &operator=(const Answers &) = delete;
        ~Answers();
        pg_result *take(std::size_t request) { return std::exchange(results[request], nullptr); }
        int status(std::size_t request) const;
    };
    // Sends the requests in one pipeline with one sync point (one round trip) and reads every
    // answer, waiting no longer than bound(). When the bound passes, the connection is given up
    // and the request fails (with `saving`, in the words of a save that the server refuses to
    // carry out from then on).
    void exchangePipeline(const std::vector<std::function<int(pg_conn *)>> &sends, Answers &answers,
        const QString &source, bool saving = false);
    // The next statement of the transaction begun is its last: when it is the first one as well,
    // it goes out with the commit in one round trip (see PgStatement::execute).
    void commitWithNext() override { m_commitWithNext = true; }
    bool takeCommitWithNext() { return std::exchange(m_commitWithNext, false); }
    // After the transaction's statement was committed with it: commit() has nothing left to do.
    void committedWithStatement()
    {
        m_inTransaction = false;
        m_committed = true;
    }
    // Looks at an idle connection's socket without a round trip: a server that ended the session
    // meanwhile (a restart, a standby's takeover) has left its last word and the end of the
    // stream there. Gives whether it did; the connection is then made anew by the next use.
    bool endedWhileIdle();
    // Whether the server said it ends the session since the last call.
    bool takeSessionEnded() { return std::exchange(m_sessionEnded, false); }
    // Reads the answer of a request sent without waiting for it (endSnapshot), if one is owed.
    void settleOwed();
    // The server's clock, read with a transaction's first statement, for a save's deadline.
    // A request for it (its answer the server's time in seconds since 1970), and taking the
    // answer in as read now.
    static int sendClockRead(pg_conn *conn);
    void takeClockReading(pg_result *answer);
    bool clockWanted() const; // not read yet, or a while ago
    // The moment a save sent now must be committed by, on the server's clock (seconds since
    // 1970): once the bound has passed this program no longer waits for the answer and tells
    // the user the save failed, so the server must not carry it out later. Null when the
    // server's clock has not been read since the connection was made.
    std::optional<double> serverDeadline() const;
    // The bound of the next request: a write's inside a transaction begun here, else the other.
    std::chrono::milliseconds bound() const;
    // Waits until an answer can be read without blocking; false when the deadline passed first.
    bool awaitAnswer(std::chrono::steady_clock::time_point deadline);
    // Lets the connection go after a request that got no answer in time.
    void giveUp() noexcept;
    Error timedOut(const QString &source, std::chrono::milliseconds waited, bool saving = false) const;
    // A name for a cursor of the open transaction.
    QByteArray nextCursorName();
    // The table columns of the tables a result comes from (a list of table numbers), by
    // "table.column" number, as read before; null when not read yet.
    // Shared with the readers (whose first page describes a dynaset's columns).
    using ColumnOrigins = std::shared_ptr<const QHash<QString, ResultColumn>>;
    ColumnOrigins columnOrigins(const QString &tables) const;
    ColumnOrigins keepColumnOrigins(const QString &tables, QHash<QString, ResultColumn> &&origins);
    // The error for a failed libpq call (a null result when the call itself failed).
    Error errorOf(pg_result *result, const QString &source, const QString &what = QString());

private:
    struct Readers;
    // The difference between the server's clock and this process's steady clock, in seconds;
    // shared with the readers, whose reads give it. NaN while not known.
    struct ServerClock
    {
        std::atomic<double> offset { std::numeric_limits<double>::quiet_NaN() };
        std::atomic<double> readAt { 0 }; // on the steady clock, in seconds
    };

    pg_conn *connectNew() const;
    void watchSessionEnd();
    void connectAgain();

    pg_conn *m_conn = nullptr;
    std::shared_ptr<Readers> m_readers;
    std::shared_ptr<ServerClock> m_clock;
    QString m_user;
    QString m_password;
    qint64 m_version = 0;
    quint64 m_epoch = 0;
    quint64 m_nameCounter = 0;
    bool m_inTransaction = false;
    bool m_passwordChecked = false;
    bool m_commitWithNext = false;
    bool m_committed = false; // the transaction's statement went with its commit
    bool m_sessionEnded = false;
    bool m_owed = false; // an answer to read before the next request
    QByteArray m_pendingBegin;
    QString m_schema;
    QHash<QString, TableInfo> m_tables;
    struct Origins
    {
        mutable std::mutex mutex;
        QHash<QString, ColumnOrigins> byTables;
    };
    std::shared_ptr<Origins> m_origins = std::make_shared<Origins>();
};

class PgStatement final : public EngineStatement
{
public:
    PgStatement(PgConnection &connection, const QString &sql, int parameterCount, const QString &source);
    ~PgStatement() override;

    bool step() override;
    void start() override;
    void reset() override;
    void bindNull(int index) override;
    void bindInt64(int index, qint64 value) override;
    void bindText(int index, const QString &value) override;
    void bind(int index, const QVariant &value) override;
    int columnCount() const override;
    bool isNull(int column) const override;
    qint64 int64(int column) const override;
    QString text(int column) const override;
    QVariant value(int column, ColumnKind kind) const override;
    bool storedText(int column, QByteArrayView &utf8) const override;
    bool storedInteger(int column, qint64 &value) const override;
    bool isReadOnly() const override { return m_readOnly; }
    std::vector<ResultColumn> resultColumns() override;
    void readInChunks(int rows, int mostRows) override
    {
        m_firstChunkRows = m_chunkRows = rows;
        m_mostChunkRows = std::max(rows, mostRows);
    }

private:
    // Prepares the statement as the unnamed one and describes it in the same round trip
    // (libpq's pipeline mode). Gives the description, or the prepare's own failure.
    pg_result *describe();
    void execute(); // the round trip that gives the result (or its first chunk)
    // The transaction's only statement and its commit in one round trip; the server refuses to
    // commit after `deadline` (its clock), when one is given.
    void executeWithCommit(
        const std::vector<const char *> &values, const std::vector<int> &lengths, std::optional<double> deadline);

public:
    // Runs the statements of one connection in one pipeline (PgConnection::startTogether).
    static void executeTogether(PgConnection &connection, const std::vector<PgStatement *> &statements);

private:
    void setParameter(int index, QByteArray value, bool binary, bool null);
    // The result from a cursor of the open transaction, a chunk at a time.
    void declareCursor(const std::vector<const char *> &values, const std::vector<int> &lengths);
    void fetchChunk();
    void closeCursor() noexcept;

    PgConnection &m_connection;
    QByteArray m_sql;
    QString m_source;
    bool m_readOnly = false;
    bool m_starting = false; // only starts a transaction
    bool m_repeatable = false; // changes nothing that running it again would repeat
    std::vector<QByteArray> m_values;
    std::vector<bool> m_nulls;
    std::vector<int> m_formats;
    pg_result *m_result = nullptr;
    pg_result *m_description = nullptr;
    int m_row = -1;
    int m_rows = 0;
    int m_chunkRows = 0; // of the next chunk
    int m_firstChunkRows = 0;
    int m_mostChunkRows = 0;
    QByteArray m_cursor; // while a cursor is open
    bool m_cursorAtEnd = false; // its last row was fetched
};

} // namespace dao
