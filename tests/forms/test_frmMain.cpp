/*
 * Drives the main window through Qt Test the way a user would: it picks persons, types into boxes,
 * triggers menu and toolbar actions, then compares what the window shows with what the database
 * holds. Each test, and each data row of a test, starts with init(), which builds a fresh database
 * and window, and ends with cleanup(), which closes the window and takes the handlers out again.
 * Message boxes, file dialogs and the Address Book are answered by installed handlers, so nothing
 * waits for a person. The message handler collects the boxes in m_shown, and the private helpers
 * find controls by object name and abort the run if one is absent.
 */
#include "appinfo/CApplication.h"
#include "data/CPersons.h"
#include "data/CSalesPerson.h"
#include "forms/frmMain.h"
#include "forms/frmPerson.h"
#include "platform/ui/CommonDialog.h"
#include "platform/ui/DataCombo.h"
#include "platform/ui/DataControl.h"
#include "platform/ui/DataGridModel.h"
#include "platform/ui/DataGridView.h"
#include "platform/ui/HelpViewer.h"
#include "platform/ui/LongTextBox.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Twips.h"
#include "support/ScriptedLogin.h"
#include "support/TestDatabase.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>
#include <QToolBar>

// The window, the handlers and the current folder are state shared by the whole process, so tests
// cannot overlap, and whatever a test installs has to be undone in cleanup(). Members keep their
// values from one test to the next unless init() sets them again.
class TestFrmMain : public QObject
{
    Q_OBJECT

private slots:
    // The order matters: the data must be there before the window opens and reads it, the message
    // handler before anything can raise a box, and the folder and start-up settings before
    // Display(). Qt Test skips the test function when a check in here fails, but still calls
    // cleanup().
    void init()
    {
        m_db = std::make_unique<TestDatabase>();
        m_user = m_db->addUser(QStringLiteral("ANA"), QStringLiteral("tajna"));
        const qint64 other = m_db->addUser(QStringLiteral("MARKO"), QStringLiteral("x"));
        m_petar
            = m_db->addPerson(m_user, QStringLiteral("Petar"), QStringLiteral("Petrovic"), QStringLiteral("011 123"));
        m_jovana = m_db->addPerson(m_user, QStringLiteral("Jovana"), QStringLiteral("Jovic"));
        // A person with no entries at all, needed by the tests of the blank entry that the log
        // shows in place of an empty result.
        m_empty = m_db->addPerson(m_user, QStringLiteral("Zoran"), QStringLiteral("Zoric"));
        // A second user with a person and an entry of his own. That entry is dated 2026-06-01,
        // later than the other three, so if the log did not filter by user it would turn up in the
        // first row.
        const qint64 stranger = m_db->addPerson(other, QStringLiteral("Tudji"), QStringLiteral("Covek"));
        m_db->addEntry(m_user, m_petar, QStringLiteral("2026-03-01"), 1, QStringLiteral("prvi poziv"));
        m_db->addEntry(m_user, m_petar, QStringLiteral("2026-05-10"), 2, QStringLiteral("sastanak"));
        // Type 99 has no row among the contact types. The entry must still be listed, which a
        // plain inner join on the type would not do.
        m_db->addEntry(m_user, m_jovana, QStringLiteral("2026-04-02"), 99, QStringLiteral("tip koji ne postoji"));
        m_db->addEntry(other, stranger, QStringLiteral("2026-06-01"), 1, QStringLiteral("tudji kontakt"));

        // The test object outlives the single test, so the boxes of the one before have to be
        // cleared or the size checks on m_shown would count them too.
        m_shown.clear();
        // Records the box and answers OK at once, so no modal box stops the run. It is replaced
        // only after the window has gone, because closing can raise boxes as well.
        ui::MessageBox::setHandler([this](const ui::MessageBox::Shown &box) {
            m_shown << box;
            return ui::MessageBox::ResultOk;
        });
        m_previousDir = QDir::currentPath();
        QDir::setCurrent(m_db->folder()); // ERROR.LOG goes beside the test database
        // The window code is given the address of m_login, a member that lives longer than the
        // window; cleanup() takes the pointer back by passing nullptr.
        frmMain::setStartUp(m_db->folder(), &m_login);
        frmMain::Display();
        m_window = frmMain::instance();
        QVERIFY(m_window);
        QVERIFY(m_window->isVisible());
        m_window->activateWindow();
        // Focus and key tests need an active window. Without this wait the first key clicks could
        // come before the window system has activated it.
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }

    // Undoes init() in an order that matters: the window closes while its database, login and
    // message handler are still in place, then the shared settings are reset, the folder is left,
    // and the database object goes last. A test that has already closed the window skips the loop,
    // because m_window is then null.
    void cleanup()
    {
        // A close that could not write the typed text keeps the window; the second one lets it go.
        for (int attempt = 0; attempt < 2 && m_window; ++attempt)
            m_window->close();
        // Waits with the event loop running, since the window may be deleted some time after
        // close() returns.
        QTRY_VERIFY(!frmMain::instance());
        frmMain::setStartUp(QString(), nullptr);
        ui::MessageBox::setHandler({});
        ui::CommonDialog::setHandler({});
        frmPerson::setShownHook({});
        QDir::setCurrent(m_previousDir);
        m_db.reset();
    }

    void startUpShowsAllOwnEntriesNewestFirst()
    {
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Tarnel"));
        // The count comes from a login object that init() does not replace. This slot stands first
        // in the class, so in a full run a single window has been opened by the time the count is
        // read.
        QCOMPARE(m_login.shown, 1);
        QTableView *grid = child<QTableView>("grdContacts");
        // Three of the four stored entries: two of Petar's and one of Jovana's. By date they come
        // as 2026-05-10, 2026-04-02 and 2026-03-01, the order the next lines expect.
        QCOMPARE(grid->model()->rowCount(), 3);
        QCOMPARE(grid->model()->columnCount(), 7);
        QCOMPARE(gridText(0, 5), QStringLiteral("sastanak"));
        QCOMPARE(gridText(1, 5), QStringLiteral("tip koji ne postoji"));
        QCOMPARE(gridText(1, 6), QString()); // its type has no row: listed with an empty description
        QCOMPARE(gridText(2, 5), QStringLiteral("prvi poziv"));
        // Seven columns less these four leave 3, 5 and 6 in view, the ones whose widths are
        // checked next. The expected widths go through the same twips conversion, so the test
        // holds at other screen resolutions.
        for (int column : { 0, 1, 2, 4 })
            QVERIFY(grid->isColumnHidden(column));
        QCOMPARE(grid->columnWidth(3), ui::twipsToPixels(1600));
        QCOMPARE(grid->columnWidth(5), ui::twipsToPixels(3465));
        QCOMPARE(grid->columnWidth(6), ui::twipsToPixels(1100));
        QCOMPARE(grid->model()->headerData(5, Qt::Horizontal).toString(), QStringLiteral("contactDescription"));
        QCOMPARE(child<QLabel>("TEXT")->text(), QStringLiteral("Odaberite kontaktiranu osobu."));
    }

    // The selector fills when its list opens, so the popup is shown and hidden before the items
    // are read. Four items are the entry for all persons plus the user's three; the other user's
    // person must not appear. The order is by last name (Jovic, Petrovic, Zoric), although the
    // text begins with a blank and the first name.
    void selectorListsAllThenPersonsByLastName()
    {
        QComboBox *selector = child<QComboBox>("cboPerson");
        selector->showPopup();
        selector->hidePopup();
        QCOMPARE(selector->count(), 4);
        QCOMPARE(selector->itemText(0), QStringLiteral("<Sve>"));
        QCOMPARE(selector->itemData(0).toInt(), -1);
        QCOMPARE(selector->itemText(1), QStringLiteral(" Jovana Jovic"));
        QCOMPARE(selector->itemData(1).toLongLong(), m_jovana);
        QCOMPARE(selector->itemText(2), QStringLiteral(" Petar Petrovic"));
        QCOMPARE(selector->itemText(3), QStringLiteral(" Zoran Zoric"));
        // 0 stands for no choice made yet and differs from -1, the value after the entry for all
        // persons is picked. Opening the list must not count as picking.
        QCOMPARE(m_window->PersonID(), 0); // opened and closed without a choice
    }

