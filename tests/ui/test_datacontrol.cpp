// The data control against real database files: Reposition after every change of the current
// row, writing typed edits when the row is left, untouched new rows dropped, refused writes
// keeping the row and the text, and re-entry from a Reposition handler.

#include "data/CContactEntries.h"
#include "data/QueryTexts.h"
#include "platform/Error.h"
#include "platform/bind/DateText.h"
#include "platform/dao/Dao.h"
#include "platform/ui/BoundLineEdit.h"
#include "platform/ui/BoundTextEdit.h"
#include "platform/ui/DataControl.h"
#include "support/TestDatabase.h"
#include "support/Thrown.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <functional>

namespace {

// The literal 7 also stands in the SQL text of reentrantBlankRowStoredOnlyWhenTyped, so both have
// to change together.
constexpr qint32 UserID = 7;
constexpr qint32 OtherUserID = 8;

// A contact log of one user with three entries (newest first in the query: treci, drugi, prvi)
// and one entry of another user, shown through a data control with a bound date box and notes box.
struct Log
{
    // Members are destroyed in reverse order: the boxes go first, then the data control, then this
    // database object. Keep db above dat so that it outlives the control that reads its file.
    TestDatabase db;
    qint64 person = 0;
    qint64 first = 0, second = 0, third = 0; // keys by date: prvi (oldest) .. treci (newest)
    ui::DataControl dat;
    QLineEdit dateBox;
    QPlainTextEdit notesBox;
    ui::BoundLineEdit *date = nullptr;
    ui::BoundTextEdit *notes = nullptr;

    // Sets the source but does not call Refresh, so the control starts without a recordset and
    // each test chooses when the first Reposition comes. With withEntries false the three keys
    // stay 0.
    explicit Log(bool withEntries = true)
    {
        person = db.addPerson(UserID, QStringLiteral("Ana"), QStringLiteral("Jovic"));
        if (withEntries) {
            first = db.addEntry(UserID, person, QStringLiteral("2026-01-10"), 1, QStringLiteral("prvi"));
            second = db.addEntry(UserID, person, QStringLiteral("2026-02-20"), 2, QStringLiteral("drugi"));
            third = db.addEntry(UserID, person, QStringLiteral("2026-03-30"), 3, QStringLiteral("treci"));
        }
        // Stored in both variants, so an "empty" log means an empty result for UserID, not an
        // empty table. A query that ignored the user would show four rows instead of three, or one
        // instead of none.
        db.addEntry(OtherUserID, 99, QStringLiteral("2026-01-01"), 1, QStringLiteral("tudji"));
        dat.setDatabaseName(db.path());
        dat.setRecordSource(queries::contactEntries(UserID, -1));
        date = new ui::BoundLineEdit(&dateBox, &dat, QStringLiteral("contactDate"));
        notes = new ui::BoundTextEdit(&notesBox, &dat, QStringLiteral("contactDescription"));
    }

    // Asks the control again on each call, because a successful Refresh replaces the recordset. A
    // pointer kept across such a Refresh would belong to the old result.
    dao::Recordset *rs() const { return dat.Recordset(); }

    // Reads the file through the test database instead of the recordset, so it shows what has
    // really been stored and not what waits in a box or an edit buffer.
    QString storedDescription(qint64 key) const
    {
        return db
            .scalar(QStringLiteral("SELECT contactDescription FROM contactEntries WHERE contactEntryID = %1").arg(key))
            .toString();
    }
    qint64 entriesOfUser() const
    {
        return db.scalar(QStringLiteral("SELECT COUNT(*) FROM contactEntries WHERE SalesPersonID = %1").arg(UserID))
            .toLongLong();
    }

    // Types into the notes box as the user does.
    void typeNotes(const QString &text)
    {
        // The selection makes the typed characters replace the old text instead of joining it.
        // Real key events matter here: text set by code does not count as typed and is not
        // written, as onlyTypedColumnsWritten checks.
        notesBox.selectAll();
        QTest::keyClicks(&notesBox, text);
    }
    // The text goes in unchecked, so tests can also type something that is no date. It is judged
    // only when the row is to be written.
    void typeDate(const QString &text)
    {
        dateBox.selectAll();
        QTest::keyClicks(&dateBox, text);
    }
};

// Leaves the current row (the first of the result) in one of the ways code or the user can.
void leaveRow(Log &log, const QString &how)
{
    // A failing QVERIFY or QFAIL in this helper returns from leaveRow only. The calling test is
    // marked as failed but runs on with its next statement.
    dao::Recordset *rs = log.rs();
    if (how == QLatin1String("MoveNext"))
        rs->MoveNext();
    else if (how == QLatin1String("MoveLast"))
        rs->MoveLast();
    else if (how == QLatin1String("MovePrevious"))
        rs->MovePrevious();
    else if (how == QLatin1String("AbsolutePosition"))
        rs->setAbsolutePosition(2);
    else if (how == QLatin1String("moveToRow"))
        QVERIFY(log.dat.moveToRow(1));
    else if (how == QLatin1String("Bookmark")) {
        // A bookmark can only be taken from the row it marks, so this way visits the last row,
        // returns to the first and then jumps. The row is thus left at the first MoveLast, which
        // is where typed text gets written.
        rs->MoveLast();
        const dao::Bookmark last = rs->bookmark();
        rs->MoveFirst();
        QVERIFY(!log.dat.hasPendingEdits()); // the first move has written already
        rs->setBookmark(last);
    } else if (how == QLatin1String("FindFirst"))
        rs->FindFirst(QStringLiteral("contactDescription = 'prvi'"));
    else if (how == QLatin1String("AddNew"))
        rs->AddNew();
    else if (how == QLatin1String("Refresh"))
        log.dat.Refresh();
    else if (how == QLatin1String("Close"))
        rs->Close();
    else if (how == QLatin1String("writePendingEdits"))
        log.dat.writePendingEdits();
    else
        QFAIL(qPrintable(how));
}

// The descriptions of the writes the data control reports as failed.
QStringList *watchFailures(ui::DataControl &dat)
{
    // The list lives on the heap because the connected lambdas use it after this function has
    // returned. It is deleted with the control, so callers must neither delete it nor read it once
    // the control is gone.
    auto *failures = new QStringList;
    QObject::connect(&dat, &ui::DataControl::writeFailed, &dat,
        [failures](const Error &error) { *failures << error.description(); });
    QObject::connect(&dat, &QObject::destroyed, [failures] { delete failures; });
    return failures;
}

} // namespace

