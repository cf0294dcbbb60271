// tarnel-admin backup and check.

#include "AdminRunner.h"
#include "platform/dao/Connection.h"

#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <sys/stat.h>
#include <thread>

namespace {

// Another program writing to the database: one person and one entry that refers to it per
// transaction, so a copy taken half-way through a transaction would show an entry without its
// person.
class Writer
{
public:
    // Keeps the path as UTF-8 bytes, the encoding sqlite3_open expects. Nothing is opened here;
    // the connection belongs to the thread that start() launches.
    explicit Writer(const QString &path)
        : m_path(path.toUtf8())
    { }

    // Returns only once 20 transactions are committed, so whatever the caller runs next meets a
    // writer already at work. The loop also ends on m_failed; without that test a writer that
    // could not open the file would keep it spinning forever.
    void start()
    {
        m_thread = std::thread([this] { run(); });
        while (m_written.load() < 20 && !m_failed.load())
            std::this_thread::yield();
    }

    // Lets the writer finish the transaction it is in, then waits for the thread. It has to run
    // before the object goes away, since destroying a std::thread that is still joinable ends the
    // process. The joinable() test makes a call without start(), or a second call, harmless.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // May be called while the thread runs. The count covers committed transactions, and so also
    // the persons this writer has added.
    int written() const { return m_written.load(); }
    bool failed() const { return m_failed.load(); }

private:
    // The thread's body: it opens, uses and closes its own connection, and tells the test about
    // its progress through the atomics alone.
    void run()
    {
        sqlite3 *db = nullptr;
        if (sqlite3_open(m_path.constData(), &db) != SQLITE_OK) {
            m_failed = true;
            return;
        }
        // SQLite keeps collations per connection, so a handle opened directly needs them
        // registered before its SQL touches a table or index that uses them.
        dao::Connection::registerCollations(db);
        // Waits up to 5 seconds for a lock held by another connection. Without it the first clash
        // with the backup would return SQLITE_BUSY at once and end the writer as failed.
        sqlite3_busy_timeout(db, 5000);
        while (!m_stop.load()) {
            // BEGIN IMMEDIATE takes the write lock up front, so any wait for it happens there and
            // not between the two inserts. last_insert_rowid() is the row of the person inserted
            // just before on this same connection. The fixed last name and description let the
            // test find these rows again among the generated ones.
            const char *sql
                = "BEGIN IMMEDIATE;"
                  "INSERT INTO Person (SalesPersonID, LastName, FirstName) VALUES (1, 'Pisac', 'Novi');"
                  "INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactType, contactDescription) "
                  "VALUES (1, last_insert_rowid(), '2026-01-02', 1, 'upisano za vreme kopiranja');"
                  "COMMIT;";
            // sqlite3_exec stops at the first statement that fails, which may leave the
            // transaction open; closing the connection below rolls it back.
            if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
                m_failed = true;
                break;
            }
            // Counted after COMMIT, so the number never runs ahead of what the database holds.
            ++m_written;
        }
        sqlite3_close(db);
    }

    QByteArray m_path;
    std::thread m_thread;
    // Set by the test's thread and read by the writer between transactions, hence atomic.
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_failed { false };
    std::atomic<int> m_written { 0 };
};

// Replaces the bytes of one page (1-based) of the file with a pattern that no b-tree page has.
bool damagePage(const QString &path, int page)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // Asked of the file itself, and before the damage is written, because the query needs a
    // readable database.
    const int pageSize = queryValue(path, "PRAGMA page_size").toInt();
    // Pages count from 1: with 4096-byte pages, page 3 starts at 8192 and the writing at 8200. The
    // first 8 bytes stay, so the page keeps the start of its b-tree header while what follows
    // becomes nonsense.
    if (!file.seek(qint64(page - 1) * pageSize + 8))
        return false;
    QByteArray junk;
    // Gives 200 bytes. The explicit length is needed because the literal begins with a zero byte,
    // at which a plain append would stop and add nothing.
    for (int i = 0; i < 100; ++i)
        junk.append("\x00\x07", 2);
    // A short write counts as failure. The file is closed, and its buffer flushed, when the local
    // QFile goes out of scope on return.
    return file.write(junk) == junk.size();
}

} // namespace

