#pragma once

// The throwaway PostgreSQL cluster the test command starts (scripts/pg-test-cluster): how to
// reach it, and fresh databases on it made through plain libpq. TARNEL_PG_ENV names the file
// the cluster's start wrote.

#include "records/Schema.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <libpq-fe.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unistd.h>

class TestServer
{
public:
    static const TestServer &instance()
    {
        static const TestServer server;
        return server;
    }

    QString host() const { return m_settings.value(QStringLiteral("TARNEL_PG_HOST")); }
    QString port() const { return m_settings.value(QStringLiteral("TARNEL_PG_PORT")); }
    QString admin() const { return m_settings.value(QStringLiteral("TARNEL_PG_ADMIN")); }
    QString adminPassword() const { return m_settings.value(QStringLiteral("TARNEL_PG_ADMIN_PASSWORD")); }
    QString envFile() const { return m_envFile; }
    // The cluster's data folder (pg_hba.conf and the rest).
    QString dataFolder() const { return m_settings.value(QStringLiteral("TARNEL_PG_DIR")) + QStringLiteral("/data"); }
    // The cluster's folder (its log is server.log there).
    QString dir() const { return m_settings.value(QStringLiteral("TARNEL_PG_DIR")); }

    // Whether the program's addresses name a pooler (scripts/pg-test-pooler) in front of the
    // server; the tests' own plain connections still go to the server.
    bool pooled() const { return !m_settings.value(QStringLiteral("TARNEL_PG_POOLER_PORT")).isEmpty(); }
    QString programHost() const
    {
        return pooled() ? m_settings.value(QStringLiteral("TARNEL_PG_POOLER_HOST")) : host();
    }
    // The pooler's process.
    qint64 poolerPid() const
    {
        QFile file(m_settings.value(QStringLiteral("TARNEL_PG_POOLER_DIR")) + QStringLiteral("/pgbouncer.pid"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    }
    // Every process of the pooler (scripts/pg-test-pooler may start several on one port), and
    // the socket folders of their consoles.
    QList<qint64> poolerPids() const
    {
        QList<qint64> pids;
        const QDir folder(m_settings.value(QStringLiteral("TARNEL_PG_POOLER_DIR")));
        for (const QString &name : folder.entryList({ QStringLiteral("pgbouncer*.pid") }, QDir::Files)) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                pids.append(file.readAll().trimmed().toLongLong());
        }
        return pids;
    }
    QStringList poolerConsoles() const
    {
        const QString consoles = m_settings.value(QStringLiteral("TARNEL_PG_POOLER_CONSOLES"));
        return consoles.isEmpty() ? QStringList { programHost() } : consoles.split(QLatin1Char(':'));
    }
    QString programPort() const
    {
        return pooled() ? m_settings.value(QStringLiteral("TARNEL_PG_POOLER_PORT")) : port();
    }

    // The URI through which the program reaches a database of the test server (the pooler's,
    // when there is one), without a user or password.
    QString uri(const QString &database) const
    {
        return QStringLiteral("postgresql:///%1?host=%2&port=%3").arg(database, programHost(), programPort())
            + tlsSettings();
    }
    // The same with a role name in it.
    QString uri(const QString &database, const QString &user) const
    {
        return QStringLiteral("postgresql://%1@/%2?host=%3&port=%4").arg(user, database, programHost(), programPort())
            + tlsSettings();
    }
    // A cluster reached over TLS only (scripts/pg-test-servers tls): its CA file, which every
    // connection checks the server's certificate and host name with.
    QString sslRootCert() const { return m_settings.value(QStringLiteral("TARNEL_PG_SSLROOTCERT")); }
    QString tlsSettings() const
    {
        return sslRootCert().isEmpty() ? QString()
                                       : QStringLiteral("&sslmode=verify-full&sslrootcert=%1").arg(sslRootCert());
    }

    // A plain libpq connection; throws when it fails.
    PGconn *connect(const QString &database, const QString &user, const QString &password) const
    {
        const QByteArray db = database.toUtf8(), h = host().toUtf8(), p = port().toUtf8(), u = user.toUtf8(),
                         w = password.toUtf8(), ca = sslRootCert().toUtf8();
        const bool tls = !ca.isEmpty();
        const char *keys[] = { "dbname", "host", "port", "user", "password", "client_encoding",
            tls ? "sslmode" : nullptr, "sslrootcert", nullptr };
        const char *values[] = { db.constData(), h.constData(), p.constData(), u.constData(), w.constData(), "UTF8",
            "verify-full", ca.constData(), nullptr };
        PGconn *conn = PQconnectdbParams(keys, values, 0);
        if (PQstatus(conn) != CONNECTION_OK) {
            const std::string message = PQerrorMessage(conn);
            PQfinish(conn);
            throw std::runtime_error("cannot connect to the test server: " + message);
        }
        PQclear(PQexec(conn, "SET client_min_messages = warning"));
        return conn;
    }
    PGconn *connectAdmin(const QString &database = QStringLiteral("postgres")) const
    {
        return connect(database, admin(), adminPassword());
    }

    static void exec(PGconn *conn, const QString &sql)
    {
        PGresult *result = PQexec(conn, sql.toUtf8().constData());
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const std::string message = PQresultErrorMessage(result);
            PQclear(result);
            throw std::runtime_error(message + " in: " + sql.toStdString());
        }
        PQclear(result);
    }

