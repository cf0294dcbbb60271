// Bound controls on real database files: what they show, that only the user's changes count as
// typed, Esc, and the data-bound combo box storing the chosen key.

#include "data/QueryTexts.h"
#include "platform/bind/DateText.h"
#include "platform/dao/Dao.h"
#include "platform/ui/BoundLineEdit.h"
#include "platform/ui/BoundTextEdit.h"
#include "platform/ui/DataCombo.h"
#include "platform/ui/DataControl.h"
#include "support/TestDatabase.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <memory>

namespace {

// Owner of the entries added here and also the filter given to queries::contactEntries; with two
// different values the boxes would have no rows to show.
constexpr qint32 UserID = 3;

// Entries (newest first): type 2 "Sastanak", type 99 (no such type), null type; shown with a
// date box, a notes box and the contact-type box fed by a second data control.
struct Entries
{
    // Declared first and therefore destroyed last: the boxes go before the data controls, and
    // those before the database they read.
    TestDatabase db;
    // Keys of the three entries, which stand at positions 0, 1 and 2 because their dates run from
    // newest to oldest.
    qint64 meeting = 0, unknownType = 0, noType = 0;
    ui::DataControl dat;
    ui::DataControl datContactType;
    QLineEdit dateBox;
    QPlainTextEdit notesBox;
    ui::DataCombo cboContactType;

    // Adds the rows first, then binds the controls, and only then refreshes, so that every test
    // starts on the meeting entry with all boxes filled.
    Entries()
    {
        meeting = db.addEntry(UserID, 1, QStringLiteral("2026-03-03"), 2, QStringLiteral("sastanak u Nisu"));
        unknownType = db.addEntry(UserID, 1, QStringLiteral("2026-02-02"), 99, QStringLiteral("nepoznat tip"));
        // Leaves contactType out of the column list, which is what makes this entry's type null.
        noType = db.insert(QStringLiteral("INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, "
                                          "contactDescription) VALUES (?, 1, '2026-01-01', 'bez tipa')"),
            { UserID });
        datContactType.setDatabaseName(db.path());
        datContactType.setRecordSource(queries::contactTypes());
        dat.setDatabaseName(db.path());
        dat.setRecordSource(queries::contactEntries(UserID, -1));
        new ui::BoundLineEdit(&dateBox, &dat, QStringLiteral("contactDate"));
        new ui::BoundTextEdit(&notesBox, &dat, QStringLiteral("contactDescription"));
        // The combo box works with two data controls. datContactType supplies the list, with the
        // description as text and contactTypeID as key; dat supplies the entry whose contactType
        // holds one of those keys.
        cboContactType.setRowSource(&datContactType);
        cboContactType.setListField(QStringLiteral("contactTypeDescription"));
        cboContactType.setBoundColumn(QStringLiteral("contactTypeID"));
        cboContactType.setDataSource(&dat);
        cboContactType.setDataField(QStringLiteral("contactType"));
        // The list is loaded before the entries, so the first entry's code 2 can be matched to
        // "Sastanak" at once.
        datContactType.Refresh();
        dat.Refresh();
    }

    // Reads the value from the database and not from the bound controls, so a change that is still
    // pending shows here as the old value. The column name is put into the SQL as text, because a
    // name cannot be a bound parameter.
    QVariant stored(qint64 key, const char *column) const
    {
        return db.scalar(QStringLiteral("SELECT %1 FROM contactEntries WHERE contactEntryID = %2")
                             .arg(QLatin1String(column))
                             .arg(key));
    }
};

} // namespace

// Nearly every test makes a fresh Entries, so edits and moves in one do not reach the next. Slots
// ending in _data supply the rows for the slot of the same name.
class TestBoundFields : public QObject
{
    Q_OBJECT

private slots:
    void showCurrentRow_data();
    void showCurrentRow();
    void nullShowsEmpty();
    void boundBeforeRefreshShowsAfter();
    void codeFillIsNotTyping();
    void escDiscardsOnlyItsBox_data();
    void escDiscardsOnlyItsBox();
    void escInUnchangedBoxIsNotUsed();
    void comboListsRowSource();
    void comboShowsDescriptionOfCode_data();
    void comboShowsDescriptionOfCode();
    void comboChoiceStoresKey();
    void comboChoiceOnUnknownCode();
    void comboEscDiscardsChoice();
    void comboFillIsNotTyping();
    void comboRefillsWithRowSource();
    void fieldOutlivesDataControl();
};

