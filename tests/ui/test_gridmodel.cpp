// The grid model over a data control's result, with a real QTableView: columns and headings,
// rows read on demand, the AddNew row, grid clicks moving the current row, moves by code
// selecting the grid row, and edited cells written when the row is left. Then the data grid
// over a long log with a small window: the whole log through its scroll bar and the keys, keys
// arriving, edits, rows added and deleted and a refused move while the window moves.

#include "data/QueryTexts.h"
#include "platform/bind/DateText.h"
#include "platform/dao/Dao.h"
#include "platform/ui/DataControl.h"
#include "platform/ui/DataGridModel.h"
#include "platform/ui/DataGridView.h"
#include "support/TestDatabase.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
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

// A data grid over a log of sales person 9, newest first (one entry a minute, so the order is
// the key's), with a window of Window rows: a screen shows about ten of them.
struct LongLog
{
    static constexpr int Window = 100;
    TestDatabase db;
    ui::DataControl dat;
    ui::DataGridModel model { &dat };
    // The model tester walks every row of the model on each change: for a window of the real
    // size that walk, not the grid, would take the test's time.
    std::unique_ptr<QAbstractItemModelTester> tester;
    ui::DataGridView view;
    QStringList failures;

    int window = Window;

    static void fill(TestDatabase &into, int entries)
    {
        into.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                 "INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactType, "
                                 "contactDescription) SELECT 9, 1, date('2000-01-01', '+' || i || ' minutes'), "
                                 "1, 'zapis ' || i FROM n")
                      .arg(entries));
    }

    // A log of 200,000 entries, made once for the tests that only read it.
    static const TestDatabase &sharedLog()
    {
        static TestDatabase *shared = [] {
            auto *made = new TestDatabase;
            fill(*made, SharedEntries);
            return made;
        }();
        return *shared;
    }
    static constexpr int SharedEntries = 200000;

    // entries of a log of its own, or the shared log's (SharedEntries) to read only.
    explicit LongLog(int entries, int windowRows = Window)
        : window(windowRows)
    {
        if (windowRows <= 2000)
            tester = std::make_unique<QAbstractItemModelTester>(
                &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        if (entries != SharedEntries)
            fill(db, entries);
        dat.setDatabaseName(entries == SharedEntries ? sharedLog().path() : db.path());
        dat.setRecordSource(queries::contactEntries(9, -1));
        QObject::connect(
            &dat, &ui::DataControl::writeFailed, &dat, [this](const Error &error) { failures << error.description(); });
        dat.Refresh();
        model.attachView(&view);
        model.setWindowRows(window);
        view.resize(900, 300);
    }

    dao::Recordset *rs() const { return dat.Recordset(); }
    QScrollBar *bar() const { return view.rowScrollBar(); }

    bool show()
    {
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }

    // The entry shown at a position of the log (the log's own order: newest first).
    qint64 keyAt(int position) const { return rs()->valueAt(position, EntryID).toLongLong(); }
    int topPosition() const { return model.position(view.rowAt(0)); }
    // The position the view scrolled to: its top row, but at the end of the log, where the last
    // row lies on the bottom edge and the row above the top one may show in part.
    int scrolledTo() const { return model.windowOffset() + view.verticalScrollBar()->value(); }
    int bottomPosition() const
    {
        const int row = view.rowAt(view.viewport()->height() - 1);
        return model.position(row < 0 ? model.rowCount() - 1 : row);
    }
    bool onScreen(int position) const
    {
        const int row = model.modelRow(position);
        return row >= 0 && view.viewport()->rect().contains(view.visualRect(model.index(row, Description)).center());
    }

    // Every model row shows the entry of its position; the bar shows the top row's position
    // within the whole log; the view's current row is the data control's where the window
    // holds it.
    QString mismatch() const
    {
        if (model.rowCount() != std::min(model.totalRows(), window))
            return QStringLiteral("rows %1 of %2").arg(model.rowCount()).arg(model.totalRows());
        // Every row of a small window; of a large one, its ends and the rows on screen.
        QList<int> rows;
        const int screenTop = std::max(0, view.rowAt(0));
        const int screenBottom = view.rowAt(view.viewport()->height() - 1);
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.rowCount() <= 1000 || row < 2 || row >= model.rowCount() - 2
                || (row >= screenTop && (screenBottom < 0 || row <= screenBottom)))
                rows << row;
        }
        for (const int row : rows) {
            const int position = model.position(row);
            if (position >= rs()->knownCount())
                continue; // the AddNew row
            if (model.data(model.index(row, EntryID)).toLongLong() != keyAt(position))
                return QStringLiteral("row %1 (position %2)").arg(row).arg(position);
        }
        if (bar()->value() != scrolledTo())
            return QStringLiteral("bar at %1, view at %2").arg(bar()->value()).arg(scrolledTo());
        if (view.isVisible() && scrolledTo() < bar()->maximum() && scrolledTo() != topPosition())
            return QStringLiteral("view at %1, top row at %2").arg(scrolledTo()).arg(topPosition());
        if (bar()->maximum() < model.totalRows() - model.rowCount())
            return QStringLiteral("bar's range to %1 of %2 rows").arg(bar()->maximum()).arg(model.totalRows());
        const int current = model.modelRow(dat.currentRow());
        if (current >= 0 && view.currentIndex().row() != current)
            return QStringLiteral("current row %1, the view's %2").arg(current).arg(view.currentIndex().row());
        return QString();
    }

    void click(int position, int column)
    {
        const QRect rect = view.visualRect(model.index(model.modelRow(position), column));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }

    void wheel(int notches)
    {
        const QPoint at = view.viewport()->rect().center();
        QWheelEvent event(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.viewport(), &event);
    }

    QLineEdit *openEditor() const
    {
        for (QLineEdit *editor : view.viewport()->findChildren<QLineEdit *>()) {
            if (editor->isVisible())
                return editor;
        }
        return nullptr;
    }

    QString stored(qint64 key) const
    {
        return db
            .scalar(QStringLiteral("SELECT contactDescription FROM contactEntries WHERE contactEntryID = %1").arg(key))
            .toString();
    }

    // The bar's groove and thumb, as the style draws them.
    QStyleOptionSlider barOption() const
    {
        QStyleOptionSlider option;
        option.initFrom(bar());
        option.orientation = Qt::Vertical;
        option.minimum = bar()->minimum();
        option.maximum = bar()->maximum();
        option.sliderPosition = bar()->sliderPosition();
        option.sliderValue = bar()->value();
        option.singleStep = bar()->singleStep();
        option.pageStep = bar()->pageStep();
        option.subControls = QStyle::SC_All;
        return option;
    }
    QRect barPart(QStyle::SubControl part) const
    {
        const QStyleOptionSlider option = barOption();
        return bar()->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar());
    }
    // The pixels the thumb can travel: one of them is worth this many rows.
    int rowsPerPixel() const
    {
        const int span = barPart(QStyle::SC_ScrollBarGroove).height() - barPart(QStyle::SC_ScrollBarSlider).height();
        return span > 0 ? bar()->maximum() / span + 1 : bar()->maximum();
    }
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, bar()->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(bar(), &event);
    }
    // The thumb taken with the mouse and let go with its top at share of the groove it can
    // travel, with a few moves on the way.
    void drag(double share) { mouse(QEvent::MouseButtonRelease, holdThumb(share), Qt::NoButton); }
    // The thumb taken and moved there, still held; returns where the mouse is. Keys may
    // arrive between the moves unless keysWait.
    QPoint holdThumb(double share, bool keysWait = false)
    {
        const QRect groove = barPart(QStyle::SC_ScrollBarGroove);
        const QRect thumb = barPart(QStyle::SC_ScrollBarSlider);
        const QPoint from = thumb.center();
        const int top = groove.top() + qRound(share * (groove.height() - thumb.height()));
        const QPoint to(from.x(), from.y() + top - thumb.top());
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int step = 1; step <= 4; ++step) {
            mouse(QEvent::MouseMove, from + (to - from) * step / 4, Qt::LeftButton);
            if (!keysWait)
                QCoreApplication::processEvents(); // keys may arrive while the thumb is held
        }
        return to;
    }
    // A click in the groove below the thumb (down) or above it.
    void trough(bool down)
    {
        const QRect groove = barPart(QStyle::SC_ScrollBarGroove);
        const QRect thumb = barPart(QStyle::SC_ScrollBarSlider);
        const QPoint at(
            thumb.center().x(), down ? (thumb.bottom() + groove.bottom()) / 2 : (groove.top() + thumb.top()) / 2);
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
};

