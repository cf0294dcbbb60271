// tarnel-admin copy and backup between a file and the test server: whole databases, keys kept,
// every row equal; a target that is not empty, or a row the target cannot take, leaves the
// target as it was.

#include "AdminServer.h"
#include "sync/SyncStore.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QStringList &tables()
{
    static const QStringList names = { "SalesPerson", "Person", "contactTypes", "contactEntries" };
    return names;
}

// Every column of a table but the file's password hashes, in the file's order.
QString columnsOf(const QString &table)
{
    if (table == "SalesPerson")
        return "salesPersonID, UserName, FirstName, LastName";
    if (table == "Person")
        return "PersonID, SalesPersonID, LastName, FirstName, Address, City, State, ZipCode, Company, Title, "
               "Department, Phone, FAX, EMail, Notes";
    if (table == "contactTypes")
        return "contactTypeID, contactTypeDescription";
    return "contactEntryID, SalesPersonID, PersonID, contactDate, contactType, contactDescription";
}

QString selectAll(const QString &table)
{
    return QStringLiteral("SELECT %1 FROM %2 ORDER BY 1").arg(columnsOf(table), table);
}

QString tag()
{
    return QString::number(QRandomGenerator::global()->generate64() % 100000000, 36).toUpper();
}

// A demo file (made by the real init, add-user and demo) with the values a copy must keep:
// letters beyond ASCII, quotes, line breaks, empty texts beside nulls, a key beyond 32 bits, a
// gap where a person was deleted, entries without a person or date, a contact type of its own,
// and a second user with nothing yet.
bool makeSourceFile(const QString &path, const QString &user, const QString &second)
{
    if (!makeDatabase(path, { user, second }) || runAdmin({ "demo", path, user }).exitCode != 0)
        return false;
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    dao::Connection::registerCollations(db);
    const char *sql = R"sql(
        DELETE FROM Person WHERE PersonID = 7;
        INSERT INTO Person (PersonID, SalesPersonID, LastName, FirstName, Address, City, Notes, Phone)
            VALUES (5000000000, 1, 'Đurić-O''Neil', 'Žana "Ž"', '', NULL, 'first line
second line; DROP TABLE Person', '+381 11 123');
        INSERT INTO contactTypes VALUES (7, 'Sajam');
        INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactType, contactDescription)
            VALUES (1, 5000000000, '2024-02-29', 7, 'čćžšđ ČĆŽŠĐ'), (1, NULL, NULL, NULL, NULL),
                   (1, -1, '1999-12-31', 1, '');
    )sql";
    const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

} // namespace