    // A new empty database with a unique name, owned by the administrator.
    QString createDatabase() const
    {
        QString name = QStringLiteral("t_%1_%2").arg(getpid()).arg(QRandomGenerator::global()->generate64(), 0, 36);
        PGconn *conn = connectAdmin();
        exec(conn,
            QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'")
                .arg(name));
        PQfinish(conn);
        return name;
    }

    // A new database with Tarnel's server schema, cloned from a template that the first caller
    // on this cluster makes (the schema's statements run once per cluster, not once per case),
    // and the users' group role named after it holding the rights and policies init gives.
    QString createSchemaDatabase() const
    {
        const QString source = schemaTemplate();
        QString name = QStringLiteral("t_%1_%2").arg(getpid()).arg(QRandomGenerator::global()->generate64(), 0, 36);
        const QString group = schema::serverGroupRole(name);
        PGconn *conn = connectAdmin();
        try {
            exec(conn, QStringLiteral("CREATE DATABASE %1 TEMPLATE %2 STRATEGY FILE_COPY").arg(name, source));
            exec(conn, QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(group));
        } catch (...) {
            PQfinish(conn);
            throw;
        }
        PQfinish(conn);
        conn = connectAdmin(name);
        try {
            exec(conn, regrantSql(schema::serverGroupRole(source), group));
        } catch (...) {
            PQfinish(conn);
            throw;
        }
        PQfinish(conn);
        return name;
    }

