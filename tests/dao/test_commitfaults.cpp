// Writes whose commit meets a failing disk, through a VFS of this test over the default one that
// fails the next syncs or writes of a database's log (the -wal file) on command. What the
// recordset tells its caller must be what the file holds after a crash: a copy of the database
// and its log without the shared index is what the next start after a crash opens.

#include "platform/Error.h"
#include "platform/dao/Dao.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstring>
#include <sqlite3.h>

namespace {

// ---- a VFS that fails the log's syncs or writes on command ---------------------------------------

std::atomic<int> syncsToFail { 0 }; // the next n syncs of a log fail (-1: every one)
std::atomic<int> writesToFail { 0 }; // the next n writes to a log fail, writing nothing
std::atomic<int> syncsFailed { 0 };

struct FaultFile
{
    sqlite3_file base;
    sqlite3_file *real;
    bool log;
};

sqlite3_vfs *below()
{
    static sqlite3_vfs *vfs = sqlite3_vfs_find("unix");
    return vfs;
}

sqlite3_file *real(sqlite3_file *file)
{
    return reinterpret_cast<FaultFile *>(file)->real;
}

bool take(std::atomic<int> &counter)
{
    int left = counter.load();
    while (left != 0) {
        if (left < 0)
            return true;
        if (counter.compare_exchange_weak(left, left - 1))
            return true;
    }
    return false;
}

int faultClose(sqlite3_file *file)
{
    return real(file)->pMethods->xClose(real(file));
}
int faultRead(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
}
int faultWrite(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset)
{
    if (reinterpret_cast<FaultFile *>(file)->log && take(writesToFail))
        return SQLITE_IOERR_WRITE;
    return real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
}
int faultTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    return real(file)->pMethods->xTruncate(real(file), size);
}
int faultSync(sqlite3_file *file, int flags)
{
    // As a failing fsync: what was written stays where the system put it, nothing is synced.
    if (reinterpret_cast<FaultFile *>(file)->log && take(syncsToFail)) {
        ++syncsFailed;
        return SQLITE_IOERR_FSYNC;
    }
    return real(file)->pMethods->xSync(real(file), flags);
}
int faultFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    return real(file)->pMethods->xFileSize(real(file), size);
}
int faultLock(sqlite3_file *file, int level)
{
    return real(file)->pMethods->xLock(real(file), level);
}
int faultUnlock(sqlite3_file *file, int level)
{
    return real(file)->pMethods->xUnlock(real(file), level);
}
int faultCheckReservedLock(sqlite3_file *file, int *result)
{
    return real(file)->pMethods->xCheckReservedLock(real(file), result);
}
int faultFileControl(sqlite3_file *file, int op, void *argument)
{
    return real(file)->pMethods->xFileControl(real(file), op, argument);
}
int faultSectorSize(sqlite3_file *file)
{
    return real(file)->pMethods->xSectorSize(real(file));
}
int faultDeviceCharacteristics(sqlite3_file *file)
{
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}
int faultShmMap(sqlite3_file *file, int page, int size, int extend, void volatile **mapped)
{
    return real(file)->pMethods->xShmMap(real(file), page, size, extend, mapped);
}
int faultShmLock(sqlite3_file *file, int offset, int count, int flags)
{
    return real(file)->pMethods->xShmLock(real(file), offset, count, flags);
}
void faultShmBarrier(sqlite3_file *file)
{
    real(file)->pMethods->xShmBarrier(real(file));
}
int faultShmUnmap(sqlite3_file *file, int deleteFlag)
{
    return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
}

const sqlite3_io_methods faultMethods = { 2, faultClose, faultRead, faultWrite, faultTruncate, faultSync, faultFileSize,
    faultLock, faultUnlock, faultCheckReservedLock, faultFileControl, faultSectorSize, faultDeviceCharacteristics,
    faultShmMap, faultShmLock, faultShmBarrier, faultShmUnmap, nullptr, nullptr };

int faultOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *fault = reinterpret_cast<FaultFile *>(file);
    fault->base.pMethods = nullptr;
    fault->real = reinterpret_cast<sqlite3_file *>(fault + 1);
    fault->log = (flags & SQLITE_OPEN_WAL) != 0;
    std::memset(fault->real, 0, static_cast<std::size_t>(below()->szOsFile));
    const int rc = below()->xOpen(below(), name, fault->real, flags, outFlags);
    if (rc == SQLITE_OK)
        fault->base.pMethods = &faultMethods;
    return rc;
}
int faultDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    return below()->xDelete(below(), name, syncDir);
}
int faultAccess(sqlite3_vfs *, const char *name, int flags, int *result)
{
    return below()->xAccess(below(), name, flags, result);
}
int faultFullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return below()->xFullPathname(below(), name, size, out);
}
int faultRandomness(sqlite3_vfs *, int size, char *out)
{
    return below()->xRandomness(below(), size, out);
}
int faultSleep(sqlite3_vfs *, int microseconds)
{
    return below()->xSleep(below(), microseconds);
}
int faultCurrentTime(sqlite3_vfs *, double *now)
{
    return below()->xCurrentTime(below(), now);
}
int faultGetLastError(sqlite3_vfs *, int size, char *out)
{
    return below()->xGetLastError(below(), size, out);
}
int faultCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *now)
{
    return below()->xCurrentTimeInt64(below(), now);
}

// The default VFS of this test program: every connection, the engine's included, goes through it.
void registerFaultVfs()
{
    static sqlite3_vfs vfs;
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + below()->szOsFile;
    vfs.mxPathname = below()->mxPathname;
    vfs.zName = "test-faults";
    vfs.xOpen = faultOpen;
    vfs.xDelete = faultDelete;
    vfs.xAccess = faultAccess;
    vfs.xFullPathname = faultFullPathname;
    vfs.xRandomness = faultRandomness;
    vfs.xSleep = faultSleep;
    vfs.xCurrentTime = faultCurrentTime;
    vfs.xGetLastError = faultGetLastError;
    vfs.xCurrentTimeInt64 = faultCurrentTimeInt64;
    sqlite3_vfs_register(&vfs, 1);
}

// ---- the file as the next start after a crash opens it ------------------------------------------

// The rows of a query on a copy of the database and its log, without the shared index: SQLite
// rebuilds the index from the log as the first program after a crash does.
QList<QVariantList> afterCrash(const QString &database, const QString &sql)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.mdb"));
    if (!QFile::copy(database, copy))
        throw std::runtime_error("cannot copy the database");
    if (QFile::exists(database + QStringLiteral("-wal")))
        QFile::copy(database + QStringLiteral("-wal"), copy + QStringLiteral("-wal"));
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(copy).constData(), &db, SQLITE_OPEN_READWRITE, "unix");
    sqlite3_stmt *statement = nullptr;
    QList<QVariantList> rows;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QVariantList row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c)
                row << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, c)));
            rows << row;
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

} // namespace

class TestCommitFaults : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestDatabase> m_file;
    std::unique_ptr<dao::Database> m_db;
    std::unique_ptr<dao::Recordset> m_rs;

    QList<QVariantList> crashView() const
    {
        return afterCrash(m_file->path(), QStringLiteral("SELECT LastName, Phone FROM Person ORDER BY PersonID"));
    }
    QList<QVariantList> runningView() const
    {
        // A connection of its own, as another program running beside this one reads the file.
        QList<QVariantList> rows;
        for (const QVariantList &row :
            m_file->rows(QStringLiteral("SELECT LastName, Phone FROM Person ORDER BY PersonID")))
            rows << QVariantList { row.at(0).toString(), row.at(1).toString() };
        return rows;
    }