// Each test works in a QTemporaryDir of its own, so the tests share no files and may run in any
// order. A slot ending in _data fills the table for the slot of the same name, which Qt Test then
// runs once per row.
class TestBackup : public QObject
{
    Q_OBJECT

private slots:
    // Copies a database while Writer keeps committing to it, then shows from the copy's contents
    // that it is one moment between two transactions.
    void backupOfADatabaseBeingWritten()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath("tarnel.mdb");
        QVERIFY(makeDatabase(db));
        QCOMPARE(runAdmin({ "demo", db, "petar" }).exitCode, 0);
        QCOMPARE(runAdmin({ "generate", db, "petar", "--persons", "2000", "--entries", "20000" }).exitCode, 0);
        // Taken before the writer starts, this is the lower bound for the persons in the copy.
        const int before = queryValue(db, "SELECT count(*) FROM Person").toInt();

        Writer writer(db);
        writer.start();
        const QString copy = dir.filePath("backup.mdb");
        const AdminRun run = runAdmin({ "backup", db, copy });
        // Read before stop(), so transactions that finish during the stopping are not credited to
        // the time of the backup.
        const int writtenDuring = writer.written();
        // Comes ahead of the first check after start(): a failing QVERIFY or QCOMPARE returns from
        // the function, and the Writer would then be destroyed with its thread still running.
        writer.stop();
        QVERIFY(!writer.failed());
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains("Backed up"), qPrintable(run.out + run.err));
        // start() waits for 20 commits, so a count above 20 shows that the writer went on past
        // that point.
        QVERIFY(writtenDuring > 20);

        // A working database: intact, WAL, owner only, and one consistent moment of the original.
        QCOMPARE(queryValue(copy, "PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(queryValue(copy, "PRAGMA journal_mode"), QString("wal"));
        struct stat info;
        QCOMPARE(::stat(copy.toUtf8().constData(), &info), 0);
        // The mask drops the file type bits and keeps the permissions. The expected value is
        // unsigned because QCOMPARE wants both sides of one type.
        QCOMPARE(info.st_mode & 0777, 0600u);
        const int persons = queryValue(copy, "SELECT count(*) FROM Person").toInt();
        QVERIFY(persons >= before);
        // The writer only adds persons, so any moment during the backup has at least the count
        // from before and at most the one the original has now that the writer has stopped.
        QVERIFY(persons <= queryValue(db, "SELECT count(*) FROM Person").toInt());
        // Finds entries copied without the person they refer to, as happens when parts of the file
        // are copied at different moments.
        QCOMPARE(queryValue(copy,
                     "SELECT count(*) FROM contactEntries e WHERE e.contactDescription = "
                     "'upisano za vreme kopiranja' AND NOT EXISTS (SELECT 1 FROM Person p WHERE "
                     "p.PersonID = e.PersonID)"),
            QString("0"));
        // The other half of the same rule: a transaction adds one person and one entry, so with 57
        // whole transactions in the copy both counts are 57. A transaction cut after its first
        // insert would give 58 and 57.
        QCOMPARE(queryValue(copy, "SELECT count(*) FROM Person WHERE LastName = 'Pisac'"),
            queryValue(copy,
                "SELECT count(*) FROM contactEntries WHERE contactDescription = "
                "'upisano za vreme kopiranja'"));
        QCOMPARE(runAdmin({ "check", copy }).exitCode, 0);
    }

    // Names are relative to the test's folder. "existing" is a file of 8192 letters x that the
    // test makes, used both as a target already taken and as a source that is no database.
    void backupRefuses_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("message");
        QTest::newRow("an existing target") << "tarnel.mdb"
                                            << "existing"
                                            << "already exists";
        QTest::newRow("the database itself") << "tarnel.mdb"
                                             << "tarnel.mdb"
                                             << "already exists";
        QTest::newRow("a missing database") << "missing.mdb"
                                            << "copy.mdb"
                                            << "no such file";
        QTest::newRow("a file that is not a database") << "existing"
                                                       << "copy.mdb"
                                                       << "is not a database file";
        // The folder is not to be created on the way either; the comparison of the folder's
        // entries would show it.
        QTest::newRow("a missing folder") << "tarnel.mdb"
                                          << "no/such/copy.mdb"
                                          << "does not exist";
    }

    // A refused backup has to end with exit code 1, say why on the error output, and leave the
    // folder with the same entries and the same bytes as before.
    void backupRefuses()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(makeDatabase(dir.filePath("tarnel.mdb")));
        QVERIFY(writeBytes(dir.filePath("existing"), QByteArray(8192, 'x')));
        // Taken after the set-up and before the run, so a half-made copy left behind would show as
        // an extra entry.
        const QStringList entries = folderEntries(dir.path());
        const QByteArray database = fileBytes(dir.filePath("tarnel.mdb"));
        const AdminRun run = runAdmin({ "backup", source, target }, {}, dir.path());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QCOMPARE(folderEntries(dir.path()), entries);
        QCOMPARE(fileBytes(dir.filePath("existing")), QByteArray(8192, 'x'));
        QCOMPARE(fileBytes(dir.filePath("tarnel.mdb")), database);
    }

    // "change" takes four forms, told apart in check(): empty for no change, "damage:" with the
    // name of a table or index, "garbage" for a file of junk, and anything else as SQL. Every text
    // in "reported" has to appear in the output.
    void check_data()
    {
        QTest::addColumn<QString>("change"); // SQL run on a fresh database, or a damage to make
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("reported");
        QTest::newRow("a fresh database") << "" << 0 << QStringList { "ok (intact" };
        QTest::newRow("a damaged table page")
            << "damage:Person" << 1 << QStringList { "damaged: ", "The file is damaged. Restore a backup" };
        QTest::newRow("a damaged index page")
            << "damage:Person_SalesPerson_Name" << 1
            << QStringList { "problem(s):", "damaged: ", "The file is damaged. Restore a backup" };
        QTest::newRow("not a database") << "garbage" << 1 << QStringList { "cannot be read as a database" };
        QTest::newRow("a missing column") << "ALTER TABLE Person DROP COLUMN Notes" << 1
                                          << QStringList { "1 problem(s)", "table Person: column Notes is missing" };
        // Swaps contactType and contactDate. Positions count from 0: contactEntryID 0,
        // SalesPersonID 1, PersonID 2, contactType 3, contactDate 4. The indexes are created again
        // because DROP TABLE removes them with the table.
        QTest::newRow("contactEntries in another order")
            << "DROP TABLE contactEntries; CREATE TABLE contactEntries (contactEntryID INTEGER PRIMARY KEY "
               "AUTOINCREMENT, SalesPersonID INTEGER, PersonID INTEGER, contactType INTEGER, contactDate DATE, "
               "contactDescription TEXT); CREATE INDEX contactEntries_SalesPerson_Date ON contactEntries "
               "(SalesPersonID, contactDate); CREATE INDEX contactEntries_SalesPerson_Person_Date ON contactEntries "
               "(SalesPersonID, PersonID, contactDate)"
            << 1
            << QStringList { "table contactEntries: column contactDate is at position 4, expected 3",
                   "table contactEntries: column contactType is at position 3, expected 4" };
        // Renaming first frees the name Notes for a column of the wrong type; the renamed column
        // then counts as an extra one, so two findings are expected.
        QTest::newRow("a column of another type") << "ALTER TABLE Person RENAME COLUMN Notes TO Old; "
                                                     "ALTER TABLE Person ADD COLUMN Notes INTEGER"
                                                  << 1
                                                  << QStringList { "table Person: column Notes is declared INTEGER, "
                                                                   "expected TEXT",
                                                         "table Person: extra column Old" };
        QTest::newRow("a missing table") << "DROP TABLE contactTypes" << 1
                                         << QStringList { "table contactTypes is missing" };
        QTest::newRow("a missing index") << "DROP INDEX Person_SalesPerson_Name" << 1
                                         << QStringList { "index Person_SalesPerson_Name on Person (SalesPersonID, "
                                                          "LastName, FirstName) is missing" };
        QTest::newRow("an index on other columns") << "DROP INDEX Person_SalesPerson_Name; CREATE INDEX "
                                                      "Person_SalesPerson_Name ON Person (LastName)"
                                                   << 1
                                                   << QStringList { "index Person_SalesPerson_Name is on Person "
                                                                    "(LastName), expected Person (SalesPersonID" };
        QTest::newRow("an extra table") << "CREATE TABLE Notes (x)" << 1 << QStringList { "extra table Notes" };
        QTest::newRow("another schema version")
            << "PRAGMA user_version = 7" << 1 << QStringList { "user_version) is 7, expected 3" };
        // Rows the windows cannot show or write back faithfully.
        QTest::newRow("a person key beyond 32 bits")
            << "INSERT INTO Person (PersonID, SalesPersonID, LastName) VALUES (4294967297, 1, 'Kljuc')" << 1
            << QStringList { "Person: 1 row(s) with a PersonID the windows cannot hold", "(PersonID 4294967297)" };
        // 4294967297 is 2^32 + 1; cut to 32 bits it would become 1, the key of another row.
        QTest::newRow("an entry of a person key beyond 32 bits")
            << "INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactType) VALUES (1, 4294967297, "
               "'2026-03-07', 1)"
            << 1 << QStringList { "contactEntries: 1 row(s) with a PersonID the windows cannot hold" };
        // The windows show and keep texts of any length (the grid shows their start): long texts are
        // no finding, in a single-line box's column, the notes or an entry's description.
        QTest::newRow("long texts are fine")
            << "UPDATE Person SET Company = printf('%.*c', 40000, 'x'), Notes = printf('%.*c', 2500000, 'n') WHERE "
               "PersonID = (SELECT min(PersonID) FROM Person); UPDATE contactEntries SET contactDescription = "
               "printf('%.*c', 40000, 'd') WHERE contactEntryID = (SELECT min(contactEntryID) FROM contactEntries)"
            << 0 << QStringList {};
        // A text whose bytes are not UTF-8 (another program's file) shows U+FFFD for them, and an
        // edit of it replaces them; letters beyond ASCII are fine.
        QTest::newRow("a note that is not UTF-8")
            << "UPDATE Person SET Notes = CAST(X'4E61FF6B' AS TEXT) WHERE PersonID = (SELECT min(PersonID) FROM "
               "Person); UPDATE Person SET City = 'Ni' || char(353) WHERE PersonID = (SELECT max(PersonID) FROM "
               "Person)"
            << 1 << QStringList { "Person: 1 row(s) with a Notes that is not UTF-8 text" };
        // Four rows are changed and the list of keys has to end in ", ...)", so the report counts
        // all of them but names fewer.
        QTest::newRow("a description that is not UTF-8")
            << "UPDATE contactEntries SET contactDescription = CAST(X'C0AF' AS TEXT) WHERE contactEntryID IN (SELECT "
               "contactEntryID FROM contactEntries ORDER BY contactEntryID LIMIT 4)"
            << 1
            << QStringList { "contactEntries: 4 row(s) with a contactDescription that is not UTF-8 text", ", ...)" };
        QTest::newRow("letters beyond ASCII are fine")
            << "UPDATE Person SET LastName = 'Đorđević', Notes = '日本語 ☎ 😀' || char(10) || 'čćžšđ'" << 0
            << QStringList {};
        // A column's text affinity does not convert a blob, so SQLite stores these bytes as they
        // are and the column holds a value that is no text.
        QTest::newRow("bytes in a text column")
            << "UPDATE Person SET Phone = X'0102FF' WHERE PersonID = (SELECT min(PersonID) FROM Person)" << 1
            << QStringList { "with a Phone that is not a text" };
        // Has the form of a date, but February has no day 30, so testing the pattern alone would
        // not find it.
        QTest::newRow("a date that is not one") << "UPDATE contactEntries SET contactDate = '2026-02-30' WHERE "
                                                   "contactEntryID = (SELECT min(contactEntryID) "
                                                   "FROM contactEntries)"
                                                << 1 << QStringList { "with a contactDate that is not a date" };
        QTest::newRow("an unknown contact type")
            << "UPDATE contactEntries SET contactType = 99 WHERE contactEntryID = (SELECT min(contactEntryID) FROM "
               "contactEntries)"
            << 1 << QStringList { "with a contactType that is not in contactTypes" };
        // A row of one user naming another's person (written before the file's rule refused it).
        QTest::newRow("an entry naming another user's person")
            << "DROP TRIGGER contactEntries_OwnPerson_Insert; INSERT INTO SalesPerson (salesPersonID, UserName, "
               "PassWord) VALUES (50, 'DRUGI', 'x'); INSERT INTO contactEntries (SalesPersonID, PersonID) SELECT 50, "
               "min(PersonID) FROM Person; "
               "CREATE TRIGGER contactEntries_OwnPerson_Insert BEFORE INSERT ON contactEntries BEGIN SELECT 1; END"
            << 1 << QStringList { "contactEntries: 1 row(s) name a person of another user" };
        QTest::newRow("a rule missing") << "DROP TRIGGER contactEntries_OwnPerson_Update" << 1
                                        << QStringList { "trigger contactEntries_OwnPerson_Update on contactEntries "
                                                         "is missing" };
        QTest::newRow("rollback journal")
            << "PRAGMA journal_mode = DELETE" << 1 << QStringList { "journal mode is delete, expected wal" };
    }

    // Makes a database with demo rows, applies the row's change, runs the check and compares exit
    // code, output and the file's bytes.
    void check()
    {
        QFETCH(QString, change);
        QFETCH(int, exitCode);
        QFETCH(QStringList, reported);
        QTemporaryDir dir;
        const QString db = dir.filePath("tarnel.mdb");
        QVERIFY(makeDatabase(db));
        QCOMPARE(runAdmin({ "demo", db, "petar" }).exitCode, 0);
        if (change.startsWith("damage:")) {
            const int root
                = queryValue(db, "SELECT rootpage FROM sqlite_master WHERE name = '" + change.mid(7) + "'").toInt();
            // A name that is not in the schema gives 0 here, and page 1 holds the file header and
            // the schema table; both are ruled out, so the damage hits the named table or index
            // alone.
            QVERIFY(root > 1);
            QVERIFY(damagePage(db, root));
        } else if (change == "garbage") {
            QByteArray junk(8192, '\0');
            // A fixed formula gives the same junk on every run: byte 0 is 0, byte 1 is 7919 % 251
            // = 138.
            for (int i = 0; i < junk.size(); ++i)
                junk[i] = static_cast<char>((i * 7919) % 251);
            QVERIFY(writeBytes(db, junk));
        } else if (!change.isEmpty()) {
            sqlite3 *handle = nullptr;
            QCOMPARE(sqlite3_open(db.toUtf8().constData(), &handle), SQLITE_OK);
            dao::Connection::registerCollations(handle);
            char *message = nullptr;
            const int rc = sqlite3_exec(handle, change.toUtf8().constData(), nullptr, nullptr, &message);
            // The text is copied before sqlite3_free releases it, and the verdict waits until the
            // handle is closed, so a failing statement does not leave the file open.
            const QString text = message ? QString::fromUtf8(message) : QString();
            sqlite3_free(message);
            // Closing the last connection to a WAL database moves the log into the main file, so
            // the bytes read next already include the change.
            sqlite3_close(handle);
            QVERIFY2(rc == SQLITE_OK, qPrintable(text));
        }
        const QByteArray before = fileBytes(db);

        const AdminRun run = runAdmin({ "check", db });
        QCOMPARE(run.exitCode, exitCode);
        for (const QString &text : reported)
            QVERIFY2(run.out.contains(text), qPrintable(run.out + run.err));
        // Gives the rows with an empty "reported" list something to fail on besides the exit code.
        if (exitCode == 0)
            QVERIFY(!run.out.contains("problem"));
        // Checking writes nothing.
        QCOMPARE(fileBytes(db), before);
    }

    void quickCheck_data()
    {
        QTest::addColumn<bool>("damaged");
        QTest::newRow("a fresh database") << false;
        QTest::newRow("a damaged table page") << true;
    }

    // Runs on the same kind of database as check(). The undamaged case goes on to show where
    // --quick stops and the full check continues.
    void quickCheck()
    {
        // --quick checks the file's structure (SQLite's quick_check) and the layout as check does.
        QFETCH(bool, damaged);
        QTemporaryDir dir;
        const QString db = dir.filePath("tarnel.mdb");
        QVERIFY(makeDatabase(db));
        QCOMPARE(runAdmin({ "demo", db, "petar" }).exitCode, 0);
        if (damaged) {
            const int root = queryValue(db, "SELECT rootpage FROM sqlite_master WHERE name = 'Person'").toInt();
            QVERIFY(root > 1);
            QVERIFY(damagePage(db, root));
        }
        const QByteArray before = fileBytes(db);
        const AdminRun run = runAdmin({ "check", db, "--quick" });
        QCOMPARE(run.exitCode, damaged ? 1 : 0);
        QVERIFY2(run.out.contains(damaged ? "damaged: " : "ok (intact"), qPrintable(run.out + run.err));
        QCOMPARE(fileBytes(db), before);
        // Exit code 2 tells a wrong command line from 1, which stands for findings in the file.
        QCOMPARE(runAdmin({ "check", db, "--quik" }).exitCode, 2); // a misspelt option is refused
        if (!damaged) {
            // Each row's values are what the full check adds.
            sqlite3 *handle = nullptr;
            QCOMPARE(sqlite3_open(db.toUtf8().constData(), &handle), SQLITE_OK);
            dao::Connection::registerCollations(handle);
            QCOMPARE(sqlite3_exec(handle,
                         "UPDATE contactEntries SET contactDate = '2026-02-30' WHERE contactEntryID = (SELECT "
                         "min(contactEntryID) FROM contactEntries)",
                         nullptr, nullptr, nullptr),
                SQLITE_OK);
            sqlite3_close(handle);
            // The same file passes with --quick and fails below without it, so the impossible date
            // is found by the full check alone.
            QCOMPARE(runAdmin({ "check", db, "--quick" }).exitCode, 0);
            const AdminRun full = runAdmin({ "check", db });
            QCOMPARE(full.exitCode, 1);
            QVERIFY2(full.out.contains("with a contactDate that is not a date"), qPrintable(full.out));
        }
    }

    void checkOfAMissingFile()
    {
        QTemporaryDir dir;
        const AdminRun run = runAdmin({ "check", dir.filePath("missing.mdb") });
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("no such file"), qPrintable(run.err));
        // sqlite3_open creates a missing file by default, so an empty folder shows that looking
        // for the database did not make one.
        QCOMPARE(folderEntries(dir.path()), QStringList());
    }
};

// Supplies a main() with a QCoreApplication and no GUI, so the test runs without a display.
QTEST_GUILESS_MAIN(TestBackup)
#include "test_backup.moc"