// Qt Test calls the private slots as tests and takes the rows for a test from the slot of the same
// name ending in _data. Each test builds its own Log, so no test depends on what another has
// stored or on the order of the slots.
class TestDataControl : public QObject
{
    Q_OBJECT

private slots:
    void noRecordsetBeforeRefresh();
    void repositionAfterRefresh_data();
    void repositionAfterRefresh();
    void repositionAfterEveryRowChange_data();
    void repositionAfterEveryRowChange();
    void refreshFromRepositionHandler();
    void fieldsShowAddNewBuffer();
    void reentrantAddNewAddsOneRow();
    void reentrantBlankRowStoredOnlyWhenTyped();
    void typedTextWrittenOnLeavingRow_data();
    void typedTextWrittenOnLeavingRow();
    void typedDateStoredAsDate();
    void onlyTypedColumnsWritten();
    void untouchedNewRowDropped_data();
    void untouchedNewRowDropped();
    void typedNewRowStoredWithCodeValues();
    void refusedWriteKeepsRowAndText_data();
    void refusedWriteKeepsRowAndText();
    void refusedNewRowKeepsBuffer();
    void refreshWritesFirstAndStopsOnFailure();
    void failedRefreshKeepsOldResult();
    void newDatabaseNameReopens();
    void discardPendingEdits();
    void deletedRowDropsItsEdits();
    void navigationBar();
};

void TestDataControl::noRecordsetBeforeRefresh()
{
    Log log;
    QVERIFY(log.dat.Recordset() == nullptr);
    QVERIFY(log.dat.isHidden());
    QCOMPARE(log.notesBox.toPlainText(), QString());
    log.dat.writePendingEdits(); // nothing to write, nothing fails
    QVERIFY(!log.dat.hasPendingEdits());
}

void TestDataControl::repositionAfterRefresh_data()
{
    QTest::addColumn<bool>("withEntries");
    QTest::newRow("three entries") << true;
    QTest::newRow("no entries") << false;
}

void TestDataControl::repositionAfterRefresh()
{
    QFETCH(bool, withEntries);
    Log log(withEntries);
    // The spy is in place before the first Refresh, so that signal is counted too. An empty result
    // has to signal just like a full one, since a handler may want to start a new row there.
    QSignalSpy reposition(&log.dat, &ui::DataControl::Reposition);
    log.dat.Refresh();
    QCOMPARE(reposition.count(), 1);
    QVERIFY(log.rs() != nullptr);
    if (withEntries) {
        QCOMPARE(log.rs()->RecordCount(), 3);
        QCOMPARE(log.rs()->Collect(QStringLiteral("contactDescription")).toString(), QStringLiteral("treci"));
        QCOMPARE(log.notesBox.toPlainText(), QStringLiteral("treci"));
        QCOMPARE(log.dateBox.text(), bind::DateText::toText(QDate(2026, 3, 30)));
    } else {
        // Bof and Eof are both true only when the result has no rows, so this tells an empty
        // result from a position before the first or after the last row.
        QVERIFY(log.rs()->Bof() && log.rs()->Eof());
        QCOMPARE(log.notesBox.toPlainText(), QString());
        QCOMPARE(log.dateBox.text(), QString());
    }
    // Replacing an existing result also counts as one change: the total goes from 1 to 2, with no
    // extra signal for the old result going away.
    log.dat.Refresh();
    QCOMPARE(reposition.count(), 2);
}

