#include "platform/dao/Dao.h"
#include "platform/dao/EngineError.h"
#include "platform/dao/PgEngine.h"
#include "platform/dao/SqliteEngine.h"

#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace dao {

namespace {

const QString source = QStringLiteral("DAO.Workspace");

} // namespace

Workspace &DBEngine::Workspaces(int index)
{
    static Workspace workspace;
    if (index != 0)
        throw daoError(ErrItemNotFound, QStringLiteral("DAO.DBEngine"),
            QStringLiteral("Item not found in this collection: there is only workspace 0."));
    return workspace;
}

std::unique_ptr<Database> Workspace::OpenDatabase(const QString &path)
{
    if (isServerUri(path) && !m_loginUri.isNull() && path == m_loginUri) {
        // The windows' data controls work on the login's own session rather than each on one.
        std::shared_ptr<Connection> shared = m_serverConnection.lock();
        if (shared && m_serverConnectionUri == path && m_serverConnectionUser == m_loginUser)
            return std::unique_ptr<Database>(new Database(std::move(shared)));
        return OpenDatabase(path, m_loginUser, m_loginPassword);
    }
    return OpenDatabase(path, QString(), QString());
}

void Workspace::CheckServer(const QString &uri)
{
    pingServer(uri, source);
}

void Workspace::setServerLogin(const QString &uri, const QString &user, const QString &password)
{
    m_loginUri = uri;
    m_loginUser = user;
    m_loginPassword = password;
}

void Workspace::clearServerLogin()
{
    m_loginUri.clear();
    m_loginUser.clear();
    m_loginPassword.clear();
    m_serverConnection.reset();
    m_serverConnectionUri.clear();
    m_serverConnectionUser.clear();
}

std::unique_ptr<Database> Workspace::OpenDatabase(const QString &path, const QString &user, const QString &password)
{
    if (isServerUri(path)) {
        auto connection = std::make_shared<PgConnection>(path, user, password);
        m_serverConnection = connection;
        m_serverConnectionUri = path;
        m_serverConnectionUser = user;
        return std::unique_ptr<Database>(new Database(std::move(connection)));
    }
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        throw daoError(ErrFileNotFound, source, QStringLiteral("Could not find file '%1'.").arg(path));
    if (info.isDir())
        throw daoError(
            ErrCannotOpen, source, QStringLiteral("Cannot open '%1': it is a folder, not a database file.").arg(path));

    // SQLite takes an empty file for a new database and would make it one on the first write.
    // The file is looked at without opening it: closing any descriptor of a file drops every
    // lock this process holds on it, the locks of its open SQLite connections included, and
    // another program would then take their write-ahead log for unused.
    if (!info.isReadable())
        throw daoError(
            ErrCannotOpen, source, QStringLiteral("Cannot open the database file '%1': it cannot be read.").arg(path));
    if (info.size() == 0)
        throw daoError(
            ErrNotADatabase, source, QStringLiteral("Unrecognized database format '%1': the file is empty.").arg(path));

    sqlite3 *handle = nullptr;
    const QByteArray name = QFile::encodeName(path);
    // Each connection is used by one thread only, so SQLite's per-call mutex is not needed.
    int rc = sqlite3_open_v2(name.constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        Error error = sqliteError(handle, rc, source, QStringLiteral("Cannot open the database file '%1'").arg(path));
        sqlite3_close_v2(handle);
        throw error;
    }
    auto connection = std::make_shared<SqliteConnection>(handle, path);
    sqlite3_extended_result_codes(handle, 1);
    sqlite3_busy_timeout(handle, Connection::BusyTimeoutMs);

    // Reading the schema proves the file is a database SQLite can use; it writes nothing.
    try {
        SqliteStatement check(handle, QStringLiteral("SELECT count(*) FROM sqlite_master"), source);
        StatementScope scope(check);
        check.step();
    } catch (const Error &error) {
        if (error.number() == ErrLocked || error.number() == ErrCannotOpen)
            throw Error(error.number(), source,
                QStringLiteral("Cannot open the database file '%1': %2").arg(path, error.description()));
        if (error.number() == ErrNotADatabase)
            throw Error(ErrNotADatabase, source,
                QStringLiteral("Unrecognized database format '%1': the file is not a database.").arg(path));
        throw Error(ErrNotADatabase, source,
            QStringLiteral("Unrecognized database format '%1': %2").arg(path, error.description()));
    }
    return std::unique_ptr<Database>(new Database(std::move(connection)));
}

} // namespace dao
