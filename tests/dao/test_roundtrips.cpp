// What the dynaset asks of a database server: opening it, reading its first page, scrolling a
// page, FindFirst and MoveLast each cost the same few round trips whatever the table's size,
// counted on the libpq calls of this process against the test server. The keys read in the
// background come a batch per round trip (so that no answer holds them all): those requests
// grow with the keyset, one per batch, and nothing else does.

#include "data/QueryTexts.h"
#include "platform/dao/Dao.h"
#include "platform/dao/KeysetReader.h"
#include "platform/dao/PgEngine.h"
#include "support/TestServer.h"

#include <QScopeGuard>
#include <QTest>
#include <functional>
#include <map>
#include <memory>

using namespace dao;

namespace {

constexpr int User = 7;
constexpr int Small = 1000;
constexpr int Large = 20000;

// A database with `rows` persons and `rows` contact entries of user 7 (person k is named
// Person<k>, so the persons' order is their keys' order) and a few rows of another user.
std::unique_ptr<TestServerDatabase> filled(int rows)
{
    auto db = std::make_unique<TestServerDatabase>();
    db->exec(QStringLiteral("INSERT INTO SalesPerson (salesPersonID, UserName) VALUES (7, 'ANA'), (8, 'BORA')"));
    db->exec(QStringLiteral("INSERT INTO Person (SalesPersonID, LastName, FirstName, Phone) SELECT 7, 'Person' || "
                            "lpad(g::text, 6, '0'), 'Ime' || g, '011/' || g FROM generate_series(1, %1) g")
                 .arg(rows));
    db->exec(QStringLiteral("INSERT INTO Person (SalesPersonID, LastName, FirstName, Phone) SELECT 8, 'Drugi' || g, "
                            "'Ime', '011/' || g FROM generate_series(1, 50) g"));
    db->exec(QStringLiteral(
        "INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactType, contactDescription) SELECT 7, "
        "1 + g % %1, date '2015-01-01' + g % 4000, 1 + g % 6, 'Opis ' || g FROM generate_series(1, %1) g")
                 .arg(rows));
    db->exec(QStringLiteral("ANALYZE"));
    return db;
}

struct Cost
{
    quint64 requests = 0;
    quint64 connections = 0;
};

// The requests of the background read of `rows` keys: the first and the last page (256 keys
// each) are read when the dynaset opens, the rest a chunk at a time, each full chunk followed by
// one twice its size up to the most a chunk holds, the last chunk short (a chunk that ends
// exactly at the last key is followed by an empty one).
quint64 backgroundBatches(int rows)
{
    std::size_t rest = rows > 2 * 256 ? static_cast<std::size_t>(rows - 2 * 256) : 0;
    if (rest == 0)
        return 0;
    quint64 chunks = 0;
    std::size_t chunk = KeysetReader::batchSize();
    for (;;) {
        ++chunks;
        if (rest < chunk)
            return chunks;
        rest -= chunk;
        chunk = std::min(chunk * 2, KeysetReader::mostChunk());
    }
}

// The requests and connections of an action, up to the end of the keyset's background read if
// the action started it (its last request, which ends the read, would otherwise be counted or not
// as the threads happen to run).
Cost costOf(Recordset *rs, const std::function<void()> &action)
{
    const ServerTraffic before = serverTraffic();
    action();
    if (rs && rs->isOpen())
        rs->ReadAllKeys();
    const ServerTraffic after = serverTraffic();
    return { after.requests - before.requests, after.connections - before.connections };
}

void readRows(Recordset &rs, int from, int count)
{
    for (int p = from; p < from + count; ++p)
        for (int c = 0; c < rs.FieldCount(); ++c)
            rs.valueAt(p, c);
}

} // namespace

class TestRoundTrips : public QObject
{
    Q_OBJECT

private:
    std::map<int, std::unique_ptr<TestServerDatabase>> m_databases;

    std::unique_ptr<Database> open(int rows)
    {
        return DBEngine::Workspaces(0).OpenDatabase(
            m_databases.at(rows)->uri(), TestServer::instance().admin(), TestServer::instance().adminPassword());
    }

