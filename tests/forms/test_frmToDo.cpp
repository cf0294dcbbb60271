/*
 * Tests the To Do List window together with the stored list behind it. A test usually stores tasks
 * through CToDoList, opens the window, fills the boxes, presses OK and then compares the file, the
 * rows and the messages shown. The data folder is replaced by a temporary one and message boxes go
 * to a handler that records them, so tests neither share tasks nor wait for a click. The helpers
 * find boxes by object name in the loaded window, so most of them need it open.
 */
#include "forms/frmToDo.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Twips.h"
#include "support/FileSizeLimit.h"
#include "todolist/CToDoList.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

namespace {

using Rows = QList<QPair<QString, QString>>; // priority text, task text

// Rows count from 0 here, while messages to the user count from 1. Null when the window is not
// loaded.
QLineEdit *priorityBox(int k)
{
    frmToDo *frm = frmToDo::loadedInstance();
    return frm ? frm->findChild<QLineEdit *>(QStringLiteral("txtPriority(%1)").arg(k)) : nullptr;
}

// Same numbering as priorityBox: the two boxes with the same k make up one task.
QPlainTextEdit *taskBox(int k)
{
    frmToDo *frm = frmToDo::loadedInstance();
    return frm ? frm->findChild<QPlainTextEdit *>(QStringLiteral("txtTask(%1)").arg(k)) : nullptr;
}

// Also null once OK has closed the window, so it has to be fetched again after a reopen.
QPushButton *okButton()
{
    frmToDo *frm = frmToDo::loadedInstance();
    return frm ? frm->findChild<QPushButton *>(QStringLiteral("cmdOK")) : nullptr;
}

// A task box's text with every character it holds (toPlainText would turn a non-breaking space
// into a blank).
QString rawTask(int k)
{
    QString text = taskBox(k)->document()->toRawText();
    // The raw text parts its paragraphs with U+2029, while stored tasks use a newline. A line
    // separator, U+2028, is left alone, so it still shows up in comparisons.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

// Reads the empty rows too, so expected lists must be padded to full length. Rows alone is the
// list type declared above; frmToDo::Rows is the number of rows in the window.
Rows shownRows()
{
    Rows rows;
    for (int k = 0; k < frmToDo::Rows; ++k)
        rows.append({ priorityBox(k)->text(), rawTask(k) });
    return rows;
}

// Fills the boxes directly, without key events. Rows beyond the given list are emptied, so an
// empty list clears the whole window.
void typeRows(const Rows &rows)
{
    for (int k = 0; k < frmToDo::Rows; ++k) {
        priorityBox(k)->setText(k < rows.size() ? rows[k].first : QString());
        taskBox(k)->setPlainText(k < rows.size() ? rows[k].second : QString());
    }
}

// Adds empty rows up to the window's number of rows, to match what shownRows returns.
Rows padded(Rows rows)
{
    while (rows.size() < frmToDo::Rows)
        rows.append({ QString(), QString() });
    return rows;
}

// Reads the list through a CToDoList of its own, so it shows what was really stored and not what
// the window holds in memory.
QList<CToDoItem> storedItems()
{
    const CToDoList list;
    QList<CToDoItem> items;
    // Item counts from 1, so the loop runs up to and including Count.
    for (qint32 i = 1; i <= list.Count(); ++i)
        items.append(list.Item(i));
    return items;
}

// A missing file and an empty one both give an empty array; tests for which that matters check
// existence separately.
QByteArray fileBytes(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test keeps column values in its meta-type system, so both list types must be declared before
// addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(Rows)
Q_DECLARE_METATYPE(QList<CToDoItem>)

class TestFrmToDo : public QObject
{
    Q_OBJECT

private slots:
    // Run before and after each test function and each data row, so even two rows of the same test
    // start with separate folders.
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void windowPlacedAtDesignPosition();
    void tabOrder();
    void rowsFilledFromComponent_data();
    void rowsFilledFromComponent();
    void okStoresRows_data();
    void okStoresRows();
    void multiLineTaskWithCtrlEnter();
    void enterPressesOkFromEveryBox_data();
    void enterPressesOkFromEveryBox();
    void escapeKeepsTheWindow();
    void closingWithoutOkKeepsStoredTasks();
    void secondDisplayOnlyBringsForward();
    void outOfRangePriorityRefused_data();
    void outOfRangePriorityRefused();
    void outOfRangePriorityWithoutTaskIgnored();
    void damagedStoreMovedAsideAndListStartsEmpty();
    void tasksAfterTheFifthKept();
    void untouchedTasksStoredExactly();
    void listChangedElsewhereAsksBeforeReplacing_data();
    void listChangedElsewhereAsksBeforeReplacing();
    void failedWriteKeepsRowsAndStoredTasks();

private:
    // Shows the window and waits for it to become active; returns null if none was loaded.
    frmToDo *openToDo();
    // Call this before openToDo if the window is to show the tasks.
    void store(const QList<CToDoItem> &items);

    // Replaced in init; giving up the old object removes the previous test's folder and its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The value found before the test, put back in cleanup.
    QByteArray m_savedDataHome;
    // The messages the program showed during the current test, in order; an empty list means the
    // user was told nothing.
    QList<ui::MessageBox::Shown> m_shown;
};

void TestFrmToDo::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_savedDataHome = qgetenv("XDG_DATA_HOME");
    // XDG_DATA_HOME is the base folder for a user's data, so this has to be set before the first
    // CToDoList or window looks for its file.
    qputenv("XDG_DATA_HOME", m_dir->path().toLocal8Bit());
    m_shown.clear();
    // Answers at once instead of opening a dialog, which would block the test in a loop of its
    // own. A test that needs another answer sets its own handler.
    ui::MessageBox::setHandler([this](const ui::MessageBox::Shown &shown) {
        m_shown.append(shown);
        return ui::MessageBox::ResultOk;
    });
}

void TestFrmToDo::cleanup()
{
    // The window is closed while the handler and the temporary folder are still in place, so
    // nothing it does on closing reaches a real dialog or the user's own data.
    if (frmToDo *frm = frmToDo::loadedInstance())
        frm->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!frmToDo::loadedInstance());
    // The handler holds a pointer to this test object, so it must not stay set after the test.
    ui::MessageBox::setHandler({});
    // If the variable was not set before, it is left empty, which the XDG rules treat like unset.
    qputenv("XDG_DATA_HOME", m_savedDataHome);
}

frmToDo *TestFrmToDo::openToDo()
{
    frmToDo::Display();
    frmToDo *frm = frmToDo::loadedInstance();
    if (frm) {
        frm->activateWindow();
        // QApplication::focusWidget gives null while no window of the program is active, so the
        // focus tests depend on this wait. A timeout only warns, since other tests can do without
        // focus.
        if (!QTest::qWaitForWindowActive(frm))
            qWarning("the To Do List window did not become active");
    }
    return frm;
}

// Writes through a temporary CToDoList, separate from the list the window uses.
void TestFrmToDo::store(const QList<CToDoItem> &items)
{
    CToDoList().replaceAll(items);
}

void TestFrmToDo::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    // The label indexes run against the screen order: Label1(1) stands on the left over the
    // priorities, Label1(0) over the tasks.
    QTest::newRow("Label1(1)") << "Label1(1)" << QRect(60, 120, 672, 252);
    QTest::newRow("Label1(0)") << "Label1(0)" << QRect(840, 120, 612, 252);
    for (int k = 0; k < frmToDo::Rows; ++k) {
        const QByteArray priority = QStringLiteral("txtPriority(%1)").arg(k).toLatin1();
        const QByteArray task = QStringLiteral("txtTask(%1)").arg(k).toLatin1();
        // Rows are 600 twips apart. The last one, k = 4, starts at 420 + 2400 = 2820 and its task
        // box ends at 3312, above the OK button at 3480.
        QTest::newRow(priority.constData()) << QString::fromLatin1(priority) << QRect(60, 420 + 600 * k, 372, 288);
        QTest::newRow(task.constData()) << QString::fromLatin1(task) << QRect(840, 420 + 600 * k, 4452, 492);
    }
    QTest::newRow("cmdOK") << "cmdOK" << QRect(1980, 3480, 1575, 375);
}

