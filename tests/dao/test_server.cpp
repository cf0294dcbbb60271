// The server engine's own cases: opening a database on the server (logins, addresses that are
// refused, a server that is not there), the one place where query texts are translated, a
// connection lost under an open recordset, and the row-level security that keeps the users
// apart whatever client they use.

#include "data/QueryTexts.h"
#include "platform/dao/Dao.h"
#include "platform/dao/PgEngine.h"
#include "records/Schema.h"
#include "support/TestServer.h"
#include "support/Thrown.h"

#include <QRegularExpression>
#include <QTest>
#include <memory>

using namespace dao;

class TestServerEngine : public QObject
{
    Q_OBJECT

private:
    const TestServer &server() { return TestServer::instance(); }

    // What the server answers a statement, as a user's own client (psql) would see it: the first
    // column of the rows, "changed N", or "refused SQLSTATE".
    static QString answer(PGconn *conn, const QString &sql)
    {
        PGresult *result = PQexec(conn, sql.toUtf8().constData());
        const ExecStatusType status = PQresultStatus(result);
        QString text;
        if (status == PGRES_TUPLES_OK) {
            QStringList values;
            for (int r = 0; r < PQntuples(result); ++r)
                values << QString::fromUtf8(PQgetvalue(result, r, 0));
            text = values.join(QLatin1Char(','));
        } else if (status == PGRES_COMMAND_OK) {
            text = QStringLiteral("changed ") + QString::fromLatin1(PQcmdTuples(result));
        } else {
            text = QStringLiteral("refused ") + QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
        }
        PQclear(result);
        return text;
    }

private slots:
    void dialect_data()
    {
        QTest::addColumn<QString>("sqlite");
        QTest::addColumn<QString>("postgres");
        QTest::newRow("parameters") << "SELECT a FROM t WHERE a = ? AND b IN (?,?)"
                                    << "SELECT a FROM t WHERE a = $1 AND b IN ($2,$3)";
        QTest::newRow("numbered parameters") << "WHERE x = ?2 OR y = ?1 OR z = ?2"
                                             << "WHERE x = $2 OR y = $1 OR z = $2";
        QTest::newRow("a mark inside a text stays") << "WHERE a = 'is it?' AND b = ?"
                                                    << "WHERE a = 'is it?' AND b = $1";
        QTest::newRow("doubled quote in a text") << "WHERE a = 'O''Neil?' AND b = ?"
                                                 << "WHERE a = 'O''Neil?' AND b = $1";
        QTest::newRow("quoted name with a mark") << "SELECT \"a?\" FROM t"
                                                 << "SELECT \"a?\" FROM t";
        QTest::newRow("bracket and backtick names") << "SELECT [first name], `x` FROM t"
                                                    << "SELECT \"first name\", \"x\" FROM t";
        // A doubled backtick stands for one, as SQLite reads it: one name, not two side by side.
        QTest::newRow("a doubled backtick in a name") << "SELECT `a``b` FROM t"
                                                      << "SELECT \"a`b\" FROM t";
        QTest::newRow("a quote in a bracket name") << "SELECT [a\"b] FROM t"
                                                   << "SELECT \"a\"\"b\" FROM t";
        // ORDER and BY apart are no ORDER BY clause.
        QTest::newRow("a text between ORDER and BY") << "SELECT a FROM t WHERE b = 'order' || 'by'"
                                                     << "SELECT a FROM t WHERE b = 'order' || 'by'";
        QTest::newRow("ascending: nulls first")
            << "select * from Person where SalesPersonID = 7 order by LastName,FirstName"
            << "select * from Person where SalesPersonID = 7 order by LastName NULLS FIRST,FirstName NULLS FIRST";
        QTest::newRow("descending: nulls last") << "select * from e order by contactDate DESC"
                                                << "select * from e order by contactDate DESC NULLS LAST";
        QTest::newRow("mixed, before LIMIT") << "SELECT a FROM t ORDER BY a DESC, b ASC LIMIT 3"
                                             << "SELECT a FROM t ORDER BY a DESC NULLS LAST, b ASC NULLS FIRST LIMIT 3";
        QTest::newRow("a NULLS clause of its own stays") << "SELECT a FROM t ORDER BY a NULLS LAST, b"
                                                         << "SELECT a FROM t ORDER BY a NULLS LAST, b NULLS FIRST";
        QTest::newRow("inside a sub-query") << "SELECT (SELECT b FROM u ORDER BY b LIMIT 1) FROM t"
                                            << "SELECT (SELECT b FROM u ORDER BY b NULLS FIRST LIMIT 1) FROM t";
        QTest::newRow("an expression term")
            << "SELECT a FROM t ORDER BY lower(a), (b = ?) DESC"
            << "SELECT a FROM t ORDER BY lower(a) NULLS FIRST, (b = $1) DESC NULLS LAST";
        QTest::newRow("comments go") << "SELECT a -- why?\nFROM t ORDER BY a /* c */"
                                     << "SELECT a  \nFROM t ORDER BY a NULLS FIRST  ";
    }