    void dropDatabase(const QString &name) const
    {
        PGconn *conn = connectAdmin();
        // A session that a test has just closed may still be ending on the server, and DROP
        // DATABASE (as pg_terminate_backend's wait) sleeps a tenth of a second before it looks
        // again: the sessions are ended here and their end is watched for instead.
        const QByteArray sessions = QStringLiteral("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                                   "WHERE datname = '%1' AND pid <> pg_backend_pid()")
                                        .arg(name)
                                        .toUtf8();
        PQclear(PQexec(conn, "SET client_min_messages = error"));
        for (int round = 0; round < 30000; ++round) {
            PGresult *left = PQexec(conn, sessions.constData());
            const bool none = PQresultStatus(left) != PGRES_TUPLES_OK || QByteArray(PQgetvalue(left, 0, 0)) == "0";
            PQclear(left);
            if (none)
                break;
            usleep(1000);
        }
        PQclear(PQexec(conn, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name).toUtf8().constData()));
        PQfinish(conn);
    }

private:
    // The template database of the server schema as this build writes it (its name holds a hash
    // of the schema's text, so a changed schema never clones an old one). Made under an advisory
    // lock so that test programs starting at once make it once, under a scratch name renamed when
    // whole, and closed to connections so that a clone never waits on one.
    QString schemaTemplate() const
    {
        static std::once_flag once;
        static QString name;
        std::call_once(once, [this] {
            const QByteArray hash = QCryptographicHash::hash(
                schema::serverCreateSql(QStringLiteral("@")).toUtf8(), QCryptographicHash::Sha1)
                                        .toHex()
                                        .left(16);
            const QString wanted = QStringLiteral("tarnel_template_") + QString::fromLatin1(hash);
            PGconn *conn = connectAdmin();
            try {
                exec(conn, QStringLiteral("SELECT pg_advisory_lock(7305, 1)"));
                PGresult *found = PQexec(conn,
                    QStringLiteral("SELECT 1 FROM pg_database WHERE datname = '%1'").arg(wanted).toUtf8().constData());
                const bool exists = PQntuples(found) > 0;
                PQclear(found);
                if (!exists) {
                    const QString scratch = wanted + QStringLiteral("_new");
                    const QString group = schema::serverGroupRole(wanted);
                    exec(conn, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(scratch));
                    exec(conn,
                        QStringLiteral(
                            "CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'")
                            .arg(scratch));
                    exec(conn,
                        QStringLiteral("DO $$BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '%1') THEN "
                                       "CREATE ROLE %1 NOLOGIN; END IF; END$$")
                            .arg(group));
                    PGconn *target = connectAdmin(scratch);
                    try {
                        exec(target, schema::serverCreateSql(group));
                    } catch (...) {
                        PQfinish(target);
                        throw;
                    }
                    PQfinish(target);
                    exec(conn, QStringLiteral("ALTER DATABASE %1 RENAME TO %2").arg(scratch, wanted));
                    exec(conn,
                        QStringLiteral("ALTER DATABASE %1 WITH IS_TEMPLATE true ALLOW_CONNECTIONS false").arg(wanted));
                }
                exec(conn, QStringLiteral("SELECT pg_advisory_unlock(7305, 1)"));
            } catch (...) {
                PQfinish(conn);
                throw;
            }
            PQfinish(conn);
            name = wanted;
        });
        return name;
    }

    // What moves the rights and policies a clone holds for the template's group role to the
    // clone's own: table, sequence, column, function and schema rights and the policies' roles.
    // Anything of the clone left naming the old role (pg_shdepend) is an error, so that a new
    // kind of right in the schema cannot slip through unmoved.
    static QString regrantSql(const QString &from, const QString &to)
    {
        return QStringLiteral(R"sql(DO $$DECLARE
    r record;
    old_role oid := '%1'::regrole;
    left_over bigint;
BEGIN
FOR r IN SELECT c.oid::regclass AS obj, CASE c.relkind WHEN 'S' THEN 'SEQUENCE' ELSE 'TABLE' END AS kind,
        a.privilege_type FROM pg_class c CROSS JOIN LATERAL aclexplode(c.relacl) a WHERE a.grantee = old_role LOOP
    EXECUTE format('GRANT %s ON %s %s TO %I', r.privilege_type, r.kind, r.obj, '%2');
    EXECUTE format('REVOKE %s ON %s %s FROM %I', r.privilege_type, r.kind, r.obj, '%1');
END LOOP;
FOR r IN SELECT t.attrelid::regclass AS obj, t.attname, a.privilege_type FROM pg_attribute t
        CROSS JOIN LATERAL aclexplode(t.attacl) a WHERE a.grantee = old_role LOOP
    EXECUTE format('GRANT %s (%I) ON TABLE %s TO %I', r.privilege_type, r.attname, r.obj, '%2');
    EXECUTE format('REVOKE %s (%I) ON TABLE %s FROM %I', r.privilege_type, r.attname, r.obj, '%1');
END LOOP;
FOR r IN SELECT p.oid::regprocedure AS obj, a.privilege_type FROM pg_proc p CROSS JOIN LATERAL aclexplode(p.proacl) a
        WHERE a.grantee = old_role LOOP
    EXECUTE format('GRANT %s ON FUNCTION %s TO %I', r.privilege_type, r.obj, '%2');
    EXECUTE format('REVOKE %s ON FUNCTION %s FROM %I', r.privilege_type, r.obj, '%1');
END LOOP;
FOR r IN SELECT n.nspname, a.privilege_type FROM pg_namespace n CROSS JOIN LATERAL aclexplode(n.nspacl) a
        WHERE a.grantee = old_role LOOP
    EXECUTE format('GRANT %s ON SCHEMA %I TO %I', r.privilege_type, r.nspname, '%2');
    EXECUTE format('REVOKE %s ON SCHEMA %I FROM %I', r.privilege_type, r.nspname, '%1');
END LOOP;
FOR r IN SELECT p.polname, p.polrelid::regclass AS obj,
        (SELECT string_agg(CASE WHEN x = old_role THEN quote_ident('%2') ELSE quote_ident(x::regrole::text) END, ', ')
         FROM unnest(p.polroles) x) AS roles
        FROM pg_policy p WHERE old_role = ANY (p.polroles) LOOP
    EXECUTE format('ALTER POLICY %I ON %s TO %s', r.polname, r.obj, r.roles);
END LOOP;
SELECT count(*) INTO left_over FROM pg_shdepend d JOIN pg_database b ON b.oid = d.dbid
    WHERE b.datname = current_database() AND d.refclassid = 'pg_authid'::regclass AND d.refobjid = old_role;
IF left_over > 0 THEN
    RAISE EXCEPTION 'the test database clone still names the template''s role % in % places', '%1', left_over;
END IF;
END$$)sql")
            .arg(from, to);
    }

