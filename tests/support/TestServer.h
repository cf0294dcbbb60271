#pragma once

// The throwaway PostgreSQL cluster the test command starts (scripts/pg-test-cluster): how to
// reach it, and fresh databases on it made through plain libpq. TARNEL_PG_ENV names the file
// the cluster's start wrote.

#include "data/Schema.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <libpq-fe.h>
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

    // The URI of a database on the test server, without a user or password.
    QString uri(const QString &database) const
    {
        return QStringLiteral("postgresql:///%1?host=%2&port=%3").arg(database, host(), port());
    }
    // The same with a role name in it.
    QString uri(const QString &database, const QString &user) const
    {
        return QStringLiteral("postgresql://%1@/%2?host=%3&port=%4").arg(user, database, host(), port());
    }

    // A plain libpq connection; throws when it fails.
    PGconn *connect(const QString &database, const QString &user, const QString &password) const
    {
        const QByteArray db = database.toUtf8(), h = host().toUtf8(), p = port().toUtf8(), u = user.toUtf8(),
                         w = password.toUtf8();
        const char *keys[] = { "dbname", "host", "port", "user", "password", "client_encoding", nullptr };
        const char *values[]
            = { db.constData(), h.constData(), p.constData(), u.constData(), w.constData(), "UTF8", nullptr };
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

    void dropDatabase(const QString &name) const
    {
        PGconn *conn = connectAdmin();
        PQclear(PQexec(conn, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name).toUtf8().constData()));
        PQfinish(conn);
    }

private:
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
        , m_name(m_server.createDatabase())
        , m_groupRole(schema::serverGroupRole(m_name))
    {
        PGconn *admin = m_server.connectAdmin();
        TestServer::exec(admin, QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(m_groupRole));
        PQfinish(admin);
        m_conn = m_server.connectAdmin(m_name);
        TestServer::exec(m_conn, schema::serverCreateSql(m_groupRole));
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