// Holds the keys that a recordset's background read hands over through the event loop while
// this lives (or until release()): a test that needs the read still under way at some step
// gets it however slow the machine, and lets the rest arrive when it says.
class KeysHeld : public QObject
{
public:
    KeysHeld() { QCoreApplication::instance()->installEventFilter(this); }
    ~KeysHeld() override { QCoreApplication::instance()->removeEventFilter(this); }
    KeysHeld(const KeysHeld &) = delete;
    KeysHeld &operator=(const KeysHeld &) = delete;

    // The rest of the keys arrive, as one page, told to listeners as the event loop tells them.
    void release(dao::Recordset *rs)
    {
        QCoreApplication::instance()->removeEventFilter(this);
        rs->ReadAllKeys();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The read's start and each "keys wait" call are queued calls on the recordset.
        return event->type() == QEvent::MetaCall && qobject_cast<dao::Recordset *>(watched) != nullptr;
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
    void windowFitsWholeResult();
    void scrollBarOverWholeLog();
    void keysMoveThroughWholeLog_data();
    void keysMoveThroughWholeLog();
    void wheelScrollsThroughWindows();
    void keysArriveAroundWindow_data();
    void keysArriveAroundWindow();
    void movesByCodeShowTheRow();
    void editsAcrossWindowMoves();
    void rowsAddedAndDeletedAtWindowEdges();
    void refusedMoveAfterScrollingAway();
    void moveSequencesAgree_data();
    void moveSequencesAgree();
    void dragWhileTheLogGrows_data();
    void dragWhileTheLogGrows();
    void clickAfterADragWhileKeysArrive();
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

void TestGridModel::windowFitsWholeResult()
{
    // A result no longer than the window: the model holds every row, as without a window.
    LongLog log(80);
    QVERIFY(log.show());
    QCOMPARE(log.model.rowCount(), 80);
    QCOMPARE(log.model.windowOffset(), 0);
    QCOMPARE(log.bar()->maximum(), log.view.verticalScrollBar()->maximum());
    log.rs()->AddNew();
    QCOMPARE(log.model.rowCount(), 81);
    QCOMPARE(log.view.currentIndex().row(), 80);
    QVERIFY(log.onScreen(80));
    QCOMPARE(log.mismatch(), QString());
}

void TestGridModel::scrollBarOverWholeLog()
{
    LongLog log(1000);
    QVERIFY(log.show());
    QTRY_VERIFY(log.rs()->KeysComplete());
    QTRY_COMPARE(log.model.totalRows(), 1000);
    QCOMPARE(log.model.rowCount(), LongLog::Window);
    QVERIFY(!log.view.verticalScrollBar()->isVisible()); // the view's own covers the window only
    QVERIFY(log.bar()->isVisible());
    QVERIFY(log.bar()->geometry().height() > log.view.viewport()->height() / 2);
    const int page = log.view.verticalScrollBar()->pageStep();
    QCOMPARE(log.bar()->maximum(), 1000 - page);

    // Dragging the bar: to the end, into the middle, back to the beginning. The current row
    // stays where it was.
    for (const int value : { log.bar()->maximum(), 537, 0, 99, 100, 960 }) {
        log.bar()->setSliderDown(true);
        log.bar()->setSliderPosition(value);
        log.bar()->setSliderDown(false);
        QCOMPARE(log.bar()->value(), value);
        QVERIFY(log.onScreen(value));
        QCOMPARE(log.mismatch(), QString());
        QCOMPARE(log.dat.currentRow(), 0);
    }
    log.bar()->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(log.bottomPosition(), 999);
    QCOMPARE(log.model.data(log.model.index(log.view.rowAt(log.view.viewport()->height() - 1), Description)),
        QVariant(QStringLiteral("zapis 1")));
    QCOMPARE(log.mismatch(), QString());

    // A click on a row there makes it current.
    log.click(995, Description);
    QCOMPARE(log.dat.currentRow(), 995);
    QCOMPARE(log.rs()->Collect(QStringLiteral("contactDescription")).toString(), QStringLiteral("zapis 5"));
    log.bar()->triggerAction(QAbstractSlider::SliderToMinimum);
    QCOMPARE(log.topPosition(), 0);
    QCOMPARE(log.dat.currentRow(), 995);
    QCOMPARE(log.mismatch(), QString());
}

void TestGridModel::keysMoveThroughWholeLog_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to"); // -1: the last row
    QTest::newRow("Ctrl+End") << int(Qt::Key_End) << int(Qt::ControlModifier) << 1 << 0 << -1;
    QTest::newRow("Ctrl+Home") << int(Qt::Key_Home) << int(Qt::ControlModifier) << 1 << 990 << 0;
    QTest::newRow("Down past windows") << int(Qt::Key_Down) << 0 << 230 << 0 << 230;
    QTest::newRow("Up past windows") << int(Qt::Key_Up) << 0 << 230 << 990 << 760;
    QTest::newRow("PgDn to the end") << int(Qt::Key_PageDown) << 0 << 200 << 0 << -1;
    QTest::newRow("PgUp to the beginning") << int(Qt::Key_PageUp) << 0 << 200 << 999 << 0;
}

void TestGridModel::keysMoveThroughWholeLog()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, presses);
    QFETCH(int, from);
    QFETCH(int, to);
    LongLog log(1000);
    QVERIFY(log.show());
    QTRY_COMPARE(log.model.totalRows(), 1000);
    if (to < 0)
        to = 999;
    log.rs()->setAbsolutePosition(from);
    QVERIFY(log.onScreen(from));
    QSignalSpy reposition(&log.dat, &ui::DataControl::Reposition);
    for (int i = 0; i < presses; ++i)
        QTest::keyClick(&log.view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(log.dat.currentRow(), to);
    QCOMPARE(log.rs()->AbsolutePosition(), to);
    QVERIFY(!reposition.isEmpty());
    QVERIFY(log.onScreen(to));
    QCOMPARE(log.mismatch(), QString());
}

