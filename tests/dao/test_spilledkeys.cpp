// A large dynaset keeps its packed keys in a temporary file of its own and only a few chunks in
// memory. With the keyset's sizes lowered, a few thousand keys of the program's own contact-log
// query go to the file, on both engines; every rule of the dynaset holds over them, and real
// faults of the file (no folder to make it in, writes refused by the file size limit, a file cut
// short or changed under the program) never lose or confuse a key: a key that cannot be read
// back fails the operation with ErrDiskIO.

#include "data/QueryTexts.h"
#include "platform/dao/Dao.h"
#include "platform/dao/Keyset.h"
#include "support/EngineDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dao;

namespace {

constexpr int User = 9;
constexpr int Rows = 3000;

template <typename F> Error errorOf(F &&action)
{
    try {
        action();
    } catch (const Error &error) {
        return error;
    }
    return Error(0, QString(), QString());
}

// The keyset files this process holds open in a folder: removed from it, reached through
// /proc/self/fd.
QStringList keysetFiles(const QString &folder)
{
    QStringList files;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        if (target.startsWith(folder + QLatin1Char('/')) && target.endsWith(QLatin1String(" (deleted)")))
            files << fds.filePath(fd);
    }
    return files;
}

qint64 sizeOf(const QString &path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<qint64>(info.st_size) : -1;
}

} // namespace

class TestSpilledKeys : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<EngineDatabase> m_data;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<QTemporaryDir> m_tmp;
    QByteArray m_oldTmp;
    std::vector<qint64> m_order; // the entries' keys as one whole query gives them
    int m_id = 0;

    std::unique_ptr<Recordset> open()
    {
        auto rs = m_db->OpenRecordset(queries::contactEntries(User, -1));
        m_id = rs->FieldIndex(QStringLiteral("contactEntryID"));
        return rs;
    }

    qint64 keyAt(Recordset &rs, int position) { return rs.valueAt(position, m_id).toLongLong(); }

    // Every position against the expected keys, in order and out of order.
    bool sameKeys(Recordset &rs, const std::vector<qint64> &expected)
    {
        if (rs.RecordCount() != static_cast<int>(expected.size()))
            return false;
        QRandomGenerator random(11);
        for (int i = 0; i < 200; ++i) {
            const int p = static_cast<int>(random.bounded(static_cast<quint32>(expected.size())));
            if (keyAt(rs, p) != expected[static_cast<std::size_t>(p)])
                return false;
        }
        for (std::size_t p = 0; p < expected.size(); ++p) {
            if (keyAt(rs, static_cast<int>(p)) != expected[p])
                return false;
        }
        return true;
    }

    qint64 storedCount(qint64 key)
    {
        return m_data->scalar(QStringLiteral("SELECT count(*) FROM contactEntries WHERE contactEntryID = %1").arg(key))
            .toLongLong();
    }