void TestFrmToDo::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    frmToDo *frm = openToDo();
    QCOMPARE(frm->windowTitle(), QStringLiteral("To Do List"));
    QCOMPARE(frm->size(), ui::twipsSize(5385, 3990));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    QCOMPARE(frm->minimumSize(), frm->maximumSize());
    QVERIFY(!frm->isModal());
    auto *control = frm->findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), ui::twipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
    QCOMPARE(frm->findChild<QLabel *>(QStringLiteral("Label1(1)"))->text(), QStringLiteral("Prioritet:"));
    QCOMPARE(frm->findChild<QLabel *>(QStringLiteral("Label1(0)"))->text(), QStringLiteral("Zadaci:"));
    QCOMPARE(okButton()->text(), QStringLiteral("OK"));
}

void TestFrmToDo::windowPlacedAtDesignPosition()
{
    frmToDo *frm = openToDo();
    // Compares the corner of the frame, not of the client area inside it. At 96 dpi the point is
    // 3960 / 15 = 264 across and 2895 / 15 = 193 down.
    QCOMPARE(frm->frameGeometry().topLeft(), ui::twipsPoint(3960, 2895));
}

void TestFrmToDo::tabOrder()
{
    openToDo();
    QCOMPARE(QApplication::focusWidget(), priorityBox(0));
    // The box with the initial focus is the first entry, so 2 * Rows presses of Tab give 2 * Rows
    // + 1 names: with five rows, ten boxes and then the OK button.
    QStringList visited { QApplication::focusWidget()->objectName() };
    for (int step = 0; step < 2 * frmToDo::Rows; ++step) {
        // The key goes to whatever has the focus at that moment, so one wrong step shows in the
        // names that follow.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.append(QApplication::focusWidget()->objectName());
    }
    QStringList expected;
    for (int k = 0; k < frmToDo::Rows; ++k)
        expected << QStringLiteral("txtPriority(%1)").arg(k) << QStringLiteral("txtTask(%1)").arg(k);
    expected << QStringLiteral("cmdOK");
    QCOMPARE(visited, expected);
    // Tab in a task box moved on and typed no tab character.
    QVERIFY(!taskBox(0)->toPlainText().contains(QLatin1Char('\t')));
}

