// The grid model over a data control's result, with a real QTableView: columns and headings,
// rows read on demand, the AddNew row, grid clicks moving the current row, moves by code
// selecting the grid row, and edited cells written when the row is left.

#include "data/QueryTexts.h"
#include "platform/bind/DateText.h"
#include "platform/dao/Dao.h"
#include "platform/ui/DataControl.h"
#include "platform/ui/DataGridModel.h"
#include "support/TestDatabase.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

namespace {

constexpr qint32 UserID = 5;

enum Column { EntryID, SalesPersonID, PersonID, ContactDate, ContactType, Description, TypeDescription };

struct Grid
{
    TestDatabase db;
    qint64 first = 0, second = 0, third = 0; // by date, oldest first; the grid shows newest first
    ui::DataControl dat;
    ui::DataGridModel model { &dat };
    QAbstractItemModelTester tester { &model, QAbstractItemModelTester::FailureReportingMode::QtTest };
    QTableView view;
    QStringList failures;

    Grid()
    {
        first = db.addEntry(UserID, 1, QStringLiteral("2026-01-10"), 1, QStringLiteral("prvi"));
        second = db.addEntry(UserID, 1, QStringLiteral("2026-02-20"), 2, QStringLiteral("drugi"));
        third = db.addEntry(UserID, 1, QStringLiteral("2026-03-30"), 3, QStringLiteral("treci"));
        dat.setDatabaseName(db.path());
        dat.setRecordSource(queries::contactEntries(UserID, -1));
        QObject::connect(
            &dat, &ui::DataControl::writeFailed, &dat, [this](const Error &error) { failures << error.description(); });
        dat.Refresh();
        model.attachView(&view);
        view.resize(900, 400);
    }

    dao::Recordset *rs() const { return dat.Recordset(); }

    bool show()
    {
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }

    void click(int row, int column)
    {
        const QRect rect = view.visualRect(model.index(row, column));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }

    // The view's open cell editor (closed ones may linger hidden until deleted).
    QLineEdit *openEditor() const
    {
        for (QLineEdit *editor : view.viewport()->findChildren<QLineEdit *>()) {
            if (editor->isVisible())
                return editor;
        }
        return nullptr;
    }

    // Types into a cell through the view's own editor and commits it with Enter.
    bool typeIntoCell(int row, int column, const QString &text)
    {
        const QModelIndex index = model.index(row, column);
        view.setCurrentIndex(index);
        view.edit(index);
        QLineEdit *editor = openEditor();
        if (!editor)
            return false;
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents(); // the delegate commits the editor from the event loop
        return true;
    }

    QString stored(qint64 key, const char *column) const
    {
        return db
            .scalar(QStringLiteral("SELECT %1 FROM contactEntries WHERE contactEntryID = %2")
                        .arg(QLatin1String(column))
                        .arg(key))
            .toString();
    }
};

} // namespace

class TestGridModel : public QObject
{
    Q_OBJECT

private slots:
    void columnsHeadedByName();
    void cellsShowRows_data();
    void cellsShowRows();
    void onlyBaseTableColumnsEditable();
    void addNewRowAtTheEnd();
    void followsRecordsetThroughChanges();
    void gridClickMovesCurrentRow();
    void moveByCodeSelectsGridRow();
    void editedCellStoredOnMoving();
    void editedDateCellStoredAsDate();
    void editorClosedUnchangedIsNotTyping();
    void refusedMoveKeepsGridRow();
    void largeResultReadOnDemand();
    void keysStillArrivingInTheGrid();
    void lastRowsOnScreenWhileKeysArrive();
};

void TestGridModel::columnsHeadedByName()
{
    Grid g;
    const QStringList names { QStringLiteral("contactEntryID"), QStringLiteral("SalesPersonID"),
        QStringLiteral("PersonID"), QStringLiteral("contactDate"), QStringLiteral("contactType"),
        QStringLiteral("contactDescription"), QStringLiteral("contactTypeDescription") };
    QCOMPARE(g.model.columnCount(), names.size());
    for (int c = 0; c < names.size(); ++c)
        QCOMPARE(g.model.headerData(c, Qt::Horizontal).toString(), names.at(c));
    QCOMPARE(g.model.rowCount(), 3);
}

