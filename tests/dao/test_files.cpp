// Opening database files, and what reaches the user when SQLite refuses: missing, empty,
// foreign and unreadable files, read-only and locked files, and two connections at once.

#include "platform/dao/Connection.h"
#include "platform/dao/Dao.h"
#include "support/TestDatabase.h"
#include "support/Thrown.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

using namespace dao;

namespace {

// An empty result means either an empty file or one that could not be opened, so a comparison with
// empty content does not prove that the file exists; refusedFiles also compares the folder's
// entries for that.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden entries count too, and sorting by name lets two listings be compared directly, so a
// journal left beside the database shows up as a difference.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// How often a connection of this program has slept waiting for a lock: SQLite's busy wait sleeps
// through the VFS, so the default one, wrapped, tells when a write has begun to wait.
std::atomic<int> busySleeps { 0 };

// Looked up by name, not as the default: once countBusySleeps has run, the default is the counting
// copy, and countedSleep forwarding to that would call itself without end.
sqlite3_vfs *unixVfs()
{
    static sqlite3_vfs *vfs = sqlite3_vfs_find("unix");
    return vfs;
}

// Counts and notifies before it sleeps, so a thread waiting on busySleeps wakes while the blocked
// write is still within its timeout.
int countedSleep(sqlite3_vfs *, int microseconds)
{
    busySleeps.fetch_add(1);
    busySleeps.notify_all();
    return unixVfs()->xSleep(unixVfs(), microseconds);
}

// Copies the unix VFS with only its name and sleep replaced, and makes the copy the default. A
// connection takes its VFS when it opens, so this must run before the connections to be counted
// are opened. The struct is static because SQLite keeps the pointer, and a second call registers
// nothing again.
void countBusySleeps()
{
    static sqlite3_vfs vfs = [] {
        sqlite3_vfs counting = *unixVfs();
        counting.zName = "unix-counted-sleep";
        counting.xSleep = countedSleep;
        return counting;
    }();
    static const bool registered = sqlite3_vfs_register(&vfs, 1) == SQLITE_OK;
    QVERIFY(registered);
}

// A plain SQLite connection standing for another program using the file.
struct RawConnection
{
    // Without SQLITE_OPEN_CREATE a missing file is not made. The collations belong to a
    // connection, not to the file, so a statement that needs one of them would fail here if they
    // were not registered.
    explicit RawConnection(const QString &path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        dao::Connection::registerCollations(db);
        sqlite3_busy_timeout(db, 5000);
    }
    // Closing rolls back a transaction still open, so a check that fails early and leaves the test
    // does not leave the file locked.
    ~RawConnection() { sqlite3_close(db); }
    int exec(const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    sqlite3 *db = nullptr;
};

} // namespace

// Qt Test runs each private slot as a test, and refusedFiles once for each row of
// refusedFiles_data. A failed QVERIFY or QCOMPARE returns from the slot at once, so cleaning up is
// left to destructors.
class TestFiles : public QObject
{
    Q_OBJECT

private slots:
    void refusedFiles_data()
    {
        QTest::addColumn<QByteArray>("content"); // written to the file; "<folder>" makes a folder
        QTest::addColumn<long>("error");
        QTest::addColumn<QString>("words"); // part of the description
        QTest::newRow("empty file") << QByteArray() << long(ErrNotADatabase) << "empty";
        QTest::newRow("text file") << QByteArray("Ime;Prezime\nAna;Jovic\n") << long(ErrNotADatabase)
                                   << "not a database";
        QTest::newRow("binary junk") << QByteArray(4096, '\x7f') << long(ErrNotADatabase) << "not a database";
        // The length 16 is given because the signature ends in a NUL that belongs to it. With 84
        // bytes more the file is 100 bytes long, the size of a full SQLite header. The error
        // number is the same as for other foreign files; only the words differ.
        QTest::newRow("SQLite header, broken body") << QByteArray("SQLite format 3\0", 16) + QByteArray(84, '\xff')
                                                    << long(ErrNotADatabase) << "Unrecognized database format";
        QTest::newRow("a folder") << QByteArray("<folder>") << long(ErrCannotOpen) << "folder";
    }