void TestFrmToDo::rowsFilledFromComponent_data()
{
    QTest::addColumn<QList<CToDoItem>>("stored");
    QTest::addColumn<Rows>("expected");
    QTest::newRow("none") << QList<CToDoItem>() << padded({});
    QTest::newRow("two") << QList<CToDoItem> { CToDoItem(3, QStringLiteral("Nazvati")),
        CToDoItem(-7, QStringLiteral("Ponuda")) }
                         << padded({ { "3", "Nazvati" }, { "-7", "Ponuda" } });
    QList<CToDoItem> five;
    Rows fiveRows;
    for (int k = 0; k < 5; ++k) {
        // The first task has priority 0, which must be shown as "0" and not as an empty box.
        five.append(CToDoItem(qint16(k * 10), QStringLiteral("zadatak %1").arg(k)));
        fiveRows.append({ QString::number(k * 10), QStringLiteral("zadatak %1").arg(k) });
    }
    QTest::newRow("exactly five") << five << fiveRows;
    // Two more tasks are stored but the expected rows stay the same, and no message may point out
    // the hidden ones.
    QList<CToDoItem> seven = five;
    seven << CToDoItem(1, QStringLiteral("sesti")) << CToDoItem(2, QStringLiteral("sedmi"));
    QTest::newRow("more than five shows the first five") << seven << fiveRows;
    // The smallest and largest priority a signed 16-bit number holds.
    QTest::newRow("limits") << QList<CToDoItem> { CToDoItem(-32768, QStringLiteral("a")),
        CToDoItem(32767, QStringLiteral("b")) }
                            << padded({ { "-32768", "a" }, { "32767", "b" } });
}

void TestFrmToDo::rowsFilledFromComponent()
{
    QFETCH(QList<CToDoItem>, stored);
    QFETCH(Rows, expected);
    store(stored);
    openToDo();
    QCOMPARE(shownRows(), expected);
    QVERIFY(m_shown.isEmpty());
}