// Every case starts on treci. Positions count from 0 in the order newest first, so 1 is drugi and
// 2 is prvi, the last row. On a new row and at BOF there is no stored text to show, so the box is
// expected empty.
void TestDataControl::repositionAfterEveryRowChange_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("shown"); // the notes box afterwards
    QTest::newRow("MoveNext") << "MoveNext"
                              << "drugi";
    QTest::newRow("MoveLast") << "MoveLast"
                              << "prvi";
    QTest::newRow("AbsolutePosition") << "AbsolutePosition"
                                      << "prvi";
    QTest::newRow("moveToRow") << "moveToRow"
                               << "drugi";
    QTest::newRow("FindFirst") << "FindFirst"
                               << "prvi";
    QTest::newRow("setBookmark") << "setBookmark"
                                 << "drugi";
    QTest::newRow("AddNew") << "AddNew"
                            << "";
    QTest::newRow("MovePrevious to BOF") << "MovePrevious"
                                         << "";
}

void TestDataControl::repositionAfterEveryRowChange()
{
    QFETCH(QString, how);
    QFETCH(QString, shown);
    Log log;
    log.dat.Refresh();
    dao::Bookmark mark;
    // Taking the bookmark moves the current row twice, so it is done before the spy exists. Only
    // the jump itself is then counted. The bookmark case of leaveRow makes several moves and would
    // not fit the expected count of 1.
    if (how == QLatin1String("setBookmark")) {
        log.rs()->setAbsolutePosition(1);
        mark = log.rs()->bookmark();
        log.rs()->MoveFirst();
    }
    QSignalSpy reposition(&log.dat, &ui::DataControl::Reposition);
    if (how == QLatin1String("setBookmark"))
        log.rs()->setBookmark(mark);
    else
        leaveRow(log, how);
    QCOMPARE(reposition.count(), 1);
    QCOMPARE(log.notesBox.toPlainText(), shown);
}

void TestDataControl::refreshFromRepositionHandler()
{
    // A handler may replace the result while the old one is still signalling.
    Log log;
    // This Refresh comes before the handler is connected, so its signal is not counted and runs
    // starts with the MoveNext below.
    log.dat.Refresh();
    int runs = 0;
    connect(&log.dat, &ui::DataControl::Reposition, &log.dat, [&log, &runs] {
        // The counter ends the recursion: Refresh signals Reposition itself, so a handler that
        // refreshed on each run would call itself without end.
        if (++runs == 1)
            log.dat.Refresh();
    });
    log.typeNotes(QStringLiteral("pre osvezavanja"));
    log.rs()->MoveNext();
    // MoveNext writes the typed text, moves and signals (run 1). The handler's Refresh signals
    // again (run 2), and that run does nothing. The new result starts on its first row, so the
    // position is 0 although the move was towards 1.
    QCOMPARE(runs, 2);
    QCOMPARE(log.storedDescription(log.third), QStringLiteral("pre osvezavanja"));
    QCOMPARE(log.rs()->AbsolutePosition(), 0);
    QCOMPARE(log.notesBox.toPlainText(), QStringLiteral("pre osvezavanja"));
    QTest::qWait(0); // the old result goes once its call has returned
    log.rs()->MoveLast();
    QCOMPARE(log.notesBox.toPlainText(), QStringLiteral("prvi"));
}

void TestDataControl::fieldsShowAddNewBuffer()
{
    Log log;
    log.dat.Refresh();
    // Read once and captured by the handler, so the buffer and the comparison use the same day
    // even if midnight passes during the test.
    const QDate today = QDate::currentDate();
    // As the main window does: a new row whose buffer code fills from the Reposition handler.
    connect(&log.dat, &ui::DataControl::Reposition, &log.dat, [&log, today] {
        // The handler also runs for the MoveFirst further down, when the current row is a stored
        // one. The check keeps it from putting today's date there.
        if (log.rs()->EditMode() == dao::dbEditAdd)
            log.rs()->setCollect(QStringLiteral("contactDate"), today);
    });
    // The handler runs inside AddNew, so the date it puts into the buffer must already be in the
    // box when AddNew returns, without a call of refreshFields.
    log.rs()->AddNew();
    QCOMPARE(log.dateBox.text(), bind::DateText::toText(today));
    QCOMPARE(log.notesBox.toPlainText(), QString());

    // Values code puts into the buffer later show when asked for, or once the code is done.
    log.rs()->setCollect(QStringLiteral("contactDescription"), QStringLiteral("od koda"));
    log.dat.refreshFields();
    QCOMPARE(log.notesBox.toPlainText(), QStringLiteral("od koda"));
    QVERIFY(!log.dat.hasPendingEdits());

    // Nothing was typed, so moving away drops the new row together with its "od koda" text, and
    // the next AddNew starts with a fresh buffer.
    log.rs()->MoveFirst();
    log.rs()->AddNew();
    log.rs()->setCollect(QStringLiteral("contactDescription"), QStringLiteral("posle AddNew"));
    // Here refreshFields is left out on purpose. QTRY_COMPARE keeps the event loop running until
    // the box shows the value or the time is up, so the control gets its chance to update once the
    // code is done.
    QTRY_COMPARE(log.notesBox.toPlainText(), QStringLiteral("posle AddNew"));
    QVERIFY(!log.dat.hasPendingEdits());
}