private slots:
    void initTestCase() { std::signal(SIGXFSZ, SIG_IGN); }

    void init()
    {
        // Chunks of 64 keys, packed and written to the file beyond 256 keys, two kept unpacked.
        Keyset::limits() = Keyset::Limits { 64, 256, 2 };
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_tmp->path()));
        m_data = std::make_unique<EngineDatabase>();
        m_data->addSalesPerson(User, QStringLiteral("ANA"));
        m_data->addSalesPerson(3, QStringLiteral("BOB"));
        // Dates repeat (rows tie in the query's order), and another user's rows interleave.
        const QString date = onServer() ? QStringLiteral("DATE '2000-01-01' + (i % 700)")
                                        : QStringLiteral("date('2000-01-01', '+' || (i % 700) || ' days')");
        m_data->exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                    "INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactType, "
                                    "contactDescription) SELECT CASE WHEN i % 7 = 0 THEN 3 ELSE %2 END, i % 50, %3, "
                                    "1 + i % 6, 'zapis ' || i FROM n")
                         .arg(Rows * 7 / 6 + 1)
                         .arg(User)
                         .arg(date));
        m_order.clear();
        for (const QVariantList &row :
            m_data->rows(QStringLiteral("SELECT contactEntryID FROM contactEntries WHERE SalesPersonID = %1 "
                                        "ORDER BY contactDate DESC, contactEntryID DESC")
                             .arg(User)))
            m_order.push_back(row.at(0).toLongLong());
        QVERIFY(m_order.size() >= static_cast<std::size_t>(Rows));
        m_db = m_data->open();
    }

    void cleanup()
    {
        const struct rlimit unlimited
        {
            RLIM_INFINITY, RLIM_INFINITY
        };
        ::setrlimit(RLIMIT_FSIZE, &unlimited);
        m_db.reset();
        m_data.reset();
        Keyset::limits() = Keyset::defaultLimits;
        if (m_oldTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_oldTmp);
        m_tmp.reset();
    }

    void rulesHoldOverKeysInTheFile()
    {
        auto rs = open();
        QTRY_VERIFY_WITH_TIMEOUT(rs->KeysComplete(), 60000); // in the background
        const QStringList files = keysetFiles(m_tmp->path());
        QCOMPARE(files.size(), 1);
        // Most keys are in the file: a key of this log takes one or two bytes there.
        QVERIFY2(sizeOf(files.first()) > static_cast<qint64>(m_order.size()),
            qPrintable(QString::number(sizeOf(files.first()))));
        std::vector<qint64> expected = m_order;
        const int total = static_cast<int>(expected.size());
        QVERIFY(sameKeys(*rs, expected));

        // MoveLast, AbsolutePosition, a bookmark of a row whose chunk went cold meanwhile.
        rs->MoveLast();
        QCOMPARE(rs->AbsolutePosition(), total - 1);
        rs->setAbsolutePosition(100);
        const Bookmark mark = rs->bookmark();
        for (int p : { 2000, 1500, 900, total - 1 })
            QCOMPARE(keyAt(*rs, p), expected[static_cast<std::size_t>(p)]);
        rs->MoveFirst();
        rs->setBookmark(mark);
        QCOMPARE(rs->AbsolutePosition(), 100);
        QCOMPARE(rs->Collect(QStringLiteral("contactEntryID")).toLongLong(), expected[100]);

        // FindFirst on the key, rows in cold chunks.
        for (int p : { 5, 1234, total - 300, total - 1 }) {
            rs->FindFirst(QStringLiteral("contactEntryID = %1").arg(expected[static_cast<std::size_t>(p)]));
            QVERIFY(!rs->NoMatch());
            QCOMPARE(rs->AbsolutePosition(), p);
        }

        // Deletes: a chunk's first and last key, a row between, the last page; each chunk is
        // packed and written again.
        for (int p : { 0, 63, 64, 700, 701, 1800, total - 10 }) {
            const int at = std::min(p, static_cast<int>(expected.size()) - 1);
            rs->setAbsolutePosition(at);
            const qint64 key = rs->Collect(QStringLiteral("contactEntryID")).toLongLong();
            QCOMPARE(key, expected[static_cast<std::size_t>(at)]);
            rs->Delete();
            QCOMPARE(storedCount(key), 0);
            expected.erase(expected.begin() + at);
        }
        QVERIFY(sameKeys(*rs, expected));
        // A whole chunk's worth of keys removed from one place.
        for (int i = 0; i < 70; ++i) {
            rs->setAbsolutePosition(1000);
            rs->Delete();
            expected.erase(expected.begin() + 1000);
        }
        QVERIFY(sameKeys(*rs, expected));

        // AddNew: the new row comes last; Edit/Update of a row in a cold chunk keeps its place.
        rs->AddNew();
        rs->setCollect(QStringLiteral("SalesPersonID"), User);
        rs->setCollect(QStringLiteral("contactDescription"), QStringLiteral("novi"));
        rs->Update();
        rs->setBookmark(rs->LastModified());
        expected.push_back(rs->Collect(QStringLiteral("contactEntryID")).toLongLong());
        QCOMPARE(rs->AbsolutePosition(), static_cast<int>(expected.size()) - 1);
        rs->setAbsolutePosition(321);
        rs->Edit();
        rs->setCollect(QStringLiteral("contactDescription"), QStringLiteral("izmena"));
        rs->Update();
        QCOMPARE(rs->AbsolutePosition(), 321);
        QCOMPARE(m_data
                     ->scalar(QStringLiteral("SELECT contactDescription FROM contactEntries WHERE contactEntryID = %1")
                                  .arg(expected[321]))
                     .toString(),
            QStringLiteral("izmena"));
        QVERIFY(sameKeys(*rs, expected));
        // The file goes with the keyset.
        rs->Close();
        QVERIFY(keysetFiles(m_tmp->path()).isEmpty());
    }

    void anotherProgramsChangesFollowTheKeysetRule()
    {
        auto rs = open(); // the first page read; the rest comes once the event loop runs
        QVERIFY(!rs->KeysComplete());
        // Another program deletes rows the background read has still to give and adds rows.
        std::set<qint64> gone;
        for (std::size_t p : { std::size_t(500), std::size_t(501), std::size_t(1700), std::size_t(2900) })
            gone.insert(m_order[p]);
        for (qint64 key : gone)
            m_data->exec(QStringLiteral("DELETE FROM contactEntries WHERE contactEntryID = %1").arg(key));
        for (int i = 0; i < 5; ++i)
            m_data->addEntry(User, 1, QStringLiteral("2000-06-01"), 1, QStringLiteral("drugi program"));
        QTRY_VERIFY_WITH_TIMEOUT(rs->KeysComplete(), 60000);
        // The keyset is the one of the moment the query opened: the deleted rows keep their
        // places and read as null, the new ones are not in it.
        QCOMPARE(rs->RecordCount(), static_cast<int>(m_order.size()));
        for (std::size_t p = 0; p < m_order.size(); ++p) {
            const QVariant key = rs->valueAt(static_cast<int>(p), m_id);
            if (gone.count(m_order[p]))
                QVERIFY(key.isNull());
            else
                QCOMPARE(key.toLongLong(), m_order[p]);
        }
        // Opened again (as a record source's Refresh does), the keyset holds the changes, and
        // the old one's file went with it.
        rs.reset();
        QVERIFY(keysetFiles(m_tmp->path()).isEmpty());
        std::vector<qint64> now;
        for (const QVariantList &row :
            m_data->rows(QStringLiteral("SELECT contactEntryID FROM contactEntries WHERE SalesPersonID = %1 "
                                        "ORDER BY contactDate DESC, contactEntryID DESC")
                             .arg(User)))
            now.push_back(row.at(0).toLongLong());
        QCOMPARE(now.size(), m_order.size() + 5 - gone.size());
        rs = open();
        QTRY_VERIFY_WITH_TIMEOUT(rs->KeysComplete(), 60000);
        QCOMPARE(keysetFiles(m_tmp->path()).size(), 1);
        QVERIFY(sameKeys(*rs, now));
    }

    void keysStayWhereTheFileTakesNoMore_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("no folder to make the file in") << "folder";
        QTest::newRow("writes beyond the file size limit refused") << "limit";
    }

    void keysStayWhereTheFileTakesNoMore()
    {
        QFETCH(QString, fault);
        constexpr rlim_t Limit = 1024;
        if (fault == QLatin1String("folder"))
            qputenv("TMPDIR", QFile::encodeName(m_tmp->path() + QStringLiteral("/missing")));
        auto rs = open();
        if (fault == QLatin1String("limit")) {
            // The rest of the keys arrive with the limit: the file takes a few chunks, then
            // refuses (EFBIG); the engine's other files are not written meanwhile.
            const struct rlimit limit
            {
                Limit, RLIM_INFINITY
            };
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(rs->KeysComplete(), 60000);
        std::vector<qint64> expected = m_order;
        QVERIFY(sameKeys(*rs, expected));
        const QStringList files = keysetFiles(m_tmp->path());
        if (fault == QLatin1String("folder")) {
            QVERIFY(files.isEmpty());
        } else {
            QCOMPARE(files.size(), 1);
            QVERIFY(sizeOf(files.first()) > 0);
            QVERIFY(sizeOf(files.first()) <= static_cast<qint64>(Limit));
            const struct rlimit unlimited
            {
                RLIM_INFINITY, RLIM_INFINITY
            };
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
        }
        // Deletes in chunks of the file and in chunks kept in memory.
        for (int at : { 3, 200, 1500, 2500 }) {
            rs->setAbsolutePosition(at);
            rs->Delete();
            expected.erase(expected.begin() + at);
        }
        QVERIFY(sameKeys(*rs, expected));
    }

    void keysTheFileCannotGiveBackFailTheOperation_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("the file cut short") << "truncate";
        QTest::newRow("every byte of the file changed") << "change";
    }

    void keysTheFileCannotGiveBackFailTheOperation()
    {
        QFETCH(QString, fault);
        auto rs = open();
        QTRY_VERIFY_WITH_TIMEOUT(rs->KeysComplete(), 60000); // in the background
        QVERIFY(sameKeys(*rs, m_order));
        const int total = static_cast<int>(m_order.size());
        rs->setAbsolutePosition(50);
        const Bookmark cold = rs->bookmark();
        rs->MoveLast(); // the last page is kept apart, unpacked
        for (int p : { 2000, 1000 })
            keyAt(*rs, p); // the chunks kept unpacked now hold neither position 50 nor 10
        const QStringList files = keysetFiles(m_tmp->path());
        QCOMPARE(files.size(), 1);
        {
            QFile file(files.first());
            QVERIFY(file.open(QIODevice::ReadWrite));
            if (fault == QLatin1String("truncate")) {
                QVERIFY(file.resize(16));
            } else {
                // The low bit of every byte: each key's bytes still look whole, only the keys
                // differ.
                QByteArray bytes = file.readAll();
                for (char &byte : bytes)
                    byte = static_cast<char>(byte ^ 1);
                QVERIFY(file.seek(0));
                QCOMPARE(file.write(bytes), bytes.size());
            }
        }
        auto isDiskError = [](const Error &error) {
            return error.number() == ErrDiskIO && error.description().contains(QLatin1String("temporary file"));
        };
        const Error read = errorOf([&] { keyAt(*rs, 10); });
        QVERIFY2(isDiskError(read), qPrintable(read.description()));
        QVERIFY(isDiskError(errorOf([&] { rs->setBookmark(cold); })));
        QVERIFY(isDiskError(errorOf([&] {
            rs->setAbsolutePosition(50);
            rs->Collect(QStringLiteral("contactEntryID"));
        })));
        // A delete looks at every chunk that may hold the key before it deletes: it fails and
        // the row stays stored.
        // (A row of the last page: its key lies between the lowest and highest key of the chunks.)
        rs->setAbsolutePosition(total - 128);
        const qint64 last = rs->Collect(QStringLiteral("contactEntryID")).toLongLong();
        QCOMPARE(last, m_order[static_cast<std::size_t>(total - 128)]);
        const Error deleted = errorOf([&] { rs->Delete(); });
        QVERIFY2(isDiskError(deleted), qPrintable(deleted.description()));
        QCOMPARE(storedCount(last), 1);
        // The rows of the last page are still there to read.
        QCOMPARE(keyAt(*rs, total - 2), m_order[static_cast<std::size_t>(total - 2)]);
    }
};

TARNEL_TEST_ON_BOTH_ENGINES(TestSpilledKeys)
#include "test_spilledkeys.moc"
