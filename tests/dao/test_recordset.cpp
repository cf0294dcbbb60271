// The dynaset's rules against real database files: positions, buffers, bookmarks, searching,
// deleting, types and names.

#include "platform/dao/Dao.h"
#include "support/EngineDatabase.h"
#include "support/Thrown.h"

#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

using namespace dao;

namespace {

// The tests lean on this order: the person added as number n of user 7 is found at position n - 1,
// since the padded last names sort like the keys.
const QString personsOf7 = QStringLiteral("select * from Person where SalesPersonID = 7 order by LastName,FirstName");

// Builds the query of one user's contact entries. A person of 0 or less leaves out the person
// condition, so contactsOf(7, -1) gives the entries of all persons of user 7.
QString contactsOf(int user, int person)
{
    // The left join keeps an entry whose contactType has no row in contactTypes; its description
    // is then null. The joined column is listed last, so it follows all columns of contactEntries.
    // The piece ends with a space because another piece is always added behind it.
    QString sql = QStringLiteral("select contactEntries.*,contactTypes.contactTypeDescription from contactEntries left "
                                 "join contactTypes on contactEntries.contactType = contactTypes.contactTypeID where "
                                 "contactEntries.SalesPersonID = %1 ")
                      .arg(user);
    // This piece too ends with a space, or the number would run into "order by".
    if (person > 0)
        sql += QStringLiteral("and contactEntries.PersonID = %1 ").arg(person);
    // Newest entry first: of entries dated 2026-01-05, 2026-03-01 and 2026-02-10, the one of March
    // is at position 0 and the one of January at position 2.
    return sql + QStringLiteral("order by contactDate DESC");
}

} // namespace

// Runs the recordset against a real database and checks each result twice where it matters:
// through the recordset, and by SQL sent through m_file, which also plays the other program that
// changes rows behind the recordset's back. Each test calls fill() first, which replaces both the
// database file and the connection, so no test sees rows of another and keys can be named by
// number. The data functions only describe rows; letters such as N, P, F and L stand for the moves
// that the test then carries out.
class TestRecordset : public QObject
{
    Q_OBJECT

private:
    // Declared before m_db, so it is destroyed after it: the connection goes before the file it
    // was opened on.
    std::unique_ptr<EngineDatabase> m_file;
    // The connection the recordsets under test belong to. Statements run through m_file do not
    // pass through it.
    std::unique_ptr<Database> m_db;

    // A database with `count` persons of user 7 named Person01.. (so sorted by name = by key),
    // and persons of another user that no query of user 7 may show.
    void fill(int count)
    {
        // A fresh database for every call, and so for every data row: the first person added has
        // key 1 again, and criteria such as "personID = 2" can name Person02.
        m_file = std::make_unique<EngineDatabase>();
        m_file->addSalesPerson(7, QStringLiteral("ANA"));
        m_file->addSalesPerson(8, QStringLiteral("BORA"));
        // The number is padded to two digits so that text order equals key order: without the
        // zero, Person10 would sort before Person2.
        for (int i = 1; i <= count; ++i)
            m_file->addPerson(
                7, QStringLiteral("Ime%1").arg(i), QStringLiteral("Person%1").arg(i, 2, 10, QLatin1Char('0')));
        // Added last, so it has the key count + 1 (4 after fill(3)). Its last name sorts before
        // every PersonNN, so a query that lost its user condition would show it first. Counts over
        // the whole Person table include it: 4 after fill(3), 1 after fill(0).
        m_file->addPerson(8, QStringLiteral("Drugi"), QStringLiteral("Aaa"));
        m_db = m_file->open();
    }

    // Each call runs the query again and gives a recordset of its own with its own position and
    // buffer. It belongs to the caller, and m_db must still be open for it to be used.
    std::unique_ptr<Recordset> persons() { return m_db->OpenRecordset(personsOf7, dbOpenDynaset); }

private slots:
    // Each row is a number of persons, a walk through them and the state at its end. Only the last
    // step of a walk may fail; moves() demands that the earlier ones succeed.
    void moves_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<long>("error"); // of the last step, 0 when it succeeds
        QTest::addColumn<int>("position"); // AbsolutePosition afterwards
        QTest::addColumn<bool>("bof");
        QTest::addColumn<bool>("eof");