    void choosingPersonFillsPanelAndFiltersTheLog()
    {
        choose(m_petar);
        QCOMPARE(box("txtPerson(0)")->text(), QStringLiteral("Petar"));
        QCOMPARE(box("txtPerson(10)")->text(), QStringLiteral("011 123"));
        QTableView *grid = child<QTableView>("grdContacts");
        QCOMPARE(grid->model()->rowCount(), 2);
        for (int column : { 0, 1, 2, 4 })
            QVERIFY(grid->isColumnHidden(column)); // the log's layout stays with each new query
        QCOMPARE(grid->columnWidth(5), ui::twipsToPixels(3465));
        // Filling the boxes from the record must not count as typing. If it did, merely looking at
        // a person would mark the record as changed and have it written at the next choice.
        QCOMPARE(m_window->salesPerson()->Persons()->Dirty(), qint16(0));
        choose(-1);
        QCOMPARE(box("txtPerson(0)")->text(), QString());
        QCOMPARE(child<QTableView>("grdContacts")->model()->rowCount(), 3);
        QCOMPARE(m_window->salesPerson()->Persons()->Dirty(), qint16(0));
    }

    // Leaving a person is what stores the panel; no Save is pressed. The text typed as "novi sad"
    // is expected back as "Novi Sad", so the test also covers the capital that each word gets.
    void panelEditIsWrittenWhenAnotherPersonIsChosen()
    {
        choose(m_petar);
        QTest::keyClicks(box("txtPerson(4)"), QStringLiteral("novi sad"));
        // Dirty() is a 16-bit flag with -1 for true and 0 for false, so compare it with -1 and not
        // with 1.
        QCOMPARE(m_window->salesPerson()->Persons()->Dirty(), qint16(-1));
        choose(m_jovana);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT City FROM Person WHERE PersonID = %1").arg(m_petar)).toString(),
            QStringLiteral("Novi Sad"));
    }

    // With all persons chosen the panel is empty and belongs to no record. Typing there and then
    // picking somebody adds a person who gets the signed-in user's key. The query looks for
    // "Milic" although "milic" was typed, because the names are stored with a capital.
    void editedEmptyPanelBecomesANewPersonOfTheUser()
    {
        choose(-1);
        QTest::keyClicks(box("txtPerson(0)"), QStringLiteral("mila"));
        QTest::keyClicks(box("txtPerson(1)"), QStringLiteral("milic"));
        choose(m_petar);
        const auto rows
            = m_db->rows(QStringLiteral("SELECT SalesPersonID, FirstName FROM Person WHERE LastName = 'Milic'"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().at(0).toLongLong(), m_user);
        QCOMPARE(rows.first().at(1).toString(), QStringLiteral("Mila"));
    }

    // Follows the blank entry both ways. Left untouched it vanishes when another person is picked,
    // and the table still holds 0 rows for Zoran; once a text is typed the same step stores
    // exactly one row, under the signed-in user.
    void personWithoutEntriesShowsOneBlankEntryStoredOnceTyped()
    {
        choose(m_empty);
        ui::DataControl *log = child<ui::DataControl>("datContact");
        // The blank row exists only as a record being added in the recordset. It shows as one grid
        // row although the table has none for this person.
        QCOMPARE(log->Recordset()->EditMode(), int(dao::dbEditAdd));
        QCOMPARE(child<QTableView>("grdContacts")->model()->rowCount(), 1);
        choose(m_petar); // untouched: dropped
        QCOMPARE(entriesOf(m_empty), 0);
        choose(m_empty);
        QTest::keyClicks(child<QPlainTextEdit>("txtContact(2)"), QStringLiteral("prvi kontakt"));
        choose(m_jovana);
        QCOMPARE(entriesOf(m_empty), 1);
        const auto row = m_db->rows(QStringLiteral("SELECT SalesPersonID, contactDescription FROM contactEntries "
                                                   "WHERE PersonID = %1")
                                        .arg(m_empty))
                             .first();
        QCOMPARE(row.at(0).toLongLong(), m_user);
        QCOMPARE(row.at(1).toString(), QStringLiteral("prvi kontakt"));
    }

    void contactTypeBoxStoresTheChosenCode()
    {
        choose(m_petar);
        auto *types = child<ui::DataCombo>("cboContactType");
        QCOMPARE(types->currentText(), QStringLiteral("Sastanak"));
        const int telefon = types->findText(QStringLiteral("Telefon"));
        QVERIFY(telefon >= 0);
        // Setting the index from code does not emit activated(), which Qt keeps for a user's
        // choice, so the signal is emitted by hand. The focus goes in first, as it would with a
        // real click.
        types->setFocus();
        types->setCurrentIndex(telefon);
        emit types->activated(telefon);
        choose(m_jovana);
        // The entry started with code 2, shown as "Sastanak"; after picking "Telefon" the column
        // must hold code 1, not the text of the item.
        QCOMPARE(
            m_db->scalar(QStringLiteral("SELECT contactType FROM contactEntries WHERE contactDescription = 'sastanak'"))
                .toInt(),
            1);
    }

    // 31 February does not exist, so the write that goes with the change of person fails. The
    // typed text must stay in the box for the user to correct, while the stored date remains
    // 2026-05-10.
    void invalidDateIsRefusedAndTheTextKept()
    {
        choose(m_petar);
        QLineEdit *date = box("txtContact(1)");
        date->selectAll();
        QTest::keyClicks(date, QStringLiteral("31.02.2026"));
        choose(m_jovana);
        QCOMPARE(m_shown.size(), 1); // one message, not one per layer that saw the refusal
        QVERIFY2(m_shown.last().text.contains(QStringLiteral("31.02.2026")), qPrintable(m_shown.last().text));
        QCOMPARE(date->text(), QStringLiteral("31.02.2026"));
        QCOMPARE(
            m_db->scalar(QStringLiteral("SELECT contactDate FROM contactEntries WHERE contactDescription = 'sastanak'"))
                .toString(),
            QStringLiteral("2026-05-10"));
        // The relative path leads to the test's own folder, because init() made that the current
        // one.
        QVERIFY(QFile::exists(QStringLiteral("ERROR.LOG")));
    }

    // Every command that leaves the current entry writes it first; a refused date is one
    // failure, told once and logged once.
    void refusedWriteIsReportedOnce_data()
    {
        // The command is a small code that the test takes apart: "toolbar " plus a button key,
        // "choose" for the selector, "grid" for a click on another row, or otherwise the object
        // name of a menu action.
        QTest::addColumn<QString>("command");
        QTest::newRow("toolbar New") << "toolbar NEW";
        QTest::newRow("pop-up New") << "mnuContact(0)";
        QTest::newRow("toolbar Save") << "toolbar SAVE";
        QTest::newRow("pop-up Save") << "mnuContact(1)";
        QTest::newRow("another person") << "choose";
        QTest::newRow("another grid row") << "grid";
        QTest::newRow("File, Exit") << "mnuFile(8)";
    }

    void refusedWriteIsReportedOnce()
    {
        QFETCH(QString, command);
        choose(m_petar);
        QLineEdit *date = box("txtContact(1)");
        date->selectAll();
        QTest::keyClicks(date, QStringLiteral("31.02.2026"));
        // mid(8) drops "toolbar " with its blank, so "toolbar NEW" gives the key "NEW".
        if (command.startsWith(QLatin1String("toolbar ")))
            toolbarButton(command.mid(8).toLatin1().constData())->trigger();
        else if (command == QLatin1String("choose"))
            choose(m_jovana);
        else if (command == QLatin1String("grid")) {
            QTableView *grid = child<QTableView>("grdContacts");
            // Row 1 is Petar's older entry. Moving the grid's current cell there means leaving row
            // 0, whose date is the one refused.
            grid->setCurrentIndex(grid->model()->index(1, 5));
        } else
            child<QAction>(command.toLatin1().constData())->trigger();
        QCOMPARE(m_shown.size(), 1);
        QVERIFY2(m_shown.last().text.contains(QStringLiteral("31.02.2026")), qPrintable(m_shown.last().text));
        QFile log(QStringLiteral("ERROR.LOG"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // Counts the marker of a log record, not lines, so a record may run over several lines.
        // Together with the single message this shows that layers passing the failure upwards do
        // not each report it.
        QCOMPARE(log.readAll().count("  Greska: ["), 1);
        QVERIFY(frmMain::instance());
        QCOMPARE(date->text(), QStringLiteral("31.02.2026"));
        // Still Petar's two entries: a refused New must not have added a blank one, nor a refused
        // choice loaded another person's log.
        QCOMPARE(child<ui::DataControl>("datContact")->Recordset()->RecordCount(), 2);
    }

    // A refused move keeps the person shown, and the selector names that person still.
    void selectorNamesTheShownPersonAfterARefusedMove_data()
    {
        QTest::addColumn<bool>("fromAll");
        QTest::newRow("from a person") << false;
        QTest::newRow("from <Sve>") << true;
    }

    // Runs from one person and from the entry for all persons. In both cases the current entry is
    // the newest one, "sastanak", and its date box gets the impossible date; only the expected
    // PersonID and panel text differ, -1 and an empty box for all persons.
    void selectorNamesTheShownPersonAfterARefusedMove()
    {
        QFETCH(bool, fromAll);
        choose(fromAll ? -1 : m_petar);
        QComboBox *selector = child<QComboBox>("cboPerson");
        const QString shownText = selector->currentText();
        QLineEdit *date = box("txtContact(1)");
        date->selectAll();
        QTest::keyClicks(date, QStringLiteral("31.02.2026"));
        choose(m_jovana);
        QCOMPARE(m_shown.size(), 1);
        // The choice has already changed the selector's text by the time the write fails, so the
        // window has to set it back. Otherwise the selector would name Jovana above another
        // person's data.
        QCOMPARE(selector->currentText(), shownText);
        QCOMPARE(m_window->PersonID(), fromAll ? -1 : qint32(m_petar));
        QCOMPARE(box("txtPerson(0)")->text(), fromAll ? QString() : QStringLiteral("Petar"));
        // Corrected, the same choice then goes through.
        date->selectAll();
        QTest::keyClicks(date, QStringLiteral("2026-02-27"));
        choose(m_jovana);
        // Still the one message from the refused attempt: the corrected date was written without
        // another.
        QCOMPARE(m_shown.size(), 1);
        QCOMPARE(selector->currentText(), QStringLiteral(" Jovana Jovic"));
        QCOMPARE(box("txtPerson(0)")->text(), QStringLiteral("Jovana"));
    }

    // The selector is filled on opening; a person another program deletes meanwhile can still be
    // picked from it: the user is told, and the window goes on with the person it showed.
    void personDeletedByAnotherProgramIsToldWhenChosen_data()
    {
        QTest::addColumn<bool>("typedFirst");
        QTest::newRow("nothing typed") << false;
        QTest::newRow("a phone typed for the person shown") << true;
    }

    // The phone row proves that the pending edit is stored before the window finds that the chosen
    // person is missing, so the typed number is not lost with the failed move.
    void personDeletedByAnotherProgramIsToldWhenChosen()
    {
        QFETCH(bool, typedFirst);
        choose(m_petar);
        if (typedFirst) {
            box("txtPerson(10)")->selectAll();
            QTest::keyClicks(box("txtPerson(10)"), QStringLiteral("011 999"));
        }
        QComboBox *selector = child<QComboBox>("cboPerson");
        selector->showPopup();
        selector->hidePopup();
        m_db->exec(QStringLiteral("DELETE FROM Person WHERE PersonID = %1").arg(m_jovana));
        // Picks the item by hand because choose() would open the list again, and that refills it:
        // the deleted person would be gone before the test could choose her.
        const int index = selector->findData(static_cast<int>(m_jovana));
        QVERIFY(index >= 0);
        selector->setCurrentIndex(index);
        emit selector->activated(index);
        QCOMPARE(m_shown.size(), 1);
        QCOMPARE(m_shown.first().text,
            QStringLiteral("Izabrane osobe vise nema: drugi program ju je u medjuvremenu obrisao."));
        // Masking with the icon's bits leaves the rest of the style, such as the buttons, out of
        // the comparison.
        QCOMPARE(m_shown.first().style & ui::MessageBox::Exclamation, int(ui::MessageBox::Exclamation));
        // The window stays on the person shown, whose typed phone was stored on the way.
        QCOMPARE(box("txtPerson(0)")->text(), QStringLiteral("Petar"));
        QCOMPARE(m_window->PersonID(), qint32(m_petar));
        QCOMPARE(selector->currentText(), QStringLiteral(" Petar Petrovic"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT Phone FROM Person WHERE PersonID = %1").arg(m_petar)).toString(),
            typedFirst ? QStringLiteral("011 999") : QStringLiteral("011 123"));
        QCOMPARE(child<ui::DataControl>("datContact")->Recordset()->RecordCount(), 2);
        // Four persons less the deleted one. A higher count would mean that the panel had put her
        // back or added a new person.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM Person")).toInt(), 3);
    }

    // The toolbar's Save of the panel is refused (another program changed the person); what is
    // typed next, in the panel and the log, is not dropped by the close box: the entry is stored,
    // the panel's refusal is told again and the window stays.
    void closeAfterARefusedSaveKeepsTheTypedPanel()
    {
        choose(m_petar);
        // Written straight to the database behind the window's back, after the panel has loaded
        // the person, so the window's copy is out of date when Save comes.
        m_db->exec(QStringLiteral("UPDATE Person SET Notes = 'drugi program' WHERE PersonID = %1").arg(m_petar));
        box("txtPerson(4)")->selectAll();
        QTest::keyClicks(box("txtPerson(4)"), QStringLiteral("Nis"));
        toolbarButton("SAVE")->trigger();
        QCOMPARE(m_shown.size(), 1);
        QVERIFY2(m_shown[0].text.contains(QStringLiteral("Drugi program je u medjuvremenu promenio ovu osobu")),
            qPrintable(m_shown[0].text));
        QTest::keyClicks(box("txtPerson(12)"), QStringLiteral("petar@example.rs"));
        // New in the log must go through even though the panel still has a refused edit. The
        // refusal is not told again here, since the next check after the close counts two boxes in
        // all.
        toolbarButton("NEW")->trigger();
        QPlainTextEdit *notes = child<QPlainTextEdit>("txtContact(2)");
        QTest::keyClicks(notes, QStringLiteral("novi kontakt"));
        // close() returns false when the window refuses the close event. The entry is already
        // stored by then; the panel's conflict alone keeps the window open.
        QVERIFY(!m_window->close());
        QCOMPARE(m_shown.size(), 2);
        QVERIFY2(m_shown[1].text.contains(QStringLiteral("Drugi program je u medjuvremenu promenio ovu osobu")),
            qPrintable(m_shown[1].text));
        QVERIFY(frmMain::instance());
        QVERIFY(!frmMain::programEnded());
        QCOMPARE(box("txtPerson(4)")->text(), QStringLiteral("Nis"));
        QCOMPARE(box("txtPerson(12)")->text(), QStringLiteral("petar@example.rs"));
        QCOMPARE(m_db->scalar(QStringLiteral(
                                  "SELECT count(*) FROM contactEntries WHERE contactDescription = 'novi kontakt'"))
                     .toInt(),
            1);
        // The other program's note survives, so neither refused attempt overwrote the newer record
        // with the panel's older copy.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT Notes FROM Person WHERE PersonID = %1").arg(m_petar)).toString(),
            QStringLiteral("drugi program"));
        QFile log(QStringLiteral("ERROR.LOG"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll().count("  Greska: ["), 2);
    }

    // Fixes the start of the tab order: selector, date box, first name. The first wait is needed
    // because focus may arrive late; after each Tab the focus is read at once.
    void tabFromSelectorGoesToDateBox()
    {
        QComboBox *selector = child<QComboBox>("cboPerson");
        selector->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), selector);
        QTest::keyClick(selector, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("txtContact(1)"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("txtPerson(0)"));
    }

    // Pending edits in both places, the panel and the log, must reach the database without a Save.
    // The results are read after the window is gone, so they come from the closing itself.
    void closingWritesPendingEdits()
    {
        choose(m_petar);
        QTest::keyClicks(box("txtPerson(12)"), QStringLiteral("petar@example.rs"));
        QPlainTextEdit *notes = child<QPlainTextEdit>("txtContact(2)");
        notes->selectAll();
        QTest::keyClicks(notes, QStringLiteral("izmenjeno"));
        m_window->close();
        QTRY_VERIFY(!frmMain::instance());
        QVERIFY(frmMain::programEnded());
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT EMail FROM Person WHERE PersonID = %1").arg(m_petar)).toString(),
            QStringLiteral("petar@example.rs"));
        QCOMPARE(
            m_db->scalar(QStringLiteral("SELECT count(*) FROM contactEntries WHERE contactDescription = 'izmenjeno'"))
                .toInt(),
            1);
    }

    // The index is the one in the menu action's object name. An empty message means that the
    // command is expected to show no box at all, which the test handles apart.
    void fileMenuMessages_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("message");
        QTest::newRow("New") << 0 << QStringLiteral("Ovo bi napravilo novu datoteku");
        QTest::newRow("Open cancelled ends after the colon and blank")
            << 1 << QStringLiteral("Ovo bi otvorilo datoteku: ");
        QTest::newRow("Save only tells") << 2 << QStringLiteral("Ovo bi snimilo podatke.");
        QTest::newRow("Save As shows nothing") << 3 << QString();
        QTest::newRow("Print after a cancel") << 5 << QStringLiteral("Ovo bi odstampalo podatke.");
        QTest::newRow("Print Preview") << 6 << QStringLiteral("Ovo bi prikazalo pregled pre stampe.");
    }
    void fileMenuMessages()
    {
        QFETCH(int, index);
        QFETCH(QString, message);
        QList<ui::CommonDialog::Kind> dialogs;
        QStringList titles, filters;
        // Answers every dialog and notes its settings in lists belonging to this test, caught by
        // reference, so the handler must not be called after the test ends. cleanup() takes it
        // out.
        ui::CommonDialog::setHandler([&](ui::CommonDialog::Kind kind, const ui::CommonDialog &dialog) {
            dialogs << kind;
            titles << dialog.DialogTitle();
            filters << dialog.Filter();
            return ui::CommonDialog::Answer {}; // the user cancels
        });
        child<QAction>(QStringLiteral("mnuFile(%1)").arg(index))->trigger();
        if (message.isEmpty()) {
            QVERIFY(m_shown.isEmpty());
        } else {
            QCOMPARE(m_shown.size(), 1);
            QCOMPARE(m_shown.first().text, message);
            QCOMPARE(m_shown.first().style, 0);
            QCOMPARE(m_shown.first().title, QStringLiteral("Tarnel"));
        }
        // Open, Save As and Print (1, 3 and 5) each show one dialog, the other commands none.
        // After a cancel, Open and Print still show their message, while Save As stays silent.
        QCOMPARE(dialogs.size(), (index == 1 || index == 3 || index == 5) ? 1 : 0);
        if (index == 1) {
            QCOMPARE(titles.first(), QStringLiteral("Otvaranje datoteke"));
            QCOMPARE(filters.first(), QStringLiteral("Sve (*.*)|*.*|Tekst (*.txt)|*.txt|Log (*.log)|*.log"));
        } else if (index == 3) {
            QCOMPARE(titles.first(), QStringLiteral("Snimi datoteku kao"));
            QCOMPARE(filters.first(), QStringLiteral("Tekst (*.txt)|*.txt|Log (*.log)|*.log"));
        }
    }

    void openShowsTheChosenName()
    {
        ui::CommonDialog::setHandler([](ui::CommonDialog::Kind, const ui::CommonDialog &) {
            return ui::CommonDialog::Answer { true, QStringLiteral("/tmp/ponuda.txt"), 1 };
        });
        child<QAction>("mnuFile(1)")->trigger();
        QCOMPARE(m_shown.last().text, QStringLiteral("Ovo bi otvorilo datoteku: /tmp/ponuda.txt"));
    }

    // Uses the same menu command twice, first with a chosen name and then with a dialog that
    // throws. Two boxes are expected the second time: the exclamation with the error's text, then
    // the usual message ending after the colon, as after a cancel.
    void failedDialogGivesTheEmptyAnswerAndIsReported()
    {
        // A first use leaves a file name in the dialog; a dialog that then fails must not hand
        // it out again as if the user had chosen it.
        ui::CommonDialog::setHandler([](ui::CommonDialog::Kind, const ui::CommonDialog &) {
            return ui::CommonDialog::Answer { true, QStringLiteral("/tmp/ponuda.txt"), 3 };
        });
        child<QAction>("mnuFile(1)")->trigger();
        // The return type is spelled out because the body only throws; without it the lambda would
        // be deduced as returning void and would not fit the handler.
        ui::CommonDialog::setHandler([](ui::CommonDialog::Kind, const ui::CommonDialog &) -> ui::CommonDialog::Answer {
            throw Error(28, QStringLiteral("CommonDialog"), QStringLiteral("Out of stack space"));
        });
        m_shown.clear();
        child<QAction>("mnuFile(1)")->trigger();
        QCOMPARE(m_shown.size(), 2);
        QCOMPARE(m_shown.at(0).style, int(ui::MessageBox::Exclamation));
        QVERIFY2(m_shown.at(0).text.startsWith(QStringLiteral("Dijalog nije moguce prikazati.")),
            qPrintable(m_shown.at(0).text));
        QVERIFY(m_shown.at(0).text.contains(QStringLiteral("Out of stack space")));
        QCOMPARE(m_shown.at(1).text, QStringLiteral("Ovo bi otvorilo datoteku: "));
    }

    void toolbarPrintHasItsOwnMessage()
    {
        ui::CommonDialog::setHandler([](ui::CommonDialog::Kind kind, const ui::CommonDialog &dialog) {
            // The QCOMPARE macros return without a value when they fail, which does not compile in
            // a lambda that returns an answer, so a wrong setting ends the run with qFatal.
            if (kind != ui::CommonDialog::Kind::Printer || dialog.DialogTitle() != QLatin1String("Print")
                || dialog.Flags() != 0x40000)
                qFatal("unexpected print dialog settings");
            return ui::CommonDialog::Answer {};
        });
        toolbarButton("PRINT")->trigger();
        QCOMPARE(m_shown.last().text, QStringLiteral("Ovo bi odstampalo informacije."));
    }

    // The rule behind the table: Cut and Copy need a text box with a selection, Paste needs a text
    // box and text on the clipboard. With the grid or the combo box in focus all three are off,
    // whatever the clipboard holds.
    void editMenuStates_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<bool>("clipboardText");
        QTest::addColumn<bool>("cutCopy");
        QTest::addColumn<bool>("paste");
        QTest::newRow("text box, selection, clipboard text") << "txtPerson(0)" << true << true << true << true;
        QTest::newRow("text box, no selection") << "txtPerson(0)" << false << true << false << true;
        QTest::newRow("text box, selection, empty clipboard") << "txtPerson(0)" << true << false << true << false;
        QTest::newRow("multi-line box with selection") << "txtContact(2)" << true << true << true << true;
        QTest::newRow("the grid is no text box") << "grdContacts" << false << true << false << false;
        QTest::newRow("the data-bound combo box neither") << "cboContactType" << false << true << false << false;
    }
    void editMenuStates()
    {
        QFETCH(QString, focus);
        QFETCH(bool, selection);
        QFETCH(bool, clipboardText);
        QFETCH(bool, cutCopy);
        QFETCH(bool, paste);
        choose(m_petar);
        QWidget *target = m_window->findChild<QWidget *>(focus);
        QVERIFY(target);
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);
        // A line edit may select its text when it gets the focus, so the case without a selection
        // has to clear it and cannot rely on the state it finds.
        if (auto *line = qobject_cast<QLineEdit *>(target))
            selection ? line->selectAll() : line->deselect();
        if (auto *plain = qobject_cast<QPlainTextEdit *>(target); plain && selection)
            plain->selectAll();
        if (clipboardText)
            QApplication::clipboard()->setText(QStringLiteral("x"));
        else
            QApplication::clipboard()->clear();
        QVERIFY(child<QAction>("mnuEdit(0)")->isEnabled()); // all enabled before the first opening
        // Emitting the signal runs the code that sets the states without opening the menu, which
        // would take the keyboard focus that the states depend on.
        emit child<QMenu>("mnuEditMenu")->aboutToShow();
        QCOMPARE(child<QAction>("mnuEdit(0)")->isEnabled(), cutCopy);
        QCOMPARE(child<QAction>("mnuEdit(1)")->isEnabled(), cutCopy);
        QCOMPARE(child<QAction>("mnuEdit(2)")->isEnabled(), paste);
    }

    // States are worked out when the menu opens and then stay. Text selected afterwards does not
    // bring Cut back, so its shortcut leaves "Petar" alone; had it worked, the box would be empty.
    // Paste was on, and replaces the selection with "Mitar".
    void shortcutsFollowTheEditMenuStates()
    {
        choose(m_petar);
        QLineEdit *name = box("txtPerson(0)");
        name->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), name);
        name->deselect();
        QApplication::clipboard()->setText(QStringLiteral("Mitar"));
        emit child<QMenu>("mnuEditMenu")->aboutToShow(); // Cut and Copy off, Paste on
        name->selectAll();
        QTest::keySequence(name, QKeySequence::Cut);
        QCOMPARE(name->text(), QStringLiteral("Petar")); // Cut's shortcut does nothing now
        QTest::keySequence(name, QKeySequence::Paste);
        QCOMPARE(name->text(), QStringLiteral("Mitar"));
    }

    // Sends three releases to the window's surface: the right button over a label, the left button
    // over a free spot, and the right button over that same spot. Only the last may open the menu,
    // so both the button and the place decide.
    void popUpMenuOnlyOverTheWindowSurface()
    {
        QMenu *popup = child<QMenu>("mnuContactPopup");
        QCOMPARE(popup->defaultAction(), child<QAction>("mnuContact(1)"));
        QVERIFY(popup->defaultAction()->text() == QStringLiteral("&Save"));
        QWidget *surface = m_window->centralWidget();
        QLabel *label = child<QLabel>("lblContact(2)");
        // The event goes to the surface itself, although the point lies within the label's
        // rectangle. The window therefore has to compare the position with its labels and cannot
        // rely on the label catching the click.
        QTest::mouseRelease(surface, Qt::RightButton, {}, label->geometry().center());
        QVERIFY(!popup->isVisible());
        QTest::mouseRelease(surface, Qt::LeftButton, {}, ui::twipsPoint(3000, 2600));
        QVERIFY(!popup->isVisible());
        QTest::mouseRelease(surface, Qt::RightButton, {}, ui::twipsPoint(3000, 2600));
        QTRY_VERIFY(popup->isVisible());
        // An open popup would go on catching mouse and keys, so it is closed before cleanup().
        popup->hide();
    }

    // Two ways to start an entry that differ in one respect: the pop-up's New leaves the focus
    // alone, the toolbar's New puts it in the notes box. In both cases the new record already
    // carries the chosen person's key before anything is typed.
    void toolbarNewFocusesNotesAndPopUpNewLeavesFocus()
    {
        choose(m_petar);
        QLineEdit *name = box("txtPerson(0)");
        name->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), name);
        child<QAction>("mnuContact(0)")->trigger();
        QCOMPARE(QApplication::focusWidget(), name);
        ui::DataControl *log = child<ui::DataControl>("datContact");
        QCOMPARE(log->Recordset()->EditMode(), int(dao::dbEditAdd));
        QCOMPARE(log->Recordset()->Collect(QStringLiteral("PersonID")).toLongLong(), m_petar);
        choose(m_jovana);
        toolbarButton("NEW")->trigger();
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("txtContact(2)"));
        QCOMPARE(log->Recordset()->Collect(QStringLiteral("PersonID")).toLongLong(), m_jovana);
    }

    // Covers Delete on the last stored entry and then on the blank one that takes its place. The
    // second press must do nothing and tell nothing: of the four entries stored by init(), three
    // are left.
    void toolbarDeleteRemovesTheCurrentEntryAndTheLastLeavesABlankOne()
    {
        choose(m_jovana);
        QCOMPARE(entriesOf(m_jovana), 1);
        toolbarButton("DELETE")->trigger();
        QCOMPARE(entriesOf(m_jovana), 0);
        ui::DataControl *log = child<ui::DataControl>("datContact");
        QCOMPARE(log->Recordset()->EditMode(), int(dao::dbEditAdd)); // one blank entry
        QCOMPARE(child<QTableView>("grdContacts")->model()->rowCount(), 1);
        toolbarButton("DELETE")->trigger(); // at the end of an empty result: nothing happens
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM contactEntries")).toInt(), 3);
        QVERIFY(m_shown.isEmpty());
    }

    void longLogThroughTheGridsWindow()
    {
        // A log longer than the grid's window (made small here): New, Save and Delete act at the
        // log's end while the window moves to it and back, and the log's column layout stays.
        m_db->exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                                  "INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactType, "
                                  "contactDescription) SELECT %1, %2, date('2020-01-01', '+' || i || ' days'), 1, "
                                  "'stari ' || i FROM n")
                       .arg(m_user)
                       .arg(m_petar));
        // Adds 300 entries dated from 2020-01-02 on, so with the newest first they come after the
        // three of 2026: position 3 holds "stari 300" and position 302, the last, holds "stari 1".
        auto *grid = child<ui::DataGridView>("grdContacts");
        auto *model = qobject_cast<ui::DataGridModel *>(grid->model());
        QVERIFY(model);
        QCOMPARE(model->windowRows(), ui::DataGridModel::WindowRows);
        // Set before the choice below, so that the query it starts fills a window of 50 rows. The
        // model then holds 50 rows while totalRows() counts the whole log.
        model->setWindowRows(50);
        choose(-1);
        ui::DataControl *log = child<ui::DataControl>("datContact");
        // The total is waited for because it can reach its full value some time after the choice
        // has returned.
        QTRY_COMPARE(model->totalRows(), 303);
        QCOMPARE(model->rowCount(), 50);
        auto layoutKept = [grid] {
            for (int column : { 0, 1, 2, 4 }) {
                if (!grid->isColumnHidden(column))
                    return false;
            }
            return grid->columnWidth(5) == ui::twipsToPixels(3465);
        };

        toolbarButton("NEW")->trigger();
        // Positions count from 0, so the 303 entries take 0 to 302 and the blank one gets 303.
        // modelRow() turns a position in the log into a row of the model's window; the two numbers
        // differ once the window has moved.
        QCOMPARE(log->currentRow(), 303);
        QCOMPARE(grid->currentIndex().row(), model->modelRow(303));
        QCOMPARE(grid->rowScrollBar()->value(), grid->rowScrollBar()->maximum());
        QVERIFY(layoutKept());
        QTest::keyClicks(child<QPlainTextEdit>("txtContact(2)"), QStringLiteral("na kraju"));
        toolbarButton("SAVE")->trigger();
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM contactEntries WHERE contactDescription = "
                                             "'na kraju'"))
                     .toInt(),
            1);

        // The save queried the log again, the new entry among the rest by its date.
        QTRY_COMPARE(model->totalRows(), 304);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        // 303 again, but for another reason: there are now 304 stored entries, and the last of
        // them is the oldest, not the one just saved.
        QCOMPARE(log->currentRow(), 303);
        QCOMPARE(log->Recordset()->Collect(QStringLiteral("contactDescription")).toString(), QStringLiteral("stari 1"));
        QCOMPARE(grid->rowScrollBar()->value(), grid->rowScrollBar()->maximum());
        QVERIFY(layoutKept());
        toolbarButton("DELETE")->trigger();
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM contactEntries WHERE contactDescription = "
                                             "'stari 1'"))
                     .toInt(),
            0);
        QCOMPARE(model->totalRows(), 303);
        QCOMPARE(grid->currentIndex().row(), model->modelRow(log->currentRow()));
        QCOMPARE(log->currentRow(), 0); // Delete goes to the first entry
        QCOMPARE(grid->rowScrollBar()->value(), 0);
        QVERIFY(layoutKept());
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        // With "stari 1" deleted, 303 entries are left and the last position is 302, now held by
        // "stari 2".
        QCOMPARE(log->currentRow(), 302);
        QCOMPARE(log->Recordset()->Collect(QStringLiteral("contactDescription")).toString(), QStringLiteral("stari 2"));
        QCOMPARE(gridText(model->modelRow(302), 5), QStringLiteral("stari 2"));
        QVERIFY(m_shown.isEmpty());
    }

    void rowSelectorStaysOnALongLog_data()
    {
        QTest::addColumn<QString>("move");
        QTest::newRow("PgDn") << QStringLiteral("pgdn");
        QTest::newRow("drag") << QStringLiteral("drag");
        QTest::newRow("Delete") << QStringLiteral("delete");
        QTest::newRow("Ctrl+End") << QStringLiteral("end");
    }

    // Takes one way of moving twelve times, since a width that creeps by a few pixels per step
    // would be easy to miss after one. The Delete and Ctrl+End cases also scroll away from the
    // current entry, so that it lies outside the 50 rows held.
    void rowSelectorStaysOnALongLog()
    {
        // The row selector column keeps its width, and the columns their places, whether or not
        // the current row lies among the rows the grid's window holds.
        QFETCH(QString, move);
        ui::DataGridModel *model = longLog(300, 50);
        auto *grid = child<ui::DataGridView>("grdContacts");
        QHeaderView *selector = grid->verticalHeader();
        const int width = selector->width();
        const int dateColumnAt = grid->columnViewportPosition(3);
        // Makes sure there is a real column to measure; with a width near 0 the comparisons in the
        // loop would prove nothing.
        QVERIFY(width > 8);
        grid->setFocus();
        for (int i = 0; i < 12; ++i) {
            if (move == QLatin1String("pgdn")) {
                QTest::keyClick(grid, Qt::Key_PageDown);
            } else if (move == QLatin1String("drag")) {
                // Pressing, moving and releasing the slider is how a thumb drag looks to the grid;
                // setValue() alone would not pass through the pressed state. The twelve positions
                // run from 40 to 260.
                grid->rowScrollBar()->setSliderDown(true);
                grid->rowScrollBar()->setSliderPosition(40 + 20 * i);
                grid->rowScrollBar()->setSliderDown(false);
            } else if (move == QLatin1String("delete")) {
                grid->rowScrollBar()->setValue(150);
                toolbarButton("DELETE")->trigger();
            } else {
                QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
                QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
                grid->rowScrollBar()->setValue(100 + i);
            }
            // Lets posted layout work run first, so the geometry is measured after any late change
            // and not before it.
            QCoreApplication::processEvents();
            QVERIFY(selector->isVisible());
            QCOMPARE(selector->width(), width);
            // The cells begin right after the frame and the selector column. A gap or an overlap
            // would mean that the header changed its width without the viewport following.
            QCOMPARE(grid->viewport()->geometry().left(), grid->frameWidth() + width);
            QCOMPARE(grid->columnViewportPosition(3), dateColumnAt);
        }
        QCOMPARE(model->windowRows(), 50);
        QVERIFY(m_shown.isEmpty());
    }

    void ctrlHomeAfterADragShowsTheFirstEntry()
    {
        // The main window's grid on a log longer than its window: after a drag far down, the
        // focus coming into the grid leaves the current entry where it is, Ctrl+Home shows the
        // first entry as the current one, and a drag after that lands where the thumb was let go.
        ui::DataGridModel *model = longLog(300, 50);
        auto *grid = child<ui::DataGridView>("grdContacts");
        ui::DataControl *log = child<ui::DataControl>("datContact");
        QScrollBar *bar = grid->rowScrollBar();
        auto drag = [bar](int value) {
            bar->setSliderDown(true);
            bar->setSliderPosition(value);
            bar->setSliderDown(false);
        };
        // rowAt(0) gives the model row at the top edge of the view, and position() turns it into a
        // place in the log. Both are needed, because the top row's number inside the window says
        // nothing of where the window stands.
        auto topText = [this, grid] { return gridText(grid->rowAt(0), 5); };
        drag(200);
        QCOMPARE(model->position(grid->rowAt(0)), 200);
        // Tab into the grid: the current entry stays the first, far from the rows shown.
        auto *notes = child<QPlainTextEdit>("txtContact(2)");
        notes->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), notes);
        QTest::keyClick(notes, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), grid);
        // The view and the current entry are independent here: the grid shows position 200 on
        // while the current entry is still 0. Getting the focus must not pull either one to the
        // other.
        QCOMPARE(log->currentRow(), 0);
        QCOMPARE(bar->value(), 200);
        QCOMPARE(model->position(grid->rowAt(0)), 200);
        QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(log->currentRow(), 0);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(topText(), QStringLiteral("sastanak")); // the newest entry
        QCOMPARE(grid->currentIndex().row(), model->modelRow(0));
        for (const int value : { 90, 170, 250, 40 }) {
            drag(value);
            QCOMPARE(bar->value(), value);
            QCOMPARE(model->position(grid->rowAt(0)), value);
            // Position p from 3 on holds "stari" with the number 303 - p: position 90 shows "stari
            // 213" and position 40 shows "stari 263".
            QCOMPARE(topText(), QStringLiteral("stari %1").arg(303 - value)); // the log holds 3 newer ones
            QCOMPARE(log->currentRow(), 0);
        }
        QVERIFY(m_shown.isEmpty());
    }

    // Shift turns the Tab key into Backtab, so the rows going backwards send that key together
    // with the modifier. Forwards the focus wraps round to the selector, backwards it returns to
    // the notes box, whether or not a cell is being edited.
    void tabLeavesTheGrid_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("focus");
        const QString after = QStringLiteral("cboPerson");
        const QString before = QStringLiteral("txtContact(2)");
        QTest::newRow("Tab") << int(Qt::Key_Tab) << 0 << false << after;
        QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << false << before;
        QTest::newRow("Ctrl+Tab") << int(Qt::Key_Tab) << int(Qt::ControlModifier) << false << after;
        QTest::newRow("Ctrl+Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ControlModifier | Qt::ShiftModifier) << false
                                        << before;
        QTest::newRow("Tab in a cell's editor") << int(Qt::Key_Tab) << 0 << true << after;
        QTest::newRow("Shift+Tab in a cell's editor")
            << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << true << before;
        QTest::newRow("Ctrl+Tab in a cell's editor") << int(Qt::Key_Tab) << int(Qt::ControlModifier) << true << after;
    }

    void tabLeavesTheGrid()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, editing);
        QFETCH(QString, focus);
        auto *grid = child<ui::DataGridView>("grdContacts");
        ui::DataControl *log = child<ui::DataControl>("datContact");
        grid->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), grid);
        // The arrow keys move in the grid: a row down, a cell to the right.
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(log->currentRow(), 1);
        // Read after the move down and before the move right, as the base for the check at the end
        // that Tab left the current cell in place.
        const int column = grid->currentIndex().column();
        QTest::keyClick(grid, Qt::Key_Right);
        QVERIFY(grid->currentIndex().column() > column);
        QCOMPARE(QApplication::focusWidget(), grid);
        if (editing) {
            QTest::keyClick(grid, Qt::Key_F2);
            QWidget *editor = QApplication::focusWidget();
            // F2 must have opened an editor inside the grid and given it the focus. Without this
            // check the typing would go to the grid itself and the test could pass for the wrong
            // reason.
            QVERIFY(editor && editor != grid && grid->isAncestorOf(editor));
            QTest::keyClicks(editor, QStringLiteral(" izmena"));
            QTest::keyClick(editor, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QVERIFY(log->hasPendingEdits()); // the editor handed its text to the row
        } else {
            QTest::keyClick(grid, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        }
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        QCOMPARE(log->currentRow(), 1);
        // The step to the right passes over a hidden column: from 3 the next one in view is 5, as
        // 4 is hidden, so 2 is added; from 5 it is 6, so 1 is added. Tab itself must not have
        // moved the cell any further.
        QCOMPARE(grid->currentIndex().column(), column + (grid->isColumnHidden(column + 1) ? 2 : 1));
        QVERIFY(m_shown.isEmpty());
    }

    void addressBookThenThePanelShowsTheSelectorsPersonAgain()
    {
        choose(m_petar);
        // The hook runs once the Address Book is on show and plays the user's part. It has to be
        // set before the menu command, and it closes the book so that the command can finish.
        frmPerson::setShownHook([](frmPerson &book) {
            auto *phone = book.findChild<QLineEdit *>(QStringLiteral("txtPerson(10)"));
            phone->selectAll();
            QTest::keyClicks(phone, QStringLiteral("021 555"));
            book.close();
        });
        child<QAction>("mnuView(0)")->trigger();
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT Phone FROM Person WHERE PersonID = %1").arg(m_petar)).toString(),
            QStringLiteral("021 555"));
        // The panel was filled before the book changed the phone, so it must have read the person
        // again; otherwise it would still show 011 123.
        QCOMPARE(box("txtPerson(10)")->text(), QStringLiteral("021 555"));
        QCOMPARE(box("txtPerson(0)")->text(), QStringLiteral("Petar"));
    }

    void helpTopicsShowsTheHelpFileContents()
    {
        const QString helpFile = CApplication().HelpFile();
        // QFile::copy() does not overwrite, so a help file left by an earlier run would make the
        // copy fail.
        QFile::remove(helpFile);
        QVERIFY(QFile::copy(QStringLiteral(TARNEL_SOURCE_DIR "/resources/help/Tarnel.hlp"), helpFile));
        child<QAction>("mnuHelp(0)")->trigger();
        ui::HelpViewer *viewer = ui::HelpViewer::existing();
        QVERIFY(viewer && viewer->isVisible());
        QCOMPARE(viewer->helpFile(), helpFile);
        QVERIFY(m_shown.isEmpty());
        viewer->hide();
    }

    // The city is typed but not saved when the book is opened. The book reads from the database,
    // so the panel has to be written first, or the book would show the old city and the typed one
    // could be lost.
    void panelTypingIsKeptAcrossTheAddressBook()
    {
        choose(m_petar);
        QLineEdit *city = box("txtPerson(4)");
        QTest::keyClicks(city, QStringLiteral("nis"));
        QString shownInBook;
        frmPerson::setShownHook([&shownInBook](frmPerson &book) {
            shownInBook = book.findChild<QLineEdit *>(QStringLiteral("txtPerson(4)"))->text();
            book.close();
        });
        child<QAction>("mnuView(0)")->trigger();
        QCOMPARE(shownInBook, QStringLiteral("Nis"));
        QCOMPARE(city->text(), QStringLiteral("Nis"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT City FROM Person WHERE PersonID = %1").arg(m_petar)).toString(),
            QStringLiteral("Nis"));
    }

    // A stored value longer than the Address Book lets the user type (one brought in from another
    // address book), or longer than a text box takes by default, shows whole in the panel and is
    // written back unchanged when another box is edited; both windows agree on it.
    void storedValueLongerThanTheBoxesTakeIsKeptWhole_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("stored");
        QTest::newRow("first name") << "FirstName"
                                    << "txtPerson(0)"
                                    << "Aleksandrijana";
        QTest::newRow("state") << "State"
                               << "txtPerson(5)"
                               << "NEW YORK";
        QTest::newRow("e-mail of 36 characters") << "EMail"
                                                 << "txtPerson(12)"
                                                 << "ana.jovic@veoma-duga-adresa-firme.rs";
        QTest::newRow("multi-line address") << "Address"
                                            << "txtPerson(2)"
                                            << "Bulevar Kralja Aleksandra 73\nStan 12\nBeograd";
        // QLineEdit stops at 32,767 characters unless told otherwise. The 40,005 characters here
        // would be cut without a word, and the cut value stored at the next write.
        QTest::newRow("e-mail beyond a text box's default limit") << "EMail"
                                                                  << "txtPerson(12)" << QString(40000, 'e') + "@x.rs";
    }

    void storedValueLongerThanTheBoxesTakeIsKeptWhole()
    {
        QFETCH(QString, column);
        QFETCH(QString, box);
        QFETCH(QString, stored);
        // The value is bound, so line breaks and length need no quoting; the column name cannot be
        // bound and is put into the text.
        m_db->insert(QStringLiteral("UPDATE Person SET %1 = ? WHERE PersonID = ?").arg(column), { stored, m_jovana });
        const auto storedValue = [&] {
            return m_db->scalar(QStringLiteral("SELECT %1 FROM Person WHERE PersonID = %2").arg(column).arg(m_jovana))
                .toString();
        };
        // Reads a box of either kind: the address is a multi-line box, the other columns of the
        // table are line edits. The cast is unchecked, so a new row must name one of these two
        // kinds.
        const auto shown = [](QWidget *widget) {
            if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
                return plain->toPlainText();
            return static_cast<QLineEdit *>(widget)->text();
        };
        choose(m_jovana);
        QCOMPARE(shown(child<QWidget>(box)), stored);
        QCOMPARE(m_window->salesPerson()->Persons()->Dirty(), qint16(0));
        // Another box edited, then another person chosen: the person is written, the value whole.
        QLineEdit *other = box == "txtPerson(4)" ? this->box("txtPerson(10)") : this->box("txtPerson(4)");
        QTest::keyClicks(other, QStringLiteral("1"));
        choose(m_petar);
        QCOMPARE(storedValue(), stored);
        choose(m_jovana);
        QCOMPARE(shown(child<QWidget>(box)), stored);

        // The Address Book shows the same value, and writes it back as it is.
        QString shownInBook;
        frmPerson::setShownHook([&](frmPerson &book) {
            shownInBook = shown(book.findChild<QWidget *>(box));
            QLineEdit *phone = book.findChild<QLineEdit *>(QStringLiteral("txtPerson(10)"));
            QTest::keyClicks(phone, QStringLiteral("2"));
            // This button stores the person in the book, so the long value makes a second round
            // through another window's boxes before it is compared again.
            QTest::mouseClick(book.findChild<QPushButton *>(QStringLiteral("cmdPerson(0)")), Qt::LeftButton);
            book.close();
        });
        child<QAction>("mnuView(0)")->trigger();
        QCOMPARE(shownInBook, stored);
        QCOMPARE(storedValue(), stored);
        QCOMPARE(shown(child<QWidget>(box)), stored);
    }

    // The grid shows the start of a text and lays out no more than that; the notes box shows the
    // whole text, and an edit there writes the whole text back.
    void gridShowsTheStartOfALongText_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        const qsizetype n = ui::DataGridModel::ShownLength;
        const QString ellipsis(QChar(0x2026));
        const QString words = QStringLiteral("rec ").repeated(25'000); // 100,000 characters on one line
        QTest::newRow("a short line as it is") << QStringLiteral("kratko") << QStringLiteral("kratko");
        QTest::newRow("exactly as long as shown") << QString(n, QLatin1Char('a')) << QString(n, QLatin1Char('a'));
        QTest::newRow("the first of several lines")
            << QStringLiteral("prvi red\ndrugi red") << QStringLiteral("prvi red") + ellipsis;
        QTest::newRow("a long line cut") << words << words.left(n) + ellipsis;
        // The emoji takes two UTF-16 units, here at places n - 1 and n counted from 0. A cut after
        // n units would keep the first half only, so the shown text ends one unit earlier.
        QTest::newRow("a character is not split at the cut") << QString(n - 1, QLatin1Char('a'))
                + QString::fromUcs4(U"\U0001F600 b") << QString(n - 1, QLatin1Char('a')) + ellipsis;
        const QString huge = QString(400'000, QLatin1Char('x'));
        QTest::newRow("400,000 characters without a break") << huge << huge.left(n) + ellipsis;
    }

    void gridShowsTheStartOfALongText()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        const qint64 entry = m_db->addEntry(m_user, m_petar, QStringLiteral("2026-07-01"), 1, stored);
        choose(m_petar); // the new entry is the newest: the first row, current
        auto *grid = child<QTableView>("grdContacts");
        QAbstractItemModel *model = grid->model();
        const QModelIndex cell = model->index(0, 5);
        QCOMPARE(gridText(0, 5), shown);
        QCOMPARE(child<QPlainTextEdit>("txtContact(2)")->toPlainText(), stored);
        // A text the grid's editor can hold edits whole there; a longer one only in the notes box.
        const bool editable = stored.size() <= ui::DataGridModel::EditLimit;
        QCOMPARE(bool(model->flags(cell) & Qt::ItemIsEditable), editable);
        if (editable)
            QCOMPARE(model->data(cell, Qt::EditRole).toString(), stored);
        // Sizing the cell measures what it shows, not the stored text.
        QStyleOptionViewItem option;
        option.initFrom(grid);
        option.font = grid->font();
        const int width = grid->itemDelegate()->sizeHint(option, cell).width();
        // The 50 pixels allow for margins. A size taken from the stored text would be far beyond
        // them in the long rows, where 400,000 characters are stored.
        QVERIFY2(width <= grid->fontMetrics().horizontalAdvance(shown) + 50, qPrintable(QString::number(width)));

        QPlainTextEdit *notes = child<QPlainTextEdit>("txtContact(2)");
        notes->setFocus();
        notes->moveCursor(QTextCursor::End);
        QTest::keyClicks(notes, QStringLiteral("!"));
        const QString typed = stored + QStringLiteral("!");
        const QString after = gridText(0, 5); // the typed text, shown by the same rule
        // Either the text still fits and is shown whole, or it is a cut: an ellipsis at the end,
        // at most one unit over the shown length, and the rest a true beginning of the typed text.
        // The row that was exactly as long as shown passes from the first case to the second with
        // the "!".
        QVERIFY(after == typed
            || (after.endsWith(QChar(0x2026)) && after.size() <= ui::DataGridModel::ShownLength + 1
                && typed.startsWith(after.chopped(1))));
        toolbarButton("SAVE")->trigger();
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT contactDescription FROM contactEntries WHERE contactEntryID = %1")
                                  .arg(entry))
                     .toString(),
            typed);
        QVERIFY(m_shown.isEmpty());
    }

    // A paste longer than the notes box takes is refused, whichever way it comes, before the box
    // changes: what was typed stays and is stored as typed.
    void oversizePasteIsRefused_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Ctrl+V (Edit, Paste)") << QStringLiteral("Ctrl+V");
        QTest::newRow("the box's own paste (its menu)") << QStringLiteral("box");
    }

    void oversizePasteIsRefused()
    {
        QFETCH(QString, how);
        choose(m_petar); // the current entry: "sastanak"
        QPlainTextEdit *notes = child<QPlainTextEdit>("txtContact(2)");
        notes->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), notes);
        notes->moveCursor(QTextCursor::End);
        QTest::keyClicks(notes, QStringLiteral(" i ponuda"));
        // One character over the limit, the smallest paste that must be refused.
        const qsizetype length = ui::LongTextBox::PasteLimit + 1;
        QApplication::clipboard()->setText(QString(length, QLatin1Char('x')));
        if (how == QLatin1String("Ctrl+V"))
            QTest::keyClick(notes, Qt::Key_V, Qt::ControlModifier);
        else
            notes->paste();
        QCOMPARE(m_shown.size(), 1);
        QCOMPARE(m_shown.first().text, ui::LongTextBox::pasteRefusedText(length));
        QVERIFY(m_shown.first().text.contains(QStringLiteral("najvise 2.000.000 znakova")));
        QCOMPARE(notes->toPlainText(), QStringLiteral("sastanak i ponuda"));
        toolbarButton("SAVE")->trigger();
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM contactEntries WHERE contactDescription = "
                                             "'sastanak i ponuda'"))
                     .toInt(),
            1);
        // The longest description is still the 19 characters stored by init(); "sastanak i ponuda"
        // has 17. So no part of the pasted text got in anywhere.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT max(length(contactDescription)) FROM contactEntries")).toInt(),
            QStringLiteral("tip koji ne postoji").size());
    }

    // A megabyte on one line without a blank (the case a box that breaks lines anywhere lays
    // out in quadratic time) goes in whole with Ctrl+V and is stored whole; the box wraps it at
    // blanks only, and wraps ordinary text anywhere again once it shows another entry.
    void megabytePasteOnOneLineGoesInWhole()
    {
        toolbarButton("NEW")->trigger();
        auto *notes = child<QPlainTextEdit>("txtContact(2)");
        // The focus check stands in for a click: the toolbar's New puts the cursor in the notes
        // box, and the paste below relies on it.
        QTRY_COMPARE(QApplication::focusWidget(), notes);
        const QString line(1'000'000, QLatin1Char('x'));
        QApplication::clipboard()->setText(line);
        QTest::keyClick(notes, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(notes->toPlainText(), line);
        QCOMPARE(notes->wordWrapMode(), QTextOption::WordWrap);
        // A new entry stands in the grid's last row until it is saved, and there only the cut
        // start of the million characters is laid out.
        QCOMPARE(gridText(child<QTableView>("grdContacts")->model()->rowCount() - 1, 5),
            line.left(ui::DataGridModel::ShownLength) + QChar(0x2026));
        toolbarButton("SAVE")->trigger();
        QVERIFY(m_shown.isEmpty());
        // The entry has no key known to the test, so it is found as the highest one, the row added
        // last.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT contactDescription FROM contactEntries WHERE contactEntryID = "
                                             "(SELECT max(contactEntryID) FROM contactEntries)"))
                     .toString(),
            line);
        choose(m_jovana);
        QCOMPARE(notes->toPlainText(), QStringLiteral("tip koji ne postoji"));
        QCOMPARE(notes->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    }

    // A multi-line box shows CR LF and CR as its own line breaks; a value nobody edited goes back
    // as it was stored (one imported from a file with CR LF lines), an edited one as the box holds it.
    void storedLineBreaksGoBackAsTheyWere()
    {
        // Mixes both kinds of foreign line break in one value, and ends the notes with one, so
        // that a trailing break that got lost would show too.
        const QString address = QStringLiteral("Ulica 1\r\nStan 4\rUlaz 2");
        const QString notes = QStringLiteral("red 1\r\nred 2\r\n");
        m_db->insert(QStringLiteral("UPDATE Person SET Address = ?, Notes = ? WHERE PersonID = ?"),
            { address, notes, m_jovana });
        const auto stored = [this](const char *column) {
            return m_db->scalar(QStringLiteral("SELECT %1 FROM Person WHERE PersonID = %2").arg(column).arg(m_jovana))
                .toString();
        };
        choose(m_jovana);
        auto *street = child<QPlainTextEdit>("txtPerson(2)");
        QCOMPARE(street->toPlainText(), QStringLiteral("Ulica 1\nStan 4\nUlaz 2"));
        // Changes the city so that the whole person is written. A box holds "\n" for each break,
        // so writing back its text unasked would turn the stored CR LF into LF.
        QTest::keyClicks(box("txtPerson(4)"), QStringLiteral("nis"));
        choose(m_petar);
        QCOMPARE(stored("Address"), address);

        choose(m_jovana);
        frmPerson::setShownHook([](frmPerson &book) {
            QTest::keyClicks(book.findChild<QLineEdit *>(QStringLiteral("txtPerson(10)")), QStringLiteral("2"));
            QTest::mouseClick(book.findChild<QPushButton *>(QStringLiteral("cmdPerson(0)")), Qt::LeftButton);
            book.close();
        });
        child<QAction>("mnuView(0)")->trigger();
        // Shows that the book really wrote the record; without it, the unchanged address would
        // also fit a book that had stored nothing.
        QCOMPARE(stored("Phone"), QStringLiteral("2"));
        QCOMPARE(stored("Address"), address);
        QCOMPARE(stored("Notes"), notes);

        // Edited, the address is stored as the box holds it.
        street->setFocus();
        QTest::keyClick(street, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(street, QStringLiteral("a"));
        choose(m_petar);
        // The one edit changes all the breaks, not just the line typed in: the value now comes
        // from the box, which knows only "\n".
        QCOMPARE(stored("Address"), QStringLiteral("Ulica 1\nStan 4\nUlaz 2a"));
    }

    void exitEndsTheProgram()
    {
        child<QAction>("mnuFile(8)")->trigger();
        QTRY_VERIFY(!frmMain::instance());
        QVERIFY(frmMain::programEnded());
        QCOMPARE(frmMain::exitCode(), 0);
    }

private:
    // Finds a control by type and object name, where the index in names such as "txtPerson(10)" is
    // part of the name. It does not return null: a wrong name or type ends the whole run, so
    // callers use the result unchecked.
    template <typename T> T *child(const QString &name) const
    {
        T *found = m_window->findChild<T *>(name);
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }
    template <typename T> T *child(const char *name) const { return child<T>(QString::fromLatin1(name)); }
    QLineEdit *box(const char *name) const { return child<QLineEdit>(name); }

    // The row is a row of the model, not a position in the log. On a log longer than the window,
    // convert with modelRow() first or take the row from rowAt().
    QString gridText(int row, int column) const
    {
        QAbstractItemModel *model = child<QTableView>("grdContacts")->model();
        return model->data(model->index(row, column)).toString();
    }

    QAction *toolbarButton(const char *key) const
    {
        for (QAction *action : child<QToolBar>("Toolbar1")->actions())
            if (action->data().toString() == QLatin1String(key))
                return action;
        // Buttons are told apart by the key in their data, not by text or place. qFatal() does not
        // return, which is why no return statement follows.
        qFatal("no toolbar button %s", key);
    }

    // Opens the selector (it fills itself) and picks the item with the given data, as a user would.
    void choose(qint64 key)
    {
        // Opening the list refills it, so persons added or removed since the last time are taken
        // into account. A key of -1 picks the entry for all persons.
        QComboBox *selector = child<QComboBox>("cboPerson");
        selector->showPopup();
        selector->hidePopup();
        const int index = selector->findData(static_cast<int>(key));
        // A failure here leaves choose() only; the calling test is marked as failed but runs on.
        QVERIFY(index >= 0);
        selector->setCurrentIndex(index);
        // Setting the index does not emit activated(), so the signal is sent by hand; it is what
        // makes the window change the person.
        emit selector->activated(index);
    }

    // A log of count entries more of Petar's, all persons shown, with the grid's window made
    // small (rows entries) so that the log is longer than the window.
    ui::DataGridModel *longLog(int count, int rows)
    {
        // arg() fills the lowest number first, wherever it stands in the text, so the user's key
        // goes to %1, the person's to %2 and the count to %3, although %3 comes first.
        m_db->exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %3) "
                                  "INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactType, "
                                  "contactDescription) SELECT %1, %2, date('2020-01-01', '+' || i || ' days'), 1, "
                                  "'stari ' || i FROM n")
                       .arg(m_user)
                       .arg(m_petar)
                       .arg(count));
        auto *model = qobject_cast<ui::DataGridModel *>(child<ui::DataGridView>("grdContacts")->model());
        model->setWindowRows(rows);
        choose(-1);
        // The 3 are the user's entries from init(), so call this before a test adds or deletes
        // any. A macro that returns nothing cannot be used here, so a timeout leaves a warning and
        // the caller's own checks fail after it.
        if (!QTest::qWaitFor([model, count] { return model->totalRows() == count + 3; }))
            qWarning("the log's keys did not all arrive");
        return model;
    }

    // Counts stored rows, so a blank entry that the window shows but has not written is not among
    // them.
    int entriesOf(qint64 person) const
    {
        return m_db->scalar(QStringLiteral("SELECT count(*) FROM contactEntries WHERE PersonID = %1").arg(person))
            .toInt();
    }

    std::unique_ptr<TestDatabase> m_db;
    ScriptedLogin m_login;
    // Turns null by itself when the window is deleted, which is what the loop in cleanup() looks
    // at. Tests must not use it after a close that went through.
    QPointer<frmMain> m_window;
    QList<ui::MessageBox::Shown> m_shown;
    QString m_previousDir;
    qint64 m_user = 0, m_petar = 0, m_jovana = 0, m_empty = 0;
};

// Supplies main() with a QApplication, which widgets need. The generated .moc is included below
// because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_MAIN(TestFrmMain)
#include "test_frmMain.moc"