    void dialect()
    {
        QFETCH(QString, sqlite);
        QFETCH(QString, postgres);
        QCOMPARE(postgresDialect(sqlite), postgres);
    }

    void serverUris_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("server");
        QTest::newRow("postgresql") << "postgresql://db.example/tarnel" << true;
        QTest::newRow("postgres") << "postgres://db.example/tarnel" << true;
        QTest::newRow("upper case scheme") << "PostgreSQL://db.example/tarnel" << true;
        QTest::newRow("a file") << "/home/ana/tarnel.mdb" << false;
        QTest::newRow("a relative file named like a scheme") << "postgresql:/tarnel.mdb" << false;
        QTest::newRow("keyword form") << "host=db.example dbname=tarnel" << true;
        QTest::newRow("keyword form with spaces") << "  dbname = tarnel" << true;
        QTest::newRow("a file with = in its name") << "./host=x.mdb" << false;
        QTest::newRow("a file with = after a folder") << "podaci/a=b.mdb" << false;
    }

    void serverUris()
    {
        QFETCH(QString, name);
        QFETCH(bool, server);
        QCOMPARE(isServerUri(name), server);
    }

    void loginIsTheServers()
    {
        TestServerDatabase db;
        const QString role = db.uniqueName(QStringLiteral("T_ANA_LOGIN"));
        db.addRole(role, QStringLiteral("tajna lozinka"));
        const QString uri = server().uri(db.name());
        auto opened = DBEngine::Workspaces(0).OpenDatabase(uri, role, QStringLiteral("tajna lozinka"));
        QVERIFY(opened->isOpen());

        const Error wrong
            = failureOf([&] { DBEngine::Workspaces(0).OpenDatabase(uri, role, QStringLiteral("pogresna")); });
        QCOMPARE(wrong.number(), long(ErrBadLogin));
        QVERIFY(!wrong.description().contains(QLatin1String("pogresna")));
        const Error noRole = failureOf(
            [&] { DBEngine::Workspaces(0).OpenDatabase(uri, QStringLiteral("T_NOBODY"), QStringLiteral("x")); });
        QCOMPARE(noRole.number(), long(ErrBadLogin));
    }

    void refusedAddresses_data()
    {
        QTest::addColumn<QString>("suffix"); // appended to the test server's address
        QTest::addColumn<long>("error");
        QTest::addColumn<QString>("secret"); // must not appear in the message
        // This address names a missing database too, yet ErrCannotOpen is expected: the password
        // in the address decides, not the database.
        QTest::newRow("password in the URI") << "&password=geheim" << long(ErrCannotOpen) << "geheim";
        // The login is the admin's own, so only the database is missing, and that is reported with
        // the number used for a missing file.
        QTest::newRow("no such database") << "" << long(ErrFileNotFound) << "";
    }

    void refusedAddresses()
    {
        QFETCH(QString, suffix);
        QFETCH(long, error);
        QFETCH(QString, secret);
        const QString uri = server().uri(QStringLiteral("no_such_database_here")) + suffix;
        const Error failure
            = failureOf([&] { DBEngine::Workspaces(0).OpenDatabase(uri, server().admin(), server().adminPassword()); });
        QCOMPARE(failure.number(), error);
        // Every text contains the empty one, so a row without a secret has to skip this check or
        // it would fail on any message.
        if (!secret.isEmpty())
            QVERIFY2(!failure.description().contains(secret), qPrintable(failure.description()));
        QVERIFY(!failure.description().contains(server().adminPassword()));
    }

    // libpq's keyword form is a server setting as the URI is: it opens the server, and one that
    // holds a password is refused without a message that shows it.
    void keywordForm()
    {
        TestServerDatabase db;
        const QString settings
            = QStringLiteral("host=%1 port=%2 dbname=%3").arg(server().host(), server().port(), db.name());
        auto opened = DBEngine::Workspaces(0).OpenDatabase(settings, server().admin(), server().adminPassword());
        QVERIFY(opened->isOpen());
        QCOMPARE(checkServerUri(settings), ServerUri::Usable);
        QCOMPARE(serverDisplayName(settings), settings);

        for (const QString &withPassword :
            { settings + QStringLiteral(" password=geheim"), QStringLiteral("password = 'geheim' ") + settings,
                settings + QStringLiteral(" password='ge heim'") }) {
            QCOMPARE(checkServerUri(withPassword), ServerUri::HoldsPassword);
            const Error failure = failureOf([&] { DBEngine::Workspaces(0).OpenDatabase(withPassword); });
            QCOMPARE(failure.number(), long(ErrCannotOpen));
            QVERIFY2(!failure.description().contains(QLatin1String("heim")), qPrintable(failure.description()));
            const QString shown = serverDisplayName(withPassword);
            QVERIFY2(!shown.contains(QLatin1String("heim")) && shown.contains(db.name()), qPrintable(shown));
        }
        // libpq's reasons for a setting it cannot read may quote a part of it.
        for (const QString &unreadable : { settings + QStringLiteral(" password='geheim"),
                 settings + QStringLiteral(" password=ge heim"), QStringLiteral("postgresql://a:geheim@[::1/x") }) {
            QCOMPARE(checkServerUri(unreadable), ServerUri::Unreadable);
            const Error failure = failureOf([&] { DBEngine::Workspaces(0).OpenDatabase(unreadable); });
            QCOMPARE(failure.number(), long(ErrCannotOpen));
            QVERIFY2(!failure.description().contains(QLatin1String("heim")), qPrintable(failure.description()));
            QVERIFY(!serverDisplayName(unreadable).contains(QLatin1String("heim")));
        }
    }

    // A session the server refuses for a connection limit is told apart from a server that is
    // not there: the user's own limit, and the server's (here the database's, which the server
    // refuses with the same state as its max_connections).
    void sessionLimits()
    {
        TestServerDatabase db;
        const QString ana = db.uniqueName(QStringLiteral("ana"));
        db.addRole(ana, QStringLiteral("tajna"));
        TestServer::exec(db.admin(), QStringLiteral("ALTER ROLE \"%1\" CONNECTION LIMIT 1").arg(ana));
        PGconn *held = server().connect(db.name(), ana, QStringLiteral("tajna"));
        const auto open = [&] {
            return failureOf(
                [&] { DBEngine::Workspaces(0).OpenDatabase(server().uri(db.name()), ana, QStringLiteral("tajna")); });
        };
        Error refused = open();
        QCOMPARE(refused.number(), long(ErrUserSessionLimit));
        QVERIFY2(refused.description().contains(QLatin1String("connection limit")), qPrintable(refused.description()));
        PQfinish(held);

        TestServer::exec(db.admin(),
            QStringLiteral("ALTER ROLE \"%1\" CONNECTION LIMIT -1; ALTER DATABASE %2 "
                           "CONNECTION LIMIT 1")
                .arg(ana, db.name()));
        // The administrator's own session to the database takes its one slot.
        refused = open();
        QCOMPARE(refused.number(), long(ErrServerSessionLimit));
        TestServer::exec(db.admin(), QStringLiteral("ALTER DATABASE %1 CONNECTION LIMIT -1").arg(db.name()));
        QVERIFY(DBEngine::Workspaces(0).OpenDatabase(server().uri(db.name()), ana, QStringLiteral("tajna"))->isOpen());
    }

    // The other place an address can carry a password is before the @. No login is passed here,
    // and the message must not echo the address with the password in it.
    void passwordInTheUserPartIsRefused()
    {
        const QString uri = QStringLiteral("postgresql://ana:geheim@%1/x").arg(QStringLiteral("localhost"));
        const Error failure = failureOf([&] { DBEngine::Workspaces(0).OpenDatabase(uri); });
        QCOMPARE(failure.number(), long(ErrCannotOpen));
        QVERIFY2(!failure.description().contains(QLatin1String("geheim")), qPrintable(failure.description()));
    }

    void unreachableServerIsNamed()
    {
        // A socket folder where no server listens.
        QTemporaryDir empty;
        // To libpq a host that begins with a slash is a folder of Unix sockets, and the port is
        // part of the socket's file name. The new folder holds no such socket, so the attempt
        // fails without any network.
        const QString uri = QStringLiteral("postgresql:///tarnel?host=%1&port=5999").arg(empty.path());
        const Error failure
            = failureOf([&] { DBEngine::Workspaces(0).OpenDatabase(uri, QStringLiteral("A"), QStringLiteral("pw")); });
        QCOMPARE(failure.number(), long(ErrCannotOpen));
        // The address holds no password here, so the message can quote it whole and show which
        // server was meant.
        QVERIFY2(failure.description().contains(uri), qPrintable(failure.description()));
        QVERIFY(!failure.description().contains(QLatin1String("pw\"")));
    }

    void endedSessionIsMadeAgain()
    {
        TestServerDatabase db;
        TestServer::exec(
            db.admin(), QStringLiteral("INSERT INTO SalesPerson (salesPersonID, UserName) VALUES (1, 'A')"));
        auto opened = DBEngine::Workspaces(0).OpenDatabase(db.uri(), server().admin(), server().adminPassword());
        auto rs
            = opened->OpenRecordset(QStringLiteral("select * from Person where SalesPersonID = 1 order by LastName"));
        // This write uses the recordset on its first session, so the later steps act on one that
        // was already in use when its session ended.
        rs->AddNew();
        rs->setCollect(QStringLiteral("SalesPersonID"), 1);
        rs->setCollect(QStringLiteral("LastName"), QStringLiteral("Prvi"));
        rs->Update();

        // The server ends the session, as a restart of the server does.
        TestServer::exec(db.admin(),
            QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '%1' AND "
                           "application_name = 'tarnel'")
                .arg(db.name()));
        // The session was idle: nothing of the write had begun, so it goes to a new session
        // rather than fail, once.
        rs->AddNew();
        rs->setCollect(QStringLiteral("SalesPersonID"), 1);
        rs->setCollect(QStringLiteral("LastName"), QStringLiteral("Drugi"));
        rs->Update();
        // Exactly one row shows that the write was neither lost with the old session nor stored
        // twice by being repeated.
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Person WHERE LastName = 'Drugi'")).toInt(), 1);

        // A read on a new statement, and one prepared before, after the next end of the session.
        TestServer::exec(db.admin(),
            QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '%1' AND "
                           "application_name = 'tarnel'")
                .arg(db.name()));
        // The same Database object is used after the second end of the session, without opening it
        // again.
        auto again = opened->OpenRecordset(QStringLiteral("select * from Person order by LastName"));
        again->MoveLast();
        QCOMPARE(again->RecordCount(), 2);
        // This recordset was opened before both ends of the session and must still find the row
        // written through the first one.
        rs->FindFirst(QStringLiteral("LastName = 'Prvi'"));
        QVERIFY(!rs->NoMatch());
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Person")).toInt(), 2);
    }

    // A save goes out with its commit in one round trip: a write the server refuses is told with
    // the server's own reason (not the skipped rest of the round trip), nothing of it is stored,
    // and the next save goes on as usual.
    void refusedSaveIsToldAndCommitsNothing()
    {
        TestServerDatabase db;
        TestServer::exec(db.admin(),
            QStringLiteral("INSERT INTO SalesPerson (salesPersonID, UserName) VALUES (1, 'A'); ALTER TABLE Person ADD "
                           "CONSTRAINT no_los CHECK (LastName <> 'Los')"));
        auto opened = DBEngine::Workspaces(0).OpenDatabase(db.uri(), server().admin(), server().adminPassword());
        auto rs
            = opened->OpenRecordset(QStringLiteral("select * from Person where SalesPersonID = 1 order by LastName"));
        auto add = [&](const QString &name) {
            rs->AddNew();
            rs->setCollect(QStringLiteral("SalesPersonID"), 1);
            rs->setCollect(QStringLiteral("LastName"), name);
            rs->Update();
        };
        add(QStringLiteral("Prvi"));
        const Error refused = failureOf([&] { add(QStringLiteral("Los")); });
        QVERIFY2(refused.description().contains(QLatin1String("no_los")), qPrintable(refused.description()));
        rs->CancelUpdate();
        rs->MoveFirst();
        rs->Edit();
        rs->setCollect(QStringLiteral("LastName"), QStringLiteral("Los"));
        const Error edit = failureOf([&] { rs->Update(); });
        QVERIFY2(edit.description().contains(QLatin1String("no_los")), qPrintable(edit.description()));
        rs->CancelUpdate();
        const ServerTraffic before = serverTraffic();
        add(QStringLiteral("Drugi"));
        QCOMPARE(serverTraffic().requests - before.requests, quint64(1));
        QCOMPARE(db.scalar(QStringLiteral("SELECT string_agg(LastName, ',' ORDER BY LastName) FROM Person")).toString(),
            QStringLiteral("Drugi,Prvi"));
    }

    void nothingIsKeptOnTheSession()
    {
        // What a transaction-mode pooler does not carry from one transaction to the next: no
        // prepared statement or cursor outlives the work that made it.
        TestServerDatabase db;
        TestServer::exec(
            db.admin(), QStringLiteral("INSERT INTO SalesPerson (salesPersonID, UserName) VALUES (1, 'A')"));
        auto opened = DBEngine::Workspaces(0).OpenDatabase(db.uri(), server().admin(), server().adminPassword());
        auto rs
            = opened->OpenRecordset(QStringLiteral("select * from Person where SalesPersonID = 1 order by LastName"));
        for (const QString &name : { QStringLiteral("Prvi"), QStringLiteral("Drugi") }) {
            rs->AddNew();
            rs->setCollect(QStringLiteral("SalesPersonID"), 1);
            rs->setCollect(QStringLiteral("LastName"), name);
            rs->Update();
        }
        rs->MoveFirst();
        rs->Edit();
        rs->setCollect(QStringLiteral("City"), QStringLiteral("Nis"));
        rs->Update();
        rs->FindFirst(QStringLiteral("LastName = 'Prvi'"));
        QVERIFY(!rs->NoMatch());
        rs->MoveLast();
        auto kept = opened->OpenRecordset(
            QStringLiteral("SELECT salesPersonID, (SELECT count(*) FROM pg_prepared_statements) AS statements, "
                           "(SELECT count(*) FROM pg_cursors WHERE name <> '') AS cursors FROM SalesPerson"));
        // (The query's own portal, the unnamed one, is not counted.)
        QCOMPARE(kept->Collect(QStringLiteral("statements")).toInt(), 0);
        QCOMPARE(kept->Collect(QStringLiteral("cursors")).toInt(), 0);
    }

    void usersAreKeptApart()
    {
        TestServerDatabase db;
        const QString anaRole = db.uniqueName(QStringLiteral("T_RLS_ANA"));
        const QString boraRole = db.uniqueName(QStringLiteral("T_RLS_BORA"));
        db.addRole(anaRole, QStringLiteral("a1"));
        db.addRole(boraRole, QStringLiteral("b2"));
        TestServer::exec(db.admin(),
            QStringLiteral(R"sql(
INSERT INTO SalesPerson (salesPersonID, UserName) VALUES (1, '%1'), (2, '%2');
INSERT INTO Person (PersonID, SalesPersonID, LastName) VALUES (1, 1, 'AnaPerson'), (2, 2, 'BoraPerson');
INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactType, contactDescription)
    VALUES (1, 1, '2026-01-01', 1, 'anin'), (2, 2, '2026-01-02', 1, 'borin');
SELECT setval(pg_get_serial_sequence('person', 'personid'), 2);)sql")
                .arg(anaRole, boraRole));

        // Bora with the server's own client library, as psql would be.
        PGconn *bora = server().connect(db.name(), boraRole, QStringLiteral("b2"));
        auto run = [&](const QString &sql) { return answer(bora, sql); };
        QCOMPARE(run(QStringLiteral("SELECT LastName FROM Person ORDER BY 1")), QStringLiteral("BoraPerson"));
        QCOMPARE(run(QStringLiteral("SELECT contactDescription FROM contactEntries")), QStringLiteral("borin"));
        QCOMPARE(run(QStringLiteral("SELECT UserName FROM SalesPerson")), boraRole);
        QCOMPARE(run(QStringLiteral("SELECT count(*) FROM contactTypes")), QStringLiteral("6"));
        QCOMPARE(run(QStringLiteral("UPDATE Person SET City = 'x' WHERE PersonID = 1")), QStringLiteral("changed 0"));
        QCOMPARE(
            run(QStringLiteral("DELETE FROM contactEntries WHERE SalesPersonID = 1")), QStringLiteral("changed 0"));
        QCOMPARE(run(QStringLiteral("INSERT INTO Person (SalesPersonID, LastName) VALUES (1, 'Podmetnut')")),
            QStringLiteral("refused 42501"));
        QCOMPARE(run(QStringLiteral("UPDATE Person SET SalesPersonID = 1 WHERE PersonID = 2")),
            QStringLiteral("refused 42501"));
        QCOMPARE(run(QStringLiteral("UPDATE contactTypes SET contactTypeDescription = 'x'")),
            QStringLiteral("refused 42501"));
        QCOMPARE(run(QStringLiteral("UPDATE SalesPerson SET UserName = '%1'").arg(anaRole)),
            QStringLiteral("refused 42501"));
        QCOMPARE(run(QStringLiteral("CREATE TABLE mine (a int)")), QStringLiteral("refused 42501"));
        QCOMPARE(run(QStringLiteral("CREATE ROLE T_RLS_NEW LOGIN")), QStringLiteral("refused 42501"));
        QCOMPARE(run(QStringLiteral("ALTER TABLE Person DISABLE ROW LEVEL SECURITY")), QStringLiteral("refused 42501"));
        PQfinish(bora);
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Person WHERE LastName = 'AnaPerson' AND City IS NULL"))
                     .toInt(),
            1);
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM contactEntries")).toInt(), 2);

        // Ana through the engine layer: her rows only, and a row of Bora's cannot be made.
        auto ana = DBEngine::Workspaces(0).OpenDatabase(server().uri(db.name()), anaRole, QStringLiteral("a1"));
        auto persons = ana->OpenRecordset(QStringLiteral("select * from Person order by LastName"));
        QCOMPARE(persons->RecordCount(), 1);
        QCOMPARE(persons->Collect(QStringLiteral("LastName")).toString(), QStringLiteral("AnaPerson"));
        persons->AddNew();
        persons->setCollect(QStringLiteral("SalesPersonID"), 2);
        persons->setCollect(QStringLiteral("LastName"), QStringLiteral("Podmetnut"));
        const Error refused = failureOf([&] { persons->Update(); });
        QCOMPARE(refused.number(), long(ErrReadOnly));
        QCOMPARE(persons->EditMode(), int(dbEditAdd));
        persons->setCollect(QStringLiteral("SalesPersonID"), 1);
        persons->Update();
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Person WHERE SalesPersonID = 1")).toInt(), 2);
    }

    // The planner's estimates read its statistics, which hold the most common values of each
    // column for all users: a user's EXPLAIN must not tell a colleague's name from one nobody has.
    // Tarnel's queries keep their plans without them (their indexes are on keys, user and date).
    void estimatesTellNothingOfColleagues()
    {
        TestServerDatabase db;
        const QString ana = db.uniqueName(QStringLiteral("ANA")), bora = db.uniqueName(QStringLiteral("BORA"));
        const qint64 anaKey = db.addUser(ana, QStringLiteral("a1"));
        const qint64 boraKey = db.addUser(bora, QStringLiteral("b2"));
        TestServer::exec(db.admin(),
            QStringLiteral(
                "INSERT INTO Person (SalesPersonID, LastName, City) SELECT %2, 'Kupac', 'Zrenjanin' FROM "
                "generate_series(1, 3000); INSERT INTO Person (SalesPersonID, LastName, City) SELECT %1, "
                "'Ime' || g, 'Grad' || g FROM generate_series(1, 3000) g; "
                "INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactDescription) "
                "SELECT %2, 1, DATE '2026-01-01' + g % 300, 'ugovor potpisan' FROM generate_series(1, 3000) g; "
                "INSERT INTO CardDavBook (SalesPersonID, URL) VALUES (%2, 'https://b/'); "
                "INSERT INTO CardDavCard (BookID, PersonID, UID, Href, ETag, FieldHash, Card, Pending) "
                "SELECT 1, g, 'isti', '/c' || g, 'e', 'f', 'kartica', 0 FROM generate_series(1, 3000) g; "
                "ANALYZE")
                .arg(anaKey)
                .arg(boraKey));
        PGconn *anaConn = server().connect(db.name(), ana, QStringLiteral("a1"));
        const auto estimate = [&](const QString &table, const QString &column, const QString &value) {
            const QString plan
                = answer(anaConn, QStringLiteral("EXPLAIN SELECT * FROM %1 WHERE %2 = '%3'").arg(table, column, value));
            return QRegularExpression(QStringLiteral("rows=(\\d+)")).match(plan).captured(1);
        };
        const char *const columns[][3] = { { "Person", "LastName", "Kupac" }, { "Person", "City", "Zrenjanin" },
            { "contactEntries", "contactDescription", "ugovor potpisan" }, { "CardDavCard", "UID", "isti" },
            { "CardDavCard", "Card", "kartica" } };
        for (const auto &c : columns) {
            const QString table = QString::fromLatin1(c[0]), column = QString::fromLatin1(c[1]);
            const QString colleagues = estimate(table, column, QString::fromLatin1(c[2]));
            QVERIFY(!colleagues.isEmpty());
            QCOMPARE(colleagues, estimate(table, column, QStringLiteral("niko nema")));
        }

        // Tarnel's queries as Ana runs them plan the same as with every statistic the server
        // would keep, which would tell the colleague's name from one nobody has.
        const QStringList queries { queries::personsOfUser(qint32(anaKey)), queries::contactEntries(qint32(anaKey), 1),
            queries::contactEntries(qint32(anaKey), -1) };
        const auto plans = [&] {
            QStringList all;
            for (const QString &query : queries)
                all << answer(anaConn, QStringLiteral("EXPLAIN (COSTS OFF) ") + query);
            return all;
        };
        const QStringList without = plans();
        for (const QString &text : schema::serverPrivateTexts())
            TestServer::exec(db.admin(),
                QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 SET STATISTICS -1")
                    .arg(text.section(QLatin1Char('.'), 0, 0), text.section(QLatin1Char('.'), 1, 1)));
        TestServer::exec(db.admin(), QStringLiteral("ANALYZE"));
        QVERIFY(estimate(QStringLiteral("Person"), QStringLiteral("LastName"), QStringLiteral("Kupac"))
            != estimate(QStringLiteral("Person"), QStringLiteral("LastName"), QStringLiteral("niko nema")));
        QCOMPARE(plans(), without);
        QVERIFY2(without.join(QLatin1Char('\n')).contains(QLatin1String("Index")), qPrintable(without.join('\n')));
        PQfinish(anaConn);
    }

    // The keys are the server's alone: keys a user takes ahead of the shared counter, in any
    // table she writes, would make every colleague's next new row there fail as a duplicate.
    void aUserCannotChooseKeys()
    {
        TestServerDatabase db;
        const QString ana = db.uniqueName(QStringLiteral("ANA")), bora = db.uniqueName(QStringLiteral("BORA"));
        const qint64 anaKey = db.addUser(ana, QStringLiteral("a1"));
        const qint64 boraKey = db.addUser(bora, QStringLiteral("b2"));
        PGconn *anaConn = server().connect(db.name(), ana, QStringLiteral("a1"));
        PGconn *boraConn = server().connect(db.name(), bora, QStringLiteral("b2"));
        const auto own
            = [](QString sql, qint64 key) { return sql.replace(QLatin1String("@ME@"), QString::number(key)); };

        // Each table a user writes: Ana's rows with keys 1 to 50, one row of her own as the
        // server numbers it, then a colleague's new row.
        struct Case
        {
            const char *table;
            const char *key;
            const char *chosen; // columns and values of Ana's rows with the key g chosen
            const char *plain; // a new row of the user @ME@, as the program adds one
        };
        const Case cases[] = {
            { "Person", "PersonID",
                "(PersonID, SalesPersonID, LastName) SELECT g, @ME@, 'x' FROM generate_series(1, 50) g",
                "(SalesPersonID, LastName) VALUES (@ME@, 'y')" },
            { "contactEntries", "contactEntryID",
                "(contactEntryID, SalesPersonID, PersonID) SELECT g, @ME@, -1 FROM generate_series(1, 50) g",
                "(SalesPersonID, PersonID) VALUES (@ME@, -1)" },
            { "CardDavBook", "BookID",
                "(BookID, SalesPersonID, URL) SELECT g, @ME@, 'https://k/' || g FROM generate_series(1, 50) g",
                "(SalesPersonID, URL) VALUES (@ME@, 'https://own/')" },
            { "CardDavCard", "CardID",
                "(CardID, BookID, PersonID, UID, Href, FieldHash, Card, Pending) SELECT g, min(BookID), 0, 'u', "
                "'/k' || g, 'f', 'c', 0 FROM CardDavBook, generate_series(1, 50) g GROUP BY g",
                "(BookID, PersonID, UID, Href, FieldHash, Card, Pending) SELECT min(BookID), 0, 'u', '/own', 'f', 'c', "
                "0 "
                "FROM CardDavBook" },
        };
        for (const Case &c : cases) {
            const QString table = QString::fromLatin1(c.table), key = QString::fromLatin1(c.key);
            const QString chosen = answer(
                anaConn, QStringLiteral("INSERT INTO %1 %2").arg(table, own(QString::fromLatin1(c.chosen), anaKey)));
            QCOMPARE(answer(boraConn,
                         QStringLiteral("INSERT INTO %1 %2").arg(table, own(QString::fromLatin1(c.plain), boraKey))),
                QStringLiteral("changed 1"));
            QCOMPARE(chosen, QStringLiteral("refused 42501"));
            QCOMPARE(answer(anaConn,
                         QStringLiteral("INSERT INTO %1 %2").arg(table, own(QString::fromLatin1(c.plain), anaKey))),
                QStringLiteral("changed 1"));
            // Nor can she move a key of her own rows ahead.
            QCOMPARE(answer(anaConn, QStringLiteral("UPDATE %1 SET %2 = %2 + 100").arg(table, key)),
                QStringLiteral("refused 42501"));
        }
        PQfinish(anaConn);
        PQfinish(boraConn);
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Person")).toInt(), 2);
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM CardDavCard")).toInt(), 2);

        // The administrator (tarnel-admin copy) still writes rows under the keys they had.
        TestServer::exec(
            db.admin(), QStringLiteral("INSERT INTO Person (PersonID, SalesPersonID) VALUES (900, %1)").arg(anaKey));
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Person WHERE PersonID = 900")).toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TestServerEngine)
#include "test_server.moc"