    // Runs one operation on a database of the given size: `prepare` before counting, `measured`
    // while counting. `rows` tells the operation the size.
    Cost measure(int rows, const QString &operation)
    {
        auto db = open(rows);
        // A first dynaset on the connection reads the catalog, which later ones find cached.
        db->OpenRecordset(queries::personsOfUser(User), dbOpenDynaset);
        db->OpenRecordset(queries::contactEntries(User, -1), dbOpenDynaset);
        std::unique_ptr<Recordset> rs;
        auto contacts = [&] { return db->OpenRecordset(queries::contactEntries(User, -1), dbOpenDynaset); };
        auto persons = [&] { return db->OpenRecordset(queries::personsOfUser(User), dbOpenDynaset); };
        if (operation == QLatin1String("open, first page")) {
            return costOf(nullptr, [&] {
                rs = contacts();
                readRows(*rs, 0, 50);
            });
        }
        if (operation == QLatin1String("scroll a page")) {
            rs = contacts();
            readRows(*rs, 0, 50);
            return costOf(rs.get(), [&] {
                // As a grid scrolled far down: its first row made current, its rows read.
                rs->setAbsolutePosition(500);
                readRows(*rs, 500, 50);
            });
        }
        if (operation == QLatin1String("save a new entry") || operation == QLatin1String("save an edit")) {
            rs = contacts();
            readRows(*rs, 0, 50);
            rs->ReadAllKeys(); // the save alone is counted
            const bool adding = operation == QLatin1String("save a new entry");
            // The entry added goes again, so that the other operations find the rows they count.
            const auto removed = qScopeGuard([&] {
                m_databases.at(rows)->exec(
                    QStringLiteral("DELETE FROM contactEntries WHERE contactEntryID > %1").arg(rows));
            });
            return costOf(rs.get(), [&] {
                if (adding) {
                    rs->AddNew();
                    rs->setCollect(QStringLiteral("SalesPersonID"), User);
                    rs->setCollect(QStringLiteral("PersonID"), 1);
                    rs->setCollect(QStringLiteral("contactDate"), QStringLiteral("2030-01-01"));
                } else {
                    rs->Edit();
                }
                rs->setCollect(QStringLiteral("contactDescription"), QStringLiteral("sacuvano"));
                rs->Update();
            });
        }
        if (operation == QLatin1String("MoveLast")) {
            rs = contacts();
            readRows(*rs, 0, 50);
            const Cost cost = costOf(rs.get(), [&] {
                rs->MoveLast();
                rs->Collect(QStringLiteral("contactDescription"));
            });
            if (rs->RecordCount() != rows)
                throw std::runtime_error("MoveLast did not reach the last row");
            return cost;
        }
        rs = persons();
        rs->Collect(QStringLiteral("LastName"));
        QString criterion;
        QString expected;
        if (operation == QLatin1String("FindFirst on the key")) {
            criterion = QStringLiteral("personID = %1").arg(rows);
            expected = QStringLiteral("Person%1").arg(rows, 6, 10, QLatin1Char('0'));
        } else if (operation == QLatin1String("FindFirst on a column")) {
            criterion = QStringLiteral("Phone = '011/%1'").arg(rows);
            expected = QStringLiteral("Person%1").arg(rows, 6, 10, QLatin1Char('0'));
        } else if (operation == QLatin1String("FindFirst on a column, no match")) {
            criterion = QStringLiteral("LastName = 'Nobody'");
        } else if (operation == QLatin1String("FindFirst on a column, another user's value")) {
            criterion = QStringLiteral("LastName = 'drugi1'");
        } else {
            throw std::runtime_error("unknown operation");
        }
        const Cost cost = costOf(rs.get(), [&] {
            rs->FindFirst(criterion);
            if (!rs->NoMatch())
                rs->Collect(QStringLiteral("LastName"));
        });
        if (rs->NoMatch() != expected.isEmpty()
            || (!expected.isEmpty() && rs->Collect(QStringLiteral("LastName")).toString() != expected))
            throw std::runtime_error("FindFirst found the wrong row");
        return cost;
    }

private slots:
    void initTestCase()
    {
        m_databases[Small] = filled(Small);
        m_databases[Large] = filled(Large);
    }

    void cleanupTestCase() { m_databases.clear(); }

