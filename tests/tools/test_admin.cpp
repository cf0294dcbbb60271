// tarnel-admin's database commands (init, add-user, demo, generate), run as a user runs them.

#include "AdminRunner.h"
#include "records/CPerson.h"

#include <QDate>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The longest text each Person column holds, as the Address Book accepts it.
const QList<QPair<QString, int>> &personColumnLengths()
{
    static const QList<QPair<QString, int>> lengths = {
        { "LastName", 20 },
        { "FirstName", 10 },
        { "Address", 32 },
        { "City", 20 },
        { "State", 2 },
        { "ZipCode", 10 },
        { "Company", 20 },
        { "Title", 20 },
        { "Department", 20 },
        { "Phone", 20 },
        { "FAX", 20 },
        { "EMail", 20 },
        { "Notes", 255 },
    };
    return lengths;
}

bool passwordMatches(const QString &hash, const QByteArray &password)
{
    return crypto_pwhash_str_verify(
               hash.toLatin1().constData(), password.constData(), static_cast<unsigned long long>(password.size()))
        == 0;
}

} // namespace

class TestAdmin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(adminProgram()).isExecutable(), qPrintable(adminProgram() + " is not built"));
        QVERIFY(sodium_init() >= 0);
    }

    void usageText_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("onStdout");
        QTest::newRow("--help lists every command")
            << QStringList { "--help" } << 0 << "export-log-csv DB USER FILE" << true;
        QTest::newRow("help of one command") << QStringList { "help", "generate" } << 0
                                             << "Usage: tarnel-admin generate DB USER --persons N --entries M" << true;
        QTest::newRow("no command") << QStringList {} << 2 << "Usage: tarnel-admin COMMAND" << false;
        QTest::newRow("unknown command") << QStringList { "create" } << 2 << "unknown command \"create\"" << false;
        QTest::newRow("too few arguments")
            << QStringList { "add-user", "x.mdb" } << 2 << "Usage: tarnel-admin add-user DB USER" << false;
        QTest::newRow("too many arguments")
            << QStringList { "init", "a.mdb", "b.mdb" } << 2 << "unexpected \"b.mdb\"" << false;
        QTest::newRow("unknown option") << QStringList { "init", "a.mdb", "--force" } << 2 << "unknown option --force"
                                        << false;
        QTest::newRow("generate without --entries")
            << QStringList { "generate", "a.mdb", "petar", "--persons", "3" } << 2 << "--entries is required" << false;
        QTest::newRow("generate with a negative count")
            << QStringList { "generate", "a.mdb", "petar", "--persons", "-3", "--entries", "1" } << 2
            << "--persons needs a whole number" << false;
        QTest::newRow("generate with a word for a count")
            << QStringList { "generate", "a.mdb", "petar", "--persons=many", "--entries", "1" } << 2 << "not \"many\""
            << false;
        QTest::newRow("option without its value")
            << QStringList { "generate", "a.mdb", "petar", "--persons" } << 2 << "--persons needs a value" << false;
    }

    void usageText()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        QFETCH(bool, onStdout);
        QTemporaryDir dir;
        const AdminRun run = runAdmin(arguments, {}, dir.path());
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2((onStdout ? run.out : run.err).contains(expected), qPrintable(run.out + run.err));
        // Wrong use never leaves a file behind.
        QCOMPARE(folderEntries(dir.path()), QStringList());
    }

    void initCreatesTheContactDatabase()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("tarnel.mdb");
        const AdminRun run = runAdmin({ "init", path });
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.err.isEmpty());

        // Nothing but the database is left in the folder: no temporary file, no WAL files.
        QCOMPARE(folderEntries(dir.path()), QStringList { "tarnel.mdb" });
        struct stat info;
        QCOMPARE(::stat(path.toUtf8().constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);

        QCOMPARE(queryValue(path, "PRAGMA journal_mode"), QString("wal"));
        QCOMPARE(queryValue(path, "PRAGMA integrity_check"), QString("ok"));
        const QStringList tables = { "SalesPerson", "Person", "contactEntries", "contactTypes" };
        for (const QString &table : tables)
            QCOMPARE(queryValue(path,
                         QString("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='%1'").arg(table)),
                QString("1"));
        QCOMPARE(queryValue(path, "SELECT count(*) FROM SalesPerson"), QString("0"));
        QVERIFY(queryValue(path, "SELECT count(*) FROM contactTypes").toInt() > 0);
    }

    void plainSqliteShellChecksNothingWithoutTheCollation_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // As the README tells: the plain shell refuses the check outright, the shell that loads
        // the collation beside the program checks the whole file.
        QTest::newRow("plain shell") << QStringList {} << 1 << QString()
                                     << "Error: in prepare, no such collation sequence: sr_Latn_ci\n";
        QTest::newRow("with the collation loaded")
            << QStringList { "-cmd", ".load " TARNEL_PROGRAM_DIR "/libtarnel_collation" } << 0 << "ok\n"
            << QString();
    }

    void plainSqliteShellChecksNothingWithoutTheCollation()
    {
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QTemporaryDir dir;
        const QString path = dir.filePath("tarnel.mdb");
        QCOMPARE(runAdmin({ "init", path }).exitCode, 0);
        QProcess shell;
        shell.start(QStringLiteral("sqlite3"), options + QStringList { path, "PRAGMA integrity_check" });
        QVERIFY2(shell.waitForFinished(60000), qPrintable(shell.errorString()));
        QCOMPARE(QString::fromUtf8(shell.readAllStandardError()), err);
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), out);
        QCOMPARE(shell.exitCode(), exitCode);
    }

    void contactEntriesKeepTheirColumnPositions()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("tarnel.mdb");
        QCOMPARE(runAdmin({ "init", path }).exitCode, 0);
        // The main window's grid addresses the contact query's columns by position.
        const auto columns = queryRows(path, "PRAGMA table_info(contactEntries)");
        QCOMPARE(columns.size(), 6);
        QCOMPARE(columns.at(3).at(1), QString("contactDate"));
        QCOMPARE(columns.at(3).at(2), QString("DATE"));
        QCOMPARE(columns.at(5).at(1), QString("contactDescription"));
        QSet<QString> others;
        for (int i : { 0, 1, 2, 4 })
            others.insert(columns.at(i).at(1));
        QCOMPARE(others.size(), 4);
        QVERIFY(others.contains("SalesPersonID"));
        QVERIFY(others.contains("PersonID"));
        QVERIFY(others.contains("contactType"));
        // What the sqlite3 shell's .schema shows names the columns in that order.
        const QString sql
            = queryValue(path, "SELECT sql FROM sqlite_master WHERE type='table' AND name='contactEntries'");
        QVERIFY(sql.indexOf("contactDate") < sql.indexOf("contactType"));
        QVERIFY(sql.indexOf("contactType") < sql.indexOf("contactDescription"));
    }

    void initRefusesWhatExists_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("a database") << "database"
                                    << "already exists";
        QTest::newRow("a file of another program") << "file"
                                                   << "already exists";
        QTest::newRow("an empty file") << "empty"
                                       << "already exists";
        QTest::newRow("a folder") << "folder"
                                  << "already exists";
        QTest::newRow("a link to nowhere") << "dangling link"
                                           << "already exists";
        QTest::newRow("a missing folder") << "missing folder"
                                          << "does not exist";
    }

    void initRefusesWhatExists()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QString path = dir.filePath("tarnel.mdb");
        QByteArray before;
        if (kind == "database") {
            QVERIFY(makeDatabase(path));
        } else if (kind == "file") {
            QVERIFY(writeBytes(path, "not a database, but somebody's notes\n"));
        } else if (kind == "empty") {
            QVERIFY(writeBytes(path, {}));
        } else if (kind == "folder") {
            QVERIFY(QDir(dir.path()).mkdir("tarnel.mdb"));
        } else if (kind == "dangling link") {
            QVERIFY(QFile::link(dir.filePath("nowhere"), path));
        } else {
            path = dir.filePath("no/such/folder/tarnel.mdb");
        }
        before = fileBytes(path);
        const QStringList entries = folderEntries(dir.path());

        const AdminRun run = runAdmin({ "init", path });
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QCOMPARE(fileBytes(path), before);
        QCOMPARE(folderEntries(dir.path()), entries);
    }

    void addUserStoresTheUpperCaseNameAndAHash_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("a line") << QByteArray("tajna lozinka\n") << QByteArray("tajna lozinka");
        QTest::newRow("a CR LF line") << QByteArray("tajna\r\n") << QByteArray("tajna");
        QTest::newRow("no line end") << QByteArray("tajna") << QByteArray("tajna");
        QTest::newRow("blanks at the ends kept") << QByteArray(" tajna \n") << QByteArray(" tajna ");
        QTest::newRow("only the first line") << QByteArray("prva\ndruga\n") << QByteArray("prva");
        QTest::newRow("letters beyond ASCII") << QByteArray("\xc5\xa1ifra\n") << QByteArray("\xc5\xa1ifra");
    }

    void addUserStoresTheUpperCaseNameAndAHash()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, password);
        QTemporaryDir dir;
        const QString path = dir.filePath("tarnel.mdb");
        QCOMPARE(runAdmin({ "init", path }).exitCode, 0);
        const AdminRun run = runAdmin({ "add-user", path, "Petar" }, input);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!run.out.contains(QString::fromUtf8(password)));
        QVERIFY(!run.err.contains(QString::fromUtf8(password)));
        QCOMPARE(folderEntries(dir.path()), QStringList { "tarnel.mdb" });

        const auto users = queryRows(path, "SELECT UserName, PassWord FROM SalesPerson");
        QCOMPARE(users.size(), 1);
        QCOMPARE(users.first().at(0), QString("PETAR"));
        const QString hash = users.first().at(1);
        QVERIFY2(hash.startsWith("$argon2id$"), qPrintable(hash));
        QVERIFY(!hash.contains(QString::fromUtf8(password)));
        QVERIFY(passwordMatches(hash, password));
        QVERIFY(!passwordMatches(hash, password + "x"));
        // The interactive work factors: 64 MiB and two passes.
        QVERIFY2(hash.contains("m=65536,t=2"), qPrintable(hash));
    }

    void addUserRefuses_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("message");
        QTest::newRow("an empty password") << "database"
                                           << "ana" << QByteArray("\n") << "must not be empty";
        QTest::newRow("no input at all") << "database"
                                         << "ana" << QByteArray() << "no password on standard input";
        QTest::newRow("a password that is not UTF-8") << "database"
                                                      << "ana" << QByteArray("\xe8\xe6\n") << "not UTF-8";
        QTest::newRow("a name taken, in another case") << "database"
                                                       << "pEtAr" << QByteArray("x\n") << "already has a user PETAR";
        QTest::newRow("an empty name") << "database"
                                       << "" << QByteArray("x\n") << "must not be empty";
        QTest::newRow("a name with a blank at its end") << "database"
                                                        << "ana " << QByteArray("x\n") << "blanks at its start or end";
        QTest::newRow("a missing file") << "none"
                                        << "ana" << QByteArray("x\n") << "no such file";
        QTest::newRow("a file that is not a database") << "text"
                                                       << "ana" << QByteArray("x\n") << "is not a database file";
        QTest::newRow("an empty file") << "empty"
                                       << "ana" << QByteArray("x\n") << "not a Tarnel contact database";
    }

    void addUserRefuses()
    {
        QFETCH(QString, setup);
        QFETCH(QString, name);
        QFETCH(QByteArray, input);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath("tarnel.mdb");
        if (setup == "database")
            QVERIFY(makeDatabase(path));
        else if (setup == "text")
            QVERIFY(writeBytes(path, QByteArray(4096, 'x')));
        else if (setup == "empty")
            QVERIFY(writeBytes(path, {}));
        const QByteArray before = fileBytes(path);
        const QString usersBefore = setup == "database"
            ? queryValue(path, "SELECT group_concat(UserName || PassWord) FROM SalesPerson")
            : QString();

        const AdminRun run = runAdmin({ "add-user", path, name }, input);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        if (setup == "database")
            QCOMPARE(queryValue(path, "SELECT group_concat(UserName || PassWord) FROM SalesPerson"), usersBefore);
        else
            QCOMPARE(fileBytes(path), before);
        if (setup == "none")
            QVERIFY(!QFileInfo::exists(path));
    }

    void addUserAsksTwiceOnATerminalWithoutEcho()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("tarnel.mdb");
        QCOMPARE(runAdmin({ "init", path }).exitCode, 0);
        QByteArray screen;
        const int status = runOnTerminal({ "add-user", path, "jelena" }, { "Tajna-42\n", "Tajna-42\n" }, screen);
        QCOMPARE(status, 0);
        QVERIFY2(screen.contains("Password for JELENA: "), screen.constData());
        QVERIFY2(screen.contains("Repeat the password: "), screen.constData());
        QVERIFY2(!screen.contains("Tajna-42"), screen.constData()); // never echoed
        const QString hash = queryValue(path, "SELECT PassWord FROM SalesPerson WHERE UserName = 'JELENA'");
        QVERIFY(passwordMatches(hash, "Tajna-42"));
    }

    void addUserOnATerminalRefusesTwoDifferentPasswords()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("tarnel.mdb");
        QCOMPARE(runAdmin({ "init", path }).exitCode, 0);
        QByteArray screen;
        const int status = runOnTerminal({ "add-user", path, "jelena" }, { "Tajna-42\n", "Tajna-43\n" }, screen);
        QCOMPARE(status, 1);
        QVERIFY2(screen.contains("the two passwords differ"), screen.constData());
        QCOMPARE(queryValue(path, "SELECT count(*) FROM SalesPerson"), QString("0"));
    }

    void demoFillsAnEmptyAddressBook()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("tarnel.mdb");
        QVERIFY(makeDatabase(path, { "petar", "ana" }));
        const AdminRun run = runAdmin({ "demo", path, "Ana" });
        QCOMPARE(run.exitCode, 0);
        const QString ana = queryValue(path, "SELECT salesPersonID FROM SalesPerson WHERE UserName = 'ANA'");

        // A few dozen persons and a few hundred entries, all of the user.
        const int persons = queryValue(path, "SELECT count(*) FROM Person").toInt();
        const int entries = queryValue(path, "SELECT count(*) FROM contactEntries").toInt();
        QVERIFY2(persons >= 24 && persons <= 99, qPrintable(QString::number(persons)));
        QVERIFY2(entries >= 200 && entries <= 999, qPrintable(QString::number(entries)));
        QCOMPARE(queryValue(path, "SELECT count(*) FROM Person WHERE SalesPersonID = " + ana).toInt(), persons);
        QCOMPARE(queryValue(path, "SELECT count(*) FROM contactEntries WHERE SalesPersonID = " + ana).toInt(), entries);

        // Every contact type is used; every entry's person is one of the user's, or -1.
        QCOMPARE(queryValue(path,
                     "SELECT count(*) FROM contactTypes WHERE contactTypeID NOT IN "
                     "(SELECT contactType FROM contactEntries)"),
            QString("0"));
        QCOMPARE(queryValue(path,
                     "SELECT count(*) FROM contactEntries WHERE PersonID <> -1 AND PersonID NOT IN "
                     "(SELECT PersonID FROM Person)"),
            QString("0"));
        // Dated over the last two years, as ISO dates.
        const QDate today = QDate::currentDate();
        for (const QStringList &row : queryRows(path, "SELECT contactDate FROM contactEntries")) {
            const QDate date = QDate::fromString(row.first(), Qt::ISODate);
            QVERIFY2(
                date.isValid() && date <= today && date >= today.addYears(-2).addDays(-1), qPrintable(row.first()));
        }
        QVERIFY(
            queryValue(path, "SELECT min(contactDate) FROM contactEntries") < today.addYears(-1).toString(Qt::ISODate));
        QCOMPARE(queryValue(path, "SELECT count(*) FROM contactEntries WHERE contactDescription = ''"), QString("0"));
    }

    void demoPersonsFitTheColumnsAndAreNormalised()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("tarnel.mdb");
        QVERIFY(makeDatabase(path));
        QCOMPARE(runAdmin({ "demo", path, "petar" }).exitCode, 0);
        QStringList names;
        for (const auto &[column, length] : personColumnLengths())
            names << column;
        const auto rows = queryRows(path, "SELECT " + names.join(", ") + " FROM Person");
        QVERIFY(!rows.isEmpty());
        QSet<QString> cities;
        int withCompany = 0;
        for (const QStringList &row : rows) {
            for (int i = 0; i < row.size(); ++i) {
                QVERIFY2(row.at(i) != "<null>", qPrintable(names.at(i))); // zero-length texts, never null
                QVERIFY2(
                    row.at(i).size() <= personColumnLengths().at(i).second, qPrintable(names.at(i) + ": " + row.at(i)));
            }
            // Stored as the program's set procedures would store them.
            CPerson person;
            person.setLastName(row.at(0));
            person.setFirstName(row.at(1));
            person.setAddress(row.at(2));
            person.setCity(row.at(3));
            person.setState(row.at(4));
            person.setCompany(row.at(6));
            QCOMPARE(person.LastName(), row.at(0));
            QCOMPARE(person.FirstName(), row.at(1));
            QCOMPARE(person.Address(), row.at(2));
            QCOMPARE(person.City(), row.at(3));
            QCOMPARE(person.State(), row.at(4));
            QCOMPARE(person.Company(), row.at(6));
            QVERIFY(!row.at(0).isEmpty() && !row.at(1).isEmpty() && !row.at(9).isEmpty());
            cities.insert(row.at(3));
            withCompany += row.at(6).isEmpty() ? 0 : 1;
        }
        QVERIFY(cities.contains("Beograd"));
        QVERIFY(cities.size() >= 5);
        QVERIFY(withCompany > 0 && withCompany < rows.size());
    }

    void demoRefuses_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("filledBefore");
        QTest::addColumn<QString>("message");
        QTest::newRow("an unknown user") << "marko" << false << "has no user MARKO (its users: PETAR)";
        QTest::newRow("an address book that is not empty") << "petar" << true << "demo fills an empty address book";
    }

    void demoRefuses()
    {
        QFETCH(QString, user);
        QFETCH(bool, filledBefore);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath("tarnel.mdb");
        QVERIFY(makeDatabase(path));
        if (filledBefore)
            QCOMPARE(runAdmin({ "demo", path, "petar" }).exitCode, 0);
        const QString persons = queryValue(path, "SELECT count(*) FROM Person");
        const QString entries = queryValue(path, "SELECT count(*) FROM contactEntries");
        const AdminRun run = runAdmin({ "demo", path, user });
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QCOMPARE(queryValue(path, "SELECT count(*) FROM Person"), persons);
        QCOMPARE(queryValue(path, "SELECT count(*) FROM contactEntries"), entries);
    }

    void generateAddsTheCountsAsked()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("tarnel.mdb");
        QVERIFY(makeDatabase(path, { "petar", "ana" }));
        QCOMPARE(runAdmin({ "demo", path, "petar" }).exitCode, 0);
        const QString petarPersons = queryValue(path, "SELECT count(*) FROM Person");
        const QString petarEntries = queryValue(path, "SELECT count(*) FROM contactEntries");

        const AdminRun run = runAdmin({ "generate", path, "ana", "--persons", "300", "--entries=3000" });
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains("Added 300 persons and 3000 contact entries for ANA"), qPrintable(run.out));
        const QString ana = queryValue(path, "SELECT salesPersonID FROM SalesPerson WHERE UserName = 'ANA'");
        QCOMPARE(queryValue(path, "SELECT count(*) FROM Person WHERE SalesPersonID = " + ana), QString("300"));
        QCOMPARE(queryValue(path, "SELECT count(*) FROM contactEntries WHERE SalesPersonID = " + ana), QString("3000"));
        QCOMPARE(queryValue(path, "SELECT count(*) FROM Person WHERE SalesPersonID <> " + ana), petarPersons);
        QCOMPARE(queryValue(path, "SELECT count(*) FROM contactEntries WHERE SalesPersonID <> " + ana), petarEntries);
        // Ana's entries point at Ana's persons only (or at no person).
        QCOMPARE(queryValue(path,
                     "SELECT count(*) FROM contactEntries e WHERE e.SalesPersonID = " + ana
                         + " AND e.PersonID <> -1 AND e.PersonID NOT IN "
                           "(SELECT PersonID FROM Person WHERE SalesPersonID = "
                         + ana + ")"),
            QString("0"));
        QCOMPARE(queryValue(path, "PRAGMA integrity_check"), QString("ok"));

        // A second run adds as many again.
        QCOMPARE(runAdmin({ "generate", path, "ANA", "--persons", "10", "--entries", "20" }).exitCode, 0);
        QCOMPARE(queryValue(path, "SELECT count(*) FROM Person WHERE SalesPersonID = " + ana), QString("310"));
        QCOMPARE(queryValue(path, "SELECT count(*) FROM contactEntries WHERE SalesPersonID = " + ana), QString("3020"));
    }

    void generateForAnUnknownUserChangesNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("tarnel.mdb");
        QVERIFY(makeDatabase(path));
        const AdminRun run = runAdmin({ "generate", path, "nobody", "--persons", "5", "--entries", "5" });
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("has no user NOBODY"), qPrintable(run.err));
        QCOMPARE(queryValue(path, "SELECT count(*) FROM Person"), QString("0"));
    }

    void userWhoseKeyTheProgramCannotHoldIsRefused()
    {
        // The program reads a user's key as a 32-bit integer and could never log in this user:
        // the tool must not fill an address book nobody can open.
        QTemporaryDir dir;
        const QString path = dir.filePath("tarnel.mdb");
        QVERIFY(makeDatabase(path, {}));
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        const int rc = sqlite3_exec(db,
            "INSERT INTO SalesPerson (salesPersonID, UserName, PassWord) VALUES (2147483648, 'VELIKI', 'x')", nullptr,
            nullptr, nullptr);
        sqlite3_close(db);
        QCOMPARE(rc, SQLITE_OK);
        QCOMPARE(queryValue(path, "SELECT count(*) FROM SalesPerson"), QString("1"));
        const AdminRun run = runAdmin({ "generate", path, "veliki", "--persons", "5", "--entries", "5" });
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("user VELIKI cannot be used: Overflow: salesPersonID 2147483648 is out of range."),
            qPrintable(run.err));
        QCOMPARE(queryValue(path, "SELECT count(*) FROM Person"), QString("0"));
    }

    void pathNamesTheDatabaseBesideTheProgram()
    {
        const AdminRun run = runAdmin({ "path" });
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.trimmed(), QDir(TARNEL_PROGRAM_DIR).canonicalPath() + "/tarnel.mdb");
    }

    void pathFollowsTheUsersTarnelIni_data()
    {
        QTest::addColumn<QString>("connection"); // the user's [Database] Connection=
        QTest::addColumn<QString>("printed"); // {config} for the user's folder; empty: refused
        QTest::newRow("a file beside the setting") << "moja.mdb"
                                                   << "{config}/tarnel/moja.mdb";
        QTest::newRow("a server") << "postgresql://db.example.com/tim"
                                  << "postgresql://db.example.com/tim";
        QTest::newRow("a server address with a password") << "postgresql://a:Tajna99@db.example.com/tim"
                                                          << "";
        QTest::newRow("a server in libpq's keyword form") << "host=db.example.com dbname=tim"
                                                          << "host=db.example.com dbname=tim";
        QTest::newRow("the keyword form with a password") << "host=db.example.com password=Tajna99 dbname=tim"
                                                          << "";
        // An escape sequence in the setting reaches the terminal as \xHH, as in every other command.
        QTest::newRow("a file name with an escape sequence") << "a\x1b[31mcrveno\x07.mdb"
                                                             << "{config}/tarnel/a\\x1B[31mcrveno\\x07.mdb";
    }

    void pathFollowsTheUsersTarnelIni()
    {
        QFETCH(QString, connection);
        QFETCH(QString, printed);
        QTemporaryDir config;
        QVERIFY(QDir(config.path()).mkpath(QStringLiteral("tarnel")));
        QFile ini(config.filePath(QStringLiteral("tarnel/tarnel.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Database]\nConnection=%1\n").arg(connection).toUtf8());
        ini.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        const AdminRun run = runAdmin({ "path" }, QByteArray(), QString(), environment);
        if (printed.isEmpty()) {
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains("sadrzi lozinku"), qPrintable(run.err));
            QVERIFY(!run.err.contains("Tajna99"));
            return;
        }
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.trimmed(), QString(printed).replace(QLatin1String("{config}"), config.path()));
    }
};

QTEST_GUILESS_MAIN(TestAdmin)
#include "test_admin.moc"