void TestGridModel::wheelScrollsThroughWindows()
{
    LongLog log(1000);
    QVERIFY(log.show());
    QTRY_COMPARE(log.model.totalRows(), 1000);
    int top = 0;
    while (log.bar()->value() < log.bar()->maximum()) {
        log.wheel(1);
        QVERIFY(log.bar()->value() > top || log.bar()->value() == log.bar()->maximum());
        top = log.bar()->value();
        QVERIFY(log.onScreen(top));
        QCOMPARE(log.mismatch(), QString());
    }
    QCOMPARE(log.bottomPosition(), 999);
    QCOMPARE(log.mismatch(), QString());
    while (log.bar()->value() > 0)
        log.wheel(-1);
    QCOMPARE(log.topPosition(), 0);
    QCOMPARE(log.dat.currentRow(), 0);
    QCOMPARE(log.mismatch(), QString());
}

void TestGridModel::keysArriveAroundWindow_data()
{
    // The dynaset knows the first 256 keys and the last 256 when it opens; the 1,488 between
    // arrive later and go in at position 256.
    QTest::addColumn<int>("top");
    QTest::newRow("window at the top, keys after it") << 0;
    QTest::newRow("window around the arrival, screen above it") << 240;
    QTest::newRow("window around the arrival, screen below it") << 262;
    QTest::newRow("window at the end, keys before it") << 502;
}

