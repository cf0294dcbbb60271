// The person list against real database files: finding, loading, writing back, adding,
// deleting and filling a list control, each checked through a fresh connection.

#include "data/CPersons.h"
#include "platform/Error.h"
#include "platform/bind/ListControl.h"
#include "platform/dao/Dao.h"
#include "records/CPerson.h"
#include "support/TestDatabase.h"

#include <QTest>
#include <memory>

namespace {

// A list control that records what it is given, in the order given.
class RecordingList : public ListControl
{
public:
    // One list entry: the text shown and the 32-bit number kept with it. The number starts at 0,
    // so an entry whose data was never set can be told from one carrying a person's key.
    struct Item
    {
        QString text;
        qint32 data = 0;
    };
    QList<Item> items;
    // Counts of the calls rather than a flag, so a test can see that a fill brackets its work once
    // and not once per row.
    int bulkBegun = 0;
    int bulkEnded = 0;

    // Appends and remembers the position of the new entry. A caller that wants to attach a key
    // asks NewIndex() right after this call and passes the answer to setItemData(); a second
    // AddItem() in between would move the index on.
    void AddItem(const QString &text) override
    {
        items.append(Item { text, 0 });
        m_newIndex = static_cast<int>(items.size()) - 1;
    }
    int NewIndex() const override { return m_newIndex; }
    qint32 ItemData(int index) const override { return items.at(index).data; }
    void setItemData(int index, qint32 value) override { items[index].data = value; }
    void beginBulk() override { ++bulkBegun; }
    void endBulk() override { ++bulkEnded; }

    QStringList texts() const
    {
        QStringList all;
        for (const Item &item : items)
            all << item.text;
        return all;
    }
    // The attached numbers in list order, parallel to texts(): position n in both belongs to the
    // same entry, which lets a test check that a text and its key were not mixed up.
    QList<qint32> data() const
    {
        QList<qint32> all;
        for (const Item &item : items)
            all << item.data;
        return all;
    }

private:
    // -1 until the first AddItem(), since there is no entry to point at yet.
    int m_newIndex = -1;
};

// A database file with two users; the list opened for the first.
struct Fixture
{
    // The order of the members matters: they are destroyed from last to first, so the list goes
    // before the database it was opened on, and that connection goes before the test file.
    TestDatabase file;
    qint32 user = 0;
    qint32 otherUser = 0;
    std::unique_ptr<dao::Database> db;
    std::unique_ptr<CPersons> persons;

    // Adds the two users but opens nothing. A test first puts its rows into the file and then
    // calls open(), so the list's result is built with those rows present.
    Fixture()
    {
        user = static_cast<qint32>(
            file.insert(QStringLiteral("INSERT INTO SalesPerson (UserName, PassWord) VALUES ('ANA', 'x')"), {}));
        otherUser = static_cast<qint32>(
            file.insert(QStringLiteral("INSERT INTO SalesPerson (UserName, PassWord) VALUES ('BOB', 'x')"), {}));
    }

    // Can be called again to reopen the file. The old list is dropped first, because assigning to
    // db destroys the previous connection, and a list must not outlive the one it was initialised
    // with.
    void open()
    {
        persons.reset();
        db = dao::DBEngine::Workspaces(0).OpenDatabase(file.path());
        persons = std::make_unique<CPersons>();
        persons->Init(*db, user);
    }

    // An owner of 0 stands for the first user, which works because 0 is not used as a user key.
    // The row is written through the test file, not through the list, so the list under test has
    // no part in it.
    qint32 add(const QString &first, const QString &last, qint32 owner = 0)
    {
        return static_cast<qint32>(file.addPerson(owner ? owner : user, first, last));
    }

    // Reads one stored value through the test file's own access instead of through db, so a check
    // sees what reached the file and not what the list holds in memory. Name and key are placed in
    // the SQL text as they are, so name must be a plain column name.
    QVariant column(qint32 id, const QString &name) const
    {
        return file.scalar(QStringLiteral("SELECT %1 FROM Person WHERE PersonID = %2").arg(name).arg(id));
    }

    // Take the reference afresh after a Reposition(): when the search finds nothing, the list may
    // hold another object, and a reference kept from before would then not be the current person.
    CPerson &current() { return *persons->CurrentObject(); }
};

// The name of an empty person is one blank, because Name() joins first and last name with a blank
// even when both are empty. A failed QCOMPARE marks the test as failed but returns from this
// helper only, so the caller's next lines still run.
void verifyEmptyNewPerson(const CPerson &person)
{
    QCOMPARE(person.ID(), 0);
    QCOMPARE(person.Name(), QStringLiteral(" "));
    for (const QString &text : { person.Address(), person.City(), person.State(), person.ZipCode(), person.Company(),
             person.Title(), person.Department(), person.Phone(), person.FAX(), person.EMail(), person.Notes() })
        QVERIFY(text.isEmpty());
}

// The text columns of Person, without PersonID and SalesPersonID: those hold numbers and would not
// pass a check that typeof() gives text.
const char *const textColumns[] = { "LastName", "FirstName", "Address", "City", "State", "ZipCode", "Company", "Title",
    "Department", "Phone", "FAX", "EMail", "Notes" };

} // namespace