class TestServerCopy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(adminProgram()).isExecutable(), qPrintable(adminProgram() + " is not built"));
        QVERIFY(sodium_init() >= 0);
        TestServer::instance();
    }

    // The done-when of the move onto a server: a demo file onto the server and back, every row
    // of every table equal on all three.
    void fileToServerAndBack()
    {
        QTemporaryDir folder;
        const QString user = "demo" + tag(), second = "ana" + tag();
        const QString source = folder.filePath("source.mdb"), back = folder.filePath("back.mdb");
        QVERIFY(makeSourceFile(source, user, second));
        AdminServerDatabase server(false);

        const AdminRun up = runOnServer({ "copy", source, server.uri() });
        QVERIFY2(up.exitCode == 0, qPrintable(up.out + up.err));
        QVERIFY2(up.out.contains("2 users, 40 persons, 323 contact entries and 7 contact types"), qPrintable(up.out));
        QVERIFY2(up.out.contains("set-password"), qPrintable(up.out));
        const AdminRun down = runOnServer({ "copy", server.uri(), back });
        QVERIFY2(down.exitCode == 0, qPrintable(down.out + down.err));

        for (const QString &table : tables()) {
            const QList<QStringList> original = queryRows(source, selectAll(table));
            QVERIFY2(original.size() > 1, qPrintable(table));
            QCOMPARE(server.rows(selectAll(table)), original);
            QCOMPARE(queryRows(back, selectAll(table)), original);
        }
        // The file from the server has no usable password (the server keeps its own).
        QCOMPARE(queryRows(back, "SELECT PassWord FROM SalesPerson"), (QList<QStringList> { { "" }, { "" } }));

        // The users are login roles in the group, without a password until set-password gives one.
        QCOMPARE(server.rows(QStringLiteral("SELECT r.rolname, r.rolcanlogin::text, (a.rolpassword IS NULL)::text, "
                                            "pg_has_role(r.oid, '%1', 'MEMBER')::text FROM pg_roles r JOIN pg_authid a "
                                            "ON a.oid = r.oid WHERE r.rolname IN ('%2', '%3') ORDER BY 1")
                                 .arg(server.groupRole(), user.toUpper(), second.toUpper())),
            (QList<QStringList> {
                { second.toUpper(), "true", "true", "true" }, { user.toUpper(), "true", "true", "true" } }));
        QVERIFY(!server.logsIn(user.toUpper(), QString()));
        const AdminRun password = runOnServer({ "set-password", server.uri(), user }, "nova lozinka\n");
        QVERIFY2(password.exitCode == 0, qPrintable(password.out + password.err));
        QVERIFY(server.logsIn(user.toUpper(), "nova lozinka"));

        // The key counters are past the copied keys: the next new rows get new keys.
        server.exec("INSERT INTO Person (SalesPersonID, LastName) VALUES (1, 'Novi')");
        QCOMPARE(server.value("SELECT max(PersonID) FROM Person"), QStringLiteral("5000000001"));
        const QString lastEntry = queryValue(source, "SELECT max(contactEntryID) FROM contactEntries");
        server.exec("INSERT INTO contactEntries (SalesPersonID) VALUES (1)");
        QCOMPARE(
            server.value("SELECT max(contactEntryID) FROM contactEntries").toLongLong(), lastEntry.toLongLong() + 1);
        server.exec("INSERT INTO SalesPerson (UserName) VALUES ('X')");
        QCOMPARE(server.value("SELECT max(salesPersonID) FROM SalesPerson"), QStringLiteral("3"));
    }

    void fileToFileKeepsThePasswords()
    {
        QTemporaryDir folder;
        const QString source = folder.filePath("source.mdb"), copy = folder.filePath("copy.mdb");
        QVERIFY(makeSourceFile(source, "petar", "ana"));
        const AdminRun run = runAdmin({ "copy", source, copy });
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(!run.out.contains("set-password"), qPrintable(run.out));
        for (const QString &table : tables())
            QCOMPARE(queryRows(copy, selectAll(table)), queryRows(source, selectAll(table)));
        QCOMPARE(queryRows(copy, "SELECT PassWord FROM SalesPerson ORDER BY 1"),
            queryRows(source, "SELECT PassWord FROM SalesPerson ORDER BY 1"));
    }

    // What the target already holds stops the copy before anything is written, and a row the
    // target cannot take rolls the whole copy back: the target is as it was.
    void copyRefuses_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::newRow("a server database with a user") << "server"
                                                       << "add-user"
                                                       << "is not empty (it has 1 users";
        QTest::newRow("a server database with another program's table") << "server"
                                                                        << "CREATE TABLE notes (x int)"
                                                                        << "it has public.notes";
        QTest::newRow("a role of the server named as a user") << "server"
                                                              << "CREATE ROLE \"@USER@\""
                                                              << "already has roles named as users";
        QTest::newRow("a value the server cannot take") << "server"
                                                        << "bad date"
                                                        << "cannot be written";
        QTest::newRow("a file with a user") << "file"
                                            << "add-user"
                                            << "is not empty (it has 1 users";
        QTest::newRow("a file with a sync state and no user")
            << "file"
            << "sync state"
            << "holds the CardDAV sync state of 1 address book(s) and 0 card(s)";
        QTest::newRow("the source itself") << "file"
                                           << "same"
                                           << "other than the source";
    }

    void copyRefuses()
    {
        QFETCH(QString, target);
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QTemporaryDir folder;
        const QString user = "demo" + tag();
        const QString source = folder.filePath("source.mdb");
        QVERIFY(makeSourceFile(source, user, "ana" + tag()));
        if (setup == "bad date") {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(source.toUtf8().constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "UPDATE contactEntries SET contactDate = 'soon' WHERE contactEntryID = 300",
                         nullptr, nullptr, nullptr),
                SQLITE_OK);
            sqlite3_close(db);
        }

        AdminServerDatabase server(false);
        QString to = folder.filePath("target.mdb");
        if (target == "server") {
            to = server.uri();
            if (setup == "add-user") {
                QCOMPARE(runOnServer({ "init", to }).exitCode, 0);
                QCOMPARE(runOnServer({ "add-user", to, "marko" + tag() }, "x\n").exitCode, 0);
            } else if (setup != "bad date") {
                server.exec(QString(setup).replace("@USER@", user.toUpper()));
            }
        } else if (setup == "add-user") {
            QVERIFY(makeDatabase(to));
        } else if (setup == "sync state") {
            // Left by a user deleted by hand: no user, no person, but a sync state that names keys.
            QVERIFY(makeDatabase(to, {}));
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(to.toUtf8().constData(), &db), SQLITE_OK);
            const QByteArray sql = QByteArray(carddav::SyncStore::createSql())
                + "INSERT INTO CardDavBook (SalesPersonID, URL) VALUES (1, 'https://example.org/book/');";
            QCOMPARE(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        } else {
            to = source;
        }
        const auto snapshot = [&]() {
            return target == "server" ? server.rows("SELECT tablename FROM pg_tables WHERE schemaname = 'public' "
                                                    "UNION ALL SELECT rolname FROM pg_roles WHERE rolname = '"
                       + user.toUpper() + "' ORDER BY 1")
                                      : QList<QStringList> { { QString::fromLatin1(fileBytes(to).toHex()) } };
        };
        const auto before = snapshot();
        const AdminRun run = runOnServer({ "copy", source, to });
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY2(run.err.contains("Nothing was changed") || setup == "same", qPrintable(run.err));
        QCOMPARE(snapshot(), before);
    }

    void backupOfAServer()
    {
        QTemporaryDir folder;
        const QString user = "demo" + tag();
        const QString source = folder.filePath("source.mdb"), backup = folder.filePath("backup.mdb");
        QVERIFY(makeSourceFile(source, user, "ana" + tag()));
        AdminServerDatabase server(false);
        QCOMPARE(runOnServer({ "copy", source, server.uri() }).exitCode, 0);

        const AdminRun run = runOnServer({ "backup", server.uri(), backup });
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains("one snapshot") && run.out.contains("tarnel-admin set-password " + backup),
            qPrintable(run.out));
        for (const QString &table : tables())
            QCOMPARE(queryRows(backup, selectAll(table)), server.rows(selectAll(table)));
        QCOMPARE(queryValue(backup, "PRAGMA journal_mode"), QStringLiteral("wal"));

        // The backup's users log in once set-password gave them a password.
        QCOMPARE(runAdmin({ "set-password", backup, user }, "lozinka\n").exitCode, 0);
        const QString hash = queryValue(
            backup, QStringLiteral("SELECT PassWord FROM SalesPerson WHERE UserName = '%1'").arg(user.toUpper()));
        QCOMPARE(crypto_pwhash_str_verify(hash.toLatin1().constData(), "lozinka", 7), 0);

        // A backup never replaces a file.
        const QByteArray existing = fileBytes(backup);
        const AdminRun again = runOnServer({ "backup", server.uri(), backup });
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(again.err.contains("already exists"), qPrintable(again.err));
        QCOMPARE(fileBytes(backup), existing);
    }

    // A backup reads one snapshot: what another session commits while the backup runs is not in
    // it, even in the tables it reads after the commit.
    void backupReadsOneSnapshot()
    {
        QTemporaryDir folder;
        const QString source = folder.filePath("source.mdb"), backup = folder.filePath("backup.mdb");
        QVERIFY(makeSourceFile(source, "demo" + tag(), "ana" + tag()));
        AdminServerDatabase server(false);
        QCOMPARE(runOnServer({ "copy", source, server.uri() }).exitCode, 0);
        const QString persons = server.value("SELECT count(*) FROM Person");
        const QString entries = server.value("SELECT count(*) FROM contactEntries");

        // A session holds the contact entries until the backup waits for them, then adds a person
        // and an entry and commits.
        PGconn *writer = server.admin();
        TestServer::exec(writer, "BEGIN; LOCK TABLE contactEntries IN ACCESS EXCLUSIVE MODE");
        QProcess process;
        process.setProcessEnvironment(serverEnvironment());
        process.start(adminProgram(), { "backup", server.uri(), backup });
        QVERIFY(process.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(
            server.value(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = '%1' "
                                        "AND application_name = 'tarnel' AND wait_event_type = 'Lock'")
                             .arg(server.name())),
            QStringLiteral("1"), 30000);
        TestServer::exec(writer,
            "INSERT INTO Person (SalesPersonID, LastName) VALUES (1, 'Later'); INSERT INTO contactEntries "
            "(SalesPersonID, contactDescription) VALUES (1, 'later'); COMMIT");
        PQfinish(writer);
        QVERIFY(process.waitForFinished(60000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());

        QCOMPARE(queryValue(backup, "SELECT count(*) FROM Person"), persons);
        QCOMPARE(queryValue(backup, "SELECT count(*) FROM contactEntries"), entries);
        QCOMPARE(server.value("SELECT count(*) FROM contactEntries").toInt(), entries.toInt() + 1);
    }

    // set-password changes the users of the database only, never another role of the server.
    void setPasswordTouchesUsersOnly()
    {
        AdminServerDatabase server;
        const QString admin = TestServer::instance().admin();
        const AdminRun run = runOnServer({ "set-password", server.uri(), admin }, "x\n");
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("has no user"), qPrintable(run.err));
        // A SalesPerson row named as a role outside the group is not enough either.
        server.exec(QStringLiteral("INSERT INTO SalesPerson (UserName) VALUES ('%1')").arg(admin));
        const AdminRun row = runOnServer({ "set-password", server.uri(), admin }, "x\n");
        QCOMPARE(row.exitCode, 1);
        QVERIFY2(row.err.contains("has no login role in the users' group"), qPrintable(row.err));
        QVERIFY(server.logsIn(admin, TestServer::instance().adminPassword()));
    }

    // A key is given once. A copy or backup carries each key counter past the source's own, not
    // only past the largest key it copies: a deleted person's key above every remaining one, whose
    // entries deleting a person keeps, is never given to a new person of the target.
    void countersGoPastTheSourcesOwn_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("to");
        QTest::newRow("copy of a file to a file") << "file"
                                                  << "copy"
                                                  << "file";
        QTest::newRow("copy of a file to the server") << "file"
                                                      << "copy"
                                                      << "server";
        QTest::newRow("copy of the server to a file") << "server"
                                                      << "copy"
                                                      << "file";
        QTest::newRow("backup of the server") << "server"
                                              << "backup"
                                              << "file";
    }

    void countersGoPastTheSourcesOwn()
    {
        QFETCH(QString, from);
        QFETCH(QString, command);
        QFETCH(QString, to);
        QTemporaryDir folder;
        const QString file = folder.filePath("source.mdb"), target = folder.filePath("target.mdb");
        QVERIFY(makeSourceFile(file, "demo" + tag(), "ana" + tag()));
        AdminServerDatabase sourceServer(false), targetServer(false);
        if (from == "server")
            QCOMPARE(runOnServer({ "copy", file, sourceServer.uri() }).exitCode, 0);
        const auto execFile = [](const QString &path, const QString &sql) {
            sqlite3 *db = nullptr;
            QVERIFY(sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK);
            dao::Connection::registerCollations(db);
            char *error = nullptr;
            const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
            const QString message = QString::fromUtf8(error ? error : "");
            sqlite3_free(error);
            sqlite3_close(db);
            QVERIFY2(rc == SQLITE_OK, qPrintable(message));
        };

        // The person with the largest key, the newest entry and the second user are deleted; the
        // deleted person's entry stays.
        const QString source = from == "file" ? file : sourceServer.uri();
        const auto sourceValue
            = [&](const QString &sql) { return from == "file" ? queryValue(file, sql) : sourceServer.value(sql); };
        const qint64 lastEntry = sourceValue("SELECT max(contactEntryID) FROM contactEntries").toLongLong();
        const QString deletes = QStringLiteral("DELETE FROM Person WHERE PersonID = 5000000000; DELETE FROM "
                                               "contactEntries WHERE contactEntryID = %1; DELETE FROM SalesPerson "
                                               "WHERE salesPersonID = 2")
                                    .arg(lastEntry);
        if (from == "file")
            execFile(file, deletes);
        else
            sourceServer.exec(deletes);
        QCOMPARE(sourceValue("SELECT count(*) FROM contactEntries WHERE PersonID = 5000000000"), QStringLiteral("1"));

        const QString into = to == "file" ? target : targetServer.uri();
        const AdminRun run = runOnServer({ command, source, into });
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));

        const QString inserts
            = "INSERT INTO Person (SalesPersonID, LastName) VALUES (1, 'Novi'); INSERT INTO contactEntries "
              "(SalesPersonID) VALUES (1); INSERT INTO SalesPerson (UserName";
        if (to == "file")
            execFile(target, inserts + ", PassWord) VALUES ('NOVI', '')");
        else
            targetServer.exec(inserts + ") VALUES ('NOVI')");
        const auto targetValue
            = [&](const QString &sql) { return to == "file" ? queryValue(target, sql) : targetServer.value(sql); };
        QCOMPARE(targetValue("SELECT PersonID FROM Person WHERE LastName = 'Novi'"), QStringLiteral("5000000001"));
        QCOMPARE(targetValue("SELECT max(contactEntryID) FROM contactEntries").toLongLong(), lastEntry + 1);
        QCOMPARE(targetValue("SELECT salesPersonID FROM SalesPerson WHERE UserName = 'NOVI'"), QStringLiteral("3"));
    }

    // A backup or copy killed (kill -9) while it writes leaves its hidden temporary file beside
    // the target; the next run of the same target removes it, and leaves one a live run holds.
    void aKilledRunsTemporaryGoesWithTheNextRun_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("backup") << "backup";
        QTest::newRow("copy") << "copy";
    }

    void aKilledRunsTemporaryGoesWithTheNextRun()
    {
        QFETCH(QString, command);
        AdminServerDatabase db;
        QCOMPARE(runOnServer({ "add-user", db.uri(), "PETAR" + tag() }, "lozinka\n").exitCode, 0);
        QTemporaryDir folder;
        const QString target = folder.filePath("tim.mdb");
        const auto temporaries
            = [&] { return QDir(folder.path()).entryList({ ".tim.mdb.*" }, QDir::Files | QDir::Hidden); };

        // The run waits on a colleague's lock of the contact log, its file begun.
        PGconn *holder = db.admin();
        TestServer::exec(holder, "BEGIN; LOCK TABLE contactEntries IN ACCESS EXCLUSIVE MODE");
        QProcess run;
        run.setProcessEnvironment(serverEnvironment());
        run.start(adminProgram(), { command, db.uri(), target });
        QVERIFY(run.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(db.value("SELECT count(*) FROM pg_locks WHERE NOT granted") == "1", 60000);
        QVERIFY(!temporaries().isEmpty());
        ::kill(static_cast<pid_t>(run.processId()), SIGKILL);
        QVERIFY(run.waitForFinished());
        TestServer::exec(holder, "ROLLBACK");
        PQfinish(holder);
        QVERIFY(!temporaries().isEmpty());
        QVERIFY(!QFileInfo::exists(target));

        // A run of the same target that is still alive keeps its file.
        const QString live = folder.filePath(".tim.mdb.LIVE01");
        const int fd = ::open(QFile::encodeName(live).constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0);
        const AdminRun again = runOnServer({ command, db.uri(), target });
        QVERIFY2(again.exitCode == 0, qPrintable(again.out + again.err));
        QCOMPARE(temporaries(), QStringList { ".tim.mdb.LIVE01" });
        ::close(fd);
        QCOMPARE(queryValue(target, "SELECT count(*) FROM SalesPerson"), QStringLiteral("1"));
    }
};

QTEST_GUILESS_MAIN(TestServerCopy)
#include "test_server_copy.moc"