void TestGridModel::cellsShowRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("shown");
    QTest::newRow("date as short date") << 0 << int(ContactDate)
                                        << QVariant(bind::DateText::toText(QDate(2026, 3, 30)));
    QTest::newRow("notes") << 0 << int(Description) << QVariant(QStringLiteral("treci"));
    QTest::newRow("joined description") << 1 << int(TypeDescription) << QVariant(QStringLiteral("Sastanak"));
    QTest::newRow("number") << 2 << int(ContactType) << QVariant(qint64(1));
    QTest::newRow("last row notes") << 2 << int(Description) << QVariant(QStringLiteral("prvi"));
}

void TestGridModel::cellsShowRows()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QVariant, shown);
    Grid g;
    QCOMPARE(g.model.data(g.model.index(row, column)), shown);
    // Reading cells does not move the current row.
    QCOMPARE(g.rs()->AbsolutePosition(), 0);
}

void TestGridModel::onlyBaseTableColumnsEditable()
{
    Grid g;
    QVERIFY(g.model.flags(g.model.index(0, Description)) & Qt::ItemIsEditable);
    QVERIFY(g.model.flags(g.model.index(0, ContactDate)) & Qt::ItemIsEditable);
    QVERIFY(!(g.model.flags(g.model.index(0, TypeDescription)) & Qt::ItemIsEditable));
    QVERIFY(!g.model.setData(g.model.index(0, TypeDescription), QStringLiteral("x")));
    QVERIFY(!g.dat.hasPendingEdits());
}

void TestGridModel::addNewRowAtTheEnd()
{
    Grid g;
    g.rs()->AddNew();
    g.rs()->setCollect(QStringLiteral("contactDate"), QDate(2026, 6, 1));
    QCOMPARE(g.model.rowCount(), 4);
    QCOMPARE(g.model.headerData(3, Qt::Vertical).toString(), QStringLiteral("*"));
    QCOMPARE(g.model.data(g.model.index(3, ContactDate)).toString(), bind::DateText::toText(QDate(2026, 6, 1)));
    QSignalSpy changed(&g.model, &QAbstractItemModel::dataChanged);
    QTRY_VERIFY(!changed.isEmpty()); // the view is told to show the buffer's values
    QCOMPARE(changed.last().at(0).value<QModelIndex>().row(), 3);
    QCOMPARE(g.view.currentIndex().row(), 3);

    g.rs()->CancelUpdate();
    QCOMPARE(g.model.rowCount(), 3);
}

void TestGridModel::followsRecordsetThroughChanges()
{
    // The model tester checks every signal the model sends on the way.
    Grid g;
    g.rs()->AddNew();
    QCOMPARE(g.model.rowCount(), 4);
    g.rs()->MoveFirst(); // untouched: dropped
    QCOMPARE(g.model.rowCount(), 3);

    g.rs()->AddNew();
    g.rs()->setCollect(QStringLiteral("SalesPersonID"), UserID);
    QVERIFY(g.model.setData(g.model.index(3, Description), QStringLiteral("novi red")));
    QCOMPARE(g.model.headerData(3, Qt::Vertical).toString(), QStringLiteral("\u270E"));
    g.rs()->MoveFirst(); // written: the new row is now a row of the keyset
    QCOMPARE(g.model.rowCount(), 4);
    QCOMPARE(g.model.data(g.model.index(3, Description)).toString(), QStringLiteral("novi red"));

    g.rs()->setAbsolutePosition(1);
    g.rs()->Delete();
    QCOMPARE(g.model.rowCount(), 3);
    QCOMPARE(g.model.data(g.model.index(1, Description)).toString(), QStringLiteral("prvi"));

    g.dat.setRecordSource(queries::contactEntries(UserID + 1, -1));
    g.dat.Refresh();
    QCOMPARE(g.model.rowCount(), 0);
    QCOMPARE(g.model.columnCount(), 7);

    g.dat.setRecordSource(queries::contactEntries(UserID, -1));
    g.dat.Refresh();
    QCOMPARE(g.model.rowCount(), 3);
    g.rs()->Close();
    QCOMPARE(g.model.rowCount(), 0);
    QCOMPARE(g.model.columnCount(), 0);
}

void TestGridModel::gridClickMovesCurrentRow()
{
    Grid g;
    QVERIFY(g.show());
    QSignalSpy reposition(&g.dat, &ui::DataControl::Reposition);
    g.click(2, Description);
    QCOMPARE(reposition.count(), 1);
    QCOMPARE(g.rs()->AbsolutePosition(), 2);
    QCOMPARE(g.rs()->Collect(QStringLiteral("contactDescription")).toString(), QStringLiteral("prvi"));
    g.click(2, ContactDate); // the same row: no move
    QCOMPARE(reposition.count(), 1);
    g.click(1, Description);
    QCOMPARE(reposition.count(), 2);
    QCOMPARE(g.rs()->AbsolutePosition(), 1);
}