// The main window's reposition handler: an empty log starts one new entry, guarded by a flag.
struct BlankEntryHandler
{
    // Both pointers are borrowed; the test that builds the handler keeps the control and the
    // contacts alive.
    ui::DataControl *dat;
    CContactEntries *contacts;
    int newContacts = 0;
    int runs = 0;
    // True from just before NewContact until a run of the handler ends. AddNew signals while
    // NewContact is still at work, and the nested run finds the flag set and starts no second
    // entry.
    bool reentry = false;

    void operator()()
    {
        ++runs;
        dao::Recordset *rs = dat->Recordset();
        // An empty result is the only case that starts an entry. In the other branch at least one
        // row exists, so MoveFirst or MoveLast can bring the position back from BOF or EOF onto a
        // row.
        if (rs->Bof() && rs->Eof()) {
            if (!reentry) {
                reentry = true;
                ++newContacts;
                contacts->NewContact(dat->source());
            }
        } else {
            if (rs->Bof())
                rs->MoveFirst();
            if (rs->Eof())
                rs->MoveLast();
        }
        // The nested run clears the flag as well, before NewContact returns to the outer run. The
        // guard therefore covers one nested signal for each NewContact.
        reentry = false;
    }
};

void TestDataControl::reentrantAddNewAddsOneRow()
{
    Log log(false);
    CContactEntries contacts;
    BlankEntryHandler handler { &log.dat, &contacts };
    // Connected before Init, because the signal of the first Refresh is the one that finds the log
    // empty. The lambda holds a reference, so the counters can be read from handler; a copy would
    // count for itself.
    connect(&log.dat, &ui::DataControl::Reposition, &log.dat, [&handler] { handler(); });
    QSignalSpy reposition(&log.dat, &ui::DataControl::Reposition);

    contacts.Init(log.dat.source(), UserID);
    // Refresh signals, the handler starts a row, AddNew signals again inside it and adds nothing.
    QCOMPARE(handler.newContacts, 1);
    QCOMPARE(reposition.count(), 2);
    QCOMPARE(handler.runs, 2);

    // The untouched row is dropped, the result is empty again and the handler starts another
    // entry. That gives one signal for the new result and one for AddNew, so the count goes from 2
    // to 4.
    contacts.Reposition(log.dat.source(), static_cast<qint32>(log.person));
    QCOMPARE(handler.newContacts, 2);
    QCOMPARE(reposition.count(), 4);
    QCOMPARE(log.rs()->EditMode(), int(dao::dbEditAdd));
    // The new row exists only in the edit buffer, so it is not part of the record count, while
    // Collect already reads its values from there.
    QCOMPARE(log.rs()->RecordCount(), 0);
    QCOMPARE(log.rs()->Collect(QStringLiteral("PersonID")).toLongLong(), log.person);
    QCOMPARE(log.entriesOfUser(), 0);
}

void TestDataControl::reentrantBlankRowStoredOnlyWhenTyped()
{
    Log log(false);
    CContactEntries contacts;
    BlankEntryHandler handler { &log.dat, &contacts };
    connect(&log.dat, &ui::DataControl::Reposition, &log.dat, [&handler] { handler(); });
    contacts.Init(log.dat.source(), UserID);
    QCOMPARE(handler.newContacts, 1);

    // A person chosen without typing: the blank entry goes, nothing is stored.
    contacts.Reposition(log.dat.source(), static_cast<qint32>(log.person));
    QCOMPARE(log.entriesOfUser(), 0);
    QCOMPARE(handler.newContacts, 2);

    // The typing is what turns the blank entry into one worth storing. The person's key was put
    // into the buffer by code when the entry was started, and it has to be stored along with the
    // text.
    log.typeNotes(QStringLiteral("pozvati u ponedeljak"));
    contacts.Reposition(log.dat.source(), static_cast<qint32>(log.person));
    const auto rows = log.db.rows(QStringLiteral(
        "SELECT SalesPersonID, PersonID, contactDescription FROM contactEntries WHERE SalesPersonID = 7"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][0].toLongLong(), qint64(UserID));
    QCOMPARE(rows[0][1].toLongLong(), log.person);
    QCOMPARE(rows[0][2].toString(), QStringLiteral("pozvati u ponedeljak"));
    // The log now has its one entry; the handler started no other.
    QCOMPARE(handler.newContacts, 2);
    // The count of 1 and the edit mode show that the control stands on the stored entry and no
    // longer on a new one.
    QCOMPARE(log.rs()->RecordCount(), 1);
    QCOMPARE(log.rs()->EditMode(), int(dao::dbEditNone));
}

// Close and writePendingEdits move to no other row but must write as well. MovePrevious leaves the
// first row for BOF, where no row is current afterwards.
void TestDataControl::typedTextWrittenOnLeavingRow_data()
{
    QTest::addColumn<QString>("how");
    for (const char *how : { "MoveNext", "MoveLast", "MovePrevious", "AbsolutePosition", "moveToRow", "Bookmark",
             "FindFirst", "AddNew", "Refresh", "Close", "writePendingEdits" })
        QTest::newRow(how) << how;
}