    void refusedFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(long, error);
        QFETCH(QString, words);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tarnel.mdb"));
        if (content == "<folder>") {
            QVERIFY(QDir().mkdir(path));
        } else {
            // The file object ends with this block, which flushes and closes it before the
            // database is opened.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // Taken once the file or folder is in place, so the later comparison finds both an entry
        // added and one removed by the failed opening.
        const QStringList before = entriesOf(dir.path());
        const Error failure = failureOf([&] { DBEngine::Workspaces(0).OpenDatabase(path); });
        QCOMPARE(failure.number(), error);
        QVERIFY2(failure.description().contains(path), qPrintable(failure.description()));
        QVERIFY2(failure.description().contains(words, Qt::CaseInsensitive), qPrintable(failure.description()));
        // Byte for byte as it was, and no journal or other file beside it.
        if (content != "<folder>")
            QCOMPARE(contentOf(path), content);
        QCOMPARE(entriesOf(dir.path()), before);
    }

    void missingFileIsNotCreated()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tarnel.mdb"));
        const Error failure = failureOf([&] { DBEngine::Workspaces(0).OpenDatabase(path); });
        QCOMPARE(failure.number(), long(ErrFileNotFound));
        QCOMPARE(failure.description(), QStringLiteral("Could not find file '%1'.").arg(path));
        QVERIFY(!QFile::exists(path));
        QVERIFY(entriesOf(dir.path()).isEmpty());
    }

    void unreadableFile()
    {
        if (geteuid() == 0)
            QSKIP("file permissions do not bind the superuser");
        TestDatabase file;
        // The owner keeps the right to write but not to read, so the refusal comes from the system
        // and not from the content: ErrCannotOpen, not ErrNotADatabase.
        QVERIFY(QFile::setPermissions(file.path(), QFileDevice::WriteOwner));
        const Error failure = failureOf([&] { DBEngine::Workspaces(0).OpenDatabase(file.path()); });
        QCOMPARE(failure.number(), long(ErrCannotOpen));
        QVERIFY(failure.description().contains(file.path()));
    }

    void openingWritesNothing()
    {
        TestDatabase file;
        // Moves what the write-ahead log holds into the main file and empties the log. Otherwise a
        // checkpoint during the test could change the main file's bytes although the opening
        // itself wrote nothing.
        file.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        const QByteArray before = contentOf(file.path());
        {
            // The block closes the recordset and then the database before the bytes are compared,
            // so anything written on closing would be noticed as well.
            auto db = DBEngine::Workspaces(0).OpenDatabase(file.path());
            auto rs = db->OpenRecordset(QStringLiteral("ContactTypes"));
            QCOMPARE(rs->RecordCount(), 6);
        }
        QCOMPARE(contentOf(file.path()), before);
    }

    void readOnlyFileRefusesWrites()
    {
        TestDatabase file;
        file.exec(QStringLiteral("INSERT INTO SalesPerson (UserName, PassWord) VALUES ('ANA', 'x')"));
        // A file in WAL mode needs its log and shared-memory files even for reading; with a
        // rollback journal the main file can be read alone.
        file.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        if (geteuid() == 0) {
            // The superuser writes through file permissions; a file whose header asks for a newer
            // writer is read-only to SQLite for everyone.
            QFile raw(file.path());
            QVERIFY(raw.open(QIODevice::ReadWrite));
            // Offset 18 of the header is the write version and offset 19 the read version. Only
            // the first is raised above what SQLite knows, so the file can still be read.
            raw.seek(18);
            raw.write("\x03", 1);
        } else {
            QVERIFY(QFile::setPermissions(file.path(), QFileDevice::ReadOwner));
        }
        auto db = DBEngine::Workspaces(0).OpenDatabase(file.path());
        auto rs = db->OpenRecordset(QStringLiteral("SELECT * FROM SalesPerson"));
        QCOMPARE(rs->Collect(QStringLiteral("UserName")).toString(), QStringLiteral("ANA"));
        rs->Edit();
        rs->setCollect(QStringLiteral("UserName"), QStringLiteral("BORA"));
        const Error failure = failureOf([&] { rs->Update(); });
        QCOMPARE(failure.number(), long(ErrReadOnly));
        QVERIFY2(failure.description().contains(QLatin1String("attempt to write a readonly database")),
            qPrintable(failure.description()));
        // A refused Update keeps the edit open and the typed value in the buffer; only
        // CancelUpdate drops them.
        QCOMPARE(rs->EditMode(), int(dbEditInProgress));
        QCOMPARE(rs->Collect(QStringLiteral("UserName")).toString(), QStringLiteral("BORA"));
        rs->CancelUpdate();
        QCOMPARE(failureOf([&] { rs->Delete(); }).number(), long(ErrReadOnly));
        // Reading the old value also shows that the refused Delete did not mark the row as
        // deleted.
        QCOMPARE(rs->Collect(QStringLiteral("UserName")).toString(), QStringLiteral("ANA"));
    }

