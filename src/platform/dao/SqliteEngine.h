#pragma once

#include "platform/dao/Connection.h"
#include "platform/dao/Statement.h"

#include <QByteArray>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace dao {

// The embedded engine: an SQLite file.
class SqliteConnection final : public Connection
{
public:
    SqliteConnection(sqlite3 *handle, QString path);
    ~SqliteConnection() override;

    sqlite3 *handle() const { return m_handle; }

    Engine engine() const override { return Engine::Sqlite; }
    static std::shared_ptr<SqliteConnection> open(const QString &path, OpenMode mode, const QString &source);

    std::unique_ptr<EngineStatement> createStatement(const QString &sql, const QString &source) override;
    void execute(const QString &sql, const QString &source) override;
    qint64 lastInsertId() override;
    bool lastFailureWasDamage() const override;
    void close(const QString &source) override;
    std::shared_ptr<Connection> openReader() const override;
    bool readsBesideWrites() override;
    QString beginSnapshotSql() const override { return QStringLiteral("BEGIN"); }
    void begin(const QString &source) override;
    void commit(const QString &source) override;
    void rollback() noexcept override;
    bool lastCommitUncertain() const override { return m_commitUncertain; }
    bool lastSyncFailed() const override { return m_syncFailed; }
    // Opened through a VFS that keeps the log's index in the connection's own memory, so that
    // opening rebuilds it from the log file as the first program after a crash does, rather than
    // sharing the index of the running connections (which leaves out a commit whose sync failed).
    std::shared_ptr<Connection> openAsAfterRestart() const override;
    QString defaultSchema() override { return QStringLiteral("main"); }
    std::optional<TableInfo> table(const QString &schema, const QString &name) override;
    QVariant evaluateDefault(const QString &expression) override;
    QString rowIdName(const TableInfo &table, const QString &integerKey) override;
    // PRAGMA data_version starts a read, so that the pager notices other connections' commits.
    void lookAtFile() override;
    // The pager's data version: it changes with every change of the file, by any connection,
    // that SQLite has noticed at the start of a read.
    qint64 dataVersion(const QString &schema) const override;

    // Which file a path names: its device and inode; nullopt when it names none.
    struct FileIdentity
    {
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const FileIdentity &) const = default;
    };
    static std::optional<FileIdentity> identityOf(const QString &path);

private:
    // Throws when the path no longer names the file this connection opened (another file renamed
    // over it, or it moved away): SQLite would go on writing its log beside the name, into the
    // other file's. Checked before each write and for each further connection to the path.
    void requireOpenedFile(const SqliteConnection &other, const QString &source) const;
    void requireOpenedFile(const QString &source) const;
    void requireOpenedFile(const std::optional<FileIdentity> &named, const QString &source) const;
    std::optional<FileIdentity> m_opened; // the file opened, where the path names one
    sqlite3 *m_handle;
    bool m_inTransaction = false;
    bool m_commitUncertain = false;
    bool m_syncFailed = false;
    int m_walMode = -1; // unknown until asked
    std::unique_ptr<Statement> m_dataVersion;
};

class SqliteStatement final : public EngineStatement
{
public:
    SqliteStatement(sqlite3 *db, const QString &sql, const QString &source);
    ~SqliteStatement() override;

    sqlite3_stmt *handle() const { return m_stmt; }

    bool step() override;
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
    bool isReadOnly() const override;
    std::vector<ResultColumn> resultColumns() override;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    QString m_source;
    std::vector<QByteArray> m_boundTexts; // by parameter, what bindText bound (SQLite reads it in place)
};

} // namespace dao