// Each row pairs typed texts with the list expected in the store. The expected list is compact:
// rows without a task leave no gap in it.
void TestFrmToDo::okStoresRows_data()
{
    QTest::addColumn<Rows>("typed");
    QTest::addColumn<QList<CToDoItem>>("expected");

    QTest::newRow("empty priority stored as 0")
        << Rows { { "", "Nazvati" } } << QList<CToDoItem> { CToDoItem(0, "Nazvati") };
    QTest::newRow("priority without task skipped")
        << Rows { { "4", "" }, { "7", "Ponuda" } } << QList<CToDoItem> { CToDoItem(7, "Ponuda") };
    QTest::newRow("gaps between rows closed") << Rows { { "1", "prvi" }, { "", "" }, { "3", "treci" }, { "", "" },
        { "5", "peti" } } << QList<CToDoItem> { CToDoItem(1, "prvi"), CToDoItem(3, "treci"), CToDoItem(5, "peti") };
    // Blanks count as a task; only a wholly empty box makes a row be skipped.
    QTest::newRow("blank-only task stored") << Rows { { "2", "   " } } << QList<CToDoItem> { CToDoItem(2, "   ") };
    // Leading blanks, a tab and a closing non-breaking space must all survive, so the text may be
    // neither trimmed nor normalised.
    QTest::newRow("task stored exactly as typed")
        << Rows { { "1", "  Sastanak\tu 10 \u00a0" } } << QList<CToDoItem> { CToDoItem(1, "  Sastanak\tu 10 \u00a0") };
    // Reading stops at the first character that does not fit, so "3 x" gives 3 and "hitno" gives
    // 0. Blanks between digits are passed over, so " 1 0" gives 10. "2.5" rounds to 2, and "&HA"
    // is hexadecimal for 10.
    QTest::newRow("classic priority texts")
        << Rows { { "3 x", "a" }, { " 1 0", "b" }, { "hitno", "c" }, { "2.5", "d" }, { "&HA", "e" } }
        << QList<CToDoItem> { CToDoItem(3, "a"), CToDoItem(10, "b"), CToDoItem(0, "c"), CToDoItem(2, "d"),
               CToDoItem(10, "e") };
    // A half goes to the even neighbour: 3.5 becomes 4 and -2.5 becomes -2. "&O17" is octal, 8 + 7
    // = 15, and "1.5E1" is 1.5 times 10, also 15.
    QTest::newRow("halves to even and negatives")
        << Rows { { "3.5", "a" }, { "-2.5", "b" }, { "-1", "c" }, { "&O17", "d" }, { "1.5E1", "e" } }
        << QList<CToDoItem> { CToDoItem(4, "a"), CToDoItem(-2, "b"), CToDoItem(-1, "c"), CToDoItem(15, "d"),
               CToDoItem(15, "e") };
    QTest::newRow("range limits accepted") << Rows { { "32767", "a" }, { "-32768", "b" } }
                                           << QList<CToDoItem> { CToDoItem(32767, "a"), CToDoItem(-32768, "b") };
    Rows five;
    QList<CToDoItem> fiveItems;
    for (int k = 0; k < 5; ++k) {
        five.append({ QString::number(k), QStringLiteral("zadatak %1").arg(k) });
        fiveItems.append(CToDoItem(qint16(k), QStringLiteral("zadatak %1").arg(k)));
    }
    QTest::newRow("five tasks") << five << fiveItems;
    // OK with all rows empty is a valid way to delete the list, and it asks nothing.
    QTest::newRow("no rows clears the list") << Rows {} << QList<CToDoItem> {};
}

void TestFrmToDo::okStoresRows()
{
    QFETCH(Rows, typed);
    QFETCH(QList<CToDoItem>, expected);
    // Something stored before, to be replaced.
    store({ CToDoItem(9, QStringLiteral("staro 1")), CToDoItem(8, QStringLiteral("staro 2")) });
    openToDo();
    typeRows(typed);
    okButton()->click();
    QVERIFY(m_shown.isEmpty());
    QVERIFY(!frmToDo::loadedInstance());
    QCOMPARE(storedItems(), expected);

    // Reopened, the stored tasks fill the top rows in their order.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    openToDo();
    Rows reopened;
    // Built from the expected items, not from the typed texts, so a priority left empty comes back
    // as "0" and "&HA" as "10".
    for (const CToDoItem &item : expected)
        reopened.append({ QString::number(item.Priority()), item.Task() });
    QCOMPARE(shownRows(), padded(reopened));
}