void TestGridModel::moveByCodeSelectsGridRow()
{
    Grid g;
    QCOMPARE(g.view.currentIndex().row(), 0);
    g.rs()->MoveLast();
    QCOMPARE(g.view.currentIndex().row(), 2);
    QVERIFY(g.view.selectionModel()->isRowSelected(2, QModelIndex()));
    g.rs()->FindFirst(QStringLiteral("contactDescription = 'drugi'"));
    QCOMPARE(g.view.currentIndex().row(), 1);
    g.rs()->AddNew();
    QCOMPARE(g.view.currentIndex().row(), 3);
}

void TestGridModel::editedCellStoredOnMoving()
{
    Grid g;
    QVERIFY(g.show());
    QVERIFY(g.typeIntoCell(0, Description, QStringLiteral("iz mreze")));
    QCOMPARE(g.model.data(g.model.index(0, Description)).toString(), QStringLiteral("iz mreze"));
    QVERIFY(g.dat.hasPendingEdits());
    QCOMPARE(g.stored(g.third, "contactDescription"), QStringLiteral("treci"));

    g.click(2, Description);
    QCOMPARE(g.rs()->AbsolutePosition(), 2);
    QCOMPARE(g.stored(g.third, "contactDescription"), QStringLiteral("iz mreze"));
    QCOMPARE(g.model.data(g.model.index(0, Description)).toString(), QStringLiteral("iz mreze"));
    QCOMPARE(g.stored(g.first, "contactDescription"), QStringLiteral("prvi"));
}

void TestGridModel::editedDateCellStoredAsDate()
{
    Grid g;
    QVERIFY(g.show());
    QVERIFY(g.typeIntoCell(1, ContactDate, bind::DateText::toText(QDate(2026, 2, 25))));
    QCOMPARE(g.rs()->AbsolutePosition(), 1);
    g.rs()->MoveFirst();
    QCOMPARE(g.stored(g.second, "contactDate"), QStringLiteral("2026-02-25"));
}

void TestGridModel::editorClosedUnchangedIsNotTyping()
{
    Grid g;
    QVERIFY(g.show());
    g.rs()->AddNew();
    const QModelIndex cell = g.model.index(3, Description);
    g.view.setCurrentIndex(cell);
    g.view.edit(cell);
    QPointer<QLineEdit> editor = g.openEditor();
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    QVERIFY(!editor || !editor->isVisible()); // committed and closed
    QVERIFY(!g.dat.hasPendingEdits());
    g.rs()->MoveFirst();
    QCOMPARE(g.db.scalar(QStringLiteral("SELECT COUNT(*) FROM contactEntries")).toLongLong(), 3);
}

void TestGridModel::refusedMoveKeepsGridRow()
{
    Grid g;
    QVERIFY(g.show());
    QVERIFY(g.typeIntoCell(0, ContactDate, QStringLiteral("31.02.2026")));
    QSignalSpy reposition(&g.dat, &ui::DataControl::Reposition);
    g.click(2, Description);
    QCOMPARE(g.failures.size(), 1);
    QVERIFY(g.failures.at(0).contains(QStringLiteral("contactDate")));
    QCOMPARE(reposition.count(), 0);
    QCOMPARE(g.rs()->AbsolutePosition(), 0);
    QTRY_COMPARE(g.view.currentIndex().row(), 0); // the view goes back to the current row
    QCOMPARE(g.model.data(g.model.index(0, ContactDate)).toString(), QStringLiteral("31.02.2026"));
    QCOMPARE(g.stored(g.third, "contactDate"), QStringLiteral("2026-03-30"));
}

void TestGridModel::largeResultReadOnDemand()
{
    TestDatabase db;
    db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
                           "INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactType, "
                           "contactDescription) SELECT 9, 1, date('2000-01-01', '+' || (i % 5000) || ' days'), "
                           "1 + i % 6, 'zapis ' || i FROM n"));
    ui::DataControl dat;
    dat.setDatabaseName(db.path());
    dat.setRecordSource(queries::contactEntries(9, -1));
    dat.Refresh();
    ui::DataGridModel model(&dat);
    QTableView view;
    model.attachView(&view);
    QTRY_COMPARE(model.rowCount(), 200000); // the keys after the first page arrive in the background
    view.scrollToBottom();
    const QModelIndex last = model.index(199999, Description);
    QVERIFY(model.data(last).toString().startsWith(QStringLiteral("zapis ")));
    QVERIFY(model.data(model.index(199999, ContactDate)).toString().size() > 0);
    QCOMPARE(dat.Recordset()->AbsolutePosition(), 0);
}

