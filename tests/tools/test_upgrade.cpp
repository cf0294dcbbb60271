// Files of older layouts (person columns declared as long as the windows' typing limits; no rule
// that an entry names its own user's persons): read, written and checked as they are, and
// brought to the current layout by tarnel-admin upgrade without a row, key or index lost.

#include "AdminRunner.h"
#include "platform/dao/Connection.h"
#include "records/Schema.h"
#include "sync/SyncStore.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Opens the file with a plain SQLite connection and runs every statement in sql, stopping at the
// first that fails. sqlite3_open creates a missing file, which is how makeOldDatabase gets its
// file.
bool execute(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK
        && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    // Reached after a failed open too: SQLite can hand back a handle even then, and closing a null
    // one does nothing.
    sqlite3_close(db);
    return ok;
}

// A file as the older tarnel-admin init made it (names without the language's collation), with
// a user and the demo data.
bool makeOldDatabase(const QString &path)
{
    // The connection in execute registers no collation of its own, so a CREATE TABLE naming
    // sr_Latn_ci would fail there. The && chain below keeps the order: tables first, then the
    // user, then the demo data made for that user.
    const QByteArray layout1 = QByteArray(schema::createSql(1)).replace(" COLLATE sr_Latn_ci", "");
    return execute(path, layout1.constData()) && execute(path, "PRAGMA journal_mode=WAL")
        && runAdmin({ "add-user", path, "petar" }, "lozinka\n").exitCode == 0
        && runAdmin({ "demo", path, "petar" }).exitCode == 0;
}

} // namespace

class TestUpgrade : public QObject
{
    Q_OBJECT

private slots:
    void olderLayoutChecksOutAndTakesLongValues()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath("old.mdb");
        QVERIFY(makeOldDatabase(db));
        // user_version holds the layout number. Without this check the test could pass on a file
        // that already had the current layout.
        QCOMPARE(queryValue(db, "PRAGMA user_version"), QString("1"));
        // An older layout is reported together with the command that mends it, yet the exit code
        // stays 0: it is not an error.
        const AdminRun check = runAdmin({ "check", db });
        QCOMPARE(check.exitCode, 0);
        QVERIFY2(
            check.out.contains("older layout 1") && check.out.contains("tarnel-admin upgrade"), qPrintable(check.out));