void TestFrmToDo::multiLineTaskWithCtrlEnter()
{
    openToDo();
    taskBox(1)->setFocus();
    QTest::keyClicks(taskBox(1), QStringLiteral("prvi red"));
    // With Ctrl held, Enter breaks the line in the task box instead of pressing OK.
    QTest::keyClick(taskBox(1), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(taskBox(1), QStringLiteral("drugi red"));
    // The keypad key arrives as Key_Enter with the keypad modifier, not as Key_Return, so it needs
    // a check of its own.
    QTest::keyClick(taskBox(1), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    QTest::keyClicks(taskBox(1), QStringLiteral("treci"));
    QVERIFY(frmToDo::loadedInstance());
    QCOMPARE(taskBox(1)->toPlainText(), QStringLiteral("prvi red\ndrugi red\ntreci"));
    QTest::keyClicks(priorityBox(1), QStringLiteral("6"));
    // Plain Enter in the task box presses OK.
    QTest::keyClick(taskBox(1), Qt::Key_Return);
    QVERIFY(!frmToDo::loadedInstance());
    // The task was typed in the second row but is the only one, so it is stored first and shows up
    // in row 0 after reopening.
    QCOMPARE(storedItems(), QList<CToDoItem> { CToDoItem(6, QStringLiteral("prvi red\ndrugi red\ntreci")) });

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    openToDo();
    QCOMPARE(taskBox(0)->toPlainText(), QStringLiteral("prvi red\ndrugi red\ntreci"));
    // Three blocks show that the stored newlines came back as real line breaks.
    QCOMPARE(taskBox(0)->document()->blockCount(), 3);
}

// Covers each box with Return, one box of each kind with the keypad key, and the OK button itself.
void TestFrmToDo::enterPressesOkFromEveryBox_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("key");
    for (int k = 0; k < frmToDo::Rows; ++k) {
        const QString priority = QStringLiteral("txtPriority(%1)").arg(k);
        const QString task = QStringLiteral("txtTask(%1)").arg(k);
        QTest::newRow(qPrintable(priority)) << priority << int(Qt::Key_Return);
        QTest::newRow(qPrintable(task)) << task << int(Qt::Key_Return);
    }
    QTest::newRow("txtTask(2), keypad Enter") << QStringLiteral("txtTask(2)") << int(Qt::Key_Enter);
    QTest::newRow("txtPriority(3), keypad Enter") << QStringLiteral("txtPriority(3)") << int(Qt::Key_Enter);
    QTest::newRow("cmdOK") << QStringLiteral("cmdOK") << int(Qt::Key_Return);
}

void TestFrmToDo::enterPressesOkFromEveryBox()
{
    QFETCH(QString, box);
    QFETCH(int, key);
    openToDo();
    typeRows({ { "1", "Nazvati" } });
    // Looked up as a plain QWidget because the name may stand for a line edit, a task box or the
    // button.
    auto *target = frmToDo::loadedInstance()->findChild<QWidget *>(box);
    QVERIFY(target);
    target->setFocus();
    QCOMPARE(QApplication::focusWidget(), target);
    // Sends the keypad key with the modifier a real keyboard would add.
    const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyClick(target, Qt::Key(key), modifiers);
    QVERIFY(!frmToDo::loadedInstance());
    // The same single task is expected whichever box had the focus.
    QCOMPARE(storedItems(), QList<CToDoItem> { CToDoItem(1, QStringLiteral("Nazvati")) });
}

// Escape closes an ordinary QDialog, which here would lose the typed rows. The key is sent to both
// kinds of box, since each handles keys in its own way.
void TestFrmToDo::escapeKeepsTheWindow()
{
    frmToDo *frm = openToDo();
    typeRows({ { "1", "Nazvati" } });
    QTest::keyClick(taskBox(0), Qt::Key_Escape);
    QTest::keyClick(priorityBox(0), Qt::Key_Escape);
    QCOMPARE(frmToDo::loadedInstance(), frm);
    QVERIFY(frm->isVisible());
    QCOMPARE(shownRows(), padded({ { "1", "Nazvati" } }));
}

void TestFrmToDo::closingWithoutOkKeepsStoredTasks()
{
    const QList<CToDoItem> before { CToDoItem(1, QStringLiteral("prvi")), CToDoItem(2, QStringLiteral("drugi")) };
    store(before);
    // The raw bytes are kept as well as the items, so a change in the file that reads back as the
    // same tasks would still be noticed.
    const QByteArray bytes = fileBytes(CToDoList::defaultFileName());
    openToDo();
    typeRows({ { "5", "nesto novo" } });
    QVERIFY(frmToDo::loadedInstance()->close());
    QVERIFY(!frmToDo::loadedInstance());
    QCOMPARE(fileBytes(CToDoList::defaultFileName()), bytes);
    QCOMPARE(storedItems(), before);

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    openToDo();
    QCOMPARE(shownRows(), padded({ { "1", "prvi" }, { "2", "drugi" } }));
}

void TestFrmToDo::secondDisplayOnlyBringsForward()
{
    store({ CToDoItem(1, QStringLiteral("prvi")) });
    frmToDo *frm = openToDo();
    typeRows({ { "2", "promenjeno" } });
    // The typed row differs from the stored one, so reading the store again would show up as "1"
    // and "prvi".
    frmToDo::Display();
    QCOMPARE(frmToDo::loadedInstance(), frm);
    // The rows are not read again.
    QCOMPARE(shownRows(), padded({ { "2", "promenjeno" } }));
    // Counts windows by name among Qt's top-level widgets, because a second window might not show
    // through loadedInstance.
    int windows = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        windows += widget->objectName() == QLatin1String("frmToDo") ? 1 : 0;
    QCOMPARE(windows, 1);
}

// Each row puts the bad priority in a different window row. "32767.5" is refused because it rounds
// to 32768, one past the limit, and "&H10000" is 65536.
void TestFrmToDo::outOfRangePriorityRefused_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("priority");
    QTest::newRow("32768 in row 1") << 0 << QStringLiteral("32768");
    QTest::newRow("-32769 in row 2") << 1 << QStringLiteral("-32769");
    QTest::newRow("32767.5 in row 3") << 2 << QStringLiteral("32767.5");
    QTest::newRow("&H10000 in row 4") << 3 << QStringLiteral("&H10000");
    QTest::newRow("1E10 in row 5") << 4 << QStringLiteral("1E10");
}