void TestDataControl::typedTextWrittenOnLeavingRow()
{
    QFETCH(QString, how);
    Log log;
    log.dat.Refresh();
    log.typeNotes(QStringLiteral("novi opis"));
    QVERIFY(log.dat.hasPendingEdits());
    QCOMPARE(log.storedDescription(log.third), QStringLiteral("treci")); // nothing written while typing

    leaveRow(log, how);

    QVERIFY(!log.dat.hasPendingEdits());
    QCOMPARE(log.storedDescription(log.third), QStringLiteral("novi opis"));
    // The neighbours are checked because a write made after the move instead of before it would
    // put the text into the row just entered.
    QCOMPARE(log.storedDescription(log.second), QStringLiteral("drugi"));
    QCOMPARE(log.storedDescription(log.first), QStringLiteral("prvi"));
    QCOMPARE(log.entriesOfUser(), 3);
}

// Walks down the result and types one date in each row: treci gets a date in the format of the
// locale, drugi an ISO date, and prvi loses its date.
void TestDataControl::typedDateStoredAsDate()
{
    Log log;
    log.dat.Refresh();
    log.typeDate(bind::DateText::toText(QDate(2026, 4, 5)));
    // The box held the text in the locale's format, while the file must hold the ISO form: 5 April
    // 2026 is stored as 2026-04-05.
    log.rs()->MoveNext();
    QCOMPARE(
        log.db.scalar(QStringLiteral("SELECT contactDate FROM contactEntries WHERE contactEntryID = %1").arg(log.third))
            .toString(),
        QStringLiteral("2026-04-05"));

    log.typeDate(QStringLiteral("2026-05-06")); // ISO is read in every locale
    log.rs()->MoveNext();
    QCOMPARE(
        log.db
            .scalar(QStringLiteral("SELECT contactDate FROM contactEntries WHERE contactEntryID = %1").arg(log.second))
            .toString(),
        QStringLiteral("2026-05-06"));

    // With the whole text selected, one Backspace empties the box as a key press of the user, so
    // it counts as an edit. The stored value must then be NULL and not an empty string.
    log.dateBox.selectAll();
    QTest::keyClick(&log.dateBox, Qt::Key_Backspace); // emptied by the user: no date
    log.rs()->MovePrevious();
    QVERIFY(
        log.db.scalar(QStringLiteral("SELECT contactDate FROM contactEntries WHERE contactEntryID = %1").arg(log.first))
            .isNull());
}

void TestDataControl::onlyTypedColumnsWritten()
{
    Log log;
    log.dat.Refresh();
    // Filled by code only: the box is not typed into, the row is left as it is.
    log.dateBox.setText(QStringLiteral("01.01.1999"));
    log.rs()->MoveNext();
    QCOMPARE(
        log.db.scalar(QStringLiteral("SELECT contactDate FROM contactEntries WHERE contactEntryID = %1").arg(log.third))
            .toString(),
        QStringLiteral("2026-03-30"));

    // Another program changes the date meanwhile: the write of the typed notes is refused (it
    // would write over a row the box was not filled from), the notes stay typed and the date box
    // shows the other program's date. Written again, the notes go in beside that date.
    log.db.exec(QStringLiteral("UPDATE contactEntries SET contactDate = '2025-12-24' WHERE contactEntryID = %1")
                    .arg(log.second));
    log.typeNotes(QStringLiteral("samo opis"));
    // Stays 0 if MoveNext throws nothing, so the comparison below fails in that case too. The
    // error is caught by hand because its number is needed, not just its type.
    long refused = 0;
    try {
        log.rs()->MoveNext();
    } catch (const Error &error) {
        refused = error.number();
    }
    QCOMPARE(refused, long(dao::ErrDataChanged));
    QCOMPARE(log.notesBox.toPlainText(), QStringLiteral("samo opis"));
    QCOMPARE(log.dateBox.text(), bind::DateText::valueToText(QDate(2025, 12, 24)));
    QCOMPARE(log.storedDescription(log.second), QStringLiteral("drugi"));
    // The refused move left drugi current, so the same call now tries the same write again. The
    // stored date and the row known to the control agree by now, and the notes go in.
    log.rs()->MoveNext();
    const auto rows = log.db.rows(
        QStringLiteral("SELECT contactDate, contactDescription FROM contactEntries WHERE contactEntryID = %1")
            .arg(log.second));
    QCOMPARE(rows[0][0].toString(), QStringLiteral("2025-12-24"));
    QCOMPARE(rows[0][1].toString(), QStringLiteral("samo opis"));
}

void TestDataControl::untouchedNewRowDropped_data()
{
    QTest::addColumn<QString>("how");
    for (const char *how :
        { "MoveNext", "MoveLast", "AbsolutePosition", "FindFirst", "AddNew", "Refresh", "Close", "writePendingEdits" })
        QTest::newRow(how) << how;
}

