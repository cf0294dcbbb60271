// A row a user writes names only that user's persons, on both engines: a contact entry or a
// CardDAV card row naming a colleague's person (on the server also a person key not given yet,
// which a colleague's next person would get) is refused, through the engine as the program
// writes it.
// Deleting a person deletes none of its entries; they stay, naming its key, and can be edited.

#include "support/EngineDatabase.h"
#include "support/Thrown.h"
#include "sync/SyncStore.h"

#include <QTest>

class TestOwnPersons : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<EngineDatabase> m_db;
    qint64 m_ana = 0;
    qint64 m_bora = 0;
    QString m_anaName;

    // The database as Ana opens it: on the server as her own role, whose rights row-level
    // security narrows; a file has no roles.
    std::unique_ptr<dao::Database> openAsAna() const
    {
        if (!onServer())
            return m_db->open();
        return dao::DBEngine::Workspaces(0).OpenDatabase(
            TestServer::instance().uri(m_db->server()->name()), m_anaName, QStringLiteral("a1"));
    }

    QString count(const QString &table, qint64 person) const
    {
        return m_db->scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE PersonID = %2").arg(table).arg(person))
            .toString();
    }

private slots:
    void init()
    {
        m_db = std::make_unique<EngineDatabase>();
        if (onServer()) {
            m_anaName = m_db->server()->uniqueName(QStringLiteral("ANA"));
            m_ana = m_db->server()->addUser(m_anaName, QStringLiteral("a1"));
            m_bora = m_db->server()->addUser(m_db->server()->uniqueName(QStringLiteral("BORA")), QStringLiteral("b2"));
        } else {
            m_db->exec(QString::fromUtf8(carddav::SyncStore::createSql()));
            m_ana = 1;
            m_bora = 2;
            m_db->addSalesPerson(m_ana, QStringLiteral("ANA"));
            m_db->addSalesPerson(m_bora, QStringLiteral("BORA"));
        }
        // Ana's persons 1 and 3 (3 deleted since), Bora's 2; Ana's address book on a phone.
        m_db->exec(QStringLiteral("INSERT INTO Person (PersonID, SalesPersonID, LastName) VALUES (1, %1, 'Anin'), "
                                  "(2, %2, 'Borin'), (3, %1, 'Obrisan'); "
                                  "INSERT INTO CardDavBook (BookID, SalesPersonID, URL) VALUES (1, %1, 'https://a/')")
                       .arg(m_ana)
                       .arg(m_bora));
        // The key counter stays at 3 (the test server's exec would set it back to the largest key).
        const QString deleted = QStringLiteral("DELETE FROM Person WHERE PersonID = 3");
        if (onServer())
            TestServer::exec(m_db->server()->admin(), deleted);
        else
            m_db->exec(deleted);
    }

    void cleanup() { m_db.reset(); }

    void aNewRowNamesOwnPersonsOnly_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<qint64>("person");
        QTest::addColumn<bool>("stored");
        QTest::newRow("an entry for her own person") << "contactEntries" << qint64(1) << true;
        QTest::newRow("an entry begun under all persons") << "contactEntries" << qint64(-1) << true;
        QTest::newRow("an entry for no person") << "contactEntries" << qint64(0) << true;
        QTest::newRow("an entry for a person of hers deleted since") << "contactEntries" << qint64(3) << true;
        QTest::newRow("an entry for a colleague's person") << "contactEntries" << qint64(2) << false;
        // The server's users hold credentials of their own: a key not given yet, which a
        // colleague's next person would get, is refused there. Whoever opens a file may write it
        // as they like; the file's rule guards the program's writes.
        QTest::newRow("an entry for a key not given yet") << "contactEntries" << qint64(4) << !onServer();
        QTest::newRow("a card of her own person") << "CardDavCard" << qint64(1) << true;
        QTest::newRow("a card of a colleague's person") << "CardDavCard" << qint64(2) << false;
        QTest::newRow("a card of a key not given yet") << "CardDavCard" << qint64(4) << !onServer();
    }

    void aNewRowNamesOwnPersonsOnly()
    {
        QFETCH(QString, table);
        QFETCH(qint64, person);
        QFETCH(bool, stored);
        auto db = openAsAna();
        auto rs = db->OpenRecordset(QStringLiteral("select * from %1").arg(table));
        rs->AddNew();
        if (table == QLatin1String("contactEntries")) {
            rs->setCollect(QStringLiteral("SalesPersonID"), m_ana);
            rs->setCollect(QStringLiteral("contactDescription"), QStringLiteral("razgovor"));
        } else {
            rs->setCollect(QStringLiteral("BookID"), 1);
            for (const char *column : { "UID", "Href", "FieldHash", "Card" })
                rs->setCollect(QString::fromLatin1(column), QStringLiteral("x"));
            rs->setCollect(QStringLiteral("Pending"), 0);
        }
        rs->setCollect(QStringLiteral("PersonID"), person);
        if (stored) {
            rs->Update();
            QCOMPARE(count(table, person), QStringLiteral("1"));
        } else {
            const Error refused = failureOf([&] { rs->Update(); });
            QVERIFY2(refused.number() != 0, "stored");
            QCOMPARE(rs->EditMode(), int(dao::dbEditAdd));
            QCOMPARE(count(table, person), QStringLiteral("0"));
        }
    }

    // Deleting her person keeps its entries; they can still be edited, but not moved to a
    // colleague's person.
    void aDeletedPersonsEntriesStay()
    {
        m_db->exec(QStringLiteral("INSERT INTO contactEntries (SalesPersonID, PersonID, contactDescription) VALUES "
                                  "(%1, 1, 'prvi'), (%1, 1, 'drugi')")
                       .arg(m_ana));
        auto db = openAsAna();
        auto persons = db->OpenRecordset(QStringLiteral("select * from Person"));
        persons->FindFirst(QStringLiteral("personID = 1"));
        QVERIFY(!persons->NoMatch());
        persons->Delete();
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM Person WHERE PersonID = 1")).toString(),
            QStringLiteral("0"));
        QCOMPARE(count(QStringLiteral("contactEntries"), 1), QStringLiteral("2"));

        auto entries = db->OpenRecordset(QStringLiteral("select * from contactEntries order by contactEntryID"));
        entries->Edit();
        entries->setCollect(QStringLiteral("contactDescription"), QStringLiteral("izmenjen"));
        entries->Update();
        entries->Edit();
        entries->setCollect(QStringLiteral("PersonID"), 2);
        QVERIFY(errorOf([&] { entries->Update(); }) != 0);
        entries->CancelUpdate();
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM contactEntries WHERE PersonID = 1 AND "
                                             "contactDescription = 'izmenjen'"))
                     .toString(),
            QStringLiteral("1"));
        QCOMPARE(count(QStringLiteral("contactEntries"), 2), QStringLiteral("0"));
    }
};

TARNEL_TEST_ON_BOTH_ENGINES(TestOwnPersons)
#include "test_ownpersons.moc"
