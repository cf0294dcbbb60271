// tarnel-admin on a PostgreSQL server: init and add-user against the real test server, the
// administrator's password from libpq's places only.

#include "AdminServer.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

namespace {

// A random 64-bit number in base 36: at most 13 characters, digits and lower-case letters only.
// Roles belong to the whole server and not to one database, so the tests add this text to user
// names to keep them from meeting roles of other tests. It may begin with a digit, so callers that
// use it unquoted in SQL put letters before it. Having no quotes in it, it can stand inside an SQL
// literal as it is.
QString randomText()
{
    return QString::number(QRandomGenerator::global()->generate64(), 36);
}

} // namespace

// Each test makes its own AdminServerDatabase, runs the built program as a separate process and
// then asks the server's catalogs and tables what came of it, so a message that claims success is
// not enough. A database made with false has no layout yet and is for init to fill, or for a
// command to refuse; one made without an argument takes add-user at once. Where a command is
// refused, the tests also look for what it might have left behind: tables, roles, rows or files.
class TestServerAdmin : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. A failure here makes Qt Test skip them all, so a program that
    // was not built gives one clear message and not a failed start in every test.
    void initTestCase()
    {
        QVERIFY2(QFileInfo(adminProgram()).isExecutable(), qPrintable(adminProgram() + " is not built"));
        // The result is dropped on purpose: the first use of the shared server falls here, so
        // trouble in getting it is not laid to whichever test happens to come first.
        TestServer::instance();
    }

    void initMakesTheSchemaAndTheGroup()
    {
        // false leaves the database without the layout, because init accepts only an empty one.
        AdminServerDatabase db(false);
        const AdminRun run = runOnServer({ "init", db.uri() });
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains(db.groupRole()), qPrintable(run.out));
        // The names are in lower case because PostgreSQL folds unquoted identifiers. The cast to
        // text gives "true" and "false", the form the rows are compared in. contacttypes alone has
        // no row-level security: its rows belong to no user, and what keeps users from changing it
        // is the missing UPDATE right checked further down.
        QCOMPARE(db.rows("SELECT tablename, rowsecurity::text FROM pg_tables WHERE schemaname = 'public' ORDER BY 1"),
            (QList<QStringList> { { "carddavbook", "true" }, { "carddavcard", "true" }, { "contactentries", "true" },
                { "contacttypes", "false" }, { "person", "true" }, { "salesperson", "true" } }));
        // The six rows come from init itself. The marker added later makes them seven, and the
        // last check of this test counts on that difference.
        QCOMPARE(db.value("SELECT count(*) FROM contactTypes"), QStringLiteral("6"));
        QCOMPARE(
            db.rows(QStringLiteral("SELECT rolcanlogin::text FROM pg_roles WHERE rolname = '%1'").arg(db.groupRole())),
            (QList<QStringList> { { "false" } }));
        // The users change every column of their persons but the key, which is the server's.
        QCOMPARE(db.value(QStringLiteral("SELECT has_column_privilege('%1', 'person', 'city', 'UPDATE')::text || "
                                         "has_column_privilege('%1', 'person', 'personid', 'UPDATE')::text")
                              .arg(db.groupRole())),
            QStringLiteral("truefalse"));
        // Without row-level security on this table, the table right is the only thing between a
        // user and the list all users share.
        QCOMPARE(
            db.value(
                QStringLiteral("SELECT has_table_privilege('%1', 'contacttypes', 'UPDATE')::text").arg(db.groupRole())),
            QStringLiteral("false"));

        // A second init finds the database filled and changes nothing.
        db.exec("INSERT INTO contactTypes VALUES (7, 'Marker')");
        // Exit code 1 stands for a command that was understood but refused. The count of seven
        // afterwards shows that the table was neither made anew nor filled again: a fresh one
        // would hold six rows, without the marker.
        const AdminRun again = runOnServer({ "init", db.uri() });
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(
            again.err.contains("is not empty") && again.err.contains("Nothing was changed"), qPrintable(again.err));
        QCOMPARE(db.value("SELECT count(*) FROM contactTypes"), QStringLiteral("7"));
    }

    // The rows are built before any database exists, so they write @GROUP@ and @NAME@ where the
    // group role and the database's name belong; initRefuses() fills them in once it has its
    // database.
    void initRefuses_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::newRow("a table of another program") << "CREATE TABLE notes (x int)"
                                                    << "it has public.notes";
        // Neither a table nor in the public schema: init has to look at every kind of object in
        // every schema of the database before it calls it empty.
        QTest::newRow("a sequence in a schema of its own") << "CREATE SCHEMA other; CREATE SEQUENCE other.counter"
                                                           << "it has other.counter";
        // A member of the group would get rights on the new tables without ever being added as a
        // user, so a group that still has one is not taken over. A group without members is, as
        // initTakesAnEmptyGroupLeftBehind() shows.
        QTest::newRow("a group role left behind with a member")
            << "CREATE ROLE @GROUP@ NOLOGIN; CREATE ROLE \"LEFT_@NAME@\" LOGIN IN ROLE @GROUP@"
            << "already has a role @GROUP@ with members";
        QTest::newRow("a group role that can log in") << "CREATE ROLE @GROUP@ LOGIN"
                                                      << "with members or a login";
    }

    void initRefuses()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        AdminServerDatabase db(false);
        // The text is taken by value, so replacing in it leaves the fetched column as it was. Both
        // the setup and the expected message go through here, since the message may name the group
        // role too.
        const auto expand = [&db](QString text) {
            return text.replace("@GROUP@", db.groupRole()).replace("@NAME@", db.name().toUpper());
        };
        db.exec(expand(setup));
        const AdminRun run = runOnServer({ "init", db.uri() });
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(expand(message)), qPrintable(run.err));
        // The refusal has to come before the first table is made. pg_tables covers all schemas, so
        // a table made elsewhere than in public would be counted as well.
        QCOMPARE(db.value("SELECT count(*) FROM pg_tables WHERE tablename = 'salesperson'"), QStringLiteral("0"));
    }

    void initTakesAnEmptyGroupLeftBehind()
    {
        AdminServerDatabase db(false);
        // The group role belongs to the server and outlives a dropped database. NOLOGIN and no
        // members is the one state in which init may use it again; the two role cases of
        // initRefuses_data() differ from it by a member and by a login.
        db.exec(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(db.groupRole()));
        const AdminRun run = runOnServer({ "init", db.uri() });
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(db.value("SELECT count(*) FROM pg_tables WHERE tablename = 'salesperson'"), QStringLiteral("1"));
    }

    // The names are given in lower case and the roles expected in upper case, since add-user turns
    // the name into capitals. The tag is in capitals already, so the same tag fits both columns:
    // "petar" + tag becomes "PETAR" + tag.
    void addUserMakesALoginRole_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("password");
        const QString tag = randomText().toUpper();
        QTest::newRow("plain") << "petar" + tag << "PETAR" + tag << "lozinka";
        // Pasted into a statement without quoting, the name would end its identifier at the double
        // quote and start a second statement. The password has both kinds of quotes, a semicolon
        // and a backslash at its end, where it could swallow a closing quote.
        QTest::newRow("quotes and a semicolon in the name and the password") << "o'brien \"x\"; drop table person; "
                + tag << "O'BRIEN \"X\"; DROP TABLE PERSON; " + tag << "lo'z\"in;ka\\";
        // Changing case must work beyond ASCII as well: đ becomes Đ. The password has to reach the
        // server in the encoding in which the later login sends it.
        QTest::newRow("letters beyond ASCII")
            << QString::fromUtf8("đorđe") + tag << QString::fromUtf8("ĐORĐE") + tag << QString::fromUtf8("šifra čž");
    }

    void addUserMakesALoginRole()
    {
        QFETCH(QString, name);
        QFETCH(QString, role);
        QFETCH(QString, password);
        AdminServerDatabase db;
        // Every statement of this database's sessions goes to the server's log: the clear password
        // must not be among them.
        db.exec(QStringLiteral("ALTER DATABASE %1 SET log_statement = 'all'").arg(db.name()));
        // The program connects only after ALTER DATABASE, which matters because such a setting
        // applies to sessions begun after it. The password goes in on standard input, ended by a
        // newline that is not part of it.
        const AdminRun run = runOnServer({ "add-user", db.uri(), name }, password.toUtf8() + "\n");
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains("Added user " + role), qPrintable(run.out));

        // The first user of a fresh database gets key 1. The stored name has to equal the role
        // letter for letter, because row-level security finds a user's key by comparing UserName
        // with current_user; a difference in case would leave the user without any rows.
        QCOMPARE(
            db.rows("SELECT salesPersonID::text, UserName FROM SalesPerson"), (QList<QStringList> { { "1", role } }));
        QString quotedRole = role;
        // The role now goes into an SQL literal, where a single quote is written twice: O'BRIEN
        // becomes O''BRIEN.
        quotedRole.replace("'", "''");
        // The first 14 characters of the stored password are just the length of "SCRAM-SHA-256$",
        // which tells how it is kept; what follows holds a random salt and could not be compared.
        // The role must be able to log in without being a superuser or making roles, must belong
        // to the group and gets 12 sessions when no limit is asked for. pg_authid can be read by
        // superusers only, so this query needs the test's own administrator connection.
        QCOMPARE(db.rows(QStringLiteral("SELECT r.rolcanlogin::text, r.rolsuper::text, r.rolcreaterole::text, "
                                        "pg_has_role(r.oid, '%2', 'MEMBER')::text, left(a.rolpassword, 14), "
                                        "r.rolconnlimit::text FROM pg_roles r JOIN pg_authid a ON a.oid = r.oid WHERE "
                                        "r.rolname = '%1'")
                             .arg(quotedRole, db.groupRole())),
            (QList<QStringList> { { "true", "false", "false", "true", "SCRAM-SHA-256$", "12" } }));
        // The server ends what a desktop of the user leaves open or lets run away.
        QCOMPARE(db.rows(QStringLiteral("SELECT array_to_string(rolconfig, ';') FROM pg_roles WHERE rolname = '%1'")
                             .arg(quotedRole)),
            (QList<QStringList> { { "idle_in_transaction_session_timeout=1min;statement_timeout=1min;lock_timeout="
                                    "1min;DateStyle=ISO, YMD" } }));
        // Both directions are needed: a server that let everyone in without asking would pass the
        // first check alone.
        QVERIFY(db.logsIn(role, password));
        QVERIFY(!db.logsIn(role, password + "x"));

        QFile log(TestServer::instance().dir() + "/server.log");
        QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
        const QByteArray text = log.readAll();
        // Comes before the search for the password, which proves nothing if the statements were
        // not logged in the first place.
        QVERIFY2(text.contains("CREATE ROLE"), "the server logs this database's statements");
        QVERIFY(!text.contains(password.toUtf8()));
    }

    // Each user's role may hold a few desktops' sessions, no more: add-user gives the limit (or
    // the one asked for), set-connection-limit changes it for a user of the database only.
    void connectionLimits()
    {
        AdminServerDatabase db;
        const QString tag = randomText().toUpper();
        // Asks the server's catalog and not the program's output. In rolconnlimit, -1 means no
        // limit. The role can be put straight into the literal because the names used here consist
        // of letters and digits.
        const auto limitOf = [&](const QString &role) {
            return db.value(QStringLiteral("SELECT rolconnlimit::text FROM pg_roles WHERE rolname = '%1'").arg(role));
        };
        AdminRun run = runOnServer({ "add-user", db.uri(), "ana" + tag, "--connection-limit", "3" }, "lozinka\n");
        QVERIFY2(run.exitCode == 0 && run.out.contains("at most 3 sessions"), qPrintable(run.out + run.err));
        QCOMPARE(limitOf("ANA" + tag), QStringLiteral("3"));

        // Needs no password on its input, unlike add-user, since it changes the limit alone.
        run = runOnServer({ "set-connection-limit", db.uri(), "ana" + tag, "5" });
        QVERIFY2(run.exitCode == 0 && run.out.contains("at most 5 sessions"), qPrintable(run.out + run.err));
        QCOMPARE(limitOf("ANA" + tag), QStringLiteral("5"));

        // A role of the server that is no user of this database is never changed.
        db.exec(QStringLiteral("CREATE ROLE \"DRUGI%1\" LOGIN IN ROLE %2").arg(tag, db.groupRole()));
        // Membership in the group is not enough: DRUGI is in it and can log in but has no
        // SalesPerson row, so the command must go by the table. The limit stays at -1, what CREATE
        // ROLE gives when none is named.
        run = runOnServer({ "set-connection-limit", db.uri(), "drugi" + tag, "5" });
        QVERIFY2(run.exitCode == 1 && run.err.contains("has no user DRUGI" + tag), qPrintable(run.err));
        QCOMPARE(limitOf("DRUGI" + tag), QStringLiteral("-1"));

        // Exit code 2 marks a wrong command line, against 1 for what the server's state forbids.
        // The values are one below the range, a word given in the --option=value form, the -1 that
        // PostgreSQL itself would take as "no limit", and one above the range.
        for (const QStringList &wrong : { QStringList { "add-user", db.uri(), "bora" + tag, "--connection-limit", "0" },
                 QStringList { "add-user", db.uri(), "bora" + tag, "--connection-limit=mnogo" },
                 QStringList { "set-connection-limit", db.uri(), "ana" + tag, "-1" },
                 QStringList { "set-connection-limit", db.uri(), "ana" + tag, "20000" } }) {
            run = runOnServer(wrong, "lozinka\n");
            QVERIFY2(run.exitCode == 2 && run.err.contains("needs a whole number from 1 to"), qPrintable(run.err));
        }
        // After the four wrong calls ana keeps the 5 set before, and the single SalesPerson row is
        // hers: bora, named in two of them, was not added.
        QCOMPARE(limitOf("ANA" + tag), QStringLiteral("5"));
        QCOMPARE(db.value("SELECT count(*) FROM SalesPerson"), QStringLiteral("1"));
    }

    void addUserRefuses_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("message");
        const QString tag = randomText().toUpper();
        // Only the table knows MARKO here, and in the next case only the server knows JANA. A user
        // has both a row and a role, so add-user has to look in both places; either one alone is
        // enough to refuse.
        QTest::newRow("a user of the database")
            << "INSERT INTO SalesPerson (UserName) VALUES ('MARKO" + tag + "')"
            << "marko" + tag << QByteArray("x\n") << "already has a user MARKO" + tag;
        QTest::newRow("a role of the server")
            << "CREATE ROLE \"JANA" + tag + "\" IN ROLE @GROUP@"
            << "jana" + tag << QByteArray("x\n") << "the server already has a role JANA" + tag;
        // Forty times U+017E, two bytes each in UTF-8, makes 80 bytes. The limit is counted in
        // bytes, so 40 characters are too long although 40 is less than 63. PostgreSQL would cut
        // such a name short with no more than a notice, and the role would then differ from the
        // stored user name.
        QTest::newRow("a name longer than a role name")
            << QString() << QString(40, QChar(0x17E)) << QByteArray("x\n") << "longer than the server's 63 bytes";
        QTest::newRow("an empty password") << QString() << "nina" + tag << QByteArray("\n") << "must not be empty";
    }

    void addUserRefuses()
    {
        QFETCH(QString, setup);
        QFETCH(QString, name);
        QFETCH(QByteArray, input);
        QFETCH(QString, message);
        AdminServerDatabase db;
        if (!setup.isEmpty())
            db.exec(QString(setup).replace("@GROUP@", db.groupRole()));
        // Taken after the setup, which may have added a user itself: 1 in the first case, 0 in the
        // others.
        const QString before = db.value("SELECT count(*) FROM SalesPerson");
        const AdminRun run = runOnServer({ "add-user", db.uri(), name }, input);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QCOMPARE(db.value("SELECT count(*) FROM SalesPerson"), before);
        // A refused add-user must not leave a role without its row. One role is expected only
        // where the setup made it; for MARKO, who is in the table alone, the count stays 0.
        QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname = '%1'").arg(name.toUpper())),
            QString::fromLatin1(setup.contains("CREATE ROLE") ? "1" : "0"));
    }

    // The administrator's password comes from PGPASSWORD or the password file, never from the
    // command line; no message shows it.
    void administratorPassword_data()
    {
        // The column how is a key that administratorPassword() turns into an environment and an
        // address. "Added 40 persons" is what demo reports, so it shows that the login led to work
        // done and not just to a connection.
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("PGPASSWORD") << "PGPASSWORD" << 0 << "Added 40 persons";
        QTest::newRow("the password file") << "PGPASSFILE" << 0 << "Added 40 persons";
        QTest::newRow("none and no terminal") << "none" << 1 << "asks for the administrator's password";
        QTest::newRow("a wrong one") << "wrong" << 1 << "refused the login";
        QTest::newRow("in the address") << "address" << 1 << "holds a password";
        QTest::newRow("in the address's parameters") << "parameter" << 1 << "holds a password";
        QTest::newRow("libpq's keyword form") << "keywords" << 0 << "Added 40 persons";
        QTest::newRow("in the keyword form") << "keyword password" << 1 << "holds a password";
        QTest::newRow("keyword form that cannot be read") << "unreadable keywords" << 1 << "cannot be read";
    }

    void administratorPassword()
    {
        QFETCH(QString, how);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        AdminServerDatabase db;
        const TestServer &server = TestServer::instance();
        const QString user = "petar" + randomText();
        // demo needs a user to give the persons to. This one is added with the usual environment,
        // so that the way of login under test is used by the demo run alone.
        QCOMPARE(runOnServer({ "add-user", db.uri(), user }, "lozinka\n").exitCode, 0);

        // Only the PGPASSWORD case asks for an environment with the password in it. The others
        // start without it and put it, or a wrong one, where their case says; otherwise they would
        // log in through PGPASSWORD and test nothing.
        QProcessEnvironment environment = serverEnvironment(how == "PGPASSWORD");
        QString uri = db.uri();
        QTemporaryDir folder;
        if (how == "PGPASSFILE") {
            const QString file = folder.filePath("pgpass");
            // The fields are host, port, database, user and password; the stars match any server
            // and database, so the line applies whatever the address says.
            QVERIFY(
                writeBytes(file, QStringLiteral("*:*:*:%1:%2\n").arg(server.admin(), server.adminPassword()).toUtf8()));
            // On Unix libpq ignores a password file that the group or others can read, and the
            // login would fail as if there were none.
            QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            environment.insert("PGPASSFILE", file);
        } else if (how == "wrong") {
            environment.insert("PGPASSWORD", "not-" + server.adminPassword());
        } else if (how == "address") {
            // The host stands among the parameters and not before the database name, because it
            // may be the directory of a Unix socket, whose slashes do not fit there.
            uri = QStringLiteral("postgresql://%1:%2@/%3?host=%4&port=%5")
                      .arg(server.admin(), server.adminPassword(), db.name(), server.host(), server.port());
        } else if (how == "parameter") {
            // db.uri() already has parameters, hence the & and not a question mark.
            uri = db.uri() + "&password=" + server.adminPassword();
        } else if (how.endsWith("keywords") || how == "keyword password") {
            // Three cases share this form. "keywords" keeps the password in the environment.
            // "keyword password" writes it with blanks around the equals sign and in quotes, which
            // libpq allows, so a search for "password=" would miss it. The last adds a lone x, a
            // keyword without a value, which makes the whole string unreadable although a password
            // stands in it.
            uri = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4")
                      .arg(server.host(), server.port(), db.name(), server.admin());
            if (how == "keywords")
                environment.insert("PGPASSWORD", server.adminPassword());
            else if (how == "keyword password")
                uri += " password = '" + server.adminPassword() + "'";
            else
                uri += " password=" + server.adminPassword() + " x";
        }
        // runAdmin() and not runOnServer(), because the environment built above has to be passed
        // on.
        const AdminRun run = runAdmin({ "demo", uri, user }, QByteArray(), QString(), environment);
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.out + run.err));
        QVERIFY2((run.out + run.err).contains(message), qPrintable(run.out + run.err));
        // Checked for every case, success included, and in both outputs. The wrong password is the
        // right one with "not-" before it, so a message repeating it would be caught here too.
        QVERIFY2(!(run.out + run.err).contains(server.adminPassword()), qPrintable(run.out + run.err));
        if (exitCode != 0) {
            // The server it names, so that the administrator knows which (one that cannot be
            // read is not repeated: it may hold a password).
            if (how != "unreadable keywords")
                QVERIFY2(run.err.contains(db.name()), qPrintable(run.err));
            // The user exists by now, so an empty Person table shows that demo stopped before
            // writing and did not fail halfway.
            QCOMPARE(db.value("SELECT count(*) FROM Person"), QStringLiteral("0"));
        }
    }

    // demo, the exports and the imports give on a server what they give on a file, byte for byte.
    void personCommandsAsOnAFile_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("export-csv") << QStringList { "export-csv" };
        QTest::newRow("export-vcard 3.0") << QStringList { "export-vcard", "--version", "3.0" };
        QTest::newRow("export-log-csv") << QStringList { "export-log-csv", "--bom" };
        QTest::newRow("import-csv, then export-csv") << QStringList { "import-csv" };
        QTest::newRow("import-vcard, then export-vcard") << QStringList { "import-vcard" };
    }

    void personCommandsAsOnAFile()
    {
        QFETCH(QStringList, command);
        QTemporaryDir folder;
        const QString user = "petar" + randomText();
        const QString file = folder.filePath("tarnel.mdb");
        QVERIFY(makeDatabase(file, { user }));
        // The same demo runs on the file and on the server, since the later comparison needs both
        // to start from the same persons and entries.
        QCOMPARE(runAdmin({ "demo", file, user }).exitCode, 0);
        AdminServerDatabase db;
        QCOMPARE(runOnServer({ "add-user", db.uri(), user }, "lozinka\n").exitCode, 0);
        const AdminRun demo = runOnServer({ "demo", db.uri(), user });
        QVERIFY2(demo.exitCode == 0, qPrintable(demo.err));

        // What remains in the list are the options alone: "export-vcard", "--version", "3.0"
        // leaves "--version", "3.0", to be put after the positional arguments.
        QString name = command.takeFirst();
        if (name.startsWith("import-")) {
            // What the file's user exports goes into a second user's empty address book.
            const QString other = "ana" + randomText();
            QVERIFY(runAdmin({ "add-user", file, other }, "x\n").exitCode == 0);
            QCOMPARE(runOnServer({ "add-user", db.uri(), other }, "x\n").exitCode, 0);
            // "import-" has seven characters, so "import-csv" gives "csv", which serves as the
            // input file's ending and to build the name of the export command.
            const QString format = name.mid(7);
            const QString input = folder.filePath("input." + format);
            // The input is exported once, from the file, and both imports read it; a difference
            // between their reports can then only come from the engine.
            QCOMPARE(runAdmin({ "export-" + format, file, user, input }).exitCode, 0);
            const AdminRun onFile = runAdmin({ name, file, other, input });
            const AdminRun onServer = runOnServer({ name, db.uri(), other, input });
            QVERIFY2(onServer.exitCode == 0, qPrintable(onServer.out + onServer.err));
            // The reports name the database they worked on, so each address is replaced by the
            // same word before the comparison.
            QCOMPARE(QString(onServer.out).replace(db.uri(), "DB"), QString(onFile.out).replace(file, "DB"));
            name = "export-" + format;
            command.clear();
        }
        const QString fromFile = folder.filePath("file.out"), fromServer = folder.filePath("server.out");
        QCOMPARE(runAdmin(QStringList { name, file, user, fromFile } + command).exitCode, 0);
        const AdminRun run = runOnServer(QStringList { name, db.uri(), user, fromServer } + command);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        // Two empty exports would be equal as well; the size shows that there is something to
        // compare.
        QVERIFY(fileBytes(fromFile).size() > 1000);
        QCOMPARE(fileBytes(fromServer), fileBytes(fromFile));
    }

    void generateOnAServer()
    {
        AdminServerDatabase db;
        const QString user = "gen" + randomText();
        QCOMPARE(runOnServer({ "add-user", db.uri(), user }, "x\n").exitCode, 0);
        const AdminRun run = runOnServer({ "generate", db.uri(), user, "--persons", "3000", "--entries", "12000" });
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        // The user is the only one in this database and so has key 1. Counting by SalesPersonID
        // also shows that the rows were given to the user named on the command line.
        QCOMPARE(db.rows("SELECT (SELECT count(*) FROM Person WHERE SalesPersonID = 1)::text, (SELECT count(*) FROM "
                         "contactEntries WHERE SalesPersonID = 1)::text"),
            (QList<QStringList> { { "3000", "12000" } }));
        // Every entry names one of the new persons, or none (-1).
        QCOMPARE(db.value("SELECT count(*) FROM contactEntries e WHERE e.PersonID <> -1 AND NOT EXISTS (SELECT 1 FROM "
                          "Person p WHERE p.PersonID = e.PersonID)"),
            QStringLiteral("0"));
        // The planner knows of the new rows (and the visibility map of them) before autovacuum
        // comes round: the dynasets' keys come from the indexes in their order.
        QCOMPARE(db.value("SELECT count(*) FROM pg_stat_user_tables WHERE relname IN ('person', 'contactentries') "
                          "AND last_analyze IS NOT NULL AND last_vacuum IS NOT NULL"),
            QStringLiteral("2"));
        // The key counter went with the keys taken.
        db.exec("INSERT INTO Person (SalesPersonID) VALUES (1)");
        // The insert names no key and so draws one from the counter. Had generate written its keys
        // without moving the counter, the insert would meet a taken key and fail; 3000 generated
        // persons and this one make 3001 different keys.
        QCOMPARE(db.value("SELECT count(DISTINCT PersonID) FROM Person"), QStringLiteral("3001"));
    }

    // check on a server: the layout against init's, the users' roles, the key counters and the
    // rows the windows cannot show; nothing of the check stays behind.
    void checkOnAServer_data()
    {
        // An empty finding means that check must report ok. Cases about the layout, the roles and
        // the key counters run with --quick; those about what the rows hold run without it, as
        // --quick would not see them. "missing" is said of what init makes and the database lacks,
        // "not made by init" of what the database has instead or besides.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("quick");
        QTest::addColumn<QString>("finding");
        QTest::newRow("as init made it") << QString() << false << QString();
        QTest::newRow("row-level security off") << "ALTER TABLE person DISABLE ROW LEVEL SECURITY" << true
                                                << "missing: table person: row-level security on";
        // Without FORCE the table's owner is exempt from the policies. Forced, they would hide
        // rows from an administrator who is the owner but no superuser, so the stricter setting is
        // a finding too.
        QTest::newRow("row-level security forced on the owner")
            << "ALTER TABLE person FORCE ROW LEVEL SECURITY" << true
            << "not made by init: table person: row-level security on, forced";
        QTest::newRow("a policy dropped") << "DROP POLICY own_rows ON contactentries" << true
                                          << "missing: policy own_rows on contactentries for * to the users' group";
        QTest::newRow("an index dropped")
            << "DROP INDEX person_salesperson_name" << true << "missing: index person_salesperson_name";
        QTest::newRow("a column of another type")
            << "ALTER TABLE contacttypes ALTER COLUMN contacttypedescription TYPE "
               "varchar(20)"
            << true
            << "not made by init: table contacttypes: column 2 "
               "contacttypedescription character varying(20)";
        QTest::newRow("a table readable by everyone")
            << "GRANT SELECT ON person TO PUBLIC" << true << "not made by init: table person: everyone may SELECT";
        QTest::newRow("the users may change contact types")
            << "GRANT UPDATE ON contacttypes TO @GROUP@" << true
            << "not made by init: table contacttypes: the users' group may SELECT, UPDATE";
        // checkOnAServer() has inserted two persons with keys 1 and 2 by the time this runs. A
        // counter at 1 would give out 2 next, a key already taken.
        QTest::newRow("a key counter behind the keys")
            << "SELECT setval('person_personid_seq', 1)" << true
            << "Person: the key counter is at 1, behind the largest PersonID 2";
        // INSERT on the whole table includes the key column, while init gives the users rights on
        // the other columns only.
        QTest::newRow("the users may choose a key")
            << "GRANT INSERT ON person TO @GROUP@" << true << "Person: the users may choose the key PersonID (INSERT)";
        // User 1's entry names person 50, who belongs to user 2. The policies would refuse this to
        // a user; the rows go in through the administrator's connection, which they do not bind.
        QTest::newRow("an entry naming another user's person")
            << "INSERT INTO SalesPerson (salesPersonID, UserName) VALUES (2, 'DRUGI_@USER@'); INSERT INTO Person "
               "(PersonID, SalesPersonID) VALUES (50, 2); INSERT INTO contactEntries (SalesPersonID, PersonID) VALUES "
               "(1, 50)"
            << false << "contactEntries: 1 row(s) name a person of another user";
        // A card has no SalesPersonID of its own. It belongs to user 1 through its book, so
        // finding this one takes the way from card to book to user, set against the owner of
        // person 50.
        QTest::newRow("a card naming another user's person")
            << "INSERT INTO SalesPerson (salesPersonID, UserName) VALUES (2, 'DRUGI_@USER@'); INSERT INTO Person "
               "(PersonID, SalesPersonID) VALUES (50, 2); INSERT INTO CardDavBook (BookID, SalesPersonID, URL) VALUES "
               "(1, 1, 'u'); INSERT INTO CardDavCard (BookID, PersonID, UID, Href, FieldHash, Card, Pending) VALUES "
               "(1, 50, 'u', 'h', 'f', 'c', 0)"
            << false << "CardDavCard: 1 row(s) of the sync name a person of another user";
        // The policy comes back under its old name and for the same group, so comparing names
        // would find nothing; its conditions have to be compared as well.
        QTest::newRow("the check of an entry's person dropped")
            << "DROP POLICY own_rows ON contactentries; CREATE POLICY own_rows ON contactentries TO @GROUP@ USING "
               "(true) WITH CHECK (true)"
            << true << "not made by init: policy own_rows on contactentries for * to the users' group using true";
        QTest::newRow("a user without a role") << "INSERT INTO SalesPerson (UserName) VALUES ('NOBODY')" << true
                                               << "user NOBODY has no role on the server";
        QTest::newRow("a user whose role is not in the group")
            << "ALTER GROUP @GROUP@ DROP USER \"@USER@\"" << true << "the role is not in the users' group";
        // Two settings are taken away and one line has to name both, so the missing ones are
        // gathered for each user. The other settings of add-user stay and must not be listed.
        QTest::newRow("a user's role without the server's timeouts")
            << "ALTER ROLE \"@USER@\" RESET statement_timeout; ALTER ROLE \"@USER@\" RESET lock_timeout" << true
            << "user @USER@: the role has no statement_timeout, lock_timeout of its own";
        QTest::newRow("a user without a password")
            << "ALTER ROLE \"@USER@\" PASSWORD NULL" << true << "user @USER@ has no password yet";
        QTest::newRow("a user without a connection limit")
            << "ALTER ROLE \"@USER@\" CONNECTION LIMIT -1" << true << "user @USER@: the role has no connection limit";
        QTest::newRow("a role in the group without a user")
            << "CREATE ROLE \"STRAY_@USER@\" LOGIN IN ROLE @GROUP@" << true
            << "role STRAY_@USER@ is in the users' group but has no SalesPerson row";
        // The windows show and keep texts of any length: no finding.
        QTest::newRow("long texts") << "UPDATE Person SET Notes = repeat('x', 2500000), Company = repeat('c', 40000) "
                                       "WHERE PersonID = 2"
                                    << false << QString();
        // PostgreSQL's date type reaches far beyond the year 9999, so the server stores this one
        // without complaint.
        QTest::newRow("a date the windows cannot show")
            << "INSERT INTO contactEntries (contactEntryID, SalesPersonID, contactDate) VALUES (7, 1, '12000-01-01')"
            << false << "contactEntries: 1 row(s) with a contactDate before the year 1 or after 9999";
        // 5000000000 is more than 32 bits can hold, signed or not. The counter is moved along with
        // the key, so that it does not fall behind and add a finding of its own.
        QTest::newRow("a key beyond 32 bits")
            << "UPDATE Person SET PersonID = 5000000000 WHERE PersonID = 1; SELECT setval('person_personid_seq', "
               "5000000000)"
            << false << "Person: 1 row(s) with a PersonID the windows cannot hold";
        // The same date that is a finding in a full check; here the result must be ok.
        QTest::newRow("--quick reads no rows")
            << "INSERT INTO contactEntries (SalesPersonID, contactDate) VALUES (1, '12000-01-01')" << true << QString();
    }

    void checkOnAServer()
    {
        QFETCH(QString, change);
        QFETCH(bool, quick);
        QFETCH(QString, finding);
        AdminServerDatabase db;
        // In capitals from the start, so that the name is also that of the role and can be put for
        // @USER@ in statements and findings alike.
        const QString user = "PETAR" + randomText().toUpper();
        QCOMPARE(runOnServer({ "add-user", db.uri(), user }, "lozinka\n").exitCode, 0);
        // They get keys 1 and 2, which the cases build on: "the largest PersonID 2", the long
        // texts of person 2, the changed key of person 1.
        db.exec("INSERT INTO Person (SalesPersonID, LastName) VALUES (1, 'A'), (1, 'B')");
        const auto expand
            = [&](QString text) { return text.replace("@GROUP@", db.groupRole()).replace("@USER@", user); };
        if (!change.isEmpty())
            db.exec(expand(change));
        // Counted after the change, which could have made schemas itself, and just before check
        // runs. The same count afterwards shows that check left no schema of its own in the
        // database.
        const QString schemas = db.value("SELECT count(*) FROM pg_namespace");

        QStringList arguments { "check", db.uri() };
        if (quick)
            arguments << "--quick";
        const AdminRun run = runOnServer(arguments);
        QVERIFY2(run.exitCode == (finding.isEmpty() ? 0 : 1), qPrintable(run.out + run.err));
        // Findings are the command's result and go to standard output. A message on standard error
        // would not pass here, though the exit code might fit.
        if (finding.isEmpty())
            QVERIFY2(run.out.contains(": ok ("), qPrintable(run.out));
        else
            QVERIFY2(run.out.contains(expand(finding)), qPrintable(run.out));
        QCOMPARE(db.value("SELECT count(*) FROM pg_namespace"), schemas);
    }

    // upgrade on a server: a database of an earlier init (the users' rights on whole tables, the
    // key among them; a counter behind its keys) gets init's layout of now, and runs again on it.
    void upgradeOnAServer()
    {
        AdminServerDatabase db;
        const QString user = "PETAR" + randomText().toUpper();
        QCOMPARE(runOnServer({ "add-user", db.uri(), user }, "lozinka\n").exitCode, 0);
        // These two and the 20 inserted below make 22 persons, the number in the findings and in
        // the final count. All but one are called 'A', so ANALYZE has a common value to record.
        db.exec("INSERT INTO Person (SalesPersonID, LastName) VALUES (1, 'A'), (1, 'B')");
        // As the earlier init made it: whole-table rights, policies without the person check.
        db.exec(QStringLiteral(
            "GRANT SELECT, INSERT, UPDATE, DELETE ON Person, contactEntries, CardDavBook, CardDavCard TO %1; "
            "DROP POLICY own_rows ON contactEntries; DROP POLICY own_rows ON "
            "CardDavCard; DROP FUNCTION tarnel_own_person; CREATE POLICY own_rows ON contactEntries TO %1 USING "
            "(SalesPersonID = (SELECT s.salesPersonID FROM SalesPerson s WHERE s.UserName = current_user)) WITH "
            "CHECK (SalesPersonID = (SELECT s.salesPersonID FROM SalesPerson s WHERE s.UserName = current_user)); "
            "CREATE POLICY own_rows ON CardDavCard TO %1 USING (true); INSERT INTO Person (SalesPersonID, LastName) "
            "SELECT 1, 'A' FROM generate_series(1, 20); ALTER TABLE Person ALTER COLUMN LastName SET STATISTICS -1; "
            "ANALYZE Person; SELECT setval('person_personid_seq', 1); ALTER ROLE \"%2\" CONNECTION LIMIT -1")
                    .arg(db.groupRole(), user));
        // A role of an earlier add-user: no timeouts of its own.
        db.exec(QStringLiteral("ALTER ROLE \"%1\" RESET ALL").arg(user));
        // Checked before upgrade so that the clean result afterwards means something: each of
        // these faults was there and was seen. The counter was set to 1 after the 22 keys were
        // given out.
        const AdminRun before = runOnServer({ "check", db.uri() });
        QCOMPARE(before.exitCode, 1);
        for (const char *finding : { "contactEntries: the users may choose the key contactEntryID (INSERT and UPDATE)",
                 "CardDavCard: the users may choose the key CardID (INSERT and UPDATE)",
                 "Person: the key counter is at 1, behind the largest PersonID 22",
                 "missing: function tarnel_own_person",
                 "missing: table person: column lastname without per-value statistics",
                 "Person: the planner's statistics hold the most common values of LastName" })
            QVERIFY2(before.out.contains(QLatin1String(finding)), qPrintable(before.out));

        const AdminRun upgrade = runOnServer({ "upgrade", db.uri() });
        QVERIFY2(upgrade.exitCode == 0, qPrintable(upgrade.out + upgrade.err));
        // Person alone is behind its keys, so it alone is named, with the key its counter was
        // moved past.
        QVERIFY2(upgrade.out.contains("the key counters moved: Person (past PersonID 22)"), qPrintable(upgrade.out));
        QVERIFY2(upgrade.out.contains("at most 12 sessions at once for " + user), qPrintable(upgrade.out));
        // The role's limit had been taken away with -1; upgrade gives it the number add-user gives
        // by default.
        QCOMPARE(db.value(QStringLiteral("SELECT rolconnlimit::text FROM pg_roles WHERE rolname = '%1'").arg(user)),
            QStringLiteral("12"));
        // RESET ALL had emptied the list, so the four settings were written by upgrade. The text
        // is the one addUserMakesALoginRole() expects, order included: a role that was upgraded
        // and a new one must not differ.
        QCOMPARE(
            db.rows(
                QStringLiteral("SELECT array_to_string(rolconfig, ';') FROM pg_roles WHERE rolname = '%1'").arg(user)),
            (QList<QStringList> { { "idle_in_transaction_session_timeout=1min;statement_timeout=1min;lock_timeout="
                                    "1min;DateStyle=ISO, YMD" } }));
        const AdminRun after = runOnServer({ "check", db.uri() });
        QVERIFY2(after.exitCode == 0, qPrintable(after.out));
        // With nothing left to repair, upgrade succeeds and reports neither a moved counter nor a
        // changed limit. It can be run on any state of the database without harm to it.
        const AdminRun again = runOnServer({ "upgrade", db.uri() });
        QVERIFY2(again.exitCode == 0 && !again.out.contains("moved") && !again.out.contains("sessions"),
            qPrintable(again.out + again.err));
        QCOMPARE(runOnServer({ "check", db.uri() }).exitCode, 0);
        QCOMPARE(db.value("SELECT count(*) FROM Person"), QStringLiteral("22"));
        // A column's statistics target only governs later ANALYZE runs; what an earlier one
        // gathered stays until it is removed. So the recorded values are looked for themselves,
        // besides the setting that check compares.
        QCOMPARE(db.value("SELECT count(*) FROM pg_stats WHERE tablename = 'person' AND attname = 'lastname'"),
            QStringLiteral("0"));

        // A database without the layout is not something to upgrade: filling it is init's work,
        // and upgrade must say so.
        AdminServerDatabase empty(false);
        const AdminRun refused = runOnServer({ "upgrade", empty.uri() });
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains("is not a contact database"), qPrintable(refused.err));
    }

    // A team's administrator is often the database's owner with CREATEROLE, not a superuser:
    // every command works for them. A role that is neither owner nor superuser would see no rows
    // through row-level security, so the commands refuse it instead of working on nothing.
    void theDatabaseOwnerWithoutSuperuser()
    {
        const QString boss = "boss_" + randomText(), other = "other_" + randomText();
        // Removes the two roles at the end, also when a failed check returns early from the test.
        // It is declared outside the block that holds the database, so the database goes first:
        // PostgreSQL refuses to drop a role that still owns one.
        struct Roles
        {
            QStringList names;
            // An exception that left a destructor would end the whole test program, so none gets
            // out. IF EXISTS covers a test that stopped before the roles were made. The connection
            // is opened here because the one of the test's database is gone by now.
            ~Roles()
            {
                try {
                    PGconn *admin = TestServer::instance().connectAdmin();
                    for (const QString &name : names)
                        PQclear(PQexec(admin, QStringLiteral("DROP ROLE IF EXISTS %1").arg(name).toUtf8().constData()));
                    PQfinish(admin);
                } catch (...) { }
            }
        } roles { { boss, other } };
        {
            AdminServerDatabase db(false);
            // CREATEROLE lets the owner make the group role and the users' roles, which ownership
            // of the database alone does not allow. The third role gets a login and nothing else.
            db.exec(QStringLiteral("CREATE ROLE %1 LOGIN CREATEROLE PASSWORD 'b'; ALTER DATABASE %2 OWNER TO %1; "
                                   "CREATE ROLE %3 LOGIN PASSWORD 'o'")
                        .arg(boss, db.name(), other));
            QProcessEnvironment environment = serverEnvironment();
            // The address stays the same; libpq takes the user and the password from these two
            // variables, so the commands run as the owner and not as the test server's
            // administrator.
            environment.insert("PGUSER", boss);
            environment.insert("PGPASSWORD", "b");
            const QString user = "petar" + randomText();
            QTemporaryDir folder;
            // Each step is a command line and what goes to its input. The order matters: init
            // before all, add-user before demo and set-password, which need the user, and backup
            // after demo, so that there are rows to copy.
            const QList<QPair<QStringList, QByteArray>> steps = {
                { { "init", db.uri() }, {} },
                { { "add-user", db.uri(), user }, "lozinka\n" },
                { { "demo", db.uri(), user }, {} },
                { { "set-password", db.uri(), user }, "nova\n" },
                { { "check", db.uri() }, {} },
                { { "backup", db.uri(), folder.filePath("backup.mdb") }, {} },
            };
            for (const auto &[arguments, input] : steps) {
                const AdminRun run = runAdmin(arguments, input, QString(), environment);
                QVERIFY2(run.exitCode == 0, qPrintable(arguments.first() + ": " + run.out + run.err));
            }
            // A backup whose reads had been narrowed by row-level security could end well and hold
            // nothing; the 40 persons of demo show that the owner saw them all.
            QCOMPARE(queryValue(folder.filePath("backup.mdb"), "SELECT count(*) FROM Person"), QStringLiteral("40"));
            QVERIFY(db.logsIn(user.toUpper(), "nova"));

            // With these rights the queries would succeed and simply return no rows. The refusal
            // below is therefore about what the role can see, not about a denied table.
            db.exec(QStringLiteral("GRANT SELECT, INSERT ON ALL TABLES IN SCHEMA public TO %1").arg(other));
            environment.insert("PGUSER", other);
            environment.insert("PGPASSWORD", "o");
            // Two commands that read and one that writes, as the same rule applies to both. The
            // message has to name the role that logged in and the owner to use in its place.
            for (const QStringList &arguments :
                QList<QStringList> { { "export-csv", db.uri(), user, folder.filePath("p.csv") },
                    { "backup", db.uri(), folder.filePath("other.mdb") }, { "demo", db.uri(), user } }) {
                const AdminRun run = runAdmin(arguments, QByteArray(), QString(), environment);
                QCOMPARE(run.exitCode, 1);
                QVERIFY2(run.err.contains(QStringLiteral("the role %1 would see only its own rows").arg(other))
                        && run.err.contains("owner (" + boss + ")"),
                    qPrintable(run.err));
            }
            // The refusal comes before the output is opened: an empty file could be taken for a
            // good export or backup.
            QVERIFY(!QFileInfo::exists(folder.filePath("other.mdb")));
            QVERIFY(!QFileInfo::exists(folder.filePath("p.csv")));
        }
    }

    void fileOnlyCommandsRefuseAServer_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("backup onto a server") << QStringList { "backup", "@FILE@" } << "a backup is a file";
    }

    void fileOnlyCommandsRefuseAServer()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        AdminServerDatabase db;
        QTemporaryDir folder;
        const QString file = folder.filePath("tarnel.mdb");
        QVERIFY(makeDatabase(file));
        const QString command = arguments.takeFirst();
        QStringList line { command, db.uri() };
        line += arguments;
        // For backup the address moves to the place of the target, because a server as its source
        // is allowed; theDatabaseOwnerWithoutSuperuser() makes such a backup.
        if (command == "backup")
            line = QStringList { command, file, db.uri() };
        const AdminRun run = runOnServer(line);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
    }

    // On a terminal, without a password in libpq's places, the administrator is asked.
    void administratorPasswordOnTheTerminal()
    {
        AdminServerDatabase db;
        const TestServer &server = TestServer::instance();
        // false leaves out the password, which would otherwise be found in the environment so that
        // the question never came.
        const QProcessEnvironment environment = serverEnvironment(false);
        // runOnTerminal() takes no environment, so the program inherits that of this process,
        // which is brought in line here. Variables absent from the prepared one are removed, as a
        // PGPASSWORD from the tester's own shell would also answer the question.
        for (const char *name : { "PGPASSWORD", "PGPASSFILE", "PGUSER" }) {
            if (environment.contains(name))
                qputenv(name, environment.value(name).toUtf8());
            else
                qunsetenv(name);
        }
        const QString user = "petar" + randomText();
        QByteArray screen;
        // The answers in the order of the questions: the administrator's password for the server,
        // then the new user's password and its repetition. screen receives what the terminal
        // showed.
        const int status = runOnTerminal({ "add-user", db.uri(), user },
            { server.adminPassword().toUtf8() + "\n", "lozinka\n", "lozinka\n" }, screen);
        QVERIFY2(status == 0, screen.constData());
        QVERIFY2(screen.contains("Password for the server"), screen.constData());
        // A terminal echoes what is typed unless the program turns that off, so this fails if the
        // password was read with the echo left on.
        QVERIFY(!screen.contains(server.adminPassword().toUtf8()));
        QVERIFY(db.logsIn(user.toUpper(), "lozinka"));
    }
};

// Runs the tests under a QCoreApplication, so they need no display either.
QTEST_GUILESS_MAIN(TestServerAdmin)
#include "test_server_admin.moc"