void TestDataControl::untouchedNewRowDropped()
{
    QFETCH(QString, how);
    Log log;
    log.dat.Refresh();
    log.rs()->AddNew();
    // The keys a new contact carries and a default date are code's, not typed.
    log.rs()->setCollect(QStringLiteral("SalesPersonID"), UserID);
    log.rs()->setCollect(QStringLiteral("PersonID"), log.person);
    log.rs()->setCollect(QStringLiteral("contactDate"), QDate(2026, 6, 1));
    log.dat.refreshFields();
    QVERIFY(!log.dat.hasPendingEdits());

    leaveRow(log, how);
    // With nothing typed, writePendingEdits has nothing to store. The Refresh makes sure the new
    // row has really been left before the entries are counted.
    if (how == QLatin1String("writePendingEdits"))
        log.dat.Refresh();

    // The count filters by SalesPersonID, which was put into the buffer above. A new row stored by
    // mistake would therefore be seen, as 4 instead of 3.
    QCOMPARE(log.entriesOfUser(), 3);
}

void TestDataControl::typedNewRowStoredWithCodeValues()
{
    Log log;
    log.dat.Refresh();
    log.rs()->AddNew();
    log.rs()->setCollect(QStringLiteral("SalesPersonID"), UserID);
    log.rs()->setCollect(QStringLiteral("PersonID"), log.person);
    log.rs()->setCollect(QStringLiteral("contactDate"), QDate(2026, 6, 1));
    log.dat.refreshFields();
    log.typeNotes(QStringLiteral("nova beleska"));
    // Created after AddNew, so that signal is not counted. Storing the new row and moving to the
    // first one must together signal only once.
    QSignalSpy reposition(&log.dat, &ui::DataControl::Reposition);
    log.rs()->MoveFirst();
    QCOMPARE(reposition.count(), 1);
    // The stored row joins the open result without a Refresh: three entries and the new one make
    // 4.
    QCOMPARE(log.rs()->RecordCount(), 4);
    const auto rows = log.db.rows(
        QStringLiteral("SELECT SalesPersonID, PersonID, contactDate, contactDescription FROM contactEntries "
                       "WHERE contactDescription = 'nova beleska'"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][0].toLongLong(), qint64(UserID));
    QCOMPARE(rows[0][1].toLongLong(), log.person);
    QCOMPARE(rows[0][2].toString(), QStringLiteral("2026-06-01"));
    QCOMPARE(log.notesBox.toPlainText(), QStringLiteral("treci"));
}

// Each text is refused at a different place: the first two cannot be read as a date, the last can
// be read but is turned down by a trigger in the file. The message need only be part of the error
// text.
void TestDataControl::refusedWriteKeepsRowAndText_data()
{
    QTest::addColumn<bool>("dateBox");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    // The example date in the expected message goes through DateText, so the comparison holds in
    // whichever date format the locale uses. February has no 31st, so the typed text looks like a
    // date but is none.
    QTest::newRow("invalid date")
        << true << "31.02.2026"
        << QStringLiteral(
               "Datum \"31.02.2026\" nije ispravan u polju contactDate. Unesite datum kao %1 ili 2026-12-21.")
               .arg(bind::DateText::toText(QDate(2026, 12, 21)));
    QTest::newRow("letters for a date") << true << "sutra"
                                        << "Datum \"sutra\" nije ispravan u polju contactDate.";
    QTest::newRow("the file refuses") << false << "zabranjeno"
                                      << "zapis odbijen";
}

void TestDataControl::refusedWriteKeepsRowAndText()
{
    QFETCH(bool, dateBox);
    QFETCH(QString, text);
    QFETCH(QString, message);
    Log log;
    // The trigger turns down just this one description, so other updates of the table still pass.
    // ABORT undoes the statement and hands its text back as the error message.
    log.db.exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON contactEntries "
                       "WHEN NEW.contactDescription = 'zabranjeno' BEGIN SELECT RAISE(ABORT, 'zapis odbijen'); END"));
    log.dat.Refresh();
    QSignalSpy reposition(&log.dat, &ui::DataControl::Reposition);
    const QStringList &failed = *watchFailures(log.dat);
    if (dateBox)
        log.typeDate(text);
    else
        log.typeNotes(text);
    // Taken before the move, so that the comparison after the refusal shows the same row is still
    // current.
    const dao::Bookmark before = log.rs()->bookmark();

    // The code that moved gets the error; the data control reports nothing of its own, so the
    // user hears of the failure once.
    const QString thrown = failureOf([&log] { log.rs()->MoveNext(); }).description();
    QVERIFY2(thrown.contains(message), qPrintable(thrown));
    QCOMPARE(failed.size(), 0);
    QCOMPARE(reposition.count(), 0);
    QCOMPARE(log.rs()->bookmark(), before);
    QCOMPARE(dateBox ? log.dateBox.text() : log.notesBox.toPlainText(), text);
    QVERIFY(log.dat.hasPendingEdits());
    QCOMPARE(log.storedDescription(log.third), QStringLiteral("treci"));

    // Esc in the box drops the edit; then the row can be left.
    QTest::keyClick(dateBox ? static_cast<QWidget *>(&log.dateBox) : &log.notesBox, Qt::Key_Escape);
    QVERIFY(!log.dat.hasPendingEdits());
    QCOMPARE(dateBox ? log.dateBox.text() : log.notesBox.toPlainText(),
        dateBox ? bind::DateText::toText(QDate(2026, 3, 30)) : QStringLiteral("treci"));
    log.rs()->MoveNext();
    // One signal in all: neither the refused move nor the Esc key raised one, only the move that
    // succeeded.
    QCOMPARE(reposition.count(), 1);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(
        log.db.scalar(QStringLiteral("SELECT contactDate FROM contactEntries WHERE contactEntryID = %1").arg(log.third))
            .toString(),
        QStringLiteral("2026-03-30"));
}