void TestGridModel::keysArriveAroundWindow()
{
    QFETCH(int, top);
    LongLog log(2000);
    QVERIFY(log.show());
    QVERIFY(!log.rs()->KeysComplete());
    QCOMPARE(log.model.totalRows(), 512);
    log.bar()->setValue(top);
    QCOMPARE(log.topPosition(), top);
    const qint64 topKey = log.keyAt(top);
    QCOMPARE(log.mismatch(), QString());
    // A row on screen is current, with its cell's editor open and typed into.
    log.click(top + 2, Description);
    QCOMPARE(log.dat.currentRow(), top + 2);
    const qint64 editedKey = log.keyAt(top + 2);
    log.view.edit(log.view.currentIndex());
    QPointer<QLineEdit> editor = log.openEditor();
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("dok stizu"));
    QVERIFY(!log.rs()->KeysComplete());

    QTRY_VERIFY(log.rs()->KeysComplete());
    QTRY_COMPARE(log.model.totalRows(), 2000);
    QCOMPARE(log.bar()->maximum(), 2000 - log.view.verticalScrollBar()->pageStep());
    // The rows on screen stay; what arrived goes below the screen's top or above it.
    QCOMPARE(log.model.data(log.model.index(log.view.rowAt(0), EntryID)).toLongLong(), topKey);
    QCOMPARE(log.mismatch(), QString());
    const int edited = top + 2 >= 256 ? top + 2 + 1488 : top + 2;
    QCOMPARE(log.dat.currentRow(), edited);
    QVERIFY(editor && editor->isVisible());
    QCOMPARE(editor->text(), QStringLiteral("dok stizu"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(log.model.data(log.model.index(log.model.modelRow(edited), Description)).toString(),
        QStringLiteral("dok stizu"));
    QCOMPARE(log.model.data(log.model.index(log.model.modelRow(edited), EntryID)).toLongLong(), editedKey);
    log.rs()->MoveFirst();
    QCOMPARE(log.stored(editedKey), QStringLiteral("dok stizu"));
    log.bar()->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(log.bottomPosition(), 1999);
    QCOMPARE(
        log.model.data(log.model.index(log.model.modelRow(1999), Description)).toString(), QStringLiteral("zapis 1"));
    QCOMPARE(log.mismatch(), QString());
}

void TestGridModel::movesByCodeShowTheRow()
{
    LongLog log(1000);
    QVERIFY(log.show());
    QTRY_COMPARE(log.model.totalRows(), 1000);
    log.rs()->MoveLast();
    QVERIFY(log.onScreen(999));
    QCOMPARE(log.mismatch(), QString());
    log.rs()->FindFirst(QStringLiteral("contactDescription = 'zapis 500'"));
    QCOMPARE(log.dat.currentRow(), 500);
    QVERIFY(log.onScreen(500));
    QCOMPARE(log.view.currentIndex().row(), log.model.modelRow(500));
    QCOMPARE(log.mismatch(), QString());
    log.rs()->MoveFirst();
    QVERIFY(log.onScreen(0));
    QCOMPARE(log.model.headerData(log.model.modelRow(0), Qt::Vertical).toString(), QStringLiteral("\u25B8"));
    QCOMPARE(log.mismatch(), QString());
}

void TestGridModel::editsAcrossWindowMoves()
{
    LongLog log(1000);
    QVERIFY(log.show());
    QTRY_COMPARE(log.model.totalRows(), 1000);
    const qint64 first = log.keyAt(0);
    // An editor open on the current row: scrolling a little keeps it open, with its text.
    const QModelIndex cell = log.model.index(0, Description);
    log.view.setCurrentIndex(cell);
    log.view.edit(cell);
    QPointer<QLineEdit> editor = log.openEditor();
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("u mrezi"));
    log.bar()->setValue(3);
    QVERIFY(editor && editor->isVisible());
    QCOMPARE(editor->text(), QStringLiteral("u mrezi"));
    // Scrolling far: the row leaves the window, the editor hands its text to the row and closes.
    log.bar()->setValue(700);
    QVERIFY(!editor || !editor->isVisible());
    QVERIFY(log.dat.hasPendingEdits());
    QCOMPARE(log.stored(first), QStringLiteral("zapis 1000"));
    log.bar()->setValue(0);
    QCOMPARE(log.model.data(log.model.index(0, Description)).toString(), QStringLiteral("u mrezi"));
    QCOMPARE(log.model.headerData(0, Qt::Vertical).toString(), QStringLiteral("\u270E"));
    // Leaving the row far away writes it.
    log.bar()->setValue(800);
    log.click(805, Description);
    QCOMPARE(log.dat.currentRow(), 805);
    QCOMPARE(log.stored(first), QStringLiteral("u mrezi"));
    QCOMPARE(log.mismatch(), QString());

    // A cell typed into far from the start, written on a move by code to the start.
    const int row = log.model.modelRow(805);
    log.view.edit(log.model.index(row, Description));
    editor = log.openEditor();
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("daleko"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    log.rs()->MoveFirst();
    QCOMPARE(log.stored(log.keyAt(805)), QStringLiteral("daleko"));
    QCOMPARE(log.mismatch(), QString());
}

void TestGridModel::rowsAddedAndDeletedAtWindowEdges()
{
    LongLog log(1000);
    QVERIFY(log.show());
    QTRY_COMPARE(log.model.totalRows(), 1000);
    // The window's first and last rows, deleted as the current row.
    log.bar()->setValue(500);
    const int offset = log.model.windowOffset();
    for (const int position : { offset, offset + LongLog::Window - 1 - 1 }) {
        const qint64 next = log.keyAt(position + 1);
        log.rs()->setAbsolutePosition(position);
        log.rs()->Delete();
        log.rs()->MoveNext();
        QCOMPARE(log.model.data(log.model.index(log.model.modelRow(position), EntryID)).toLongLong(), next);
        QCOMPARE(log.mismatch(), QString());
    }
    QCOMPARE(log.model.totalRows(), 998);
    // The last row of the log, with the window at the end: the window takes a row from above.
    log.rs()->MoveLast();
    const qint64 last = log.keyAt(997);
    log.rs()->Delete();
    QCOMPARE(log.model.totalRows(), 997);
    QCOMPARE(log.model.rowCount(), LongLog::Window);
    QVERIFY(
        log.db.scalar(QStringLiteral("SELECT COUNT(*) FROM contactEntries WHERE contactEntryID = %1").arg(last)).toInt()
        == 0);
    log.rs()->MoveLast();
    QCOMPARE(log.mismatch(), QString());
    // A new row from the top of the log: the window goes to the end, where the row is added.
    log.rs()->MoveFirst();
    QVERIFY(log.onScreen(0));
    log.rs()->AddNew();
    QCOMPARE(log.model.totalRows(), 998);
    QCOMPARE(log.view.currentIndex().row(), log.model.modelRow(997));
    QVERIFY(log.onScreen(997));
    QCOMPARE(log.model.headerData(log.model.modelRow(997), Qt::Vertical).toString(), QStringLiteral("*"));
    log.rs()->setCollect(QStringLiteral("SalesPersonID"), 9);
    log.rs()->setCollect(QStringLiteral("contactDescription"), QStringLiteral("novi"));
    log.rs()->Update();
    QCOMPARE(log.model.totalRows(), 998);
    QCOMPARE(log.dat.currentRow(), 0); // the row current before AddNew
    QVERIFY(log.onScreen(0));
    log.bar()->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(log.model.data(log.model.index(log.model.modelRow(997), Description)).toString(), QStringLiteral("novi"));
    // And one dropped unwritten, seen from the top.
    log.rs()->AddNew();
    log.bar()->setValue(0);
    log.rs()->CancelUpdate();
    QCOMPARE(log.model.totalRows(), 998);
    QCOMPARE(log.mismatch(), QString());
}

void TestGridModel::refusedMoveAfterScrollingAway()
{
    LongLog log(1000);
    QVERIFY(log.show());
    QTRY_COMPARE(log.model.totalRows(), 1000);
    log.dat.setTypedValue(ContactDate, QStringLiteral("31.02.2026"));
    log.bar()->triggerAction(QAbstractSlider::SliderToMaximum);
    QVERIFY(!log.onScreen(0));
    QSignalSpy reposition(&log.dat, &ui::DataControl::Reposition);
    log.click(990, Description);
    QCOMPARE(log.failures.size(), 1);
    QCOMPARE(reposition.count(), 0);
    QCOMPARE(log.dat.currentRow(), 0);
    // The view goes back to the current row, which keeps what was typed.
    QTRY_VERIFY(log.onScreen(0));
    QCOMPARE(log.view.currentIndex().row(), log.model.modelRow(0));
    QCOMPARE(log.model.data(log.model.index(0, ContactDate)).toString(), QStringLiteral("31.02.2026"));
    QCOMPARE(log.mismatch(), QString());
}

void TestGridModel::moveSequencesAgree_data()
{
    // Moves as a person makes them: "drag S" (the thumb let go at S percent of its way),
    // "trough down|up", "wheel N" (notches, down), "key NAME", "code N" (a move to position N by
    // code; -1 the last), "click N" (the row N rows below the top of the screen).
    QTest::addColumn<QStringList>("moves");
    QTest::addColumn<bool>("whileKeysArrive"); // start before the background key read ended
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("window");
    const auto sequences = std::initializer_list<std::pair<const char *, QStringList>> {
        { "drag, then Ctrl+Home", { "drag 54", "key Ctrl+Home" } },
        { "drags after Ctrl+Home", { "drag 54", "key Ctrl+Home", "drag 31", "drag 58", "drag 85", "drag 15" } },
        { "trough clicks and the wheel",
            { "trough down", "trough down", "wheel 2", "drag 70", "trough up", "wheel -3", "trough down", "drag 100",
                "trough up" } },
        { "keys after scrolling away",
            { "drag 80", "key Down", "drag 10", "key PgDown", "key Ctrl+End", "drag 0", "key Up", "drag 50",
                "key PgUp" } },
        { "moves by code between drags",
            { "drag 40", "code 950", "drag 5", "code 10", "key Ctrl+Home", "drag 99", "code -1", "drag 47",
                "code 0" } },
        { "clicks, wheel and keys",
            { "drag 60", "click 3", "key Down", "wheel 5", "key Down", "drag 20", "click 1", "key Ctrl+End", "wheel -4",
                "key Ctrl+Home" } },
        { "Ctrl+End, then drags",
            { "key Ctrl+End", "drag 50", "key Ctrl+Home", "drag 100", "key Up", "drag 0", "key Ctrl+End" } },
    };
    for (const auto &[name, moves] : sequences) {
        QTest::addRow("%s, after the key read", name) << moves << false << 3000 << 100;
        QTest::addRow("%s, during the key read", name) << moves << true << 3000 << 100;
        // A log of 200,000 entries with the grid's own window.
        QTest::addRow("%s, 200000, during the key read", name)
            << moves << true << int(LongLog::SharedEntries) << int(ui::DataGridModel::WindowRows);
    }
}

void TestGridModel::moveSequencesAgree()
{
    QFETCH(QStringList, moves);
    QFETCH(bool, whileKeysArrive);
    QFETCH(int, entries);
    QFETCH(int, window);
    LongLog log(entries, window);
    QVERIFY(log.show());
    if (!whileKeysArrive)
        QTRY_COMPARE(log.model.totalRows(), entries);
    log.view.setFocus();
    // What the grid shows agrees with itself (mismatch), with the current row and with the move.
    // The current entry is compared by its key: keys arriving before it move its position.
    auto check = [&log](const QString &move, qint64 currentKey) -> QString {
        if (QString wrong = log.mismatch(); !wrong.isEmpty())
            return wrong;
        const int current = log.dat.currentRow();
        if (log.keyAt(current) != currentKey)
            return QStringLiteral("current row %1 (entry %2), not entry %3")
                .arg(current)
                .arg(log.keyAt(current))
                .arg(currentKey);
        const int top = log.view.rowAt(0);
        if (log.bar()->value() < log.bar()->maximum() && top >= 0
            && log.model.data(log.model.index(top, EntryID)).toLongLong() != log.keyAt(log.bar()->value()))
            return QStringLiteral("the top row is not the row of the bar's place %1").arg(log.bar()->value());
        if (!move.startsWith(QLatin1String("drag")) && !move.startsWith(QLatin1String("trough"))
            && !move.startsWith(QLatin1String("wheel")) && !log.onScreen(current))
            return QStringLiteral("current row %1 not on screen").arg(current);
        return QString();
    };
    for (const QString &move : moves) {
        const QStringList words = move.split(QLatin1Char(' '));
        const QString &argument = words.at(1);
        const int before = log.bar()->value();
        int current = log.dat.currentRow();
        const qint64 keyBefore = log.keyAt(current);
        int expected = -1; // the bar's place the move must give, where it fixes one
        if (words.at(0) == QLatin1String("drag")) {
            log.drag(argument.toInt() / 100.0);
        } else if (words.at(0) == QLatin1String("trough")) {
            const bool down = argument == QLatin1String("down");
            log.trough(down);
            expected = std::clamp(before + (down ? 1 : -1) * log.bar()->pageStep(), 0, log.bar()->maximum());
        } else if (words.at(0) == QLatin1String("wheel")) {
            log.wheel(argument.toInt());
            // A notch scrolls some lines, a turn of the wheel at most a page.
            const int notches = argument.toInt();
            const int lines = std::min(std::abs(notches) * QApplication::wheelScrollLines(), log.bar()->pageStep());
            expected = std::clamp(before + (notches < 0 ? -lines : lines), 0, log.bar()->maximum());
        } else if (words.at(0) == QLatin1String("code")) {
            current = argument.toInt() < 0 ? log.rs()->RecordCount() - 1 : argument.toInt() * entries / 3000;
            log.rs()->setAbsolutePosition(current);
            current = log.dat.currentRow();
        } else if (words.at(0) == QLatin1String("click")) {
            current = log.topPosition() + argument.toInt();
            log.click(current, Description);
        } else {
            const QKeySequence key(argument);
            const QKeyCombination combination = key[0];
            const int last = log.model.totalRows() - 1;
            QTest::keyClick(&log.view, combination.key(), combination.keyboardModifiers());
            if (argument == QLatin1String("Ctrl+Home"))
                current = 0;
            else if (argument == QLatin1String("Ctrl+End"))
                current = last;
            else if (argument == QLatin1String("Down"))
                current = std::min(current + 1, last);
            else if (argument == QLatin1String("Up"))
                current = std::max(current - 1, 0);
            else if (argument == QLatin1String("PgDown"))
                current = log.dat.currentRow() > current || current == last ? log.dat.currentRow() : -2;
            else
                current = log.dat.currentRow() < current || current == 0 ? log.dat.currentRow() : -2;
        }
        const bool scrollOnly = words.at(0) == QLatin1String("drag") || words.at(0) == QLatin1String("trough")
            || words.at(0) == QLatin1String("wheel");
        QString wrong = check(move, scrollOnly ? keyBefore : current >= 0 ? log.keyAt(current) : -1);
        if (wrong.isEmpty() && expected >= 0 && log.bar()->value() != expected)
            wrong = QStringLiteral("the bar at %1, not %2").arg(log.bar()->value()).arg(expected);
        if (wrong.isEmpty() && words.at(0) == QLatin1String("drag")) {
            const int share = qRound(argument.toInt() / 100.0 * log.bar()->maximum());
            if (std::abs(log.bar()->value() - share) > log.rowsPerPixel())
                wrong = QStringLiteral("the bar at %1 of %2, not at %3 %")
                            .arg(log.bar()->value())
                            .arg(log.bar()->maximum())
                            .arg(argument);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(move + QStringLiteral(": ") + wrong));
        QCoreApplication::processEvents();
        // After more keys arrived too: the grid still agrees, a thumb dragged keeps its share.
        QString after = check(move, log.keyAt(log.dat.currentRow()));
        if (after.isEmpty() && words.at(0) == QLatin1String("drag")) {
            const int share = qRound(argument.toInt() / 100.0 * log.bar()->maximum());
            if (std::abs(log.bar()->value() - share) > log.rowsPerPixel())
                after = QStringLiteral("the bar at %1 of %2, not at %3 %")
                            .arg(log.bar()->value())
                            .arg(log.bar()->maximum())
                            .arg(argument);
        }
        QVERIFY2(after.isEmpty(), qPrintable(move + QStringLiteral(", then: ") + after));
    }
    QTRY_COMPARE(log.model.totalRows(), entries);
    QCOMPARE(log.mismatch(), QString());
}

void TestGridModel::dragWhileTheLogGrows_data()
{
    QTest::addColumn<bool>("held"); // the thumb held while keys arrive, or let go at once
    QTest::addColumn<double>("share");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("window");
    const int shared = LongLog::SharedEntries;
    QTest::newRow("let go at once") << false << 0.51 << shared << 2000;
    // The rows there are the log's last page, which the arriving keys push down: the thumb
    // must not follow them.
    QTest::newRow("held over the last page while keys arrive") << true << 0.75 << shared << 2000;
    // A log the grid's window holds whole: the arriving rows simply go in, and the view lays
    // them out (and the bar's range follows) only after it is told of them.
    const int whole = ui::DataGridModel::WindowRows;
    QTest::newRow("let go at once, the window holds the log") << false << 0.4 << 3000 << whole;
    QTest::newRow("held over the last page, the window holds the log") << true << 0.8 << 3000 << whole;
}

void TestGridModel::dragWhileTheLogGrows()
{
    // Right after the log opens only its first and last pages are known, and the bar's range
    // grows as the rest arrives: a drag to 51 % lands at 51 % of the whole log, and the thumb
    // keeps that share on the way.
    QFETCH(bool, held);
    QFETCH(double, share);
    QFETCH(int, entries);
    QFETCH(int, window);
    KeysHeld keysHeld; // until the thumb is where the case wants it
    LongLog log(entries, window);
    QVERIFY(log.show());
    QVERIFY(log.model.rowsStillArriving());
    // At each arrival (once the grid has heard of it) the thumb is where it was, as a share.
    QStringList wrong;
    double thumb = 0;
    QObject::connect(log.bar(), &QScrollBar::sliderMoved, &log.view,
        [&log, &thumb](int value) { thumb = double(value) / log.bar()->maximum(); });
    QObject::connect(&log.model, &ui::DataGridModel::rowsArrived, &log.view, [&log, &wrong, &thumb] {
        if (std::abs(log.bar()->value() - qRound(thumb * log.bar()->maximum())) > log.rowsPerPixel())
            wrong << QStringLiteral("%1 of %2, not %3").arg(log.bar()->value()).arg(log.bar()->maximum()).arg(thumb);
        thumb = double(log.bar()->value()) / log.bar()->maximum();
    });
    const QPoint at = log.holdThumb(share, held);
    QVERIFY(log.model.rowsStillArriving());
    if (held) {
        QVERIFY(log.topPosition() >= log.model.totalRows() - 256); // the last page on screen
        QSignalSpy arrived(&log.model, &ui::DataGridModel::rowsArrived);
        keysHeld.release(log.rs());
        QTRY_VERIFY(!arrived.isEmpty());
    }
    log.mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    if (!held)
        keysHeld.release(log.rs());
    QTRY_VERIFY(!log.model.rowsStillArriving());
    QCoreApplication::processEvents();
    QCOMPARE(wrong.join(QLatin1Char(' ')), QString());
    QCOMPARE(log.model.totalRows(), entries);
    const int landed = qRound(share * log.bar()->maximum());
    QVERIFY2(std::abs(log.bar()->value() - landed) <= log.rowsPerPixel(),
        qPrintable(QStringLiteral("the bar at %1 of %2").arg(log.bar()->value()).arg(log.bar()->maximum())));
    // The rows shown are those of the thumb's place (newest first: position p is entry N - p).
    QCOMPARE(log.model.data(log.model.index(log.view.rowAt(0), Description)).toString(),
        QStringLiteral("zapis %1").arg(entries - log.bar()->value()));
    QCOMPARE(log.dat.currentRow(), 0);
    QCOMPARE(log.mismatch(), QString());
}

void TestGridModel::clickAfterADragWhileKeysArrive()
{
    // A row clicked after a drag while the keys still arrive is the current row: the keys that
    // arrive then leave it on screen, as any move but a drag does, rather than take the view
    // back to the share of the bar the thumb was let go at.
    KeysHeld keysHeld;
    LongLog log(LongLog::SharedEntries, 2000);
    QVERIFY(log.show());
    QVERIFY(log.model.rowsStillArriving());
    log.drag(0.6); // among the log's last rows: all that is known of the log's end yet
    QVERIFY(log.model.rowsStillArriving());
    const int clicked = log.topPosition() + 3;
    log.click(clicked, Description);
    QCOMPARE(log.dat.currentRow(), clicked);
    const qint64 key = log.keyAt(clicked);
    keysHeld.release(log.rs());
    QCoreApplication::processEvents();
    QCOMPARE(log.model.totalRows(), LongLog::SharedEntries);
    QCOMPARE(log.keyAt(log.dat.currentRow()), key);
    QVERIFY(log.onScreen(log.dat.currentRow()));
    QCOMPARE(log.mismatch(), QString());
}

QTEST_MAIN(TestGridModel)
#include "test_gridmodel.moc"
