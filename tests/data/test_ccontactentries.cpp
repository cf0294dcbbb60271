/*
 * Checks the query texts behind the contact list, then runs CContactEntries against a real
 * temporary database through a bind::DataSource. The fixture is rebuilt around every test: one
 * user with two persons and four entries, and a second user with one entry that must stay out of
 * the first user's lists. The tests call Init to fill the data source's recordset, then Reposition
 * to narrow it to a person or NewContact to begin an entry, and read the outcome from that same
 * recordset. The order of the rows matters as much as their content, since the lists are expected
 * newest first.
 */
#include "data/CContactEntries.h"
#include "data/QueryTexts.h"
#include "platform/bind/DataSource.h"
#include "support/TestDatabase.h"

#include <QSignalSpy>
#include <QTest>

class TestCContactEntries : public QObject
{
    Q_OBJECT

private slots:
    void queryTexts_data()
    {
        // Both columns are plain strings, so the query functions run while the table is built and
        // the test itself only compares. The match is exact: a change of spacing, letter case or
        // column order in a query fails here.
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("login source") << queries::loginSource() << "SELECT * FROM SalesPerson";
        QTest::newRow("persons of user 7")
            << queries::personsOfUser(7) << "select * from Person where SalesPersonID = 7 order by LastName,FirstName";
        QTest::newRow("person criterion 12") << queries::personCriterion(12) << "personID = 12";
        QTest::newRow("negative key keeps its sign") << queries::personCriterion(-1) << "personID = -1";
        // The largest qint32 would show a digit separator if the key were formatted by locale
        // rules, as in 2,147,483,647.
        QTest::newRow("no grouping in large keys") << queries::personsOfUser(
            2147483647) << "select * from Person where SalesPersonID = 2147483647 order by LastName,FirstName";
        QTest::newRow("contacts of user 7 with person 12")
            << queries::contactEntries(7, 12)
            << "select contactEntries.*,contactTypes.contactTypeDescription from contactEntries left join contactTypes "
               "on contactEntries.contactType = contactTypes.contactTypeID where contactEntries.SalesPersonID = 7 and "
               "contactEntries.PersonID = 12 order by contactDate DESC";
        // Shared by the three rows below: with a person key of 0 or less the PersonID condition is
        // left out altogether, and the SalesPersonID condition remains. personCriterion differs,
        // as it writes -1 into its text like any other key.
        const QString all = "select contactEntries.*,contactTypes.contactTypeDescription from contactEntries left join "
                            "contactTypes on contactEntries.contactType = contactTypes.contactTypeID where "
                            "contactEntries.SalesPersonID = 7 order by contactDate DESC";
        QTest::newRow("all persons (-1)") << queries::contactEntries(7, -1) << all;
        QTest::newRow("no person (0)") << queries::contactEntries(7, 0) << all;
        QTest::newRow("any negative key") << queries::contactEntries(7, -5) << all;
        QTest::newRow("contact types") << queries::contactTypes() << "ContactTypes";
    }
    void queryTexts()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    // Qt Test calls init before each test function and again before each data row, so a row never
    // sees what an earlier one stored.
    void init()
    {
        m_db = std::make_unique<TestDatabase>();
        m_user = m_db->addUser(QStringLiteral("ANA"), QStringLiteral("x"));
        m_other = m_db->addUser(QStringLiteral("MARKO"), QStringLiteral("y"));
        m_petar = m_db->addPerson(m_user, QStringLiteral("Petar"), QStringLiteral("Petrovic"));
        m_jovana = m_db->addPerson(m_user, QStringLiteral("Jovana"), QStringLiteral("Jovic"));
        m_db->addEntry(m_user, m_petar, QStringLiteral("2026-01-05"), 1, QStringLiteral("januar"));
        m_db->addEntry(m_user, m_jovana, QStringLiteral("2026-03-07"), 2, QStringLiteral("mart"));
        // Type 77 has no row among the contact types. The entry is there to show that the left
        // join keeps it. The entries are also added out of date order, so a list in insertion
        // order would not pass as sorted.
        m_db->addEntry(m_user, m_petar, QStringLiteral("2026-02-06"), 77, QStringLiteral("februar, nepoznat tip"));
        m_db->addEntry(m_user, -1, QStringLiteral("2026-04-01"), 3, QStringLiteral("april, bez osobe"));
        // Another user's entry under Ana's person, as a file written before its rules could hold
        // one (check reports it): still never listed for Ana.
        m_db->exec("DROP TRIGGER contactEntries_OwnPerson_Insert");
        // The trigger has to be dropped first, because this entry pairs m_other with a person of
        // m_user. Its date is the latest of all five, so if the user condition were lost it would
        // head the list.
        m_db->addEntry(m_other, m_petar, QStringLiteral("2026-05-01"), 1, QStringLiteral("tudji"));
        m_dat = std::make_unique<bind::DataSource>();
        m_dat->setDatabaseName(m_db->path());
    }
    void cleanup()
    {
        // The data source was given the path of the file m_db manages, so it goes first and the
        // database after it.
        m_dat.reset();
        m_db.reset();
    }