// Qt Test runs the private slots one by one; a slot whose name ends in _data fills the table of
// rows for the test of the same name, which then runs once per row. Tests that need a database
// build their own Fixture, so no rows or flags carry over from one run to the next.
class TestCPersons : public QObject
{
    Q_OBJECT

private slots:
    // A list has a usable current person before Init() is called, so callers may read
    // CurrentObject() without testing it for null.
    void createdEmpty()
    {
        CPersons persons;
        verifyEmptyNewPerson(*persons.CurrentObject());
        QCOMPARE(persons.Dirty(), qint16(0));
    }

    // Without Init() there is no result set to search, fill from or delete in. The three calls
    // must report that as an Error and not quietly do nothing.
    void withoutResultEveryOperationFails()
    {
        CPersons persons;
        RecordingList list;
        QVERIFY_THROWS_EXCEPTION(Error, persons.Reposition(1));
        QVERIFY_THROWS_EXCEPTION(Error, persons.FillPersonList(list));
        QVERIFY_THROWS_EXCEPTION(Error, persons.Delete());
    }

    // Takes the engine's own message by running the query directly on the same connection, then
    // expects Init() to pass that text on unchanged under its own number and source.
    void initFailureIsObjectError514()
    {
        Fixture f;
        f.file.exec(QStringLiteral("DROP TABLE Person"));
        auto db = dao::DBEngine::Workspaces(0).OpenDatabase(f.file.path());
        QString engineText;
        try {
            db->OpenRecordset(
                QStringLiteral("select * from Person where SalesPersonID = 1 order by LastName,FirstName"));
        } catch (const Error &failure) {
            engineText = failure.description();
        }
        // Guards the comparison further down: if the direct query had not failed, engineText would
        // be empty and would say nothing about the message from Init().
        QVERIFY(!engineText.isEmpty());

        CPersons persons;
        try {
            persons.Init(*db, f.user);
            QFAIL("Init opened a missing table");
        } catch (const Error &failure) {
            // 0x80040202 is 0x80040000 plus 514 (0x202). Read as a signed 32-bit number it is
            // 2147746306 - 4294967296 = -2147220990, which the next check confirms by narrowing
            // the value.
            QCOMPARE(failure.number(), 0x80040202L);
            QCOMPARE(static_cast<qint32>(failure.number()), -2147220990);
            QCOMPARE(failure.source(), QStringLiteral("CPersons:Init"));
            QCOMPARE(failure.description(), engineText);
        }
        // A failed Init() leaves the list as if it had never been opened, so a later search fails
        // too.
        QVERIFY_THROWS_EXCEPTION(Error, persons.Reposition(1));
    }

    // Key 1 is what the first row of a fresh table gets, and in this test that row belongs to the
    // other user. The case therefore checks that a key which exists in the file is still not found
    // by this user.
    void userWithoutPersons_data()
    {
        QTest::addColumn<qint32>("key");
        QTest::newRow("no person") << 0;
        QTest::newRow("all persons") << -1;
        QTest::newRow("some key") << 1;
    }

    void userWithoutPersons()
    {
        QFETCH(qint32, key);
        Fixture f;
        f.add(QStringLiteral("Bob's"), QStringLiteral("Customer"), f.otherUser);
        f.open();
        // With the flag at 0, Reposition() goes straight to the search; a set flag would make it
        // add the empty current person first.
        f.persons->setDirty(0);
        f.persons->Reposition(key);
        verifyEmptyNewPerson(f.current());
        QCOMPARE(f.persons->Dirty(), qint16(0));

        RecordingList list;
        f.persons->FillPersonList(list);
        QVERIFY(list.items.isEmpty());
    }

