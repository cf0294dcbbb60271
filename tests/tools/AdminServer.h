#pragma once

// tarnel-admin against the test server: an empty database of its own, the administrator's
// password where libpq looks for it, and the roles add-user made dropped afterwards.

#include "AdminRunner.h"
#include "records/Schema.h"
#include "support/TestServer.h"

#include <QProcessEnvironment>
#include <stdexcept>

// The environment tarnel-admin runs in: the administrator as PGUSER, the password in
// PGPASSWORD, no password file of the user's.
inline QProcessEnvironment serverEnvironment(bool withPassword = true)
{
    const TestServer &server = TestServer::instance();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "PGPASSWORD", "PGPASSFILE", "PGUSER", "PGHOST", "PGPORT", "PGDATABASE", "PGSERVICE" })
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("PGUSER"), server.admin());
    environment.insert(QStringLiteral("PGPASSFILE"), QStringLiteral("/nonexistent/pgpass"));
    if (withPassword)
        environment.insert(QStringLiteral("PGPASSWORD"), server.adminPassword());
    return environment;
}

inline AdminRun runOnServer(const QStringList &arguments, const QByteArray &input = QByteArray())
{
    return runAdmin(arguments, input, QString(), serverEnvironment());
}

// A new empty database on the test server (made by tarnel-admin init unless asked not to);
// dropped at the end with the users' group role and every role in it.
class AdminServerDatabase
{
public:
    explicit AdminServerDatabase(bool initialise = true)
        : m_server(TestServer::instance())
        , m_name(m_server.createDatabase())
    {
        if (initialise) {
            const AdminRun run = runOnServer({ QStringLiteral("init"), uri() });
            if (run.exitCode != 0)
                throw std::runtime_error("tarnel-admin init failed: " + (run.out + run.err).toStdString());
        }
    }
    ~AdminServerDatabase()
    {
        try {
            m_server.dropDatabase(m_name);
            PGconn *admin = m_server.connectAdmin();
            const QString group = groupRole();
            PQclear(PQexec(admin,
                QStringLiteral("DO $$DECLARE r record; BEGIN FOR r IN SELECT m.rolname FROM pg_roles m JOIN "
                               "pg_auth_members a ON a.member = m.oid JOIN pg_roles g ON g.oid = a.roleid WHERE "
                               "g.rolname = '%1' LOOP EXECUTE format('DROP ROLE %I', r.rolname); END LOOP; END$$; "
                               "DROP ROLE IF EXISTS %1")
                    .arg(group)
                    .toUtf8()
                    .constData()));
            PQfinish(admin);
        } catch (...) { }
    }
    AdminServerDatabase(const AdminServerDatabase &) = delete;
    AdminServerDatabase &operator=(const AdminServerDatabase &) = delete;

    const QString &name() const { return m_name; }
    // The address tarnel-admin is given: no user (PGUSER names the administrator), no password.
    QString uri() const { return m_server.uri(m_name); }
    QString groupRole() const { return schema::serverGroupRole(m_name); }

    // A connection as the administrator, closed by the caller.
    PGconn *admin() const { return m_server.connectAdmin(m_name); }

    // The rows of a query run by the administrator, each value as text ("<null>" for null).
    QList<QStringList> rows(const QString &sql) const
    {
        PGconn *conn = admin();
        PGresult *result = PQexec(conn, sql.toUtf8().constData());
        QList<QStringList> all;
        if (PQresultStatus(result) != PGRES_TUPLES_OK) {
            const std::string message = PQresultErrorMessage(result);
            PQclear(result);
            PQfinish(conn);
            throw std::runtime_error(message + " in: " + sql.toStdString());
        }
        for (int r = 0; r < PQntuples(result); ++r) {
            QStringList row;
            for (int c = 0; c < PQnfields(result); ++c)
                row << (PQgetisnull(result, r, c) ? QStringLiteral("<null>")
                                                  : QString::fromUtf8(PQgetvalue(result, r, c)));
            all << row;
        }
        PQclear(result);
        PQfinish(conn);
        return all;
    }
    QString value(const QString &sql) const
    {
        const auto all = rows(sql);
        return all.isEmpty() || all.first().isEmpty() ? QString() : all.first().first();
    }
    void exec(const QString &sql) const
    {
        PGconn *conn = admin();
        const ScopeFinish finish { conn };
        TestServer::exec(conn, sql);
    }

    // Whether a role logs in to this database with a password (a plain libpq connection).
    bool logsIn(const QString &role, const QString &password) const
    {
        try {
            PQfinish(m_server.connect(m_name, role, password));
            return true;
        } catch (const std::exception &) {
            return false;
        }
    }

private:
    struct ScopeFinish
    {
        PGconn *conn;
        ~ScopeFinish() { PQfinish(conn); }
    };
    const TestServer &m_server;
    QString m_name;
};