void TestDataControl::refusedNewRowKeepsBuffer()
{
    Log log;
    log.db.exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON contactEntries "
                       "WHEN NEW.contactDescription = 'zabranjeno' BEGIN SELECT RAISE(ABORT, 'zapis odbijen'); END"));
    log.dat.Refresh();
    log.rs()->AddNew();
    log.rs()->setCollect(QStringLiteral("SalesPersonID"), UserID);
    log.rs()->setCollect(QStringLiteral("PersonID"), log.person);
    log.typeNotes(QStringLiteral("zabranjeno"));
    const QStringList &failed = *watchFailures(log.dat);

    // Leaving the new row is what triggers its INSERT, and the trigger refuses it. The move must
    // then not take place, or the buffer with its keys and the typed text would be lost.
    const QString thrown = failureOf([&log] { log.rs()->MoveFirst(); }).description();
    QVERIFY2(thrown.contains(QStringLiteral("zapis odbijen")), qPrintable(thrown));
    QCOMPARE(failed.size(), 0);
    // Still in add mode, and the count stays at 3: the refused row has neither become part of the
    // result nor been dropped.
    QCOMPARE(log.rs()->EditMode(), int(dao::dbEditAdd));
    QCOMPARE(log.rs()->RecordCount(), 3);
    QCOMPARE(log.notesBox.toPlainText(), QStringLiteral("zabranjeno"));

    // Corrected, the same new row is stored, with its keys.
    log.typeNotes(QStringLiteral("dozvoljeno"));
    log.rs()->MoveFirst();
    // Three entries plus the corrected one. SalesPersonID was set only once, before the refusal,
    // so being counted here also shows that the buffer kept it.
    QCOMPARE(log.entriesOfUser(), 4);
    QCOMPARE(
        log.db.scalar(QStringLiteral("SELECT PersonID FROM contactEntries WHERE contactDescription = 'dozvoljeno'"))
            .toLongLong(),
        log.person);
}

void TestDataControl::refreshWritesFirstAndStopsOnFailure()
{
    Log log;
    log.dat.Refresh();
    // Kept to show that the failed Refresh leaves the very same recordset in place. It must not be
    // used after the second Refresh, which succeeds and replaces it.
    dao::Recordset *rs = log.rs();
    log.typeDate(QStringLiteral("31.02.2026"));
    QSignalSpy reposition(&log.dat, &ui::DataControl::Reposition);
    // Setting the source alone changes nothing in the open result; the new query takes effect with
    // Refresh. Before that, Refresh writes the pending date, and as this fails the old result must
    // stay.
    log.dat.setRecordSource(queries::contactEntries(OtherUserID, -1));
    QVERIFY_THROWS_EXCEPTION(Error, log.dat.Refresh());
    QCOMPARE(log.rs(), rs);
    QVERIFY(rs->isOpen());
    QCOMPARE(rs->RecordCount(), 3);
    QCOMPARE(log.dateBox.text(), QStringLiteral("31.02.2026"));
    QCOMPARE(reposition.count(), 0);

    log.typeDate(QStringLiteral("2026-07-08"));
    log.dat.Refresh();
    QCOMPARE(log.rs()->RecordCount(), 1); // the other user's entries now
    // The date belongs to the row that was current before the query changed, so it must be found
    // in treci and not in the other user's entry now shown.
    QCOMPARE(
        log.db.scalar(QStringLiteral("SELECT contactDate FROM contactEntries WHERE contactEntryID = %1").arg(log.third))
            .toString(),
        QStringLiteral("2026-07-08"));
}

void TestDataControl::failedRefreshKeepsOldResult()
{
    Log log;
    log.dat.Refresh();
    // Moves off the first row so that a lost position would show: a result that had been started
    // anew would stand on treci instead of drugi.
    log.rs()->MoveNext();
    dao::Recordset *rs = log.rs();
    log.dat.setRecordSource(QStringLiteral("SELECT * FROM noSuchTable"));
    QVERIFY_THROWS_EXCEPTION(Error, log.dat.Refresh());
    QCOMPARE(log.rs(), rs);
    QCOMPARE(rs->Collect(QStringLiteral("contactDescription")).toString(), QStringLiteral("drugi"));
    // The old result has to remain usable and still drive the boxes, not merely stay readable.
    rs->MoveNext();
    QCOMPARE(log.notesBox.toPlainText(), QStringLiteral("prvi"));
}