void TestGridModel::keysStillArrivingInTheGrid()
{
    // A grid over a log whose keys are still arriving: the current row, a write-back, a New row
    // and a Refresh keep their rules, and the grid ends with every row of the keyset.
    TestDatabase db;
    db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000) "
                           "INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactType, "
                           "contactDescription) SELECT 9, 1, date('2000-01-01', '+' || (i % 5000) || ' days'), "
                           "1 + i % 6, 'zapis ' || i FROM n"));
    ui::DataControl dat;
    dat.setDatabaseName(db.path());
    dat.setRecordSource(queries::contactEntries(9, -1));
    dat.Refresh();
    ui::DataGridModel model(&dat);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTableView view;
    model.attachView(&view);
    dao::Recordset *rs = dat.Recordset();
    QVERIFY(!rs->KeysComplete());
    QCOMPARE(model.rowCount(), rs->RecordCount());
    // A move by code to a row beyond the first page: the grid grows up to it and selects it.
    rs->setAbsolutePosition(rs->RecordCount() + 100);
    const int row = dat.currentRow();
    QCOMPARE(model.rowCount(), rs->RecordCount());
    QTRY_COMPARE(view.currentIndex().row(), row);
    dat.setTypedValue(Description, QStringLiteral("izmenjeno"));
    const qint64 key = model.data(model.index(row, EntryID)).toLongLong();
    rs->AddNew(); // leaving the row writes it; the new row shows after every row of the keyset
    QCOMPARE(
        db.scalar(QStringLiteral("SELECT contactDescription FROM contactEntries WHERE contactEntryID = %1").arg(key))
            .toString(),
        QStringLiteral("izmenjeno"));
    QTRY_VERIFY(rs->KeysComplete());
    QTRY_COMPARE(model.rowCount(), 50001);
    QCOMPARE(dat.currentRow(), 50000);
    rs->CancelUpdate();
    // Another program adds a row; a Refresh while the new keys arrive shows it.
    db.addEntry(9, 1, QStringLiteral("2030-01-01"), 1, QStringLiteral("najnoviji"));
    dat.Refresh();
    QVERIFY(!dat.Recordset()->KeysComplete());
    QCOMPARE(model.data(model.index(0, Description)).toString(), QStringLiteral("najnoviji"));
    QTRY_COMPARE(model.rowCount(), 50001);
    QCOMPARE(dat.currentRow(), 0);
}

void TestGridModel::lastRowsOnScreenWhileKeysArrive()
{
    // Right after the query opens, the end of the grid shows the log's last rows; the keys read
    // later go above them, and the rows on screen stay on screen.
    TestDatabase db;
    db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000) "
                           "INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactType, "
                           "contactDescription) SELECT 9, 1, date('2000-01-01', '+' || i || ' minutes'), "
                           "1, 'zapis ' || i FROM n"));
    const qint64 oldest = db.scalar(QStringLiteral("SELECT min(contactEntryID) FROM contactEntries")).toLongLong();
    ui::DataControl dat;
    dat.setDatabaseName(db.path());
    dat.setRecordSource(queries::contactEntries(9, -1));
    dat.Refresh();
    ui::DataGridModel model(&dat);
    QTableView view;
    view.resize(400, 300);
    model.attachView(&view);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    dao::Recordset *rs = dat.Recordset();
    QVERIFY(!rs->KeysComplete());
    view.scrollToBottom();
    auto bottomKey = [&] {
        const int bottom = view.rowAt(view.viewport()->height() - 1);
        return model.data(model.index(bottom < 0 ? model.rowCount() - 1 : bottom, EntryID)).toLongLong();
    };
    QCOMPARE(bottomKey(), oldest);
    const int top = view.rowAt(0);
    const qint64 topKey = model.data(model.index(top, EntryID)).toLongLong();
    QTRY_VERIFY(rs->KeysComplete());
    QTRY_COMPARE(model.rowCount(), 50000);
    QCOMPARE(model.data(model.index(view.rowAt(0), EntryID)).toLongLong(), topKey);
    QCOMPARE(bottomKey(), oldest);
    QVERIFY(view.rowAt(0) > top);
}

QTEST_MAIN(TestGridModel)
#include "test_gridmodel.moc"