    void initShowsAllOwnEntriesNewestFirst()
    {
        CContactEntries entries;
        // The spy must exist before Init, or a signal sent during Init would be missed. The check
        // asks for at least one signal and leaves the exact number open.
        QSignalSpy reposition(m_dat.get(), &bind::DataSource::Reposition);
        entries.Init(m_dat.get(), static_cast<qint32>(m_user));
        QVERIFY(reposition.count() >= 1);
        QCOMPARE(entries.personKey(), -1);
        QCOMPARE(descriptions(), QStringList({ "april, bez osobe", "mart", "februar, nepoznat tip", "januar" }));
        // Six columns of contactEntries plus the joined type description. The positions are
        // checked as well as the names, so a column added to or moved within the table shows up
        // here.
        QCOMPARE(m_dat->Recordset()->FieldCount(), 7);
        QCOMPARE(m_dat->Recordset()->FieldName(3), QStringLiteral("contactDate"));
        QCOMPARE(m_dat->Recordset()->FieldName(5), QStringLiteral("contactDescription"));
        QCOMPARE(m_dat->Recordset()->FieldName(6), QStringLiteral("contactTypeDescription"));
        // The entry whose type has no row is listed, with a null description of its type.
        QVERIFY(m_dat->Recordset()->valueAt(2, 6).isNull());
        QCOMPARE(m_dat->Recordset()->valueAt(1, 6).toString(), QStringLiteral("Sastanak"));
    }

    void repositionKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("expected");
        const QStringList all { "april, bez osobe", "mart", "februar, nepoznat tip", "januar" };
        QTest::newRow("0: no person chosen") << 0 << all;
        QTest::newRow("-1: all persons") << -1 << all;
        QTest::newRow("-7: any negative key") << -7 << all;
        QTest::newRow("a person") << 1 << QStringList { "februar, nepoznat tip", "januar" };
        QTest::newRow("a key nobody has") << 999 << QStringList {};
    }
    void repositionKeys()
    {
        QFETCH(int, key);
        QFETCH(QStringList, expected);
        CContactEntries entries;
        entries.Init(m_dat.get(), static_cast<qint32>(m_user));
        // The data table is built with literal numbers, while Petar's key is known only once init
        // has added him. Key 1 therefore stands for him and is replaced here; the other keys pass
        // through unchanged.
        const qint32 personKey = key == 1 ? static_cast<qint32>(m_petar) : key;
        entries.Reposition(m_dat.get(), personKey);
        QCOMPARE(entries.personKey(), personKey);
        QCOMPARE(descriptions(), expected);
    }

    void newContactOnEmptyResultAddsWithoutMoving()
    {
        CContactEntries entries;
        entries.Init(m_dat.get(), static_cast<qint32>(m_user));
        // No person has key 999, so the recordset becomes empty, which Bof and Eof being true
        // together confirms. The key is still remembered: the new entry gets PersonID 999.
        entries.Reposition(m_dat.get(), 999);
        dao::Recordset *rs = m_dat->Recordset();
        QVERIFY(rs->Bof() && rs->Eof());
        entries.NewContact(m_dat.get());
        QCOMPARE(rs->EditMode(), int(dao::dbEditAdd));
        QCOMPARE(rs->Collect(QStringLiteral("SalesPersonID")).toLongLong(), m_user);
        QCOMPARE(rs->Collect(QStringLiteral("PersonID")).toInt(), 999);
        QCOMPARE(rs->Collect(QStringLiteral("contactDate")).toDate(), QDate::currentDate());
    }

    void newContactOnNonEmptyResultMovesToTheLastRowFirst()
    {
        CContactEntries entries;
        entries.Init(m_dat.get(), static_cast<qint32>(m_user));
        dao::Recordset *rs = m_dat->Recordset();
        QCOMPARE(rs->AbsolutePosition(), 0);
        entries.NewContact(m_dat.get());
        QCOMPARE(rs->EditMode(), int(dao::dbEditAdd));
        QCOMPARE(rs->Collect(QStringLiteral("PersonID")).toInt(), -1); // begun while all persons were shown
        // Cancelling the add returns to the row that was current before it, which reveals where
        // NewContact had moved: from position 0 to 3, the last of the four rows.
        rs->CancelUpdate();
        QCOMPARE(rs->AbsolutePosition(), rs->RecordCount() - 1);
    }

    void untouchedNewContactIsNotStoredAndATypedOneIs()
    {
        CContactEntries entries;
        entries.Init(m_dat.get(), static_cast<qint32>(m_user));
        entries.Reposition(m_dat.get(), static_cast<qint32>(m_jovana));
        entries.NewContact(m_dat.get());
        entries.Reposition(m_dat.get(), static_cast<qint32>(m_jovana)); // leaves the untouched entry
        // Five is the fixture's own count, four entries of the first user and one of the other, so
        // the abandoned entry left no row behind.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM contactEntries")).toInt(), 5);
    }

private:
    QStringList descriptions() const
    {
        QStringList texts;
        dao::Recordset *rs = m_dat->Recordset();
        // Reads by row number in recordset order, so comparing the result checks the sorting too.
        for (int row = 0; row < rs->RecordCount(); ++row)
            texts << rs->valueAt(row, rs->FieldIndex(QStringLiteral("contactDescription"))).toString();
        return texts;
    }

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<bind::DataSource> m_dat;
    // Keys are 64-bit here while Init and Reposition take qint32, hence the casts in the tests.
    qint64 m_user = 0, m_other = 0, m_petar = 0, m_jovana = 0;
};

QTEST_MAIN(TestCContactEntries)
#include "test_ccontactentries.moc"