        // An import keeps a value longer than layout 1 declared, whole.
        const QString card = dir.filePath("long.vcf");
        // 41 characters. SQLite does not enforce declared lengths, so only the program itself
        // could cut the value short.
        const QString email = "ana.jovic@veoma-duga-adresa-firme.example";
        QVERIFY(writeBytes(
            card, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Jovic;Ana;;;\r\nEMAIL:" + email.toUtf8() + "\r\nEND:VCARD\r\n"));
        QCOMPARE(runAdmin({ "import-vcard", db, "petar", card }).exitCode, 0);
        QCOMPARE(queryValue(db, "SELECT EMail FROM Person WHERE LastName = 'Jovic'"), email);
    }

    // Takes a snapshot of rows, key counter and entries before the upgrade and compares each with
    // what is there after it.
    void upgradeKeepsEveryRowKeyAndIndex()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath("old.mdb");
        QVERIFY(makeOldDatabase(db));
        // The highest key was given and its person deleted; somebody added an index of their own.
        QVERIFY(execute(db,
            "INSERT INTO Person (SalesPersonID, LastName, Notes) VALUES (1, 'Kratak', printf('%.*c', 900, 'n'));"
            "DELETE FROM Person WHERE PersonID = (SELECT max(PersonID) FROM Person);"
            "CREATE INDEX Person_City ON Person (City);"));
        // The fixed order makes the two lists comparable row by row, and SELECT * makes a changed
        // column order show up as well.
        const QString everything = "SELECT * FROM Person ORDER BY PersonID";
        const QList<QStringList> before = queryRows(db, everything);
        // The inserted person took the highest key and was then deleted, so this counter is ahead
        // of the largest key left in Person. A counter rebuilt from the remaining rows would be
        // too low and give that key out again.
        const QString counter = queryValue(db, "SELECT seq FROM sqlite_sequence WHERE name = 'Person'");
        // Entries refer to persons by PersonID, so they have to come through a change of the
        // Person table untouched.
        const QList<QStringList> entries = queryRows(db, "SELECT * FROM contactEntries ORDER BY contactEntryID");
        // Guards the comparisons below: two empty lists would be equal too.
        QVERIFY(before.size() > 10);

        const AdminRun run = runAdmin({ "upgrade", db });
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(QString("%1 person(s) kept").arg(before.size())), qPrintable(run.out));
        QCOMPARE(queryValue(db, "PRAGMA user_version"), QString::number(schema::UserVersion));
        // Counts the columns declared as plain TEXT. A type with a length in it does not equal
        // 'TEXT', so one column left in the old form makes the count less than 13.
        QCOMPARE(queryValue(db, "SELECT count(*) FROM pragma_table_info('Person') WHERE type = 'TEXT'"), QString("13"));
        QCOMPARE(queryRows(db, everything), before);
        QCOMPARE(queryRows(db, "SELECT * FROM contactEntries ORDER BY contactEntryID"), entries);
        QCOMPARE(queryValue(db, "SELECT seq FROM sqlite_sequence WHERE name = 'Person'"), counter);
        // One index is the one added above by hand, the other belongs to the layout; a count of 2
        // needs both.
        QCOMPARE(queryValue(db,
                     "SELECT count(*) FROM sqlite_master WHERE name IN ('Person_City', "
                     "'Person_SalesPerson_Name')"),
            QString("2"));
        // No table or index with "upgrade" in its name, such as a working copy, may stay behind.
        QCOMPARE(queryValue(db, "SELECT count(*) FROM sqlite_master WHERE name LIKE '%upgrade%'"), QString("0"));
        // The next person gets a key never given before.
        // (The names now carry the language's collation, which only Tarnel's connections know.)
        const QString card = dir.filePath("novi.vcf");
        QVERIFY(writeBytes(card, "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Novi;;;;\r\nTEL:1\r\nEND:VCARD\r\n"));
        QCOMPARE(runAdmin({ "import-vcard", db, "petar", card }).exitCode, 0);
        // Compared as numbers, since as text "9" would come after "10". If no such person were
        // found, the empty text would turn into 0 and the check would fail.
        QVERIFY(
            queryValue(db, "SELECT PersonID FROM Person WHERE LastName = 'Novi'").toLongLong() > counter.toLongLong());
        const AdminRun check = runAdmin({ "check", db });
        QCOMPARE(check.exitCode, 0);
        QVERIFY2(!check.out.contains("older layout"), qPrintable(check.out));