void TestFrmToDo::outOfRangePriorityRefused()
{
    QFETCH(int, row);
    QFETCH(QString, priority);
    const QList<CToDoItem> before { CToDoItem(1, QStringLiteral("staro")) };
    store(before);
    const QByteArray bytes = fileBytes(CToDoList::defaultFileName());

    frmToDo *frm = openToDo();
    Rows typed;
    // The other rows hold valid tasks, so the message must single out the bad one, and rows before
    // it must not have been stored by the time it is found.
    for (int k = 0; k < frmToDo::Rows; ++k)
        typed.append({ k == row ? priority : QString::number(k), QStringLiteral("zadatak %1").arg(k) });
    typeRows(typed);
    okButton()->click();

    QCOMPARE(m_shown.size(), 1);
    const QString text = m_shown.first().text;
    // The message counts rows from 1, so index 0 is expected as "redu 1".
    QVERIFY2(text.contains(QStringLiteral("redu %1").arg(row + 1)), qPrintable(text));
    QVERIFY2(text.contains(priority), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("-32768")) && text.contains(QLatin1String("32767")), qPrintable(text));
    QCOMPARE(m_shown.first().title, QStringLiteral("Tarnel"));
    // Nothing cleared or written, the window open with every row as typed.
    QCOMPARE(fileBytes(CToDoList::defaultFileName()), bytes);
    QCOMPARE(frmToDo::loadedInstance(), frm);
    QVERIFY(frm->isVisible());
    QCOMPARE(shownRows(), typed);
    // The focus goes to the refused box, so the user can correct it straight away.
    QCOMPARE(QApplication::focusWidget(), priorityBox(row));
}

// A row without a task is not stored, so its priority is not held to the range either: 99999 is
// passed over without a message.
void TestFrmToDo::outOfRangePriorityWithoutTaskIgnored()
{
    openToDo();
    typeRows({ { "99999", "" }, { "4", "zadatak" } });
    okButton()->click();
    QVERIFY(m_shown.isEmpty());
    QCOMPARE(storedItems(), QList<CToDoItem> { CToDoItem(4, QStringLiteral("zadatak")) });
}