private slots:
    void initTestCase() { registerFaultVfs(); }

    void init()
    {
        syncsToFail = 0;
        writesToFail = 0;
        syncsFailed = 0;
        m_file = std::make_unique<TestDatabase>();
        m_file->addPerson(7, QStringLiteral("Ana"), QStringLiteral("Anic"), QStringLiteral("011/1"));
        m_db = dao::DBEngine::Workspaces(0).OpenDatabase(m_file->path());
        m_rs = m_db->OpenRecordset(QStringLiteral("SELECT * FROM Person WHERE SalesPersonID = 7"));
        // A first write puts frames into the log, so that the commits below sync the log once.
        m_rs->Edit();
        m_rs->setCollect(QStringLiteral("City"), QStringLiteral("Beograd"));
        m_rs->Update();
    }

    void cleanup()
    {
        syncsToFail = 0;
        writesToFail = 0;
        m_rs.reset();
        if (m_db)
            m_db->Close();
        m_db.reset();
        m_file.reset();
    }

    void writeOutcomeMatchesTheFileAfterACrash_data()
    {
        QTest::addColumn<QString>("operation"); // insert, update, delete
        QTest::addColumn<int>("syncs"); // log syncs to fail, -1 every one
        QTest::addColumn<int>("writes"); // log writes to fail
        QTest::addColumn<QString>("told"); // "not stored" or "maybe"

        for (const char *operation : { "insert", "update", "delete" }) {
            const QString op = QString::fromLatin1(operation);
            const QByteArray name = op.toLatin1();
            // The commit frame is in the log though its sync failed: a failed sync is never taken
            // as done, so it is told as uncertain, and the same write tried again stores it once.
            QTest::newRow(name + ": sync of the log fails once") << op << 1 << 0 << QStringLiteral("maybe");
            // Nothing of the commit reached the log: not stored, and nothing comes back.
            QTest::newRow(name + ": write of the log fails") << op << 0 << 1 << QStringLiteral("not stored");
            // Every sync fails: the change is in the log for the next start, and that is what is told.
            QTest::newRow(name + ": every sync of the log fails") << op << -1 << 0 << QStringLiteral("maybe");
        }
    }

    void writeOutcomeMatchesTheFileAfterACrash()
    {
        QFETCH(QString, operation);
        QFETCH(int, syncs);
        QFETCH(int, writes);
        QFETCH(QString, told);
        const QList<QVariantList> before = crashView();
        QList<QVariantList> changed = before;
        if (operation == QLatin1String("insert")) {
            m_rs->AddNew();
            m_rs->setCollect(QStringLiteral("SalesPersonID"), 7);
            m_rs->setCollect(QStringLiteral("LastName"), QStringLiteral("Novi"));
            m_rs->setCollect(QStringLiteral("Phone"), QStringLiteral("011/2"));
            changed << QVariantList { QStringLiteral("Novi"), QStringLiteral("011/2") };
        } else if (operation == QLatin1String("update")) {
            m_rs->Edit();
            m_rs->setCollect(QStringLiteral("Phone"), QStringLiteral("011/9"));
            changed[0][1] = QStringLiteral("011/9");
        } else {
            changed.clear();
        }

        syncsToFail = syncs;
        writesToFail = writes;
        QString failure;
        long number = 0;
        try {
            if (operation == QLatin1String("delete"))
                m_rs->Delete();
            else
                m_rs->Update();
        } catch (const Error &error) {
            failure = error.description();
            number = error.number();
        }
        syncsToFail = 0;
        writesToFail = 0;

        QVERIFY(!failure.isEmpty());
        if (told == QLatin1String("not stored")) {
            QVERIFY2(failure.contains(QStringLiteral("the change is not in it")), qPrintable(failure));
            QCOMPARE(crashView(), before);
        } else {
            QVERIFY2(failure.contains(QStringLiteral("After a restart the change may be there")), qPrintable(failure));
            QCOMPARE(number, long(dao::ErrDiskIO));
            QCOMPARE(crashView(), changed);
        }
        QCOMPARE(runningView(), before);

        // The disk works again: the same write, tried again, leaves the change in the file once.
        if (operation == QLatin1String("delete")) {
            m_rs->Delete();
        } else {
            QVERIFY(m_rs->EditMode() != dao::dbEditNone); // the buffer kept its values
            m_rs->Update();
        }
        QCOMPARE(crashView(), changed);
        QCOMPARE(runningView(), changed);
    }
};

QTEST_GUILESS_MAIN(TestCommitFaults)
#include "test_commitfaults.moc"