    void boundedWhateverTheSize_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("mostRequests");
        QTest::addColumn<int>("mostConnections");
        // Every statement runs in one round trip, a transaction's BEGIN with its first one.
        // Opening is one pipeline on the keyset's own connection (1): the snapshot's BEGIN, the
        // first page of keys with the query's columns (its result describes them, and its first
        // rows are the first screen), the last page. The keyset's other keys come from a cursor
        // (one request declares it, then one per batch of keys, not counted here); the read's
        // end is not waited for. The keyset's reader of an earlier dynaset is used again: no
        // login.
        QTest::newRow("open, first page") << "open, first page" << 1 << 0;
        // The write with its RETURNING and its commit in one pipeline (1), with the server's
        // check that it is not late (its clock was read with the keyset's first page), so that
        // a save given up for want of an answer is never committed behind the user's back.
        QTest::newRow("save a new entry") << "save a new entry" << 1 << 0;
        // An edit reads its row anew first (1), the values its write checks are still there.
        QTest::newRow("save an edit") << "save an edit" << 2 << 0;
        QTest::newRow("scroll a page") << "scroll a page" << 5 << 0;
        QTest::newRow("MoveLast") << "MoveLast" << 3 << 0;
        QTest::newRow("FindFirst on the key") << "FindFirst on the key" << 3 << 0;
        // The query that finds the rows; the row found is read.
        QTest::newRow("FindFirst on a column") << "FindFirst on a column" << 4 << 0;
        QTest::newRow("FindFirst on a column, no match") << "FindFirst on a column, no match" << 3 << 0;
        QTest::newRow("FindFirst, another user's value") << "FindFirst on a column, another user's value" << 3 << 0;
    }

    void boundedWhateverTheSize()
    {
        QFETCH(QString, operation);
        QFETCH(int, mostRequests);
        QFETCH(int, mostConnections);
        Cost small = measure(Small, operation);
        Cost large = measure(Large, operation);
        qInfo("%s: %llu requests and %llu connections at %d rows, %llu and %llu at %d rows", qPrintable(operation),
            small.requests, small.connections, Small, large.requests, large.connections, Large);
        // Every operation but the first page reads the rest of the keys (it is counted to its
        // end): the larger keyset takes more than one batch.
        if (operation != QLatin1String("open, first page") && !operation.startsWith(QLatin1String("save"))) {
            QVERIFY(backgroundBatches(Large) > backgroundBatches(Small));
            QVERIFY(large.requests >= backgroundBatches(Large));
            small.requests -= backgroundBatches(Small);
            large.requests -= backgroundBatches(Large);
        }
        QCOMPARE(large.requests, small.requests);
        QCOMPARE(large.connections, small.connections);
        QVERIFY2(large.requests <= static_cast<quint64>(mostRequests), qPrintable(QString::number(large.requests)));
        QVERIFY(large.connections <= static_cast<quint64>(mostConnections));
    }

    // A long key read grows its chunks: 120,000 keys in 4 requests (with chunks of one batch
    // each, it took 8).
    void aLongKeyReadTakesFewRequests()
    {
        TestServerDatabase server;
        server.exec(QStringLiteral("INSERT INTO SalesPerson (salesPersonID, UserName) VALUES (7, 'ANA')"));
        server.exec(QStringLiteral("INSERT INTO contactEntries (SalesPersonID, contactDate, contactDescription) "
                                   "SELECT 7, date '2015-01-01' + g % 4000, 'Opis' FROM generate_series(1, 120000) g"));
        auto db = DBEngine::Workspaces(0).OpenDatabase(
            server.uri(), TestServer::instance().admin(), TestServer::instance().adminPassword());
        db->OpenRecordset(queries::contactEntries(User, -1), dbOpenDynaset)->ReadAllKeys(); // the catalog read
        std::unique_ptr<Recordset> rs;
        const Cost cost = costOf(nullptr, [&] {
            rs = db->OpenRecordset(queries::contactEntries(User, -1), dbOpenDynaset);
            rs->ReadAllKeys();
        });
        qInfo("120,000 keys: %llu requests", cost.requests);
        QCOMPARE(rs->RecordCount(), 120000);
        QCOMPARE(backgroundBatches(120000), quint64(4));
        // Opening (its description, the keys' first and last pages: 3), the cursor's declaration,
        // its chunks, the read's end.
        QVERIFY2(cost.requests <= 3 + 1 + backgroundBatches(120000) + 1, qPrintable(QString::number(cost.requests)));
    }

    // A query of a form whose last open held every key in its first page (a person's log after
    // another person's) opens as one statement: no read's transaction, no last page. One of
    // the same form that turns out longer is read again in one snapshot, every key in order,
    // and the next one of its form opens as a long one does.
    void aShortQueryOfAShortFormOpensAsOneStatement()
    {
        auto db = open(Small);
        db->OpenRecordset(queries::personsOfUser(User), dbOpenDynaset)->ReadAllKeys(); // the catalog read
        auto statementsOf = [](const std::function<void()> &action) {
            const ServerTraffic before = serverTraffic();
            action();
            const ServerTraffic after = serverTraffic();
            return std::pair { after.requests - before.requests, after.statements - before.statements };
        };
        const int other = 8; // 50 persons
        db->OpenRecordset(queries::personsOfUser(other), dbOpenDynaset);
        std::unique_ptr<Recordset> rs;
        auto [requests, statements] = statementsOf([&] {
            rs = db->OpenRecordset(queries::personsOfUser(other), dbOpenDynaset);
            readRows(*rs, 0, 20);
        });
        QCOMPARE(requests, quint64(1));
        QCOMPARE(statements, quint64(1));
        QCOMPARE(rs->RecordCount(), 50);
        rs->MoveLast();
        QCOMPARE(rs->Collect(QStringLiteral("LastName")).toString(), QStringLiteral("Drugi9"));
        // A long one of that form: its first page read twice, then the snapshot's BEGIN with the
        // first and the last page, and every key there.
        std::tie(requests, statements) = statementsOf([&] {
            rs = db->OpenRecordset(queries::personsOfUser(User), dbOpenDynaset);
            readRows(*rs, 0, 20);
        });
        QCOMPARE(requests, quint64(2));
        QCOMPARE(statements, quint64(4));
        QCOMPARE(rs->Collect(QStringLiteral("LastName")).toString(), QStringLiteral("Person000001"));
        rs->MoveLast();
        QCOMPARE(rs->RecordCount(), Small);
        QCOMPARE(rs->Collect(QStringLiteral("LastName")).toString(),
            QStringLiteral("Person%1").arg(Small, 6, 10, QLatin1Char('0')));
        for (int p = 0; p < Small; p += 97) {
            rs->setAbsolutePosition(p);
            QCOMPARE(rs->Collect(QStringLiteral("LastName")).toString(),
                QStringLiteral("Person%1").arg(p + 1, 6, 10, QLatin1Char('0')));
        }
        rs.reset();
        std::tie(requests, statements) = statementsOf([&] {
            rs = db->OpenRecordset(queries::personsOfUser(User), dbOpenDynaset);
            readRows(*rs, 0, 20);
        });
        QCOMPARE(requests, quint64(1));
        QCOMPARE(statements, quint64(3)); // the COMMIT of the earlier read comes before, counted there
        rs->MoveLast();
        QCOMPARE(rs->RecordCount(), Small);
    }

    // The key read's session logged in ahead (while the login's first requests go on) is the one
    // the first dynaset reads its keys on: one login more, however often it is asked for.
    void aReaderPreparedAheadIsTheOneUsed()
    {
        auto db = open(Small);
        const ServerTraffic before = serverTraffic();
        db->PrepareKeyReads();
        db->PrepareKeyReads();
        QTRY_COMPARE(serverTraffic().connections - before.connections, quint64(1));
        const Cost cost = costOf(nullptr, [&] {
            auto rs = db->OpenRecordset(queries::contactEntries(User, -1), dbOpenDynaset);
            rs->MoveLast();
            QCOMPARE(rs->RecordCount(), Small);
            db->PrepareKeyReads(); // one is idle: nothing more
        });
        QCOMPARE(cost.connections, quint64(0));
    }

    void aReaderTheServerEndedIsNotUsedAgain()
    {
        if (TestServer::instance().pooled())
            QSKIP("Through a pooler the program's sessions are the pooler's: an ended server session is not seen.");
        auto db = open(Small);
        db->OpenRecordset(queries::personsOfUser(8), dbOpenDynaset); // a short form, opened next as one statement
        db->OpenRecordset(queries::contactEntries(User, -1), dbOpenDynaset)->ReadAllKeys();
        // The server ends the idle reader's session (as a restart of the server would); the
        // program's own session stays.
        TestServerDatabase &server = *m_databases.at(Small);
        const QString readers = QStringLiteral("FROM pg_stat_activity WHERE datname = '%1' AND application_name = "
                                               "'tarnel' AND query = 'COMMIT'")
                                    .arg(server.name());
        // (The read's end is not waited for: the server may take a moment to get to it.)
        QTRY_COMPARE(server.scalar(QStringLiteral("SELECT count(*) ") + readers).toInt(), 1);
        server.scalar(QStringLiteral("SELECT pg_terminate_backend(pid) ") + readers);
        QTRY_COMPARE(server.scalar(QStringLiteral("SELECT count(*) ") + readers).toInt(), 0);
        const Cost cost = costOf(nullptr, [&] {
            // The short one's statement, outside a transaction, meets the ended session first.
            auto few = db->OpenRecordset(queries::personsOfUser(8), dbOpenDynaset);
            few->MoveLast();
            QCOMPARE(few->RecordCount(), 50);
            auto rs = db->OpenRecordset(queries::contactEntries(User, -1), dbOpenDynaset);
            rs->MoveLast();
            QCOMPARE(rs->RecordCount(), Small);
        });
        QCOMPARE(cost.connections, quint64(1));
    }
};

QTEST_GUILESS_MAIN(TestRoundTrips)
#include "test_roundtrips.moc"
