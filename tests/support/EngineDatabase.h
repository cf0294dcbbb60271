#pragma once

// A fresh contact database on one of the two engines (an SQLite file, or a database on the
// test PostgreSQL server), for the tests that run the same table of cases on both. The test
// program's main runs the whole test object once per engine (TARNEL_TEST_ON_BOTH_ENGINES).

#include "platform/dao/Dao.h"
#include "support/ContactRows.h"
#include "support/TestDatabase.h"
#include "support/TestServer.h"

#include <QTest>
#include <cstdio>
#include <memory>
#include <vector>

enum class TestEngine { Sqlite, Postgres };

inline TestEngine &currentTestEngine()
{
    static TestEngine engine = TestEngine::Sqlite;
    return engine;
}

inline bool onServer()
{
    return currentTestEngine() == TestEngine::Postgres;
}

class EngineDatabase : public ContactRows<EngineDatabase>
{
public:
    EngineDatabase()
    {
        if (onServer())
            m_server = std::make_unique<TestServerDatabase>();
        else
            m_file = std::make_unique<TestDatabase>();
    }

    // The name the engine layer opens: the file path or the server URI.
    QString name() const { return m_server ? m_server->uri() : m_file->path(); }

    // Opens the database through the engine layer (as the administrator on the server).
    std::unique_ptr<dao::Database> open() const
    {
        if (m_server)
            return dao::DBEngine::Workspaces(0).OpenDatabase(
                name(), TestServer::instance().admin(), TestServer::instance().adminPassword());
        return dao::DBEngine::Workspaces(0).OpenDatabase(name());
    }

    TestServerDatabase *server() const { return m_server.get(); }
    TestDatabase *file() const { return m_file.get(); }

    void exec(const QString &sql)
    {
        if (m_server)
            m_server->exec(sql);
        else
            m_file->exec(sql);
    }

    qint64 insert(const QString &sql, const QVariantList &values)
    {
        return m_server ? m_server->insert(sql, values) : m_file->insert(sql, values);
    }

    // A sales person row with a given key (the server keeps no password in it).
    void addSalesPerson(qint64 key, const QString &userName)
    {
        if (m_server)
            exec(QStringLiteral("INSERT INTO SalesPerson (salesPersonID, UserName) VALUES (%1, '%2')")
                     .arg(key)
                     .arg(userName));
        else
            exec(QStringLiteral("INSERT INTO SalesPerson (salesPersonID, UserName, PassWord) VALUES (%1, '%2', 'x')")
                     .arg(key)
                     .arg(userName));
    }

    QList<QVariantList> rows(const QString &sql) const { return m_server ? m_server->rows(sql) : m_file->rows(sql); }
    QVariant scalar(const QString &sql) const { return m_server ? m_server->scalar(sql) : m_file->scalar(sql); }

private:
    std::unique_ptr<TestDatabase> m_file;
    std::unique_ptr<TestServerDatabase> m_server;
};

// Runs a Qt Test object once on the file engine and once on the server engine.
#define TARNEL_TEST_ON_BOTH_ENGINES(TestObject)                                                                        \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        QCoreApplication app(argc, argv);                                                                              \
        /* A failure leaves the test object rather than the program: no crash handler. */                              \
        std::vector<char *> args(argv, argv + argc);                                                                   \
        char noCrashHandler[] = "-nocrashhandler";                                                                     \
        args.push_back(noCrashHandler);                                                                                \
        int status = 0;                                                                                                \
        for (TestEngine engine : { TestEngine::Sqlite, TestEngine::Postgres }) {                                       \
            currentTestEngine() = engine;                                                                              \
            std::printf("==== engine: %s\n", engine == TestEngine::Sqlite ? "SQLite file" : "PostgreSQL server");      \
            std::fflush(stdout);                                                                                       \
            TestObject test;                                                                                           \
            status |= QTest::qExec(&test, static_cast<int>(args.size()), args.data());                                 \
        }                                                                                                              \
        return status;                                                                                                 \
    }