        QTest::newRow("opened: first row current") << 3 << "" << 0L << 0 << false << false;
        // With no rows both ends are true at once, and the position is -1 as it is at either end
        // of a result with rows.
        QTest::newRow("empty: BOF and EOF") << 0 << "" << 0L << -1 << true << true;
        QTest::newRow("empty: MoveNext 3021") << 0 << "N" << 3021L << -1 << true << true;
        QTest::newRow("empty: MovePrevious 3021") << 0 << "P" << 3021L << -1 << true << true;
        QTest::newRow("empty: MoveFirst 3021") << 0 << "F" << 3021L << -1 << true << true;
        QTest::newRow("empty: MoveLast 3021") << 0 << "L" << 3021L << -1 << true << true;
        QTest::newRow("next, next") << 3 << "N N" << 0L << 2 << false << false;
        // From row 0 the first two steps reach rows 1 and 2, and the third passes the end.
        // Reaching EOF is no error; only a further MoveNext from there is.
        QTest::newRow("past the last row: EOF") << 3 << "N N N" << 0L << -1 << false << true;
        QTest::newRow("at EOF MoveNext 3021") << 3 << "N N N N" << 3021L << -1 << false << true;
        // L goes to row 2, N to EOF, and P comes back to row 2, not row 1: EOF counts as the place
        // just after the last row.
        QTest::newRow("back from EOF") << 3 << "L N P" << 0L << 2 << false << false;
        QTest::newRow("before the first row: BOF") << 3 << "P" << 0L << -1 << true << false;
        QTest::newRow("at BOF MovePrevious 3021") << 3 << "P P" << 3021L << -1 << true << false;
        // The mirror of coming back from EOF: BOF is the place just before row 0, so one step
        // forward lands on row 0.
        QTest::newRow("forward from BOF") << 3 << "P N" << 0L << 0 << false << false;
        QTest::newRow("MoveLast") << 3 << "L" << 0L << 2 << false << false;
        QTest::newRow("MoveFirst after MoveLast") << 3 << "L F" << 0L << 0 << false << false;
        QTest::newRow("one row: next is EOF") << 1 << "N" << 0L << -1 << false << true;
        QTest::newRow("one row: previous is BOF") << 1 << "P" << 0L << -1 << true << false;
        // Two rows, so the second N is already at EOF. MoveFirst does not need a current row to
        // start from.
        QTest::newRow("MoveFirst from EOF") << 2 << "N N F" << 0L << 0 << false << false;
    }

    void moves()
    {
        QFETCH(int, rows);
        QFETCH(QString, steps);
        QFETCH(long, error);
        QFETCH(int, position);
        QFETCH(bool, bof);
        QFETCH(bool, eof);
        fill(rows);
        auto rs = persons();
        // Empty parts are skipped so that "" gives an empty list and no step at all. Kept, the one
        // empty part would match none of the letters below and run MoveLast.
        const QStringList list = steps.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Stays 0 when there are no steps, which is the error expected of the rows that only open
        // the recordset.
        long last = 0;
        for (int i = 0; i < list.size(); ++i) {
            const QString &step = list.at(i);
            // errorOf gives the number of the error thrown inside, or 0 when nothing was thrown,
            // so a failing step does not end the walk by itself.
            last = errorOf([&] {
                if (step == QLatin1String("N"))
                    rs->MoveNext();
                else if (step == QLatin1String("P"))
                    rs->MovePrevious();
                else if (step == QLatin1String("F"))
                    rs->MoveFirst();
                else
                    rs->MoveLast();
            });
            // A failed QCOMPARE returns from the test, so a walk that breaks early is reported at
            // the step that broke it and not by a wrong final position.
            if (i + 1 < list.size())
                QCOMPARE(last, 0L);
        }
        QCOMPARE(last, error);
        QCOMPARE(rs->AbsolutePosition(), position);
        QCOMPARE(rs->Bof(), bof);
        QCOMPARE(rs->Eof(), eof);
        // Position 2 must show Person03: positions count from 0, names from 1. At -1 there is no
        // row to read, and reading must raise an error and not give a null that looks like an
        // empty column.
        if (position >= 0)
            QCOMPARE(rs->Collect(QStringLiteral("LastName")).toString(),
                QStringLiteral("Person%1").arg(position + 1, 2, 10, QLatin1Char('0')));
        else
            QCOMPARE(errorOf([&] { rs->Collect(QStringLiteral("LastName")); }), long(ErrNoCurrentRecord));
    }

    // The rows are added out of order and the other user's "Aaa" is in the table too, so the
    // result is right only if both the condition and the sort order are applied.
    void onlyTheUsersRowsInQueryOrder()
    {
        fill(0);
        m_file->addPerson(7, QStringLiteral("Zoran"), QStringLiteral("Zivkovic"));
        m_file->addPerson(7, QStringLiteral("Ana"), QStringLiteral("Jovic"));
        m_file->addPerson(7, QStringLiteral("Petar"), QStringLiteral("Petrovic"));
        auto rs = persons();
        QStringList names;
        // The usual walk: it ends because MoveNext from the last row sets Eof without an error. On
        // an empty result the body would not run, since Eof is true from the start.
        while (!rs->Eof()) {
            names << rs->Fields(QStringLiteral("LastName")).Value().toString();
            rs->MoveNext();
        }
        QCOMPARE(names, (QStringList { "Jovic", "Petrovic", "Zivkovic" }));
        // The count is that of the whole result and does not depend on the position, which is past
        // the end here.
        QCOMPARE(rs->RecordCount(), 3);
    }

    // Follows a new row from AddNew to the file. The row being added is only a buffer until
    // Update; afterwards the recordset is back on the row it was on before, and the new one is
    // reached through LastModified.
    void addNewKeepsThePreviousRowCurrent()
    {
        fill(3);
        auto rs = persons();
        rs->MoveNext();
        // The spies are made after MoveNext, so its own currentChanged is not counted.
        QSignalSpy current(rs.get(), &Recordset::currentChanged);
        QSignalSpy inserted(rs.get(), &Recordset::rowInserted);
        rs->AddNew();
        QCOMPARE(current.count(), 1);
        QCOMPARE(rs->EditMode(), int(dbEditAdd));
        // While AddNew is open, Collect reads the new row's buffer and not row 1, so a column
        // without a value is null here although Person02 has a last name.
        QVERIFY(rs->Collect(QStringLiteral("LastName")).isNull());
        QCOMPARE(rs->RecordCount(), 3); // not in the keyset before Update
        // Column names are matched without regard to case when writing too.
        rs->setCollect(QStringLiteral("lastname"), QStringLiteral("Aaronovic"));
        rs->setCollect(QStringLiteral("SalesPersonID"), 7);
        QVERIFY(rs->BufferChanged());
        rs->Update();
        QCOMPARE(rs->EditMode(), int(dbEditNone));
        // Row 1 is current again and Collect reads Person02 from it, although the last thing
        // written was another row.
        QCOMPARE(rs->AbsolutePosition(), 1);
        QCOMPARE(rs->Collect(QStringLiteral("LastName")).toString(), QStringLiteral("Person02"));
        QCOMPARE(rs->RecordCount(), 4);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().first().toInt(), 3); // appended at the end, not in sort order

        // The bookmark of the row just stored is the way to it: its position cannot be worked out
        // from the sort order.
        rs->setBookmark(rs->LastModified());
        // "Aaronovic" would be first if the query ran again; in this keyset it has position 3, the
        // count before it was added.
        QCOMPARE(rs->AbsolutePosition(), 3);
        QCOMPARE(rs->Collect(QStringLiteral("LastName")).toString(), QStringLiteral("Aaronovic"));
        // The key was never set by the test, so it is the one the engine gave on Update, read back
        // through the recordset. The query below then uses it to look at the stored row itself.
        const qint64 key = rs->Collect(QStringLiteral("PersonID")).toLongLong();
        QVERIFY(key > 0);
        QCOMPARE(m_file->scalar(QStringLiteral("SELECT LastName FROM Person WHERE PersonID = %1").arg(key)).toString(),
            QStringLiteral("Aaronovic"));
    }

    // The one case where adding a row changes what Bof and Eof say together: both are true with no
    // rows, and only Bof remains once there is one.
    void addNewOnAnEmptyResultThenMove()
    {
        fill(0);
        auto rs = persons();
        rs->AddNew();
        // The open buffer is not a row of the result yet, so the ends do not change before Update.
        QVERIFY(rs->Bof() && rs->Eof());
        rs->setCollect(QStringLiteral("LastName"), QStringLiteral("Novi"));
        rs->Update();
        // Still where it was, before the first row, which the new row now is.
        QVERIFY(rs->Bof() && !rs->Eof());
        QCOMPARE(rs->AbsolutePosition(), -1);
        rs->MoveFirst();
        QCOMPARE(rs->Collect(QStringLiteral("LastName")).toString(), QStringLiteral("Novi"));
    }

    // Takes one edit through all the places where it must show: the buffer, the signal,
    // LastModified, the table and a second connection.
    void editUpdateWritesOnlyThatRow()
    {
        fill(3);
        auto rs = persons();
        rs->MoveNext();
        QSignalSpy changed(rs.get(), &Recordset::rowChanged);
        rs->Edit();
        QCOMPARE(rs->EditMode(), int(dbEditInProgress));
        // Edit only opens the buffer. BufferChanged becomes true with the first value set, which
        // is what a caller can use to decide whether there is anything to store.
        QVERIFY(!rs->BufferChanged());
        rs->Fields(QStringLiteral("CITY")).setValue(QStringLiteral("Čačak"));
        QCOMPARE(rs->Collect(QStringLiteral("City")).toString(), QStringLiteral("Čačak")); // the buffer
        QVERIFY(rs->BufferChanged());
        rs->Update();
        QCOMPARE(changed.count(), 1);
        // The signal carries the position of the row, 1 for Person02, not its key 2.
        QCOMPARE(changed.first().first().toInt(), 1);
        // After an edit LastModified names the edited row, which is also still the current one;
        // after AddNew the two differ.
        QCOMPARE(rs->LastModified(), rs->bookmark());
        // No other person has a City, so this finds every row that the Update wrote to. Exactly
        // one may come back, and it must be Person02.
        const auto rows = m_file->rows(QStringLiteral("SELECT LastName, City FROM Person WHERE City IS NOT NULL"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().at(0).toString(), QStringLiteral("Person02"));
        QCOMPARE(rows.first().at(1).toString(), QStringLiteral("Čačak"));
        // A fresh recordset on a fresh connection sees it too.
        auto other = m_file->open();
        auto again = other->OpenRecordset(personsOf7);
        // The key is taken from the first recordset, which is still on the edited row, so the
        // search does not depend on both having the same order.
        again->FindFirst(QStringLiteral("personID = %1").arg(rs->Collect(QStringLiteral("PersonID")).toLongLong()));
        QCOMPARE(again->Collect(QStringLiteral("City")).toString(), QStringLiteral("Čačak"));
    }

    // The buffer exists only between Edit or AddNew and Update or CancelUpdate. Outside that,
    // storing, cancelling and setting a value all raise the same error, so a value can't be lost
    // unnoticed by setting it too early.
    void updateAndCancelWithoutBuffer()
    {
        fill(1);
        auto rs = persons();
        QCOMPARE(errorOf([&] { rs->Update(); }), long(ErrUpdateWithoutEdit));
        QCOMPARE(errorOf([&] { rs->CancelUpdate(); }), long(ErrUpdateWithoutEdit));
        QCOMPARE(
            errorOf([&] { rs->setCollect(QStringLiteral("City"), QStringLiteral("X")); }), long(ErrUpdateWithoutEdit));
    }

    // Cancels both kinds of buffer, one after the other on the same recordset, so the second also
    // shows that the first cancel left it ready for use.
    void cancelUpdateDropsTheBuffer()
    {
        fill(2);
        auto rs = persons();
        rs->Edit();
        rs->setCollect(QStringLiteral("City"), QStringLiteral("Nis"));
        rs->CancelUpdate();
        QVERIFY(rs->Collect(QStringLiteral("City")).isNull());
        rs->AddNew();
        rs->setCollect(QStringLiteral("LastName"), QStringLiteral("Nobody"));
        rs->CancelUpdate();
        QCOMPARE(rs->RecordCount(), 2);
        // Two persons of user 7 and the one of user 8: the cancelled row was never inserted.
        QCOMPARE(m_file->scalar(QStringLiteral("SELECT count(*) FROM Person")).toInt(), 3);
        QVERIFY(m_file->rows(QStringLiteral("SELECT * FROM Person WHERE City IS NOT NULL")).isEmpty());
    }

    // With no hook set by setAboutToLeaveRow, leaving the row discards what was typed without an
    // error. A caller that wants it stored must do so before the move or in the hook.
    void aMoveDropsAnOpenBuffer()
    {
        fill(2);
        auto rs = persons();
        rs->Edit();
        rs->setCollect(QStringLiteral("City"), QStringLiteral("Nis"));
        rs->MoveNext();
        QCOMPARE(rs->EditMode(), int(dbEditNone));
        rs->MovePrevious();
        QVERIFY(rs->Collect(QStringLiteral("City")).isNull());
    }

    // An Update that the engine refuses must not cost the user what was typed: the buffer stays
    // open, can be corrected, and is then stored by the next Update.
    void failedUpdateKeepsTheBuffer()
    {
        fill(0);
        // The table is created after m_db was opened, so the recordset must find a table that was
        // not there when the connection began. Only the column "must" refuses null.
        m_file->exec(QStringLiteral("CREATE TABLE needy (id INTEGER PRIMARY KEY, must TEXT NOT NULL, other TEXT)"));
        auto rs = m_db->OpenRecordset(QStringLiteral("needy"));
        rs->AddNew();
        rs->setCollect(QStringLiteral("other"), QStringLiteral("kept"));
        // Needed outside the try block below, where the caught error no longer exists. If nothing
        // is thrown its description stays empty and the check of the words fails.
        Error failure(0, {}, {});
        // The first failing Update gives the number, the second the text. That the second fails in
        // the same way also shows that the first one left the buffer open.
        QCOMPARE(errorOf([&] { rs->Update(); }), long(ErrEngine));
        try {
            rs->Update();
        } catch (const Error &error) {
            failure = error;
        }
        // The engine's own words reach the user.
        QVERIFY2(failure.description().contains(onServer() ? QLatin1String("violates not-null constraint")
                                                           : QLatin1String("NOT NULL constraint failed")),
            qPrintable(failure.description()));
        QCOMPARE(rs->EditMode(), int(dbEditAdd));
        QCOMPARE(rs->Collect(QStringLiteral("other")).toString(), QStringLiteral("kept"));
        // Only the missing value is supplied. "other" still comes from the first attempt, which
        // the query below proves by finding it in the same row.
        rs->setCollect(QStringLiteral("must"), QStringLiteral("now"));
        rs->Update();
        QCOMPARE(m_file->scalar(QStringLiteral("SELECT other FROM needy WHERE must = 'now'")).toString(),
            QStringLiteral("kept"));
        // Two refused attempts and one successful one give one row: a refused Update adds nothing
        // to the keyset.
        QCOMPARE(rs->RecordCount(), 1);
    }

    // deleteAt is a position counted from 0. Deleting closes the gap, but the recordset stays on
    // the place of the deleted row until a move, and the rows here say where each move goes from
    // there.
    void deleteThenMove_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("deleteAt");
        QTest::addColumn<QString>("move");
        QTest::addColumn<QString>("landsOn"); // LastName afterwards, or BOF / EOF / BOTH
        // Person02 goes, and Person03 takes over position 1. MoveNext must land on it; stepping on
        // to position 2 would skip a row and give EOF.
        QTest::newRow("middle, next") << 3 << 1 << "N"
                                      << "Person03";
        QTest::newRow("middle, previous") << 3 << 1 << "P"
                                          << "Person01";
        // No row follows the deleted one, so MoveNext ends at EOF as it would from a last row that
        // still exists.
        QTest::newRow("last, next") << 3 << 2 << "N"
                                    << "EOF";
        QTest::newRow("first, previous") << 3 << 0 << "P"
                                         << "BOF";
        QTest::newRow("first, MoveFirst") << 3 << 0 << "F"
                                          << "Person02";
        QTest::newRow("last, MoveLast") << 3 << 2 << "L"
                                        << "Person02";
        // With the only row gone the result is empty, so both ends are true. MoveNext gets there
        // without an error, while MoveFirst, which needs a row to go to, raises 3021.
        QTest::newRow("only row, next") << 1 << 0 << "N"
                                        << "BOTH";
        QTest::newRow("only row, MoveFirst") << 1 << 0 << "F"
                                             << "BOTH";
    }

    void deleteThenMove()
    {
        QFETCH(int, rows);
        QFETCH(int, deleteAt);
        QFETCH(QString, move);
        QFETCH(QString, landsOn);
        fill(rows);
        auto rs = persons();
        rs->setAbsolutePosition(deleteAt);
        // The name and the bookmark have to be taken now, since after Delete the row can no longer
        // be read.
        const QString deletedName = rs->Collect(QStringLiteral("LastName")).toString();
        const Bookmark mark = rs->bookmark();
        QSignalSpy removed(rs.get(), &Recordset::rowRemoved);
        rs->Delete();
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.first().first().toInt(), deleteAt);
        QCOMPARE(rs->RecordCount(), rows - 1);
        // A deleted current row has an error of its own, distinct from having no current row.
        // Reading, editing and deleting it again all give it.
        QCOMPARE(errorOf([&] { rs->Collect(QStringLiteral("LastName")); }), long(ErrRecordDeleted));
        QCOMPARE(errorOf([&] { rs->Edit(); }), long(ErrRecordDeleted));
        QCOMPARE(errorOf([&] { rs->Delete(); }), long(ErrRecordDeleted));
        QVERIFY(!rs->Bof() && !rs->Eof()); // still on the deleted row until the move
        const long moveError = errorOf([&] {
            if (move == QLatin1String("N"))
                rs->MoveNext();
            else if (move == QLatin1String("P"))
                rs->MovePrevious();
            else if (move == QLatin1String("F"))
                rs->MoveFirst();
            else
                rs->MoveLast();
        });
        if (landsOn == QLatin1String("BOTH")) {
            QVERIFY(rs->Bof() && rs->Eof());
            // Only "only row, next" and "only row, MoveFirst" come here; the second is the one
            // that must fail.
            QCOMPARE(moveError, move == QLatin1String("F") ? long(ErrNoCurrentRecord) : 0L);
        } else if (landsOn == QLatin1String("EOF")) {
            QVERIFY(rs->Eof() && !rs->Bof());
        } else if (landsOn == QLatin1String("BOF")) {
            QVERIFY(rs->Bof() && !rs->Eof());
        } else {
            QCOMPARE(moveError, 0L);
            QCOMPARE(rs->Collect(QStringLiteral("LastName")).toString(), landsOn);
        }
        // A bookmark kept from before the deletion names a row and not a position, so it is
        // refused even though another row may now stand at that position.
        QCOMPARE(errorOf([&] { rs->setBookmark(mark); }), long(ErrRecordDeleted));
        QCOMPARE(m_file->scalar(QStringLiteral("SELECT count(*) FROM Person WHERE LastName = '%1'").arg(deletedName))
                     .toInt(),
            0);
    }

    // The criteria are tried on three persons of user 7 with keys 1 to 3. findFirst() first
    // changes two first names: Person02 becomes ČAČAK and Person03 O'Neil.
    void findFirst_data()
    {
        QTest::addColumn<QString>("criterion");
        QTest::addColumn<QString>("found"); // LastName, empty when no match
        QTest::newRow("key") << "personID = 2"
                             << "Person02";
        // Key 4 exists in the table but belongs to user 8. A search by key must look in the
        // keyset, not just in the table.
        QTest::newRow("key, other user's row") << "personID = 4"
                                               << "";
        QTest::newRow("key 0") << "personID = 0"
                               << "";
        QTest::newRow("key -1") << "PERSONID = -1"
                                << "";
        QTest::newRow("text, any case") << "LastName = 'person03'"
                                        << "Person03";
        // The stored name is in capitals and the criterion in small letters, with Č outside ASCII,
        // where SQLite's built-in comparison without case does not reach.
        QTest::newRow("Unicode case") << "FirstName = 'čačak'"
                                      << "Person02";
        // Inside a criterion two apostrophes stand for one, as in SQL, so this looks for O'Neil.
        QTest::newRow("apostrophe") << "FirstName = 'O''Neil'"
                                    << "Person03";
        // The value is ' OR 1=1 --. It must be compared as plain text, and then no row has it; run
        // as part of a statement it would match every row.
        QTest::newRow("SQL in the value") << "FirstName = ''' OR 1=1 --'"
                                          << "";
        QTest::newRow("SQL fragment stored") << "LastName = 'x'' OR ''1''=''1'"
                                             << "";
        QTest::newRow("no match") << "LastName = 'Nobody'"
                                  << "";
        // City was never set and is null in every row. Null is not the same as a text of no
        // length, so nothing matches.
        QTest::newRow("null never matches") << "City = ''"
                                            << "";
        QTest::newRow("number against text column") << "FirstName = 12"
                                                    << "";
        // All three rows match, and the first in the order of the query is the one that becomes
        // current.
        QTest::newRow("whole-number column") << "SalesPersonID = 7"
                                             << "Person01";
        // 7.5 must not be cut or rounded to a whole number on the way, or 7.5 would find the rows
        // that hold 7.
        QTest::newRow("fraction against whole numbers") << "SalesPersonID = 7.5"
                                                        << "";
        // 7.0 equals 7, so how the number is written does not matter, only its value.
        QTest::newRow("whole number given as a fraction") << "SalesPersonID = 7.0"
                                                          << "Person01";
    }

    void findFirst()
    {
        QFETCH(QString, criterion);
        QFETCH(QString, found);
        fill(3);
        m_file->exec(QStringLiteral("UPDATE Person SET FirstName = 'ČAČAK' WHERE LastName = 'Person02'"));
        m_file->exec(QStringLiteral("UPDATE Person SET FirstName = 'O''Neil' WHERE LastName = 'Person03'"));
        auto rs = persons();
        // Starts from the last row. FindFirst searches from the beginning wherever the recordset
        // stands, so Person01 and Person02 must be found from here as well.
        rs->MoveLast();
        QSignalSpy current(rs.get(), &Recordset::currentChanged);
        rs->FindFirst(criterion);
        // One signal per search, found or not: without a match the current row changes too,
        // because afterwards there is none.
        QCOMPARE(current.count(), 1);
        QCOMPARE(rs->NoMatch(), found.isEmpty());
        if (found.isEmpty()) {
            // A failed search leaves no current row, and not the row it started from. Callers must
            // look at NoMatch before they read, or the read raises an error.
            QCOMPARE(rs->bookmark(), Bookmark());
            QCOMPARE(errorOf([&] { rs->Collect(QStringLiteral("LastName")); }), long(ErrNoCurrentRecord));
            QCOMPARE(rs->AbsolutePosition(), -1);
        } else {
            QCOMPARE(rs->Collect(QStringLiteral("LastName")).toString(), found);
        }
        // Four rows, as after fill(3): no criterion has removed or added one.
        QCOMPARE(m_file->scalar(QStringLiteral("SELECT count(*) FROM Person")).toInt(), 4);
    }

    void findFirstSeesRowsAsTheyAreNow()
    {
        // Another program changes rows after the keyset was read: a row of the keyset is found by
        // the value it holds now, also when the query would no longer give it; a row outside
        // the keyset is not found, whatever it holds.
        fill(3);
        // The keyset is fixed here, with the three persons in order. Everything below is changed
        // afterwards, and not through this recordset.
        auto rs = persons();
        m_file->exec(QStringLiteral("UPDATE Person SET City = 'Niš', SalesPersonID = 8 WHERE LastName = 'Person03'"));
        m_file->exec(QStringLiteral("UPDATE Person SET City = 'Niš' WHERE LastName = 'Aaa'"));
        m_file->exec(QStringLiteral("UPDATE Person SET City = 'Novi Sad' WHERE LastName = 'Person02'"));
        // Two rows of the table now hold Niš. Person03 is in the keyset and is found at its old
        // position 2, although it now belongs to user 8; "Aaa" holds the value too but never was
        // in the keyset.
        rs->FindFirst(QStringLiteral("City = 'NIŠ'"));
        QVERIFY(!rs->NoMatch());
        QCOMPARE(rs->AbsolutePosition(), 2);
        rs->FindFirst(QStringLiteral("City = 'novi sad'"));
        QCOMPARE(rs->AbsolutePosition(), 1);
        // The row goes while its key is still in the keyset. The search must not stop at a key
        // whose row no longer exists.
        m_file->exec(QStringLiteral("DELETE FROM Person WHERE LastName = 'Person02'"));
        rs->FindFirst(QStringLiteral("City = 'novi sad'"));
        QVERIFY(rs->NoMatch());
    }

    // Whatever speeds up the search by key must follow every change of the keyset, both an
    // appended key and the shift of positions after a removal.
    void findFirstAfterAddAndDelete()
    {
        fill(3);
        auto rs = persons();
        rs->FindFirst(QStringLiteral("personID = 3")); // builds the key index
        rs->AddNew();
        rs->setCollect(QStringLiteral("LastName"), QStringLiteral("Added"));
        rs->Update();
        rs->setBookmark(rs->LastModified());
        // Read back and not assumed, since user 8's person holds key 4 between the keys of the
        // keyset and the new one.
        const qint64 added = rs->Collect(QStringLiteral("PersonID")).toLongLong();
        rs->FindFirst(QStringLiteral("personID = 1"));
        rs->Delete();
        // The same search with the column and value given apart, so that no text has to be put
        // together and taken apart again.
        rs->FindFirst(Criterion { QStringLiteral("PersonID"), added });
        QVERIFY(!rs->NoMatch());
        QCOMPARE(rs->Collect(QStringLiteral("LastName")).toString(), QStringLiteral("Added"));
        // The keyset was 1, 2, 3 and the added key; without key 1 the added one moves from
        // position 3 to 2.
        QCOMPARE(rs->AbsolutePosition(), 2);
        rs->FindFirst(QStringLiteral("personID = 1"));
        QVERIFY(rs->NoMatch());
        // Key 3 was at position 2 when it was first searched for and is at 1 now. A remembered
        // position would give the added row instead.
        rs->FindFirst(QStringLiteral("personID = 3"));
        QCOMPARE(rs->AbsolutePosition(), 1);
    }

    // Having no current row is a state that can be saved and restored like any other, so code that
    // keeps a bookmark and goes back to it needs no special case after a failed search.
    void noCurrentRowBookmarkRoundTrip()
    {
        fill(2);
        auto rs = persons();
        rs->FindFirst(QStringLiteral("personID = 99"));
        const Bookmark none = rs->bookmark();
        QVERIFY(none.isEmpty());
        rs->MoveFirst();
        // The empty bookmark is accepted although a row was current, and afterwards there is none.
        rs->setBookmark(none);
        QCOMPARE(rs->AbsolutePosition(), -1);
        QCOMPARE(errorOf([&] { rs->Collect(QStringLiteral("LastName")); }), long(ErrNoCurrentRecord));
        // There is no place to step from here, unlike at BOF, where MoveNext goes to the first
        // row.
        QCOMPARE(errorOf([&] { rs->MoveNext(); }), long(ErrNoCurrentRecord));
        // Bytes that never were a bookmark are told apart from the empty bookmark and from one of
        // a deleted row.
        QCOMPARE(errorOf([&] { rs->setBookmark(QByteArray("junk")); }), long(ErrInvalidBookmark));
        // MoveFirst and MoveLast need no starting place and so lead out of this state.
        rs->MoveLast();
        QCOMPARE(rs->AbsolutePosition(), 1);
    }

    void unknownColumnAndTable()
    {
        fill(1);
        auto rs = persons();
        QCOMPARE(errorOf([&] { rs->Fields(QStringLiteral("Nope")); }), long(ErrItemNotFound));
        QCOMPARE(errorOf([&] { rs->Collect(QStringLiteral("Nope")); }), long(ErrItemNotFound));
        QCOMPARE(errorOf([&] { rs->FindFirst(QStringLiteral("Nope = 1")); }), long(ErrItemNotFound));
        // FieldIndex is the one way to ask about a column without an error: -1 means that there is
        // none.
        QCOMPARE(rs->FieldIndex(QStringLiteral("nope")), -1);
        try {
            rs->Fields(QStringLiteral("Nope"));
        } catch (const Error &error) {
            QVERIFY(error.description().startsWith(QLatin1String("Item not found in this collection."))
                || error.description().startsWith(QLatin1String("Item not found in this collection")));
        }
        QCOMPARE(errorOf([&] { m_db->OpenRecordset(QStringLiteral("NoSuchTable")); }), long(ErrNoSuchTable));
        QCOMPARE(errorOf([&] { m_db->OpenRecordset(QStringLiteral("select * from Nope where x = 1")); }),
            long(ErrNoSuchTable));
        // A missing table must be named in the message, also when it is only the joined one and
        // the main table exists.
        for (const QString &source : { QStringLiteral("Missing"),
                 QStringLiteral("SELECT * FROM Person LEFT JOIN Missing ON Person.PersonID = Missing.id") }) {
            try {
                m_db->OpenRecordset(source);
                // QFAIL returns from the test, so a source that opens without an error is reported
                // and not passed over.
                QFAIL("opened");
            } catch (const Error &error) {
                QCOMPARE(error.number(), long(ErrNoSuchTable));
                QVERIFY2(error.description().contains(QLatin1String("'Missing'")), qPrintable(error.description()));
            }
        }
    }

    void namesWithoutRegardToCase()
    {
        fill(2);
        auto rs = m_db->OpenRecordset(QStringLiteral("contacttypes"));
        QCOMPARE(rs->RecordCount(), 6);
        QCOMPARE(rs->FieldIndex(QStringLiteral("CONTACTTYPEDESCRIPTION")), 1);
        // The name given back is spelled as in the table and not as in the query or the lookup.
        QCOMPARE(rs->FieldName(1), QStringLiteral("contactTypeDescription"));
        QCOMPARE(rs->Fields(QStringLiteral("contacttypeid")).Value().toLongLong(), 1LL);
        auto persons
            = m_db->OpenRecordset(QStringLiteral("SELECT * FROM person WHERE salespersonid = 7 ORDER BY lastname"));
        QCOMPARE(persons->RecordCount(), 2);
        persons->FindFirst(QStringLiteral("PersonId = 2"));
        QCOMPARE(persons->Collect(QStringLiteral("LASTNAME")).toString(), QStringLiteral("Person02"));
    }

    // The query with a joined table: its columns are shown beside the main table's, but only the
    // main table's can be written.
    void contactQuery()
    {
        fill(2);
        m_file->addEntry(7, 1, QStringLiteral("2026-01-05"), 1, QStringLiteral("prvi"));
        m_file->addEntry(7, 2, QStringLiteral("2026-03-01"), 2, QStringLiteral("drugi"));
        // Type 99 has no row in contactTypes, which is what the left join is for: the entry must
        // still appear.
        m_file->addEntry(7, 1, QStringLiteral("2026-02-10"), 99, QStringLiteral("bez tipa"));
        // Person 3 is the one of user 8, since fill(2) gave keys 1 and 2 to user 7's.
        m_file->addEntry(8, 3, QStringLiteral("2026-02-11"), 1, QStringLiteral("tudji"));
        auto all = m_db->OpenRecordset(contactsOf(7, -1));
        QCOMPARE(all->RecordCount(), 3);
        // Six columns of contactEntries and the description of the type, which is therefore column
        // 6.
        QCOMPARE(all->FieldCount(), 7);
        QCOMPARE(all->FieldName(3), QStringLiteral("contactDate"));
        QCOMPARE(all->FieldName(5), QStringLiteral("contactDescription"));
        QCOMPARE(all->FieldName(6), QStringLiteral("contactTypeDescription"));
        QVERIFY(all->FieldUpdatable(3));
        // Column 6 comes from the joined table. Writing it through an entry would change the
        // type's name for every entry that uses it.
        QVERIFY(!all->FieldUpdatable(6));
        QCOMPARE(all->FieldType(3), QStringLiteral("DATE"));
        QCOMPARE(all->Collect(QStringLiteral("contactDate")).toDate(), QDate(2026, 3, 1));
        QCOMPARE(all->Collect(QStringLiteral("contactTypeDescription")).toString(), QStringLiteral("Sastanak"));
        all->MoveNext();
        QCOMPARE(all->Collect(QStringLiteral("contactDescription")).toString(), QStringLiteral("bez tipa"));
        QVERIFY(all->Collect(QStringLiteral("contactTypeDescription")).isNull()); // outer join, no type
        // Row 2 is the oldest entry, of January, and column 5 its description.
        QCOMPARE(all->valueAt(2, 5).toString(), QStringLiteral("prvi"));
        QCOMPARE(all->AbsolutePosition(), 1); // valueAt does not move

        auto one = m_db->OpenRecordset(contactsOf(7, 1));
        QCOMPARE(one->RecordCount(), 2);
        // Only the one value is refused. The buffer that AddNew opened inside the lambda stays
        // open, and the values set below go into it.
        QCOMPARE(errorOf([&] {
            one->AddNew();
            one->setCollect(QStringLiteral("contactTypeDescription"), QStringLiteral("x"));
        }),
            long(ErrFieldNotUpdatable));
        one->setCollect(QStringLiteral("SalesPersonID"), 7);
        one->setCollect(QStringLiteral("PersonID"), 1);
        one->setCollect(QStringLiteral("contactDate"), QDate(2026, 4, 1));
        one->setCollect(QStringLiteral("contactType"), 3);
        one->setCollect(QStringLiteral("contactDescription"), QStringLiteral("novi"));
        one->Update();
        one->setBookmark(one->LastModified());
        // Only the type's number was written. The description appears because the stored row is
        // read again with its join, and it could not have come from the buffer.
        QCOMPARE(one->Collect(QStringLiteral("contactTypeDescription")).toString(), QStringLiteral("EPosta"));
        QCOMPARE(
            m_file->scalar(QStringLiteral("SELECT contactDate FROM contactEntries WHERE contactDescription = 'novi'"))
                .toString(),
            QStringLiteral("2026-04-01"));
    }

    // One value per row, given to one column of a table with typed columns. A refused value leaves
    // the column null, so those rows expect a null read and "null:" in storage.
    void types_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("given");
        QTest::addColumn<long>("error");
        QTest::addColumn<QVariant>("read"); // through the recordset after Update
        QTest::addColumn<QString>("stored"); // typeof(x) || ':' || x in the file
        QTest::newRow("date from QDate") << "d" << QVariant(QDate(2026, 12, 21)) << 0L << QVariant(QDate(2026, 12, 21))
                                         << "text:2026-12-21";
        QTest::newRow("date from ISO text")
            << "d" << QVariant(QStringLiteral("2026-02-28")) << 0L << QVariant(QDate(2026, 2, 28)) << "text:2026-02-28";
        // The form is right but February has no 31st day; it must be refused and not carried over
        // into March.
        QTest::newRow("date: impossible day")
            << "d" << QVariant(QStringLiteral("2026-02-31")) << long(ErrDataType) << QVariant() << "null:";
        QTest::newRow("date: other form")
            << "d" << QVariant(QStringLiteral("21.12.2026")) << long(ErrDataType) << QVariant() << "null:";
        QTest::newRow("date: letters") << "d" << QVariant(QStringLiteral("sutra")) << long(ErrDataType) << QVariant()
                                       << "null:";
        // Clearing a date field gives empty text, and that means no date. In a text column the
        // same input is kept as text, as a row below shows.
        QTest::newRow("date: empty text is null") << "d" << QVariant(QString()) << 0L << QVariant() << "null:";
        // An int goes in and a 64-bit integer comes out: the type read depends on the column and
        // not on what was given.
        QTest::newRow("integer") << "i" << QVariant(42) << 0L << QVariant(qint64(42)) << "integer:42";
        // Spaces around a number are ignored.
        QTest::newRow("integer from text")
            << "i" << QVariant(QStringLiteral(" -3 ")) << 0L << QVariant(qint64(-3)) << "integer:-3";
        QTest::newRow("integer refuses letters")
            << "i" << QVariant(QStringLiteral("abc")) << long(ErrDataType) << QVariant() << "null:";
        QTest::newRow("real") << "r" << QVariant(2.5) << 0L << QVariant(2.5) << "real:2.5";
        QTest::newRow("text") << "t" << QVariant(QStringLiteral("Đorđe")) << 0L << QVariant(QStringLiteral("Đorđe"))
                              << "text:Đorđe";
        QTest::newRow("zero-length text stays text")
            << "t" << QVariant(QStringLiteral("")) << 0L << QVariant(QStringLiteral("")) << "text:";
        QTest::newRow("null") << "t" << QVariant() << 0L << QVariant() << "null:";
    }

    void types()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, given);
        QFETCH(long, error);
        QFETCH(QVariant, read);
        QFETCH(QString, stored);
        fill(0);
        m_file->exec(QStringLiteral("CREATE TABLE typed (id INTEGER PRIMARY KEY, d DATE, i INTEGER, r REAL, t TEXT)"));
        // One row whose other columns are all null, so whatever is found in them later came from
        // the Update.
        m_file->exec(QStringLiteral("INSERT INTO typed (id) VALUES (1)"));
        auto rs = m_db->OpenRecordset(QStringLiteral("typed"));
        rs->Edit();
        long got = 0;
        try {
            rs->setCollect(column, given);
        } catch (const Error &e) {
            // The refusal comes from setCollect, before anything reaches the file. The Update
            // below still runs and must leave the column null.
            got = e.number();
            // For a date the message has to show the user both what was typed and the form that is
            // expected.
            if (column == QLatin1String("d"))
                QVERIFY2(
                    e.description().contains(given.toString()) && e.description().contains(QLatin1String("YYYY-MM-DD")),
                    qPrintable(e.description()));
        }
        QCOMPARE(got, error);
        rs->Update();
        auto fresh = m_file->open()->OpenRecordset(QStringLiteral("typed"));
        const QVariant value = fresh->Collect(column);
        // Nulls are compared only as nulls, because a null can carry a type and then differ from
        // the plain QVariant() in the table of data.
        QCOMPARE(value.isNull(), read.isNull());
        if (!read.isNull()) {
            // The type is compared on its own since QVariant treats an int and a 64-bit integer of
            // the same value as equal.
            QCOMPARE(value.typeId(), read.typeId());
            QCOMPARE(value, read);
        }
        // The storage class as the file keeps it; the server's types named the same way.
        const QString storedSql = onServer()
            ? QStringLiteral("SELECT CASE WHEN %1 IS NULL THEN 'null' WHEN pg_typeof(%1) IN ('bigint'::regtype, "
                             "'integer'::regtype) THEN "
                             "'integer' WHEN pg_typeof(%1) = 'double precision'::regtype THEN 'real' ELSE 'text' END "
                             "|| ':' || coalesce(%1::text, '') FROM typed")
            : QStringLiteral("SELECT typeof(%1) || ':' || ifnull(%1, '') FROM typed");
        QCOMPARE(m_file->scalar(storedSql.arg(column)).toString(), stored);
    }

    // The defaults declared in the table must show in the buffer at AddNew, converted to the
    // column's type, before the engine has seen the row.
    void defaultsAndNulls()
    {
        fill(0);
        m_file->exec(QStringLiteral("CREATE TABLE withDefaults (id INTEGER PRIMARY KEY, n INTEGER DEFAULT 5, "
                                    "t TEXT DEFAULT 'abc', d DATE DEFAULT '2026-01-01', plain TEXT)"));
        auto rs = m_db->OpenRecordset(QStringLiteral("withDefaults"));
        QVERIFY(rs->Bof() && rs->Eof());
        rs->AddNew();
        // The defaults alone do not count as a change, so a new row that the user left untouched
        // can be told from one with something typed in it.
        QVERIFY(!rs->BufferChanged());
        QCOMPARE(rs->Collect(QStringLiteral("n")), QVariant(qint64(5)));
        QCOMPARE(rs->Collect(QStringLiteral("t")), QVariant(QStringLiteral("abc")));
        QCOMPARE(rs->Collect(QStringLiteral("d")), QVariant(QDate(2026, 1, 1)));
        QVERIFY(rs->Collect(QStringLiteral("plain")).isNull());
        // The key is null until Update; only the engine can give it.
        QVERIFY(rs->Collect(QStringLiteral("id")).isNull());
        // Nothing was set, and the row is stored all the same: an Update after AddNew inserts even
        // an unchanged buffer.
        rs->Update();
        rs->setBookmark(rs->LastModified());
        QCOMPARE(rs->Collect(QStringLiteral("id")).toLongLong(), 1LL);
        QVERIFY(rs->Collect(QStringLiteral("plain")).isNull());
        QCOMPARE(
            m_file->scalar(QStringLiteral("SELECT count(*) FROM withDefaults WHERE plain IS NULL AND n = 5")).toInt(),
            1);
    }

    // The keyset finds a row by its key, so a row whose key changed under it would be lost to the
    // recordset. The attempt is refused at setCollect and does not wait for Update.
    void keyCannotBeChangedByEdit()
    {
        fill(1);
        auto rs = persons();
        rs->Edit();
        QCOMPARE(errorOf([&] { rs->setCollect(QStringLiteral("PersonID"), 99); }), long(ErrFieldNotUpdatable));
    }

    void addingWhenTheKeysHaveRunOut()
    {
        if (onServer())
            QSKIP("the server's counters say so themselves");
        fill(1);
        // The largest key becomes 9223372036854775807, the greatest 64-bit integer, so there is no
        // next one to give. After fill(1) that is user 8's row, and the one of user 7 keeps key 1.
        m_file->exec(QStringLiteral(
            "UPDATE Person SET PersonID = 9223372036854775807 WHERE PersonID = (SELECT max(PersonID) FROM Person)"));
        const int count = m_file->scalar(QStringLiteral("SELECT count(*) FROM Person")).toInt();
        auto rs = persons();
        rs->AddNew();
        rs->setCollect(QStringLiteral("SalesPersonID"), 7);
        rs->setCollect(QStringLiteral("LastName"), QStringLiteral("Novi"));
        // Stays empty if Update does not fail, and the check for the expected words then fails.
        QString told;
        try {
            rs->Update();
        } catch (const Error &error) {
            told = error.description();
        }
        // Not the disk, which has room: the table's keys.
        QVERIFY2(told.contains(QStringLiteral("keys have run out")), qPrintable(told));
        // SQLite reports an AUTOINCREMENT table without free keys with the same error as a full
        // disk, so its own words would send the user to look for the wrong thing.
        QVERIFY2(!told.contains(QStringLiteral("disk is full")), qPrintable(told));
        QCOMPARE(rs->EditMode(), int(dbEditAdd)); // the typed row is kept
        QCOMPARE(m_file->scalar(QStringLiteral("SELECT count(*) FROM Person")).toInt(), count);
    }

    // Every public way of leaving the row has a letter here, closing included. A new one should
    // get a row here and a branch in the test.
    void hookRunsBeforeEveryChangeOfRow_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("MoveNext") << "N";
        QTest::newRow("MovePrevious") << "P";
        QTest::newRow("MoveFirst") << "F";
        QTest::newRow("MoveLast") << "L";
        QTest::newRow("AddNew") << "A";
        QTest::newRow("FindFirst") << "S";
        QTest::newRow("setBookmark") << "B";
        QTest::newRow("setAbsolutePosition") << "T";
        QTest::newRow("Close") << "C";
    }

    void hookRunsBeforeEveryChangeOfRow()
    {
        QFETCH(QString, action);
        fill(3);
        auto rs = persons();
        const Bookmark first = rs->bookmark();
        // Starts in the middle row, so each of the moves would really go to another row or place
        // if it were not refused.
        rs->MoveNext();
        int calls = 0;
        bool refuse = true;
        // Throwing from the hook is how a caller forbids the move. The flag lets the same hook
        // refuse first and agree later.
        rs->setAboutToLeaveRow([&] {
            ++calls;
            if (refuse)
                throw Error(1, QStringLiteral("test"), QStringLiteral("refused"));
        });
        auto run = [&] {
            if (action == QLatin1String("N"))
                rs->MoveNext();
            else if (action == QLatin1String("P"))
                rs->MovePrevious();
            else if (action == QLatin1String("F"))
                rs->MoveFirst();
            else if (action == QLatin1String("L"))
                rs->MoveLast();
            else if (action == QLatin1String("A"))
                rs->AddNew();
            else if (action == QLatin1String("S"))
                rs->FindFirst(QStringLiteral("personID = 3"));
            else if (action == QLatin1String("B"))
                rs->setBookmark(first);
            else if (action == QLatin1String("T"))
                rs->setAbsolutePosition(0);
            else
                rs->Close();
        };
        QSignalSpy current(rs.get(), &Recordset::currentChanged);
        // Error 1 is the hook's own, and it has to reach the caller unchanged. Up to here nothing
        // may have happened: no signal, no change of position, no open buffer, and for Close the
        // recordset is still open.
        QCOMPARE(errorOf(run), 1L);
        QCOMPARE(calls, 1);
        QCOMPARE(current.count(), 0);
        QVERIFY(rs->isOpen());
        QCOMPARE(rs->AbsolutePosition(), 1);
        QCOMPARE(rs->EditMode(), int(dbEditNone));
        refuse = false;
        QCOMPARE(errorOf(run), 0L);
        // One call per attempt: an action built on another one must not ask the hook twice.
        QCOMPARE(calls, 2);
    }

    // The hook may call Update on the very recordset that is in the middle of a move. The move
    // must then work with the keyset as the hook left it, with one more row.
    void hookMayWriteTheBufferThroughTheRecordset()
    {
        fill(2);
        auto rs = persons();
        rs->setAboutToLeaveRow([&] {
            // Both conditions are needed. AddNew below calls the hook with no buffer open, where
            // Update would raise an error, and an unchanged buffer is not worth storing.
            if (rs->EditMode() != dbEditNone && rs->BufferChanged())
                rs->Update();
        });
        rs->AddNew();
        rs->setCollect(QStringLiteral("LastName"), QStringLiteral("Written"));
        rs->MoveLast(); // the hook stores the new row first, so MoveLast reaches it
        QCOMPARE(rs->Collect(QStringLiteral("LastName")).toString(), QStringLiteral("Written"));
        QCOMPARE(rs->RecordCount(), 3);
        rs->Edit();
        rs->setCollect(QStringLiteral("City"), QStringLiteral("Beograd"));
        // Leaving the new row stores the edit in the same way, so the City is in the file without
        // any Update written here.
        rs->MoveFirst();
        QCOMPARE(m_file->scalar(QStringLiteral("SELECT City FROM Person WHERE LastName = 'Written'")).toString(),
            QStringLiteral("Beograd"));
    }

    // valueAt serves a view that shows all rows at once: it gives each row as the user sees it,
    // with the open buffer in place of the stored row.
    void valueAtShowsTheBuffers()
    {
        fill(3);
        auto rs = persons();
        rs->MoveNext();
        const int last = rs->FieldIndex(QStringLiteral("LastName"));
        rs->Edit();
        rs->setCollect(QStringLiteral("LastName"), QStringLiteral("Edited"));
        QCOMPARE(rs->valueAt(1, last).toString(), QStringLiteral("Edited"));
        QCOMPARE(rs->valueAt(0, last).toString(), QStringLiteral("Person01"));
        rs->CancelUpdate();
        QCOMPARE(rs->valueAt(1, last).toString(), QStringLiteral("Person02"));
        rs->AddNew();
        rs->setCollect(QStringLiteral("LastName"), QStringLiteral("New"));
        // While a row is being added, the index just past the last row, 3 here, means the new row.
        // Without the buffer that index would be out of range.
        QCOMPARE(rs->valueAt(3, last).toString(), QStringLiteral("New"));
        // Row 1 is current but its values come from storage, since the buffer belongs to the new
        // row.
        QCOMPARE(rs->valueAt(1, last).toString(), QStringLiteral("Person02"));
        // With three rows and one being added, 3 is the last valid index and 4 the first that is
        // refused.
        QCOMPARE(errorOf([&] { rs->valueAt(4, last); }), long(ErrInvalidArgument));
        QCOMPARE(errorOf([&] { rs->valueAt(0, 99); }), long(ErrItemNotFound));
    }

    // After Close every use raises an error, except for isOpen and a further Close, which is
    // ignored and sends no second signal.
    void closeIsFinal()
    {
        fill(2);
        auto rs = persons();
        QSignalSpy closed(rs.get(), &Recordset::closed);
        rs->Close();
        QCOMPARE(closed.count(), 1);
        QVERIFY(!rs->isOpen());
        QCOMPARE(errorOf([&] { rs->MoveNext(); }), long(ErrObjectInvalid));
        QCOMPARE(errorOf([&] { rs->Collect(QStringLiteral("LastName")); }), long(ErrObjectInvalid));
        rs->Close(); // a second Close is harmless
        QCOMPARE(closed.count(), 1);
    }

    void closingOrderIsFree()
    {
        // The objects can go in any order; a recordset of a closed database refuses every use.
        fill(2);
        auto rs = persons();
        // A second recordset with neither hook nor open buffer, to show that the database closes
        // all of its recordsets and not just one.
        auto other = persons();
        rs->MoveNext();
        rs->Edit();
        rs->setCollect(QStringLiteral("City"), QStringLiteral("Novi Sad"));
        // Storing from the hook would need the database, so closing it must drop the open buffer
        // without calling the hook. If it is called, QFAIL records the failure even from inside
        // the lambda.
        rs->setAboutToLeaveRow([] { QFAIL("nothing can be written once the database is closed"); });
        m_db->Close();
        QVERIFY(!m_db->isOpen());
        QCOMPARE(errorOf([&] { m_db->OpenRecordset(personsOf7); }), long(ErrObjectInvalid));
        // Destroys the database while both recordsets still exist. From here on they must not
        // touch it, only report that they are invalid.
        m_db.reset();
        QVERIFY(!rs->isOpen());
        // The name beside each use tells which one failed, since all of them are checked by the
        // same line.
        const std::vector<std::pair<const char *, std::function<void()>>> uses {
            { "MoveNext", [&] { rs->MoveNext(); } },
            { "MoveFirst", [&] { rs->MoveFirst(); } },
            { "Collect", [&] { rs->Collect(QStringLiteral("LastName")); } },
            { "valueAt", [&] { rs->valueAt(0, 0); } },
            { "RecordCount", [&] { rs->RecordCount(); } },
            { "Update", [&] { rs->Update(); } },
            { "AddNew", [&] { rs->AddNew(); } },
            { "Delete", [&] { rs->Delete(); } },
            { "bookmark", [&] { rs->bookmark(); } },
            { "FindFirst", [&] { rs->FindFirst(QStringLiteral("personID = 1")); } },
        };
        for (const auto &[name, use] : uses)
            QVERIFY2(errorOf(use) == ErrObjectInvalid, name);
        QCOMPARE(errorOf([&] { other->MoveNext(); }), long(ErrObjectInvalid));
        rs->Close(); // harmless, and writes nothing
        rs.reset();
        other.reset();
        // The edit that was open when the database closed has not reached the file.
        QVERIFY(m_file->scalar(QStringLiteral("SELECT City FROM Person WHERE LastName = 'Person02'")).isNull());
    }

    // A stored text that the read does not give back exactly: bytes that are not UTF-8 (another
    // program wrote the file) read with U+FFFD in their place, a leading byte-order mark is
    // dropped, a date column shows the date of a text with a time of day after it. The check of
    // the row as read compares like with like: the row can be edited, and a real change of
    // another program is still refused.
    void editOfATextTheReadDoesNotGiveBack_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("stored"); // SQL for the stored value
        QTest::addColumn<QString>("edit"); // "other": the contact type; "same": that column
        QTest::addColumn<QString>("otherProgram"); // "", "before": before Edit, "between": Edit..Update
        QTest::addColumn<long>("refused");

        // One kind of stored text, the column it is put in and the SQL that produces it. It is SQL
        // and not a value, so that the test can write what a value could not carry.
        struct Text
        {
            const char *name;
            const char *column;
            QString stored;
        };
        std::vector<Text> texts;
        // Only the file engine keeps these: PostgreSQL refuses text that is not valid in its
        // encoding, and its date columns hold no time of day.
        if (!onServer()) {
            texts.push_back({ "not UTF-8", "contactDescription", QStringLiteral("CAST(X'4B61FF66E92073' AS TEXT)") });
            texts.push_back({ "date and time", "contactDate", QStringLiteral("'2026-03-30 10:15'") });
        }
        // 65279 is U+FEFF, the byte-order mark; the function that makes a character from its
        // number has another name on each engine.
        texts.push_back({ "byte-order mark", "contactDescription",
            QStringLiteral("%1(65279) || 'Kafe'").arg(onServer() ? QStringLiteral("chr") : QStringLiteral("char")) });
        for (const Text &text : texts) {
            // Each kind of text gets the same five cases, so the file engine runs 15 rows and the
            // server 5.
            const auto row = [&](const char *what, const char *edit, const char *otherProgram, long refused) {
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(text.name), QLatin1String(what))))
                    << QString::fromLatin1(text.column) << text.stored << QString::fromLatin1(edit)
                    << QString::fromLatin1(otherProgram) << refused;
            };
            row("another column edited", "other", "", 0);
            row("that text edited", "same", "", 0);
            // Refused although the edit is to the row that was read and that text is untouched:
            // the row is compared as a whole, not only in the column being written.
            row("another program changed another column", "other", "before", ErrDataChanged);
            row("another program changed that text first", "same", "before", ErrDataChanged);
            // The change comes after Edit has succeeded, so the refusal must come from Update.
            row("another program changed that text meanwhile", "same", "between", ErrDataChanged);
        }
    }

    void editOfATextTheReadDoesNotGiveBack()
    {
        QFETCH(QString, column);
        QFETCH(QString, stored);
        QFETCH(QString, edit);
        QFETCH(QString, otherProgram);
        QFETCH(long, refused);
        fill(0);
        const qint64 person = m_file->addPerson(7, QStringLiteral("Ana"), QStringLiteral("Anic"));
        const qint64 entry = m_file->addEntry(7, person, QStringLiteral("2026-03-30"), 1, QStringLiteral("opis"));
        const QString row = QStringLiteral(" WHERE contactEntryID = %1").arg(entry);
        m_file->exec(QStringLiteral("UPDATE contactEntries SET %1 = %2").arg(column, stored) + row);
        // Compares inside the engine, so the stored bytes are never passed through the read that
        // would alter them. True only when the one entry of this test holds exactly that value.
        const auto holds = [&](const QString &which, const QString &value) {
            return m_file
                       ->scalar(QStringLiteral("SELECT count(*) FROM contactEntries") + row
                           + QStringLiteral(" AND %1 = %2").arg(which, value))
                       .toInt()
                == 1;
        };
        const bool isDate = column == QLatin1String("contactDate");
        // What the other program writes: the contact type, or another text in that column.
        const QString changedColumn = edit == QLatin1String("other") ? QStringLiteral("contactType") : column;
        // For the date the other program changes only the time of day. Both texts read as
        // 2026-03-30, so the change can be noticed only by comparing what is stored. For the
        // contact type it writes 3 where the test writes 2, so the two can be told apart.
        const QString changed = edit == QLatin1String("other") ? QStringLiteral("3")
            : isDate                                           ? QStringLiteral("'2026-03-30 11:00'")
                                                               : QStringLiteral("'iz drugog programa'");
        const QString otherChange
            = QStringLiteral("UPDATE contactEntries SET %1 = %2").arg(changedColumn, changed) + row;

        auto rs = m_db->OpenRecordset(contactsOf(7, static_cast<int>(person)), dbOpenDynaset);
        // The row as it was when shown, taken before the other program acts. Edit compares the
        // stored row with this and not with a fresh read, which would hide a change made in
        // between.
        const RowAsRead asRead = rs->rowAsRead();
        const QString written = edit == QLatin1String("other") ? QStringLiteral("contactType") : column;
        const QVariant typed = edit == QLatin1String("other") ? QVariant(2)
            : isDate                                          ? QVariant(QStringLiteral("2026-04-04"))
                                                              : QVariant(QStringLiteral("nov opis"));

        if (otherProgram == QLatin1String("before"))
            m_file->exec(otherChange);
        // The refusal may come from Edit ("before") or from Update ("between"). Both end up in one
        // variable, and nothing is set or stored once Edit has refused.
        long failure = errorOf([&] { rs->Edit(asRead); });
        if (failure == 0) {
            rs->setCollect(written, typed);
            if (otherProgram == QLatin1String("between"))
                m_file->exec(otherChange);
            failure = errorOf([&] { rs->Update(); });
        }
        QCOMPARE(failure, refused);
        if (refused != 0) {
            // Nothing of ours reached the row: it holds what the other program left.
            QVERIFY(holds(changedColumn, changed));
            if (edit == QLatin1String("other"))
                QVERIFY(holds(column, stored));
            return;
        }
        // Writing back the whole row as read would replace the stored bytes by what the read made
        // of them, so only the edited column may be written.
        if (edit == QLatin1String("other")) {
            // The text nobody edited keeps its bytes, not the read's U+FFFD.
            QVERIFY(holds(column, stored));
            QVERIFY(holds(QStringLiteral("contactType"), QStringLiteral("2")));
        } else {
            QVERIFY(holds(column, QStringLiteral("'%1'").arg(typed.toString())));
        }
    }

    // The changes made here have no WHERE, since the test stores a single entry. An unchanged row
    // must be deleted even if its text does not survive the read.
    void deleteOfTheRowAsRead_data()
    {
        QTest::addColumn<QString>("stored"); // the row's notes, as SQL
        QTest::addColumn<QString>("otherChange"); // what another program does after the read
        QTest::addColumn<long>("refused");
        const QString bom = QStringLiteral("%1(65279) || 'Kafe'").arg(onServer() ? "chr" : "char");
        QTest::newRow("unchanged") << "'opis'"
                                   << "" << 0L;
        QTest::newRow("unchanged, a text the read does not give back") << bom << "" << 0L;
        if (!onServer()) {
            QTest::newRow("unchanged, not UTF-8") << "CAST(X'4B61FF66E92073' AS TEXT)"
                                                  << "" << 0L;
            // The read shows the same date before and after this change, so comparing the values
            // as shown would miss it.
            QTest::newRow("another program gave the date a time of day")
                << "'opis'"
                << "UPDATE contactEntries SET contactDate = '2026-03-30 10:15'" << long(ErrDataChanged);
        }
        QTest::newRow("another program changed the notes")
            << "'opis'"
            << "UPDATE contactEntries SET contactDescription = 'iz drugog programa'" << long(ErrDataChanged);
        // A comparison with null is neither true nor false in SQL, so a change to or from null
        // needs its own case.
        QTest::newRow("another program changed the notes to null")
            << "'opis'"
            << "UPDATE contactEntries SET contactDescription = NULL" << long(ErrDataChanged);
        // The row is gone before Delete is called. With the row as read given, that counts as
        // changed data and not as a deleted record.
        QTest::newRow("another program removed the row") << "'opis'"
                                                         << "DELETE FROM contactEntries" << long(ErrDataChanged);
    }

    void deleteOfTheRowAsRead()
    {
        QFETCH(QString, stored);
        QFETCH(QString, otherChange);
        QFETCH(long, refused);
        fill(0);
        const qint64 person = m_file->addPerson(7, QStringLiteral("Ana"), QStringLiteral("Anic"));
        const qint64 entry = m_file->addEntry(7, person, QStringLiteral("2026-03-30"), 1, QStringLiteral("opis"));
        m_file->exec(QStringLiteral("UPDATE contactEntries SET contactDescription = %1").arg(stored));
        auto rs = m_db->OpenRecordset(contactsOf(7, static_cast<int>(person)), dbOpenDynaset);
        // The state the user saw and agreed to delete; the other program's change comes after it.
        const RowAsRead asRead = rs->rowAsRead();
        if (!otherChange.isEmpty())
            m_file->exec(otherChange);
        const QString count
            = QStringLiteral("SELECT count(*) FROM contactEntries WHERE contactEntryID = %1").arg(entry);
        // 1 as a rule, and 0 when the other program removed the entry. A refused Delete must leave
        // the count as it was in both cases.
        const int before = m_file->scalar(count).toInt();
        QCOMPARE(errorOf([&] { rs->Delete(asRead); }), refused);
        QCOMPARE(m_file->scalar(count).toInt(), refused == 0 ? 0 : before);
        // A refusal is not final: a fresh rowAsRead takes in the other program's change, and the
        // second Delete then finds the row as described. There is nothing left to delete if the
        // row itself was removed.
        if (refused != 0 && before == 1) {
            // The row stays current; read as it is now, it can be deleted.
            QCOMPARE(errorOf([&] { rs->Delete(rs->rowAsRead()); }), 0L);
            QCOMPARE(m_file->scalar(count).toInt(), 0);
        }
    }

    void otherConnectionsChangesAreSeen()
    {
        fill(3);
        auto rs = persons();
        // Reads row 0 before the changes, so that a value remembered from this read would show
        // below as a missing City.
        QCOMPARE(rs->Collect(QStringLiteral("LastName")).toString(), QStringLiteral("Person01"));
        m_file->exec(QStringLiteral("UPDATE Person SET City = 'Kraljevo' WHERE LastName = 'Person01'"));
        m_file->exec(QStringLiteral("DELETE FROM Person WHERE LastName = 'Person02'"));
        rs->MoveNext();
        // The keyset still has a place for the deleted row. MoveNext goes to it without an error,
        // and only reading it tells that the row is gone.
        QCOMPARE(errorOf([&] { rs->Collect(QStringLiteral("LastName")); }), long(ErrRecordDeleted));
        // A deleted row can be stepped off in the usual way, back to row 0, which is read anew.
        rs->MovePrevious();
        QCOMPARE(rs->Collect(QStringLiteral("City")).toString(), QStringLiteral("Kraljevo"));
        // Two recordsets on one connection: a write through one is seen by the other.
        auto second = persons();
        second->Edit();
        second->setCollect(QStringLiteral("City"), QStringLiteral("Zajecar"));
        second->Update();
        // The first recordset is still on this row and did not move, so the value must be read
        // again without a move in between.
        QCOMPARE(rs->valueAt(0, rs->FieldIndex(QStringLiteral("City"))).toString(), QStringLiteral("Zajecar"));
    }

    // A dynaset finds each of its rows again by the key of one row in a table. Grouped, counted,
    // merged or distinct rows have no such key, and the queries are refused when opened.
    void queriesThatCannotBeDynasets_data()
    {
        QTest::addColumn<QString>("sql");
        // Must be refused as a whole and before anything runs; the test then counts the persons to
        // see that the second statement did nothing.
        QTest::newRow("two statements") << "SELECT * FROM Person; DELETE FROM Person";
        QTest::newRow("not a select") << "DELETE FROM Person";
        QTest::newRow("group by") << "SELECT SalesPersonID FROM Person GROUP BY SalesPersonID";
        QTest::newRow("aggregate") << "SELECT count(*) FROM Person";
        QTest::newRow("union") << "SELECT PersonID FROM Person UNION SELECT PersonID FROM contactEntries";
        QTest::newRow("distinct") << "SELECT DISTINCT LastName FROM Person";
        QTest::newRow("garbage") << "SELECT FROM WHERE";
    }

    void queriesThatCannotBeDynasets()
    {
        QFETCH(QString, sql);
        fill(1);
        QCOMPARE(errorOf([&] { m_db->OpenRecordset(sql); }), long(ErrSyntax));
        QCOMPARE(m_file->scalar(QStringLiteral("SELECT count(*) FROM Person")).toInt(), 2);
    }

    // The sort order may name an alias or a column's number. Both must keep their meaning in
    // whatever statement the recordset runs to read the keys.
    void aliasesAndOrdinalsKeepTheirOrder()
    {
        fill(0);
        m_file->addPerson(7, QStringLiteral("B"), QStringLiteral("Zeta"));
        m_file->addPerson(7, QStringLiteral("A"), QStringLiteral("Alfa"));
        auto byAlias = m_db->OpenRecordset(QStringLiteral("SELECT p.LastName AS name, p.PersonID FROM Person p "
                                                          "WHERE p.SalesPersonID = 7 ORDER BY name"));
        QCOMPARE(byAlias->Collect(QStringLiteral("name")).toString(), QStringLiteral("Alfa"));
        // 2 means LastName, the second column selected. Were a key column put in front, 2 would
        // mean FirstName, and the descending order would begin with "Drugi" and so give "Aaa"
        // instead of "Zeta".
        auto byNumber = m_db->OpenRecordset(QStringLiteral("SELECT FirstName, LastName FROM Person ORDER BY 2 DESC"));
        QCOMPARE(byNumber->Collect(QStringLiteral("LastName")).toString(), QStringLiteral("Zeta"));
        byAlias->Edit();
        // The alias leads back to the real column: the value is written to LastName, as the count
        // below confirms.
        byAlias->setCollect(QStringLiteral("NAME"), QStringLiteral("Beta"));
        byAlias->Update();
        QCOMPARE(m_file->scalar(QStringLiteral("SELECT count(*) FROM Person WHERE LastName = 'Beta'")).toInt(), 1);
    }
};

// Where the engines differ, the tests ask onServer() for the SQL to use and the cases to leave
// out.
TARNEL_TEST_ON_BOTH_ENGINES(TestRecordset)
#include "test_recordset.moc"