void TestFrmToDo::damagedStoreMovedAsideAndListStartsEmpty()
{
    const QString fileName = CToDoList::defaultFileName();
    // Nothing has been stored in this test's new folder yet, so the path to the file has to be
    // made first.
    QVERIFY(QDir().mkpath(QFileInfo(fileName).absolutePath()));
    // JSON cut off in the middle of a string, as a write that stopped halfway would leave it.
    const QByteArray damaged("{\"version\": 1, \"tasks\": [{\"priority\": 1, \"task\": \"pola");
    {
        // The inner block closes the file, so its bytes are on disk before the window reads them.
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    // ERROR.LOG is written in the current folder.
    const QString previousCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    // A failing QVERIFY returns from the function at once; the guard still puts the current folder
    // back for the tests that follow.
    const auto restoreCwd = qScopeGuard([&] { QDir::setCurrent(previousCwd); });
    openToDo();
    // The user is told, in the program's language, where the old file went.
    QCOMPARE(m_shown.size(), 1);
    // The end of the new name varies, so the moved file is found by pattern; exactly one may
    // exist.
    const QStringList aside
        = QDir(QFileInfo(fileName).absolutePath()).entryList({ QStringLiteral("todo.json.ostecena-*") }, QDir::Files);
    QCOMPARE(aside.size(), 1);
    const QString moved = QFileInfo(fileName).absolutePath() + QLatin1Char('/') + aside.first();
    QVERIFY2(m_shown.first().text.contains(QStringLiteral("je ostecena, pa je premestena u \"%1\"").arg(moved)),
        qPrintable(m_shown.first().text));
    // The JSON parser's own English wording must not get into the message the user sees.
    QVERIFY2(!m_shown.first().text.contains(QStringLiteral("unterminated")), qPrintable(m_shown.first().text));
    QCOMPARE(m_shown.first().style & ui::MessageBox::Exclamation, int(ui::MessageBox::Exclamation));
    // Logged as every failure is: the message shown, and why the file was refused.
    const QString log = QString::fromUtf8(fileBytes(m_dir->filePath(QStringLiteral("ERROR.LOG"))));
    QVERIFY2(log.contains(m_shown.first().text), qPrintable(log));
    // The cause belongs in the log, next to the text of the message.
    QVERIFY2(log.contains(QStringLiteral("nije ispravan JSON")), qPrintable(log));
    QCOMPARE(fileBytes(moved), damaged);
    // The old file was moved, not copied, so nothing is left under the normal name.
    QVERIFY(!QFileInfo::exists(fileName));
    QCOMPARE(shownRows(), padded({}));

    // Work goes on: the new list is stored, the moved file stays as it was.
    typeRows({ { "1", "novi zadatak" } });
    okButton()->click();
    // Still the one message from opening: storing the new list brings no second one.
    QCOMPARE(m_shown.size(), 1);
    QVERIFY(!frmToDo::loadedInstance());
    QCOMPARE(storedItems(), QList<CToDoItem> { CToDoItem(1, QStringLiteral("novi zadatak")) });
    QCOMPARE(fileBytes(moved), damaged);
}

// The window shows five rows, so tasks six and seven are never on screen and OK has to carry them
// over.
void TestFrmToDo::tasksAfterTheFifthKept()
{
    QList<CToDoItem> seven;
    for (int k = 1; k <= 7; ++k)
        seven << CToDoItem(qint16(k), QStringLiteral("zadatak %1").arg(k));
    store(seven);
    openToDo();
    priorityBox(1)->setText(QStringLiteral("20"));
    taskBox(1)->setPlainText(QStringLiteral("drugi, izmenjen"));
    taskBox(3)->setPlainText(QString()); // the fourth task removed
    okButton()->click();
    QVERIFY(!frmToDo::loadedInstance());
    // Of the seven tasks the second is changed and the fourth dropped, and the rest move up in
    // order: 1, 20, 3, 5, 6, 7. The outer parentheses keep the macro from splitting the list at
    // its commas.
    QCOMPARE(storedItems(),
        (QList<CToDoItem> {
            seven[0], CToDoItem(20, QStringLiteral("drugi, izmenjen")), seven[2], seven[4], seven[5], seven[6] }));
}

void TestFrmToDo::untouchedTasksStoredExactly()
{
    // A line separator (U+2028) in a stored task: shown, and stored again as it was when the user
    // changes another row or only the priority.
    const QList<CToDoItem> before { CToDoItem(1, QStringLiteral("prvi\u2028red")),
        CToDoItem(2, QStringLiteral("drugi\u2028red")), CToDoItem(3, QStringLiteral("treci")) };
    store(before);
    openToDo();
    // Only the priority of the second row changes. Its task must not be taken from toPlainText,
    // which turns U+2028 into a newline.
    priorityBox(1)->setText(QStringLiteral("5"));
    taskBox(2)->setPlainText(QStringLiteral("treci, izmenjen"));
    okButton()->click();
    QCOMPARE(storedItems(),
        (QList<CToDoItem> { before[0], CToDoItem(5, QStringLiteral("drugi\u2028red")),
            CToDoItem(3, QStringLiteral("treci, izmenjen")) }));
}

// The answer column is what the message handler returns to the window in place of the user.
void TestFrmToDo::listChangedElsewhereAsksBeforeReplacing_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("no keeps the other list and the window") << int(ui::MessageBox::ResultNo);
    QTest::newRow("yes replaces it") << int(ui::MessageBox::ResultYes);
}