    void lockedFileGivesUpAfterTheTimeout()
    {
        TestDatabase file;
        file.exec(QStringLiteral("INSERT INTO contactTypes VALUES (7, 'Posta')"));
        auto db = DBEngine::Workspaces(0).OpenDatabase(file.path());
        auto rs = db->OpenRecordset(QStringLiteral("contactTypes"));
        RawConnection other(file.path());
        // IMMEDIATE takes the write lock at once, before any change, while readers may go on.
        QCOMPARE(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
        rs->Edit();
        rs->setCollect(QStringLiteral("contactTypeDescription"), QStringLiteral("Poziv"));
        const auto started = std::chrono::steady_clock::now();
        const Error failure = failureOf([&] { rs->Update(); });
        const auto waited = std::chrono::steady_clock::now() - started;
        QCOMPARE(failure.number(), long(ErrLocked));
        QVERIFY2(
            failure.description().contains(QLatin1String("database is locked")), qPrintable(failure.description()));
        // Only a lower bound, so a slow machine does not fail the test, but giving up early does.
        QVERIFY(waited >= std::chrono::milliseconds(4900));
        QVERIFY(rs->BufferChanged()); // the typed value is still there
        other.exec("ROLLBACK");
        // The same edit is tried again without a new Edit, because the failed Update left it in
        // progress.
        rs->Update();
        QCOMPARE(file.scalar(QStringLiteral("SELECT contactTypeDescription FROM contactTypes WHERE contactTypeID = 1"))
                     .toString(),
            QStringLiteral("Poziv"));
    }

    void writeWaitsForAShortLock()
    {
        countBusySleeps();
        TestDatabase file;
        auto db = DBEngine::Workspaces(0).OpenDatabase(file.path());
        auto rs = db->OpenRecordset(QStringLiteral("contactTypes"));
        RawConnection other(file.path());
        QCOMPARE(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
        // Changes row 2 while the write under test changes row 1, so both texts must be there at
        // the end and neither can hide the loss of the other.
        QCOMPARE(
            other.exec("UPDATE contactTypes SET contactTypeDescription = 'Drugi' WHERE contactTypeID = 2"), SQLITE_OK);
        // The other program lets go once the write waits for it, however slow the machine is.
        const int sleptBefore = busySleeps.load();
        // The count was read before this thread starts, so no sleep of the write is missed. If it
        // was 0, wait(0) blocks until countedSleep makes it 1; the loop then ends and COMMIT frees
        // the lock. The main thread must leave the other connection alone until the join.
        std::thread releaser([&] {
            for (int slept = busySleeps.load(); slept == sleptBefore; slept = busySleeps.load())
                busySleeps.wait(slept);
            other.exec("COMMIT");
        });
        rs->Edit();
        rs->setCollect(QStringLiteral("contactTypeDescription"), QStringLiteral("Prvi"));
        // The outcome is kept and checked only after the join: a check that returned earlier would
        // destroy a running thread object, which ends the program.
        const Error failure = failureOf([&] { rs->Update(); });
        busySleeps.fetch_add(1); // a write that never waited does not keep the other program waiting
        busySleeps.notify_all();
        releaser.join();
        // failureOf gives number 0 when nothing was thrown.
        QCOMPARE(failure.number(), 0L);
        const auto rows = file.rows(QStringLiteral("SELECT contactTypeDescription FROM contactTypes WHERE "
                                                   "contactTypeID IN (1, 2) ORDER BY contactTypeID"));
        QCOMPARE(rows.at(0).at(0).toString(), QStringLiteral("Prvi"));
        QCOMPARE(rows.at(1).at(0).toString(), QStringLiteral("Drugi"));
    }

    void twoConnectionsOneWritesWhileTheOtherReads()
    {
        TestDatabase file;
        file.exec(QStringLiteral("INSERT INTO SalesPerson (salesPersonID, UserName, PassWord) VALUES (7, 'ANA', 'x')"));
        // Padding to three digits, P000 to P299, makes the order by LastName the same as the order
        // of the numbers.
        for (int i = 0; i < 300; ++i)
            file.addPerson(7, QStringLiteral("Ime"), QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0')));
        const QString persons
            = QStringLiteral("select * from Person where SalesPersonID = 7 order by LastName,FirstName");
        auto reader = DBEngine::Workspaces(0).OpenDatabase(file.path());
        auto writer = DBEngine::Workspaces(0).OpenDatabase(file.path());
        auto reading = reader->OpenRecordset(persons);
        auto writing = writer->OpenRecordset(persons);

        // The reader is in the middle of its rows when the writer adds and changes rows.
        for (int i = 0; i < 150; ++i)
            reading->MoveNext();
        // Row 0 is P000, so 150 moves lead to P150 and the next row is P151, the one the writer
        // changes below.
        QCOMPARE(reading->Collect(QStringLiteral("LastName")).toString(), QStringLiteral("P150"));
        writing->AddNew();
        writing->setCollect(QStringLiteral("LastName"), QStringLiteral("P999"));
        // Without this value the new row would not meet the query's condition, and the third
        // opening would count 300 rows.
        writing->setCollect(QStringLiteral("SalesPersonID"), 7);
        writing->Update();
        // The lower-case text finds P151: the comparison ignores case.
        writing->FindFirst(QStringLiteral("LastName = 'p151'"));
        writing->Edit();
        writing->setCollect(QStringLiteral("City"), QStringLiteral("Subotica"));
        writing->Update();

        // The reader goes on, sees the changed row, and writes itself without SQLITE_BUSY.
        reading->MoveNext();
        // The row's values are read after the writer's change, although its key was in the result
        // before.
        QCOMPARE(reading->Collect(QStringLiteral("City")).toString(), QStringLiteral("Subotica"));
        reading->Edit();
        reading->setCollect(QStringLiteral("City"), QStringLiteral("Sombor"));
        reading->Update();
        // Its keyset is the one it opened with (RecordCount is exact once MoveLast read every key).
        reading->MoveLast();
        // P999 is missing here because another recordset added it; the writer's own recordset
        // counts it and gives 301.
        QCOMPARE(reading->RecordCount(), 300);
        writing->MoveLast();
        QCOMPARE(writing->RecordCount(), 301);
        QCOMPARE(file.scalar(QStringLiteral("SELECT City FROM Person WHERE LastName = 'P151'")).toString(),
            QStringLiteral("Sombor"));
        QCOMPARE(file.scalar(QStringLiteral("SELECT count(*) FROM Person")).toInt(), 301);
        // A third opening sees everything.
        auto third = DBEngine::Workspaces(0).OpenDatabase(file.path())->OpenRecordset(persons);
        third->MoveLast();
        QCOMPARE(third->RecordCount(), 301);
    }

    void onlyWorkspaceZero()
    {
        QCOMPARE(failureOf([] { DBEngine::Workspaces(1); }).number(), long(ErrItemNotFound));
    }
};

// Runs with a core application and no GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestFiles)
#include "test_files.moc"