void TestDataControl::newDatabaseNameReopens()
{
    Log log;
    TestDatabase other(QStringLiteral("drugi.mdb"));
    other.addEntry(UserID, 1, QStringLiteral("2020-01-01"), 1, QStringLiteral("iz druge baze"));
    log.dat.Refresh();
    QCOMPARE(log.rs()->RecordCount(), 3);
    // As with the record source, the new name counts from the next Refresh, which has to open the
    // other file instead of going on with the one already open.
    log.dat.setDatabaseName(other.path());
    log.dat.Refresh();
    QCOMPARE(log.rs()->RecordCount(), 1);
    QCOMPARE(log.notesBox.toPlainText(), QStringLiteral("iz druge baze"));

    // Written to the file the control now shows.
    log.typeNotes(QStringLiteral("izmena"));
    log.dat.writePendingEdits();
    // The other database holds a single entry, so the query needs no condition.
    QCOMPARE(other.scalar(QStringLiteral("SELECT contactDescription FROM contactEntries")).toString(),
        QStringLiteral("izmena"));
    QCOMPARE(log.storedDescription(log.third), QStringLiteral("treci"));

    // The folder exists but the file does not. Opening must fail and not create an empty database,
    // and the result of the second file stays in use.
    log.dat.setDatabaseName(log.db.folder() + QStringLiteral("/missing.mdb"));
    QVERIFY_THROWS_EXCEPTION(Error, log.dat.Refresh());
    QCOMPARE(log.rs()->RecordCount(), 1);
}

void TestDataControl::discardPendingEdits()
{
    Log log;
    log.dat.Refresh();
    log.typeNotes(QStringLiteral("bez cuvanja"));
    log.typeDate(QStringLiteral("2026-09-09"));
    QSignalSpy reposition(&log.dat, &ui::DataControl::Reposition);
    log.dat.discardPendingEdits();
    QVERIFY(!log.dat.hasPendingEdits());
    QCOMPARE(log.notesBox.toPlainText(), QStringLiteral("treci"));
    QCOMPARE(log.dateBox.text(), bind::DateText::toText(QDate(2026, 3, 30)));
    // The same row stays current and only the boxes are filled again, so handlers of Reposition
    // hear nothing.
    QCOMPARE(reposition.count(), 0);
    // The move would write anything still pending, so the unchanged description afterwards shows
    // that the edit is really gone.
    log.rs()->MoveNext();
    QCOMPARE(log.storedDescription(log.third), QStringLiteral("treci"));
}

void TestDataControl::deletedRowDropsItsEdits()
{
    Log log;
    log.dat.Refresh();
    log.typeNotes(QStringLiteral("za brisanje"));
    // Edits that outlived the row would be written by the next move, either to a row that is gone
    // or to the wrong one, so they must be dropped along with it.
    log.rs()->Delete();
    QVERIFY(!log.dat.hasPendingEdits());
    // Delete does not move on by itself. One MoveNext leads from the deleted treci to drugi; had
    // Delete moved already, the box would now show prvi.
    log.rs()->MoveNext();
    QCOMPARE(log.entriesOfUser(), 2);
    QCOMPARE(log.notesBox.toPlainText(), QStringLiteral("drugi"));
    QCOMPARE(log.storedDescription(log.second), QStringLiteral("drugi"));
}

void TestDataControl::navigationBar()
{
    Log log;
    log.dat.setCaption(QStringLiteral("Data1"));
    log.dat.Refresh();
    // Finds the buttons by object name, so these names are part of what the control has to keep.
    // findChild gives null for an unknown name, which the next check catches before a click uses
    // it.
    auto button = [&log](const char *name) { return log.dat.findChild<QAbstractButton *>(QLatin1String(name)); };
    QVERIFY(button("cmdNext") && button("cmdPrevious") && button("cmdFirst") && button("cmdLast"));
    QCOMPARE(log.dat.findChild<QLabel *>(QStringLiteral("lblCaption"))->text(), QStringLiteral("Data1"));
    const QStringList &failed = *watchFailures(log.dat);

    button("cmdLast")->click();
    QCOMPARE(log.notesBox.toPlainText(), QStringLiteral("prvi"));
    button("cmdNext")->click(); // stays on the last row
    // MoveNext on the recordset may run past the last row to EOF, but the bar must keep a row
    // current. The same holds for the first row and BOF below.
    QVERIFY(!log.rs()->Eof());
    QCOMPARE(log.notesBox.toPlainText(), QStringLiteral("prvi"));
    button("cmdFirst")->click();
    button("cmdPrevious")->click(); // stays on the first row
    QVERIFY(!log.rs()->Bof());
    QCOMPARE(log.notesBox.toPlainText(), QStringLiteral("treci"));

    // A refused write: the bar does not move, writeFailed tells why.
    log.typeDate(QStringLiteral("nije datum"));
    button("cmdNext")->click();
    // A click has no calling code that could catch an error, so the control reports it through
    // writeFailed, once. When code moves the recordset, the exception goes to that code instead
    // and this signal stays silent.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(log.notesBox.toPlainText(), QStringLiteral("treci"));
    QCOMPARE(log.dateBox.text(), QStringLiteral("nije datum"));
}

// Supplies the main function with the application object that the widgets need. The moc file is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestDataControl)
#include "test_datacontrol.moc"