        // A second upgrade has nothing to do, says so and still succeeds, so repeating the command
        // is no error.
        const AdminRun again = runAdmin({ "upgrade", db });
        QCOMPARE(again.exitCode, 0);
        QVERIFY2(again.out.contains("already has layout"), qPrintable(again.out));
    }

    // Layout 2 to 3: the rule that an entry names only its own user's persons, on the entries
    // and on the sync's cards; the rows stay as they are.
    void upgradeAddsTheOwnPersonRule()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath("layout2.mdb");
        const QByteArray layout2 = QByteArray(schema::createSql(2)).replace(" COLLATE sr_Latn_ci", "");
        QVERIFY(execute(db, layout2.constData()) && execute(db, "PRAGMA journal_mode=WAL"));
        QVERIFY(runAdmin({ "add-user", db, "petar" }, "lozinka\n").exitCode == 0);
        QVERIFY(runAdmin({ "add-user", db, "marko" }, "lozinka\n").exitCode == 0);
        QVERIFY(runAdmin({ "demo", db, "marko" }).exitCode == 0);
        QVERIFY(execute(db, carddav::SyncStore::createSql()));
        QVERIFY(execute(db, "DROP TRIGGER CardDavCard_OwnPerson_Insert; DROP TRIGGER CardDavCard_OwnPerson_Update"));
        const AdminRun check = runAdmin({ "check", db });
        QVERIFY2(check.exitCode == 0 && check.out.contains("older layout 2"), qPrintable(check.out));
        const char *theirs = "INSERT INTO contactEntries (SalesPersonID, PersonID) SELECT 1, max(PersonID) FROM Person";
        QVERIFY(execute(db, theirs)); // layout 2 has no rule yet

        const AdminRun run = runAdmin({ "upgrade", db });
        QVERIFY2(run.exitCode == 0 && run.out.contains("names only its own user's persons"), qPrintable(run.out));
        QCOMPARE(queryValue(db, "PRAGMA user_version"), QString::number(schema::UserVersion));
        QCOMPARE(queryValue(db, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), QString("4"));
        QVERIFY(!execute(db, theirs));
        QVERIFY(!execute(db,
            "INSERT INTO CardDavBook (BookID, SalesPersonID, URL) VALUES (1, 1, 'u'); INSERT INTO CardDavCard (BookID, "
            "PersonID, UID, Href, FieldHash, Card, Pending) SELECT 1, max(PersonID), 'u', 'h', 'f', 'c', 0 FROM "
            "Person"));
        const AdminRun after = runAdmin({ "check", db });
        QCOMPARE(after.exitCode, 1);
        QVERIFY2(after.out.contains("1 problem(s)")
                && after.out.contains("contactEntries: 1 row(s) name a person of "
                                      "another user"),
            qPrintable(after.out));
    }

    // Each layout's step brings a file of the layout before to the next one, as init makes it:
    // the same columns in the same places, the same indexes and triggers. A column added to the
    // tables' description without its step, or not at the end of its table, fails here.
    void eachLayoutStepGivesThatLayout()
    {
        const auto layoutOf = [](const std::string &sql) {
            sqlite3 *db = nullptr;
            sqlite3_open(":memory:", &db);
            dao::Connection::registerCollations(db);
            char *message = nullptr;
            const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
            QStringList lines;
            if (rc != SQLITE_OK)
                lines << QString::fromUtf8(message);
            sqlite3_free(message);
            const char *query = "SELECT m.type || ' ' || m.name || ': ' || coalesce(group_concat(c.line, '; '), "
                                "m.sql) FROM sqlite_master m LEFT JOIN (SELECT t.name AS object, x.cid || ' ' || "
                                "x.name || ' ' || x.type || ' ' || x.\"notnull\" || ' ' || x.pk AS line FROM "
                                "sqlite_master t, pragma_table_xinfo(t.name) x WHERE t.type = 'table' UNION ALL SELECT "
                                "i.name, x.seqno || ' ' || coalesce(x.name, '') || ' ' || x.coll FROM sqlite_master i, "
                                "pragma_index_xinfo(i.name) x WHERE i.type = 'index') c ON c.object = m.name GROUP BY "
                                "m.name ORDER BY m.name";
            sqlite3_stmt *statement = nullptr;
            sqlite3_prepare_v2(db, query, -1, &statement, nullptr);
            while (sqlite3_step(statement) == SQLITE_ROW)
                lines << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
            sqlite3_finalize(statement);
            sqlite3_close(db);
            return lines;
        };
        for (int version = 2; version < schema::UserVersion; ++version) {
            std::string sql = schema::createSql(version);
            for (int next = version + 1; next <= schema::UserVersion; ++next)
                sql += schema::layoutStepSql(next, false) + "PRAGMA user_version = " + std::to_string(next) + ";\n";
            QCOMPARE(layoutOf(sql), layoutOf(schema::createSql(schema::UserVersion)));
        }
    }

    // Each row gives a statement that changes the old file and the part of the error message that
    // must name the obstacle.
    void upgradeRefusesWhatItWouldLose_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        QTest::newRow("a column of somebody's own") << "ALTER TABLE Person ADD COLUMN Mobile TEXT"
                                                    << "columns Tarnel does not know (Mobile)";
        QTest::newRow("a layout it does not know") << "PRAGMA user_version = 9"
                                                   << "layout 9";
    }

    // A refusal must come before anything is written, so both the rows and the table definition
    // are compared with their state just before the upgrade.
    void upgradeRefusesWhatItWouldLose()
    {
        QFETCH(QString, change);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString db = dir.filePath("old.mdb");
        QVERIFY(makeOldDatabase(db));
        QVERIFY(execute(db, change.toUtf8().constData()));
        const QList<QStringList> before = queryRows(db, "SELECT * FROM Person ORDER BY PersonID");
        // The stored CREATE TABLE text. SQLite adds a new column to it, so in the first case it
        // includes Mobile, and it would differ if the table had been made anew in another form.
        const QString layout = queryValue(db, "SELECT sql FROM sqlite_master WHERE name = 'Person'");
        const AdminRun run = runAdmin({ "upgrade", db });
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message) && run.err.contains("nothing was changed"), qPrintable(run.err));
        QCOMPARE(queryRows(db, "SELECT * FROM Person ORDER BY PersonID"), before);
        QCOMPARE(queryValue(db, "SELECT sql FROM sqlite_master WHERE name = 'Person'"), layout);
    }
};

// The cases work on files and commands without any window, so an application object without a GUI
// is enough.
QTEST_GUILESS_MAIN(TestUpgrade)
#include "test_upgrade.moc"