// Positions follow the descending dates, and the notes text tells which entry is meant.
void TestBoundFields::showCurrentRow_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("notes");
    QTest::newRow("first") << 0 << QDate(2026, 3, 3) << "sastanak u Nisu";
    QTest::newRow("second") << 1 << QDate(2026, 2, 2) << "nepoznat tip";
    QTest::newRow("last") << 2 << QDate(2026, 1, 1) << "bez tipa";
}

// Moving the recordset is enough to refill the boxes; no Refresh is called in between. The date is
// compared through DateText, because the box shows it formatted and not as stored.
void TestBoundFields::showCurrentRow()
{
    QFETCH(int, position);
    QFETCH(QDate, date);
    QFETCH(QString, notes);
    Entries e;
    e.dat.Recordset()->setAbsolutePosition(position);
    QCOMPARE(e.dateBox.text(), bind::DateText::toText(date));
    QCOMPARE(e.notesBox.toPlainText(), notes);
}

// The nulls are written directly to the database, so the boxes see them only after Refresh.
// Clearing a box for a null is a fill by code and must not leave a pending edit.
void TestBoundFields::nullShowsEmpty()
{
    Entries e;
    e.db.exec(QStringLiteral("UPDATE contactEntries SET contactDate = NULL, contactDescription = NULL"));
    e.dat.Refresh();
    QCOMPARE(e.dateBox.text(), QString());
    QCOMPARE(e.notesBox.toPlainText(), QString());
    QVERIFY(!e.dat.hasPendingEdits());
}

// Binding may come before the data control has a database: the box stays empty until Refresh and
// is then filled without being bound again.
void TestBoundFields::boundBeforeRefreshShowsAfter()
{
    TestDatabase db;
    db.addEntry(UserID, 1, QStringLiteral("2026-05-05"), 1, QStringLiteral("kasnije"));
    ui::DataControl dat;
    QLineEdit box;
    new ui::BoundLineEdit(&box, &dat, QStringLiteral("CONTACTDESCRIPTION")); // any case
    QCOMPARE(box.text(), QString());
    dat.setDatabaseName(db.path());
    // A bare table name serves as the record source here, where Entries uses a query text.
    dat.setRecordSource(QStringLiteral("contactEntries"));
    dat.Refresh();
    QCOMPARE(box.text(), QStringLiteral("kasnije"));
}

// Only input by the user may mark a field as changed. If a fill did so too, merely walking through
// the entries would write them back.
void TestBoundFields::codeFillIsNotTyping()
{
    Entries e;
    // Row changes fill the boxes by code: nothing typed, nothing written.
    e.dat.Recordset()->MoveNext();
    // Two steps forward reach the last of the three entries; MoveFirst then returns to the meeting
    // entry, so the setText below falls on that one.
    e.dat.Recordset()->MoveNext();
    e.dat.Recordset()->MoveFirst();
    QVERIFY(!e.dat.hasPendingEdits());
    // setText by other code is not typing either.
    e.dateBox.setText(QStringLiteral("2020-01-01"));
    QVERIFY(!e.dat.hasPendingEdits());
    // Leaving a row is what writes pending edits, so the stored values below prove that the text
    // set by code was not taken for one.
    e.dat.Recordset()->MoveNext();
    QCOMPARE(e.stored(e.meeting, "contactDate").toString(), QStringLiteral("2026-03-03"));
    QCOMPARE(e.stored(e.meeting, "contactDescription").toString(), QStringLiteral("sastanak u Nisu"));
    QCOMPARE(e.stored(e.meeting, "contactType").toLongLong(), 2);

    // A key press is.
    QTest::keyClicks(&e.dateBox, QStringLiteral("x"));
    QVERIFY(e.dat.hasPendingEdits());
}

void TestBoundFields::escDiscardsOnlyItsBox_data()
{
    QTest::addColumn<bool>("inNotes");
    QTest::newRow("notes box") << true;
    QTest::newRow("date box") << false;
}