    TestServer()
    {
        m_envFile = qEnvironmentVariable("TARNEL_PG_ENV");
        QFile file(m_envFile);
        if (m_envFile.isEmpty() || !file.open(QIODevice::ReadOnly))
            throw std::runtime_error("no test PostgreSQL cluster: TARNEL_PG_ENV (" + m_envFile.toStdString()
                + ") names no readable file; the pg_cluster_start test starts one");
        for (const QByteArray &line : file.readAll().split('\n')) {
            const qsizetype at = line.indexOf('=');
            if (at > 0)
                m_settings.insert(QString::fromUtf8(line.left(at)), QString::fromUtf8(line.mid(at + 1)));
        }
    }

    QString m_envFile;
    QHash<QString, QString> m_settings;
};

// A database on the test server with Tarnel's server schema and its users' group role; dropped
// with its role when the object goes.
class TestServerDatabase
{
public:
    TestServerDatabase()
        : m_server(TestServer::instance())
        , m_name(m_server.createSchemaDatabase())
        , m_groupRole(schema::serverGroupRole(m_name))
    {
        m_conn = m_server.connectAdmin(m_name);
    }
    ~TestServerDatabase()
    {
        // Clean-up of a test database: a server that went away leaves nothing to drop.
        try {
            PQfinish(m_conn);
            m_server.dropDatabase(m_name);
            PGconn *admin = m_server.connectAdmin();
            for (const QString &role : m_roles)
                PQclear(PQexec(admin, QStringLiteral("DROP ROLE IF EXISTS \"%1\"").arg(role).toUtf8().constData()));
            PQclear(PQexec(admin, QStringLiteral("DROP ROLE IF EXISTS %1").arg(m_groupRole).toUtf8().constData()));
            PQfinish(admin);
        } catch (...) { }
    }
    TestServerDatabase(const TestServerDatabase &) = delete;
    TestServerDatabase &operator=(const TestServerDatabase &) = delete;

    const QString &name() const { return m_name; }
    QString uri() const { return m_server.uri(m_name, m_server.admin()); }
    const QString &groupRole() const { return m_groupRole; }
    PGconn *admin() const { return m_conn; }

    // A login role in the users' group, dropped with the database.
    void addRole(const QString &role, const QString &password)
    {
        QString quotedPassword = password;
        quotedPassword.replace(QLatin1String("'"), QLatin1String("''"));
        TestServer::exec(m_conn,
            QStringLiteral("CREATE ROLE \"%1\" LOGIN PASSWORD '%2' IN ROLE %3").arg(role, quotedPassword, m_groupRole));
        m_roles << role;
    }

    // A sales person as tarnel-admin add-user makes one: a login role in the users' group and its
    // SalesPerson row; returns the row's key. Role names are the whole server's: callers make them
    // unique (uniqueName).
    qint64 addUser(const QString &userName, const QString &password)
    {
        addRole(userName, password);
        return insert(QStringLiteral("INSERT INTO SalesPerson (UserName) VALUES (?)"), { userName });
    }