    void repositionFindsOnlyTheUsersPersons_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("found");
        QTest::newRow("own person") << "own" << true;
        QTest::newRow("another user's person") << "other" << false;
        QTest::newRow("key 0") << "zero" << false;
        QTest::newRow("key -1") << "minus" << false;
        QTest::newRow("unknown key") << "unknown" << false;
    }

    // Moves to the user's own person before the search under test, so that a search without a hit
    // has something to clear. Otherwise the empty person left from the start would pass the check
    // even if Reposition() did nothing.
    void repositionFindsOnlyTheUsersPersons()
    {
        QFETCH(QString, which);
        QFETCH(bool, found);
        Fixture f;
        const qint32 own = f.add(QStringLiteral("Ana"), QStringLiteral("Jovic"));
        const qint32 other = f.add(QStringLiteral("Bob"), QStringLiteral("Other"), f.otherUser);
        f.open();
        const qint32 key = which == "own" ? own
            : which == "other"            ? other
            : which == "zero"             ? 0
            : which == "minus"            ? -1
                                          : 9999;
        f.persons->Reposition(own);
        // This plain pointer serves to compare identity and is not followed later. It is compared
        // just in the branch where the person is found, because after a failed search the list may
        // have let go of the old object.
        const CPerson *before = f.persons->CurrentObject().get();
        f.persons->Reposition(key);
        if (found) {
            QCOMPARE(f.current().ID(), own);
            QCOMPARE(f.current().Name(), QStringLiteral("Ana Jovic"));
            // A stored person is loaded into the same object.
            QCOMPARE(f.persons->CurrentObject().get(), before);
        } else {
            verifyEmptyNewPerson(f.current());
            QCOMPARE(f.current().FirstName(), QString());
        }
    }

    // The row is inserted with raw SQL so the values arrive unnormalised. Names, address, city and
    // company come back proper-cased, with a new word also starting after a line break; the state
    // is trimmed and upper-cased, " ny " giving "NY"; zip code and title keep their blanks and
    // case.
    void loadNormalisesAndReadsNullsAsEmpty()
    {
        Fixture f;
        const qint32 id = static_cast<qint32>(f.file.insert(
            QStringLiteral("INSERT INTO Person (SalesPersonID, LastName, FirstName, Address, City, State, ZipCode, "
                           "Company, Title, Phone) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            { f.user, "  PETROVIC ", "petar", "knez mihailova 5\nbeograd", "NOVI SAD", " ny ", " 11000 ", "acme DOO",
                " dr MED ", QVariant() }));
        f.open();
        f.persons->Reposition(id);
        const CPerson &p = f.current();
        QCOMPARE(p.ID(), id);
        QCOMPARE(p.LastName(), QStringLiteral("Petrovic"));
        QCOMPARE(p.FirstName(), QStringLiteral("Petar"));
        QCOMPARE(p.Address(), QStringLiteral("Knez Mihailova 5\nBeograd"));
        QCOMPARE(p.City(), QStringLiteral("Novi Sad"));
        QCOMPARE(p.State(), QStringLiteral("NY"));
        QCOMPARE(p.ZipCode(), QStringLiteral(" 11000 "));
        QCOMPARE(p.Company(), QStringLiteral("Acme Doo"));
        QCOMPARE(p.Title(), QStringLiteral(" dr MED "));
        // Phone was bound as null and the other four columns were not named in the INSERT; all of
        // them must read as empty text.
        for (const QString &text : { p.Department(), p.Phone(), p.FAX(), p.EMail(), p.Notes() })
            QVERIFY(text.isEmpty());
    }

    // A move with the flag set writes the current person first; without it the edits are
    // dropped by the move.
    void moveWritesBackOnlyWhenDirty_data()
    {
        QTest::addColumn<qint16>("dirty");
        QTest::addColumn<bool>("toSamePerson");
        QTest::addColumn<bool>("written");
        QTest::newRow("dirty, to another person") << qint16(-1) << false << true;
        QTest::newRow("dirty, to the same person") << qint16(-1) << true << true;
        // The flag is a number, not a bool: 1 has to count as set just like -1, so a test for
        // equality with -1 in the list would break this row.
        QTest::newRow("dirty other than -1 still writes") << qint16(1) << false << true;
        QTest::newRow("clean, to another person") << qint16(0) << false << false;
        QTest::newRow("clean, to the same person") << qint16(0) << true << false;
    }

    void moveWritesBackOnlyWhenDirty()
    {
        QFETCH(qint16, dirty);
        QFETCH(bool, toSamePerson);
        QFETCH(bool, written);
        Fixture f;
        const qint32 ana = f.add(QStringLiteral("Ana"), QStringLiteral("Jovic"));
        const qint32 petar = f.add(QStringLiteral("Petar"), QStringLiteral("Petrovic"));
        f.open();
        f.persons->Reposition(ana);
        // The three edits cover different paths: the name is proper-cased by the person object
        // ("marija" becomes "Marija"), the phone keeps its outer blanks, and the notes keep their
        // line break.
        f.current().setFirstName(QStringLiteral("marija"));
        f.current().setPhone(QStringLiteral(" 011 123 "));
        f.current().setNotes(QStringLiteral("zove\nponedeljkom"));
        f.persons->setDirty(dirty);
        f.persons->Reposition(toSamePerson ? ana : petar);

        // The flag must be down after a move that wrote, or the next move would write the newly
        // loaded person as if it had been edited.
        QCOMPARE(f.persons->Dirty(), qint16(0));
        QCOMPARE(f.column(ana, "FirstName").toString(), written ? QStringLiteral("Marija") : QStringLiteral("Ana"));
        QCOMPARE(f.column(ana, "Phone").toString(), written ? QStringLiteral(" 011 123 ") : QString());
        // Petar's row must be untouched: this would fail if the list moved to the new row first
        // and then wrote the old edits into it.
        QCOMPARE(f.column(petar, "FirstName").toString(), QStringLiteral("Petar"));
        QCOMPARE(f.column(petar, "Phone").toString(), QString());
        if (toSamePerson) {
            // Moving to the person already shown still reads the row again. After a write that
            // brings back "Marija"; with the flag at 0 it brings back "Ana", and the edits are
            // gone.
            QCOMPARE(f.current().ID(), ana);
            QCOMPARE(f.current().FirstName(), written ? QStringLiteral("Marija") : QStringLiteral("Ana"));
            QCOMPARE(f.current().Notes(), written ? QStringLiteral("zove\nponedeljkom") : QString());
        } else {
            QCOMPARE(f.current().ID(), petar);
            QCOMPARE(f.current().Name(), QStringLiteral("Petar Petrovic"));
        }
    }

    // Every write sets all thirteen columns: nulls become zero-length texts.
    void writeStoresEmptyFieldsAsZeroLengthText()
    {
        // A new person: every field is written, the empty ones as zero-length texts.
        Fixture f;
        // The first Reposition(0) gives an empty new person; the second, with the flag set, adds
        // it. The table held no persons before, so the largest PersonID is the key of the row just
        // added.
        f.open();
        f.persons->Reposition(0);
        f.current().setLastName(QStringLiteral("Anic"));
        f.persons->setDirty(-1);
        f.persons->Reposition(0);
        const qint32 id = f.file.scalar(QStringLiteral("SELECT max(PersonID) FROM Person")).toInt();
        for (const char *name : textColumns) {
            const QString column = QString::fromLatin1(name);
            // Asks the engine for the storage type, because a null and a zero-length text both
            // turn into an empty QString and could not be told apart by value.
            QCOMPARE(
                f.file.scalar(QStringLiteral("SELECT typeof(%1) FROM Person WHERE PersonID = %2").arg(column).arg(id))
                    .toString(),
                QStringLiteral("text"));
        }
        QCOMPARE(f.column(id, "LastName").toString(), QStringLiteral("Anic"));
        QCOMPARE(f.column(id, "FirstName").toString(), QString(""));
        QCOMPARE(f.column(id, "SalesPersonID").toInt(), f.user);

        // An edit that empties a field stores the zero-length text, not null.
        f.persons->Reposition(id);
        // A null QString is the harder case: bound as it is, it could reach the column as null.
        f.current().setLastName(QString());
        f.persons->setDirty(-1);
        f.persons->Reposition(id);
        QCOMPARE(
            f.file.scalar(QStringLiteral("SELECT typeof(LastName) FROM Person WHERE PersonID = %1").arg(id)).toString(),
            QStringLiteral("text"));
    }

    // A person whose City another program stored with bytes that are not UTF-8 (shown with
    // U+FFFD, and proper-cased as every City): a phone edit is stored and the City keeps its bytes; a City edit is
    // stored; another program's change the boxes cannot show is still refused.
    void personWithATextThatIsNotUtf8()
    {
        Fixture f;
        const qint32 id = f.add(QStringLiteral("Petar"), QStringLiteral("Anic"));
        const QString row = QStringLiteral(" WHERE PersonID = %1").arg(id);
        // Takes an SQL expression, not a plain value, so a text must be passed with its quotes.
        // The comparison runs inside the engine, on the stored bytes; reading the City into a
        // QString would already have replaced the bad byte.
        const auto cityIs = [&](const QString &value) {
            return f.file
                       .scalar(
                           QStringLiteral("SELECT count(*) FROM Person") + row + QStringLiteral(" AND City = ") + value)
                       .toInt()
                == 1;
        };
        const QString stored = QStringLiteral("CAST(X'4E6F7669FF536164' AS TEXT)");
        f.file.exec(QStringLiteral("UPDATE Person SET City = ") + stored + row);
        f.open();
        f.persons->Reposition(id);
        // The S after the replacement character turns into a small letter, because proper-casing
        // does not see that character as the end of a word.
        QCOMPARE(f.current().City(), QStringLiteral("Novi\uFFFDsad"));
        f.current().setPhone(QStringLiteral("011/123"));
        f.persons->setDirty(-1);
        f.persons->Reposition(id);
        QCOMPARE(f.column(id, "Phone").toString(), QStringLiteral("011/123"));
        // The City in memory holds U+FFFD in place of the original byte, so writing that text back
        // along with the phone would destroy the stored value for good.
        QVERIFY(cityIs(stored));

        f.current().setCity(QStringLiteral("Novi Sad"));
        f.persons->setDirty(-1);
        f.persons->Reposition(id);
        QVERIFY(cityIs(QStringLiteral("'Novi Sad'")));

        // Stored once more, read, then another program writes other bytes that read the same.
        f.file.exec(QStringLiteral("UPDATE Person SET City = ") + stored + row);
        // Reads the row again after the direct UPDATE, so the list starts from the stored bytes as
        // they are now. The flag is 0 at this point, so nothing is written by this call.
        f.persons->Reposition(id);
        // The two stored values differ in one byte, FF against FE. Neither occurs in UTF-8 and
        // both show as U+FFFD, so comparing the decoded texts would miss the change; the list has
        // to notice it in some other way.
        f.file.exec(QStringLiteral("UPDATE Person SET City = CAST(X'4E6F7669FE536164' AS TEXT)") + row);
        QCOMPARE(f.current().City(), QStringLiteral("Novi\uFFFDsad"));
        f.current().setPhone(QStringLiteral("011/999"));
        f.persons->setDirty(-1);
        try {
            f.persons->Reposition(id);
            QFAIL("a write over another program's change was not refused");
        } catch (const Error &error) {
            QCOMPARE(error.number(), CPersons::ErrDataChanged);
        }
        QCOMPARE(f.column(id, "Phone").toString(), QStringLiteral("011/123"));
    }

    void writeSetsOnlyTheChangedFields()
    {
        // Another program changes notes and company after this list read the person; this list
        // changes the phone only: the other program's values stay.
        Fixture f;
        const qint32 id = f.add(QStringLiteral("Petar"), QStringLiteral("Anic"));
        f.open();
        f.persons->Reposition(id);
        // The edit is prepared but not yet written: the flag waits for the next Reposition(). The
        // second list reads and stores its own changes in between, which makes this list's picture
        // of the row out of date.
        f.current().setPhone(QStringLiteral("011/123"));
        f.persons->setDirty(-1);
        // Written by a second connection of the engine, as a second program would.
        auto otherDb = dao::DBEngine::Workspaces(0).OpenDatabase(f.file.path());
        CPersons other;
        other.Init(*otherDb, f.user);
        other.Reposition(id);
        other.CurrentObject()->setNotes(QStringLiteral("nove napomene"));
        other.CurrentObject()->setCompany(QStringLiteral("Gama"));
        other.setDirty(-1);
        // Moving to the same person is how the second list gets its edits stored; the check on
        // Notes below proves they reached the file before the first list tries to write.
        other.Reposition(id);
        QCOMPARE(f.column(id, "Notes").toString(), QStringLiteral("nove napomene"));

        // The row changed since it was read: the write is refused, the edit kept.
        try {
            f.persons->Reposition(id);
            QFAIL("a write over another program's change was not refused");
        } catch (const Error &error) {
            QCOMPARE(error.number(), CPersons::ErrDataChanged);
            QVERIFY2(error.description().contains(QStringLiteral("Drugi program je u medjuvremenu promenio ovu osobu")),
                qPrintable(error.description()));
        }
        // A refusal must leave the flag and the typed phone in place, so the caller can still show
        // the user what was not stored.
        QCOMPARE(f.persons->Dirty(), qint16(-1));
        QCOMPARE(f.current().Phone(), QStringLiteral("011/123"));
        QCOMPARE(f.column(id, "Notes").toString(), QStringLiteral("nove napomene"));
        QCOMPARE(f.column(id, "Company").toString(), QStringLiteral("Gama"));
        QVERIFY(f.column(id, "Phone").toString().isEmpty());

        // The next choice reads the stored person; typed again, the phone is stored beside the
        // other program's values.
        f.persons->Reposition(id);
        // The flag was still -1 when the call above was made, yet that call has to go through
        // instead of being refused again, and it must bring the other program's notes into the
        // current person.
        QCOMPARE(f.current().Notes(), QStringLiteral("nove napomene"));
        f.current().setPhone(QStringLiteral("011/123"));
        f.persons->setDirty(-1);
        f.persons->Reposition(id);
        QCOMPARE(f.column(id, "Phone").toString(), QStringLiteral("011/123"));
        QCOMPARE(f.column(id, "Notes").toString(), QStringLiteral("nove napomene"));
        QCOMPARE(f.column(id, "Company").toString(), QStringLiteral("Gama"));
        otherDb->Close();
    }

    // A new person written through Reposition(0) is added under the user's key and stays in
    // the list; the search for key 0 then leaves an empty new person.
    void addThroughRepositionZero()
    {
        // Zoran is there so that the list has a row of its own before the addition; the fill at
        // the end must then show two persons, not just the new one.
        Fixture f;
        f.add(QStringLiteral("Zoran"), QStringLiteral("Zoric"));
        f.open();
        f.persons->Reposition(0);
        f.current().setFirstName(QStringLiteral("  ana"));
        f.current().setLastName(QStringLiteral("PETROVIC"));
        f.current().setEMail(QStringLiteral("Ana@Example.rs"));
        f.persons->setDirty(-1);
        f.persons->Reposition(0);
        verifyEmptyNewPerson(f.current());
        QCOMPARE(f.persons->Dirty(), qint16(0));

        const auto rows = f.file.rows(
            QStringLiteral("SELECT PersonID, SalesPersonID, FirstName, LastName, EMail, Notes FROM Person "
                           "WHERE LastName = 'Petrovic'"));
        QCOMPARE(rows.size(), 1);
        const qint32 id = rows[0][0].toInt();
        QVERIFY(id > 0);
        QCOMPARE(rows[0][1].toInt(), f.user);
        QCOMPARE(rows[0][2].toString(), QStringLiteral("Ana"));
        QCOMPARE(rows[0][4].toString(), QStringLiteral("Ana@Example.rs"));
        QCOMPARE(rows[0][5], QVariant(QString("")));

        RecordingList list;
        f.persons->FillPersonList(list);
        // The new person appears without the list being opened again. Its text begins with a blank
        // because an entry is built as blank, first name, blank, last name.
        QVERIFY(list.items.size() == 2);
        QVERIFY(list.texts().contains(QStringLiteral(" Ana Petrovic")));
        QVERIFY(list.data().contains(id));
    }

    // A new person written back to its own key gets the key and stays current.
    void addedPersonGetsItsKey()
    {
        Fixture f;
        f.open();
        f.persons->Reposition(0);
        f.current().setLastName(QStringLiteral("jovic"));
        f.persons->setDirty(-1);
        // Keeps the person alive past the next call. Reposition(0) stores this object, gives it
        // its key and then puts an empty new person in its place, so the key can be read through
        // this pointer but no longer through CurrentObject().
        const std::shared_ptr<CPerson> person = f.persons->CurrentObject();
        // Reposition writes first and then searches: the person written is the one read back.
        f.persons->Reposition(0);
        QVERIFY(person->ID() > 0);
        QCOMPARE(f.column(person->ID(), "LastName").toString(), QStringLiteral("Jovic"));
    }

    void newPersonFoundAfterReopening()
    {
        Fixture f;
        f.open();
        f.persons->Reposition(0);
        f.current().setFirstName(QStringLiteral("nova"));
        f.current().setLastName(QStringLiteral("osoba"));
        f.persons->setDirty(-1);
        f.persons->Reposition(0);
        // Both are destroyed before open(), list first, so what the new list shows can come only
        // from the file.
        f.persons.reset();
        f.db.reset();

        f.open();
        RecordingList list;
        f.persons->FillPersonList(list);
        QCOMPARE(list.texts(), QStringList { QStringLiteral(" Nova Osoba") });
        // The data of a list entry is the person's key and can be handed to Reposition() directly,
        // as a window does when an entry is chosen.
        f.persons->Reposition(list.items[0].data);
        QCOMPARE(f.current().Name(), QStringLiteral("Nova Osoba"));

        // Another user does not see it.
        auto db = dao::DBEngine::Workspaces(0).OpenDatabase(f.file.path());
        CPersons others;
        others.Init(*db, f.otherUser);
        RecordingList otherList;
        others.FillPersonList(otherList);
        QVERIFY(otherList.items.isEmpty());
    }

    // The order column holds positions in the persons column: { 1, 0 } says the first entry shown
    // is the person added second. The test turns these positions into the real keys after
    // inserting.
    void fillPersonList_data()
    {
        QTest::addColumn<QList<QStringList>>("persons"); // first, last ("<null>" for null)
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<int>>("order"); // which person each item is, by position added

        QTest::newRow("ordered by last name") << QList<QStringList> { { "Petar", "Petrovic" }, { "Ana", "Jovic" } }
                                              << QStringList { " Ana Jovic", " Petar Petrovic" } << QList<int> { 1, 0 };
        QTest::newRow("then by first name") << QList<QStringList> { { "Marko", "Jovic" }, { "Ana", "Jovic" } }
                                            << QStringList { " Ana Jovic", " Marko Jovic" } << QList<int> { 1, 0 };
        // Blank, empty first name, blank, "Anic" gives two leading blanks. They are expected in
        // the text and must not be trimmed.
        QTest::newRow("no first name gives two blanks")
            << QList<QStringList> { { "", "Anic" } } << QStringList { "  Anic" } << QList<int> { 0 };
        // SQLite sorts null before any text, so Ana, who has no last name, comes ahead of Anic
        // although she was added second.
        QTest::newRow("null names give only the blanks")
            << QList<QStringList> { { "<null>", "Anic" }, { "Ana", "<null>" } } << QStringList { " Ana ", "  Anic" }
            << QList<int> { 1, 0 };
        // The entry's own blank plus the two stored ones make three, and neither name is
        // proper-cased: the fill uses the columns as they are, unlike loading through
        // Reposition().
        QTest::newRow("texts as stored, not normalised")
            << QList<QStringList> { { "  ana", "JOVIC" } } << QStringList { "   ana JOVIC" } << QList<int> { 0 };
    }

    void fillPersonList()
    {
        QFETCH(QList<QStringList>, persons);
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, order);
        Fixture f;
        QList<qint32> keys;
        for (const QStringList &person : persons) {
            const QVariant first = person[0] == "<null>" ? QVariant() : QVariant(person[0]);
            const QVariant last = person[1] == "<null>" ? QVariant() : QVariant(person[1]);
            keys << static_cast<qint32>(f.file.insert(
                QStringLiteral("INSERT INTO Person (SalesPersonID, FirstName, LastName) VALUES (?, ?, ?)"),
                { f.user, first, last }));
        }
        f.add(QStringLiteral("Not"), QStringLiteral("Mine"), f.otherUser);
        f.open();

        RecordingList list;
        // An entry put in beforehand, with data -1, shows that the fill appends and does not
        // clear. It also shifts the positions by one, so a fill that counted its rows from 0
        // instead of asking NewIndex() would overwrite this entry's data.
        list.AddItem(QStringLiteral("<Sve>"));
        list.setItemData(0, -1);
        f.persons->FillPersonList(list);
        QCOMPARE(list.texts(), QStringList { QStringLiteral("<Sve>") } + texts);
        QList<qint32> expected { -1 };
        for (int which : order)
            expected << keys[which];
        QCOMPARE(list.data(), expected);
        // One begin and one end for the whole fill. A missing end would leave a real control
        // waiting in its bulk state.
        QCOMPARE(list.bulkBegun, 1);
        QCOMPARE(list.bulkEnded, 1);
    }

    // Filling leaves the current person, the flag and the current row as they were, so a
    // following write-back changes the right row.
    void fillKeepsTheCurrentRow_data()
    {
        QTest::addColumn<int>("shown"); // index of the person shown: 0, 1, 2; -1 for a new person
        QTest::newRow("first person") << 0;
        QTest::newRow("middle person") << 1;
        QTest::newRow("last person") << 2;
        QTest::newRow("new person, no current row") << -1;
    }

    void fillKeepsTheCurrentRow()
    {
        QFETCH(int, shown);
        Fixture f;
        const QList<qint32> keys { f.add(QStringLiteral("Ana"), QStringLiteral("Anic")),
            f.add(QStringLiteral("Bora"), QStringLiteral("Boric")),
            f.add(QStringLiteral("Cane"), QStringLiteral("Canic")) };
        f.open();
        // Key 0 matches no row, so the -1 case leaves an empty new person and no current row for
        // the fill to return to.
        const qint32 key = shown < 0 ? 0 : keys[shown];
        f.persons->Reposition(key);
        f.current().setPhone(QStringLiteral("555"));
        f.persons->setDirty(-1);
        const std::shared_ptr<CPerson> before = f.persons->CurrentObject();

        RecordingList list;
        f.persons->FillPersonList(list);
        QCOMPARE(list.items.size(), 3);
        QCOMPARE(f.persons->CurrentObject(), before);
        QCOMPARE(f.persons->Dirty(), qint16(-1));
        QCOMPARE(f.current().Phone(), QStringLiteral("555"));
        // For a new person keys.value(-1, 0) falls back to 0, and no row may count as current for
        // that key. In the other cases the row of the person shown must still be the current one,
        // although the fill has walked through all three.
        QCOMPARE(f.persons->isCurrentRow(keys.value(shown, 0)), shown >= 0);

        // Moves on to a different person so that the pending edit is written: 0 goes to 1, 1 to 2,
        // 2 wraps round to 0, and -1 gives 3 % 3 = 0.
        f.persons->Reposition(keys[(shown + 1 + 3) % 3]);
        // The phone may land in the shown person's row alone. With -1 no index matches, so all
        // three rows must still be without a phone.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(f.column(keys[i], "Phone").toString(), i == shown ? QStringLiteral("555") : QString());
        // The pending person was new, so it is added once as a fourth row and none of the three
        // existing rows is changed.
        if (shown < 0) {
            QCOMPARE(f.file.scalar(QStringLiteral("SELECT count(*) FROM Person WHERE Phone = '555'")).toInt(), 1);
            QCOMPARE(f.file.scalar(QStringLiteral("SELECT count(*) FROM Person")).toInt(), 4);
        }
    }

    // A row another program removed after the list was opened is not listed.
    void fillSkipsRowsDeletedElsewhere()
    {
        Fixture f;
        const qint32 ana = f.add(QStringLiteral("Ana"), QStringLiteral("Anic"));
        const qint32 bora = f.add(QStringLiteral("Bora"), QStringLiteral("Boric"));
        f.open();
        // The row is removed behind the list's back, after its result was opened, so the fill
        // meets a row that it expects but can no longer read.
        f.file.exec(QStringLiteral("DELETE FROM Person WHERE PersonID = %1").arg(bora));
        RecordingList list;
        f.persons->FillPersonList(list);
        QCOMPARE(list.texts(), QStringList { QStringLiteral(" Ana Anic") });
        QCOMPARE(list.data(), QList<qint32> { ana });
    }

    void fillLeavesOutKeysTheWindowsCannotHold()
    {
        // A hand-made file: item data of 32 bits would cut 4294967297 to 1 and show (and then
        // edit) the person with key 1.
        Fixture f;
        // Ana has to be added first: she gets the small key that 4294967297 would turn into when
        // cut to 32 bits. Added after the large keys, she would be numbered beyond them.
        const qint32 ana = f.add(QStringLiteral("Ana"), QStringLiteral("Anic"));
        // The first two keys are too large for a signed 32-bit number, the second by exactly one.
        // The keys -1 and 0 would fit, but they already stand for all persons and for no person,
        // so a row carrying one of them could not be chosen.
        for (const qint64 key : { Q_INT64_C(4294967297), Q_INT64_C(2147483648), Q_INT64_C(-1), Q_INT64_C(0) })
            f.file.insert(QStringLiteral("INSERT INTO Person (PersonID, SalesPersonID, FirstName, LastName) "
                                         "VALUES (?, ?, 'Veliki', 'Kljuc')"),
                { key, f.user });
        f.open();
        RecordingList list;
        f.persons->FillPersonList(list);
        QCOMPARE(list.texts(), QStringList { QStringLiteral(" Ana Anic") });
        QCOMPARE(list.data(), QList<qint32> { ana });
    }

    void newPersonUnderAKeyBeyond32BitsIsNotTakenForAnother()
    {
        // AUTOINCREMENT goes on from the largest key: the next new person gets 4294967298.
        Fixture f;
        const qint32 ana = f.add(QStringLiteral("Ana"), QStringLiteral("Anic"));
        f.file.insert(QStringLiteral("INSERT INTO Person (PersonID, SalesPersonID, LastName) VALUES (4294967297, ?, "
                                     "'Kljuc')"),
            { f.user });
        f.open();
        f.persons->Reposition(0);
        f.current().setLastName(QStringLiteral("Novi"));
        f.persons->setDirty(-1);
        // The row is stored before the failure: the error comes from the key it was given, which
        // does not fit. Cut to 32 bits it would be 2, a key that could belong to someone else.
        QVERIFY_THROWS_EXCEPTION(Error, f.persons->Reposition(ana));
        QCOMPARE(f.persons->CurrentObject()->ID(), 0);
        // The flag is down here, unlike after a refused write, because the person is already in
        // the file. If it stayed set, the next move would add the same person a second time.
        QCOMPARE(f.persons->Dirty(), qint16(0));
        QCOMPARE(f.column(ana, "LastName").toString(), QStringLiteral("Anic"));
        QCOMPARE(f.file.scalar(QStringLiteral("SELECT LastName FROM Person WHERE PersonID = 4294967298")).toString(),
            QStringLiteral("Novi"));
    }

    // Delete() takes no key; it removes the row that the last successful Reposition() made
    // current. Bora is chosen because she is not the first row, so deleting from the start of the
    // result would be noticed.
    void deleteRemovesTheCurrentRowOnly()
    {
        Fixture f;
        const qint32 ana = f.add(QStringLiteral("Ana"), QStringLiteral("Anic"));
        const qint32 bora = f.add(QStringLiteral("Bora"), QStringLiteral("Boric"));
        f.open();
        f.persons->Reposition(bora);
        f.persons->Delete();
        QCOMPARE(f.file.scalar(QStringLiteral("SELECT count(*) FROM Person WHERE PersonID = %1").arg(bora)).toInt(), 0);
        QCOMPARE(f.file.scalar(QStringLiteral("SELECT count(*) FROM Person WHERE PersonID = %1").arg(ana)).toInt(), 1);
        // The deleted person stays in memory with its key.
        QCOMPARE(f.current().ID(), bora);
        // The key in memory alone does not make a row current. This is how a caller can tell that
        // the person shown has no stored row any more.
        QVERIFY(!f.persons->isCurrentRow(bora));

        f.persons->Reposition(0);
        RecordingList list;
        f.persons->FillPersonList(list);
        QCOMPARE(list.texts(), QStringList { QStringLiteral(" Ana Anic") });
        // The deleted key must behave like an unknown one, even though the list's result was
        // opened while the row still existed.
        f.persons->Reposition(bora);
        verifyEmptyNewPerson(f.current());
    }

    // A refused write passes to the caller; the flag and the edits stay, nothing is written,
    // and the next attempt works once the database takes writes again.
    void refusedWriteKeepsTheEdits_data()
    {
        QTest::addColumn<bool>("adding");
        QTest::newRow("change refused") << false;
        QTest::newRow("addition refused") << true;
    }

    void refusedWriteKeepsTheEdits()
    {
        QFETCH(bool, adding);
        Fixture f;
        const qint32 ana = f.add(QStringLiteral("Ana"), QStringLiteral("Anic"));
        // The trigger lets the engine refuse one kind of statement, INSERT or UPDATE, and undo it.
        // Reading still works, so the failure can come only from the write.
        f.file.exec(
            QStringLiteral("CREATE TRIGGER refuse BEFORE %1 ON Person BEGIN SELECT RAISE(ABORT, 'refused'); END")
                .arg(adding ? "INSERT" : "UPDATE"));
        f.open();
        f.persons->Reposition(adding ? 0 : ana);
        f.current().setCity(QStringLiteral("beograd"));
        f.persons->setDirty(-1);
        const std::shared_ptr<CPerson> edited = f.persons->CurrentObject();
        // The write comes before the search, so when it fails the list must not move on to Ana;
        // the edited object has to remain the current one, as the checks below show.
        QVERIFY_THROWS_EXCEPTION(Error, f.persons->Reposition(ana));
        QCOMPARE(f.persons->Dirty(), qint16(-1));
        QCOMPARE(f.persons->CurrentObject(), edited);
        QCOMPARE(f.current().City(), QStringLiteral("Beograd"));
        QCOMPARE(f.file.scalar(QStringLiteral("SELECT count(*) FROM Person WHERE City = 'Beograd'")).toInt(), 0);

        f.file.exec(QStringLiteral("DROP TRIGGER refuse"));
        // The same call as before, with nothing typed again: the flag and the edits that survived
        // the refusal are enough to store the person now.
        f.persons->Reposition(ana);
        QCOMPARE(f.file.scalar(QStringLiteral("SELECT count(*) FROM Person WHERE City = 'Beograd'")).toInt(), 1);
        // An addition makes two rows and a change leaves one. A third row would mean that the
        // refused attempt had left something behind or that the retry had added twice.
        QCOMPARE(f.file.scalar(QStringLiteral("SELECT count(*) FROM Person")).toInt(), adding ? 2 : 1);
    }
};

// Runs the tests on a QCoreApplication, with no display needed; the recording list stands in for a
// real control. The moc file is included below because the Q_OBJECT class is defined in this
// source and not in a header.
QTEST_GUILESS_MAIN(TestCPersons)
#include "test_cpersons.moc"