// Types into both boxes and presses Esc in one. That box must return to the stored value while the
// other keeps its text and its pending edit.
void TestBoundFields::escDiscardsOnlyItsBox()
{
    QFETCH(bool, inNotes);
    Entries e;
    // With everything selected, typing replaces the old text instead of adding to it.
    e.notesBox.selectAll();
    QTest::keyClicks(&e.notesBox, QStringLiteral("novo"));
    e.dateBox.selectAll();
    QTest::keyClicks(&e.dateBox, QStringLiteral("2026-04-04"));

    // The two branches have different pointer types; casting one to QWidget lets the other convert
    // to it.
    QTest::keyClick(inNotes ? static_cast<QWidget *>(&e.notesBox) : &e.dateBox, Qt::Key_Escape);
    QCOMPARE(e.notesBox.toPlainText(), inNotes ? QStringLiteral("sastanak u Nisu") : QStringLiteral("novo"));
    // Esc brings the date back in its display format, whereas typed text stays exactly as typed.
    QCOMPARE(e.dateBox.text(), inNotes ? QStringLiteral("2026-04-04") : bind::DateText::toText(QDate(2026, 3, 3)));
    QVERIFY(e.dat.hasPendingEdits());

    // Moving on writes what is still pending: with Esc in the notes box the date becomes
    // 2026-04-04 and the notes stay, and with Esc in the date box it is the other way round.
    e.dat.Recordset()->MoveNext();
    QCOMPARE(e.stored(e.meeting, "contactDescription").toString(),
        inNotes ? QStringLiteral("sastanak u Nisu") : QStringLiteral("novo"));
    QCOMPARE(e.stored(e.meeting, "contactDate").toString(),
        inNotes ? QStringLiteral("2026-04-04") : QStringLiteral("2026-03-03"));
}

// The events are built by hand and sent directly, because QTest::keyClick gives no access to the
// accepted flag.
void TestBoundFields::escInUnchangedBoxIsNotUsed()
{
    Entries e;
    // Esc in an unchanged box goes on to the window (a dialog's Cancel, for one).
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Qt creates events as accepted. Clearing the flag first means that it can be set afterwards
    // only if something really took the key.
    escape.ignore();
    QCoreApplication::sendEvent(&e.dateBox, &escape);
    QVERIFY(!escape.isAccepted());

    // Once a character is typed, Esc has something to discard, and no edit may remain pending.
    QTest::keyClicks(&e.dateBox, QStringLiteral("1"));
    QKeyEvent second(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&e.dateBox, &second);
    QVERIFY(!e.dat.hasPendingEdits());
}

void TestBoundFields::comboListsRowSource()
{
    Entries e;
    QVERIFY(!e.cboContactType.isEditable());
    const QStringList expected { QStringLiteral("Telefon"), QStringLiteral("Sastanak"), QStringLiteral("EPosta"),
        QStringLiteral("Pismo"), QStringLiteral("FAX"), QStringLiteral("Ostalo") };
    QCOMPARE(e.cboContactType.count(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(e.cboContactType.itemText(i), expected.at(i));
        // The keys run from 1 in list order, so index 2, "EPosta", carries key 3.
        QCOMPARE(e.cboContactType.itemData(i).toLongLong(), qint64(i + 1));
    }
    // Listing reads the rows by position: the row source stays on its first row.
    QCOMPARE(e.datContactType.Recordset()->AbsolutePosition(), 0);
}

// Covers the three entries: a code found in the list, a code with no row there, and no code at
// all.
void TestBoundFields::comboShowsDescriptionOfCode_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("shown");
    QTest::newRow("known code") << 0 << "Sastanak";
    QTest::newRow("code without a row") << 1 << "";
    QTest::newRow("null code") << 2 << "";
}

void TestBoundFields::comboShowsDescriptionOfCode()
{
    QFETCH(int, position);
    QFETCH(QString, shown);
    Entries e;
    e.dat.Recordset()->setAbsolutePosition(position);
    QCOMPARE(e.cboContactType.currentText(), shown);
    // An empty text must come from having no item selected, not from an item without text.
    QCOMPARE(e.cboContactType.currentIndex() < 0, shown.isEmpty());
}