void TestFrmToDo::listChangedElsewhereAsksBeforeReplacing()
{
    QFETCH(int, answer);
    store({ CToDoItem(1, QStringLiteral("prvi")) });
    openToDo();
    // Another program stores its list while this window is open.
    const QList<CToDoItem> theirs { CToDoItem(1, QStringLiteral("prvi")), CToDoItem(2, QStringLiteral("njihov")) };
    // Stored after the window has read its list, so what is on disk no longer matches what the
    // window started from.
    CToDoList().replaceAll(theirs);
    const QByteArray theirBytes = fileBytes(CToDoList::defaultFileName());
    // Takes the place of the handler set in init, still recording the message but giving this
    // row's answer.
    ui::MessageBox::setHandler([this, answer](const ui::MessageBox::Shown &shown) {
        m_shown.append(shown);
        return answer;
    });
    typeRows({ { "1", "prvi" }, { "3", "moj" } });
    okButton()->click();
    QCOMPARE(m_shown.size(), 1);
    QCOMPARE(m_shown.first().style, ui::MessageBox::YesNo | ui::MessageBox::Question);
    QVERIFY2(m_shown.first().text.contains(QStringLiteral("promenjena u drugom prozoru ili programu")),
        qPrintable(m_shown.first().text));
    // No leaves the window open with the typed rows, and the other list unchanged to the byte.
    if (answer == ui::MessageBox::ResultNo) {
        QVERIFY(frmToDo::loadedInstance());
        QCOMPARE(shownRows(), padded({ { "1", "prvi" }, { "3", "moj" } }));
        QCOMPARE(fileBytes(CToDoList::defaultFileName()), theirBytes);
    } else {
        QVERIFY(!frmToDo::loadedInstance());
        // Yes replaces the whole list and merges nothing: "njihov" is gone and "moj" stands in its
        // place.
        QCOMPARE(storedItems(), (QList<CToDoItem> { CToDoItem(1, QStringLiteral("prvi")), CToDoItem(3, "moj") }));
    }
}

void TestFrmToDo::failedWriteKeepsRowsAndStoredTasks()
{
    const QList<CToDoItem> before { CToDoItem(1, QStringLiteral("prvi")), CToDoItem(2, QStringLiteral("drugi")) };
    store(before);
    const QByteArray bytes = fileBytes(CToDoList::defaultFileName());
    frmToDo *frm = openToDo();
    const Rows typed = padded({ { "3", "treci" }, { "", "" }, { "4", "cetvrti" } });
    typeRows(typed);
    {
        // The limit lasts as long as this object, so the click has to happen inside the block, and
        // the checks and the second OK after it.
        const FileSizeLimit full(8);
        // Without a working limit the write would succeed and the test would prove nothing.
        QVERIFY(full.active());
        okButton()->click();
    }
    QCOMPARE(m_shown.size(), 1);
    QVERIFY2(m_shown.first().text.contains(CToDoList::defaultFileName()), qPrintable(m_shown.first().text));
    QCOMPARE(frmToDo::loadedInstance(), frm);
    QCOMPARE(shownRows(), typed);
    // The old file must survive byte for byte, so a failed write may not have cut it short or
    // emptied it.
    QCOMPARE(fileBytes(CToDoList::defaultFileName()), bytes);
    QCOMPARE(storedItems(), before);

    // Once the disk has room again, the same OK stores the rows.
    okButton()->click();
    // The rows were kept after the failure, so nothing has to be typed again; the empty row in the
    // middle is left out as usual.
    QVERIFY(!frmToDo::loadedInstance());
    QCOMPARE(storedItems(),
        (QList<CToDoItem> { CToDoItem(3, QStringLiteral("treci")), CToDoItem(4, QStringLiteral("cetvrti")) }));
}

// Supplies main with a QApplication, which the widgets and the focus checks need.
QTEST_MAIN(TestFrmToDo)
#include "test_frmToDo.moc"