    // A name no other test database's role has, in upper case as the login looks roles up.
    QString uniqueName(const QString &base) const { return (base + QLatin1Char('_') + m_name).toUpper(); }

    // Runs statements written for the file engine's tests; a table's INTEGER PRIMARY KEY becomes
    // a key the server numbers, and the key counters follow keys given explicitly.
    void exec(const QString &sql)
    {
        QString text = sql;
        text.replace(QLatin1String("INTEGER PRIMARY KEY"),
            QLatin1String("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"), Qt::CaseInsensitive);
        // SQLite's REAL is eight bytes.
        text.replace(QRegularExpression(QStringLiteral("\\bREAL\\b")), QStringLiteral("DOUBLE PRECISION"));
        TestServer::exec(m_conn, text);
        TestServer::exec(m_conn, QStringLiteral(R"sql(DO $$DECLARE r record; m bigint; BEGIN
FOR r IN SELECT c.relname, a.attname FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid
    JOIN pg_namespace n ON n.oid = c.relnamespace WHERE a.attidentity <> '' AND n.nspname = 'public' LOOP
  EXECUTE format('SELECT max(%I) FROM %I', r.attname, r.relname) INTO m;
  IF m IS NOT NULL THEN PERFORM setval(pg_get_serial_sequence(format('%I', r.relname), r.attname), m); END IF;
END LOOP; END$$)sql"));
    }

    // Runs one statement with bound values (? marks) and returns the key the server gave.
    qint64 insert(const QString &sql, const QVariantList &values)
    {
        QString text;
        int n = 0;
        for (const QChar c : sql)
            text += c == QLatin1Char('?') ? QStringLiteral("$%1").arg(++n) : QString(c);
        std::vector<QByteArray> bytes;
        std::vector<const char *> pointers;
        for (const QVariant &value : values)
            bytes.push_back(value.isNull() ? QByteArray() : value.toString().toUtf8());
        for (std::size_t i = 0; i < bytes.size(); ++i)
            pointers.push_back(values.at(static_cast<int>(i)).isNull() ? nullptr : bytes[i].constData());
        PGresult *result = PQexecParams(m_conn, text.toUtf8().constData(), static_cast<int>(pointers.size()), nullptr,
            pointers.data(), nullptr, nullptr, 0);
        if (PQresultStatus(result) != PGRES_COMMAND_OK) {
            const std::string message = PQresultErrorMessage(result);
            PQclear(result);
            throw std::runtime_error(message);
        }
        PQclear(result);
        const QVariant key = scalar(QStringLiteral("SELECT lastval()"));
        return key.toLongLong();
    }

    // The rows of a query, each as a list of values: whole numbers as qint64, other numbers as
    // double, everything else (dates included) as text, null as QVariant().
    QList<QVariantList> rows(const QString &sql) const
    {
        PGresult *result = PQexec(m_conn, sql.toUtf8().constData());
        if (PQresultStatus(result) != PGRES_TUPLES_OK) {
            const std::string message = PQresultErrorMessage(result);
            PQclear(result);
            throw std::runtime_error(message + " in: " + sql.toStdString());
        }
        QList<QVariantList> all;
        for (int r = 0; r < PQntuples(result); ++r) {
            QVariantList row;
            for (int c = 0; c < PQnfields(result); ++c) {
                if (PQgetisnull(result, r, c)) {
                    row << QVariant();
                    continue;
                }
                const QByteArray value(PQgetvalue(result, r, c));
                switch (PQftype(result, c)) {
                case 20:
                case 21:
                case 23:
                    row << QVariant(value.toLongLong());
                    break;
                case 700:
                case 701:
                case 1700:
                    row << QVariant(value.toDouble());
                    break;
                default:
                    row << QVariant(QString::fromUtf8(value));
                }
            }
            all << row;
        }
        PQclear(result);
        return all;
    }

    QVariant scalar(const QString &sql) const
    {
        const auto all = rows(sql);
        return all.isEmpty() || all.first().isEmpty() ? QVariant() : all.first().first();
    }

private:
    const TestServer &m_server;
    QString m_name;
    QString m_groupRole;
    PGconn *m_conn = nullptr;
    QStringList m_roles;
};