// Follows one choice through its stages: shown at once, pending while the row is current, written
// on leaving the row, and read back on return.
void TestBoundFields::comboChoiceStoresKey()
{
    Entries e;
    QCOMPARE(e.cboContactType.currentText(), QStringLiteral("Sastanak"));
    QTest::keyClick(&e.cboContactType, Qt::Key_Down); // the user picks the next type
    QCOMPARE(e.cboContactType.currentText(), QStringLiteral("EPosta"));
    QVERIFY(e.dat.hasPendingEdits());
    // The choice is only pending, so the database still holds the old code.
    QCOMPARE(e.stored(e.meeting, "contactType").toLongLong(), 2);

    e.dat.Recordset()->MoveNext();
    QCOMPARE(e.stored(e.meeting, "contactType").toLongLong(), 3);
    QCOMPARE(e.cboContactType.currentIndex(), -1); // the next entry's code has no row

    e.dat.Recordset()->MovePrevious();
    QCOMPARE(e.cboContactType.currentText(), QStringLiteral("EPosta"));
}

// An entry with an unknown code shows no selection but can still be given a valid type.
void TestBoundFields::comboChoiceOnUnknownCode()
{
    Entries e;
    e.dat.Recordset()->MoveNext(); // code 99
    QCOMPARE(e.cboContactType.currentIndex(), -1);
    QTest::keyClick(&e.cboContactType, Qt::Key_Down);
    // Where the Down key lands from an empty selection is left open: any of the six keys will do,
    // as long as the same one gets stored.
    const qint64 chosen = e.cboContactType.currentData().toLongLong();
    QVERIFY(chosen >= 1 && chosen <= 6);
    // Writes the choice without leaving the row, unlike the tests that rely on MoveNext.
    e.dat.writePendingEdits();
    QCOMPARE(e.stored(e.unknownType, "contactType").toLongLong(), chosen);
}

// Esc restores the item of the stored code, and the move that follows has nothing to write.
void TestBoundFields::comboEscDiscardsChoice()
{
    Entries e;
    QTest::keyClick(&e.cboContactType, Qt::Key_Down);
    QCOMPARE(e.cboContactType.currentText(), QStringLiteral("EPosta"));
    QTest::keyClick(&e.cboContactType, Qt::Key_Escape);
    QCOMPARE(e.cboContactType.currentText(), QStringLiteral("Sastanak"));
    QVERIFY(!e.dat.hasPendingEdits());
    e.dat.Recordset()->MoveNext();
    QCOMPARE(e.stored(e.meeting, "contactType").toLongLong(), 2);
}

// Index 4 is "FAX" with key 5. Had the change counted as the user's, MoveNext would have stored 5
// in place of 2.
void TestBoundFields::comboFillIsNotTyping()
{
    Entries e;
    e.cboContactType.setCurrentIndex(4); // code, not the user
    QVERIFY(!e.dat.hasPendingEdits());
    e.dat.Recordset()->MoveNext();
    QCOMPARE(e.stored(e.meeting, "contactType").toLongLong(), 2);
}

// The list is a copy taken at Refresh: the new type is missing until datContactType is refreshed,
// which takes the count from 6 to 7.
void TestBoundFields::comboRefillsWithRowSource()
{
    Entries e;
    e.db.exec(QStringLiteral("INSERT INTO contactTypes VALUES (99, 'Sajam')"));
    QCOMPARE(e.cboContactType.count(), 6);
    e.datContactType.Refresh();
    QCOMPARE(e.cboContactType.count(), 7);
    e.dat.Recordset()->MoveNext(); // code 99 now has its row
    QCOMPARE(e.cboContactType.currentText(), QStringLiteral("Sajam"));
}

// The inner block destroys the data control while the box bound to it lives on. The box must keep
// its text and must not reach for the control that is gone.
void TestBoundFields::fieldOutlivesDataControl()
{
    TestDatabase db;
    db.addEntry(UserID, 1, QStringLiteral("2026-05-05"), 1, QStringLiteral("opis"));
    QLineEdit box;
    {
        auto dat = std::make_unique<ui::DataControl>();
        dat->setDatabaseName(db.path());
        dat->setRecordSource(QStringLiteral("contactEntries"));
        new ui::BoundLineEdit(&box, dat.get(), QStringLiteral("contactDescription"));
        dat->Refresh();
        QCOMPARE(box.text(), QStringLiteral("opis"));
    }
    QTest::keyClicks(&box, QStringLiteral("x")); // typing after the control went is harmless
    // The cursor was left at the end of the filled text, so "x" follows "opis".
    QCOMPARE(box.text(), QStringLiteral("opisx"));
}

// The tests create real widgets, which need a full QApplication.
QTEST_MAIN(TestBoundFields)
#include "test_boundfields.moc"
