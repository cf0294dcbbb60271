// The Address Book window through its real widgets (offscreen): layout, showing, saving,
// adding, deleting, the selector, length limits, write-back on closing and failures.

#include "data/CPersons.h"
#include "forms/frmPerson.h"
#include "platform/dao/Dao.h"
#include "platform/ui/GlobalInstance.h"
#include "platform/ui/LongTextBox.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Twips.h"
#include "records/CPerson.h"
#include "support/TestDatabase.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <memory>

namespace {

// Maps the index in a txtPerson(n) control name to the Person column that box edits, so
// boxText(frm, 4) can be compared with column(id, "City"). Index 3 has no control, hence the null
// entry; code that walks this table must take its indexes from frmPerson::BoxIndexes rather than
// count from 0 to 13.
const char *const columnOfBox[14] = { "FirstName", "LastName", "Address", nullptr, "City", "State", "ZipCode",
    "Company", "Title", "Department", "Phone", "FAX", "EMail", "Notes" };

// Looks a control up by object name and type anywhere below the window. A missing control ends the
// whole test program through qFatal, because a function that returns a pointer cannot use QVERIFY,
// and going on with null would crash later with no control name to go by.
template <typename T> T *child(QWidget &frm, const QString &name)
{
    T *widget = frm.findChild<T *>(name);
    if (!widget)
        qFatal("no control %s", qPrintable(name));
    return widget;
}

// Returned as a plain QWidget because the boxes are of two kinds: indexes 2 and 13 are multi-line
// QPlainTextEdit controls, the others are QLineEdit. Callers cast when they need more than focus
// and key events.
QWidget *box(QWidget &frm, int index)
{
    return child<QWidget>(frm, QStringLiteral("txtPerson(%1)").arg(index));
}

QString boxText(QWidget &frm, int index)
{
    // The multi-line type is tried first; whatever fails that cast is taken to be a QLineEdit
    // without a further check, so a third kind of box would need its own branch here and in
    // typeInto. Line breaks of a multi-line box come back as "\n".
    QWidget *w = box(frm, index);
    if (auto *plain = qobject_cast<QPlainTextEdit *>(w))
        return plain->toPlainText();
    return qobject_cast<QLineEdit *>(w)->text();
}

// Replaces a box's text the way a user does: select all, then type.
void typeInto(QWidget &frm, int index, const QString &text)
{
    // With the old text selected, the first key replaces all of it. Real key events are used
    // instead of setText so that length limits and the window's reaction to editing run as they do
    // for a user.
    QWidget *w = box(frm, index);
    w->setFocus();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(w))
        plain->selectAll();
    else
        qobject_cast<QLineEdit *>(w)->selectAll();
    // With no characters to type, nothing would replace the selection, so Delete empties the box.
    if (text.isEmpty()) {
        QTest::keyClick(w, Qt::Key_Delete);
        return;
    }
    // A line break has to be sent as the Return key between the lines: "prvi\nsastanak" becomes
    // the keys of "prvi", one Return, then the keys of "sastanak". Text with a line break is meant
    // for boxes 2 and 13 only, as a one-line box would not take the break.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClicks(w, lines[i]);
    }
}

// Index 0 is Snimi (save), 1 Novi (new), 2 Obrisi (delete) and 3 Pomoc (help), as the captions in
// layout_data show; the tests use the bare numbers.
QPushButton *button(QWidget &frm, int index)
{
    return child<QPushButton>(frm, QStringLiteral("cmdPerson(%1)").arg(index));
}

// Goes through a mouse event, so a disabled button does not react. A test that wants the handler
// to run regardless has to enable the button first, as obrisiWithoutStoredPerson does.
void click(QWidget &frm, int index)
{
    QTest::mouseClick(button(frm, index), Qt::LeftButton);
}

QComboBox *selector(QWidget &frm)
{
    return child<QComboBox>(frm, QStringLiteral("cboPerson"));
}

// Keeps the list order, so comparing the result with an expected list checks the sorting too.
QStringList items(QComboBox *combo)
{
    QStringList all;
    for (int i = 0; i < combo->count(); ++i)
        all << combo->itemText(i);
    return all;
}

// Opens the list as a user does and picks the item with the given text with the mouse.
void choose(QWidget &frm, const QString &text)
{
    // The row is looked up only after showPopup, because opening the list refills it; an index
    // taken earlier could be missing or point at another person.
    QComboBox *combo = selector(frm);
    combo->showPopup();
    const int index = combo->findText(text);
    // A failed check in this helper returns from choose only. The failure is recorded, but the
    // calling body carries on with its next line, so later failures in the same test may only be
    // consequences of this one.
    QVERIFY2(index >= 0, qPrintable(text));
    QAbstractItemView *view = combo->view();
    // The popup is a window of its own. Until it is exposed its rows may not be laid out, and the
    // click position computed next could be wrong.
    QVERIFY(QTest::qWaitForWindowExposed(view->window()));
    // visualRect answers in viewport coordinates, which is why the click is sent to the viewport
    // and not to the view.
    const QRect place = view->visualRect(view->model()->index(index, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, place.center());
    // Waits until the popup has closed, so the caller checks the window after the choice was taken
    // and not in the middle of it.
    QTRY_VERIFY(!view->isVisible());
}

// The surroundings of one test: a database file, a private working directory, one sales person and
// a record of the message boxes. Rows that must exist before the window's list is opened are added
// first, then open() is called, then usually Reposition() to pick the current person, then run().
// Members are destroyed in reverse order, so persons goes before the database it was initialised
// with, and both go before the file.
struct Fixture
{
    TestDatabase file;
    // Gives each test its own ERROR.LOG, so log checks see only entries of that test.
    QTemporaryDir workDir;
    QString previousDir;
    // Key of the sales person inserted by the constructor. Persons added through the fixture
    // belong to this user, and persons is initialised for the same one.
    qint32 user = 0;
    std::unique_ptr<dao::Database> db;
    std::unique_ptr<CPersons> persons;
    // Message boxes in the order they were raised. Tests check the size as well as the text, so an
    // extra message fails them too.
    QList<ui::MessageBox::Shown> boxes;

    Fixture()
    {
        // ERROR.LOG is written in the current directory.
        previousDir = QDir::currentPath();
        // The old directory has to be remembered before this call, as the destructor goes back to
        // it.
        QDir::setCurrent(workDir.path());
        user = static_cast<qint32>(
            file.insert(QStringLiteral("INSERT INTO SalesPerson (UserName, PassWord) VALUES ('ANA', 'x')"), {}));
        // Records the box and answers OK at once, so no test waits for somebody to press a button.
        // The handler captures this, therefore a Fixture must stay where it was created, and the
        // destructor has to remove the handler.
        ui::MessageBox::setHandler([this](const ui::MessageBox::Shown &shown) {
            boxes << shown;
            return ui::MessageBox::ResultOk;
        });
    }
    ~Fixture()
    {
        // Both hooks are global and refer to this fixture or to locals of run(), so they are
        // cleared before the members go. The directory is restored here as well, because workDir
        // deletes its folder right after this body and it should not be the current one then.
        frmPerson::setShownHook({});
        ui::MessageBox::setHandler({});
        QDir::setCurrent(previousDir);
    }

    // Kept apart from the constructor so that a test can fill the database first. It must be
    // called before run() or any use of persons, since both pointers are null until then.
    void open()
    {
        db = dao::DBEngine::Workspaces(0).OpenDatabase(file.path());
        persons = std::make_unique<CPersons>();
        persons->Init(*db, user);
    }

    // A person with all columns filled, so a lost or swapped column shows up. Some values are
    // awkward on purpose: the address and notes have two lines, and the title " dr " carries
    // spaces that would disappear if something trimmed it.
    qint32 addFull()
    {
        return static_cast<qint32>(file.insert(
            QStringLiteral("INSERT INTO Person (SalesPersonID, FirstName, LastName, Address, City, State, ZipCode, "
                           "Company, Title, Department, Phone, FAX, EMail, Notes) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            { user, "Petar", "Petrovic", "Knez Mihailova 5\nBeograd", "Beograd", "SR", "11000", "Acme Doo", " dr ",
                "Prodaja", "011 123", "011 124", "petar@acme.rs", "Zove\nujutru" }));
    }

    // A person with only a name. The remaining boxes must then show up empty, which tells whether
    // values of the person shown before were left behind.
    qint32 add(const QString &first, const QString &last)
    {
        return static_cast<qint32>(file.addPerson(user, first, last));
    }

    // Reads the database file directly instead of asking persons, so it reports what was really
    // stored. The column name is pasted into the SQL as it stands and must be a plain identifier.
    QVariant column(qint32 id, const char *name) const
    {
        return file.scalar(QStringLiteral("SELECT %1 FROM Person WHERE PersonID = %2").arg(name).arg(id));
    }

    // Counts persons of all users, which also catches a row written under a wrong user.
    int count() const { return file.scalar(QStringLiteral("SELECT count(*) FROM Person")).toInt(); }

    // Shows the window on the list, runs body inside its modal loop, and closes it afterwards
    // if body left it open. Returns whether body ran.
    bool run(const std::function<void(frmPerson &)> &body)
    {
        // Stays false when Display returns without showing the window;
        // failureWhenOpeningKeepsTheWindowClosed relies on that.
        bool ran = false;
        // The hook refers to locals of this call. That works while Display runs, as it returns
        // only after the window is gone; the next run() replaces the hook and the fixture's
        // destructor clears it.
        frmPerson::setShownHook([&](frmPerson &frm) {
            ran = true;
            // A failed QVERIFY inside body leaves just the body, not the test. The close below
            // still happens, which ends the modal loop, and statements after run() in the test are
            // executed as well.
            body(frm);
            // Whether the window is still loaded is asked first, because body may have closed it.
            // A body that leaves edits the database refuses should close the window itself, since
            // a refused close keeps it open.
            if (ui::GlobalInstance<frmPerson>::loaded() && frm.isVisible())
                frm.close();
        });
        frmPerson::Display(*persons);
        // The instance is released when the window unloads.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ran;
    }
};

} // namespace

// QtTest runs each private slot as a test and, where a slot with the same name plus _data exists,
// once per row of its table, with QFETCH reading the columns by name. Each test builds its own
// Fixture, so tests share no database, directory or message list and can run alone or in any
// order.
class TestFrmPerson : public QObject
{
    Q_OBJECT

private slots:
    // One row per control, so a misplaced control is reported under its own name. Rectangles are
    // x, y, width and height in twips, the unit ui::twipsRect converts from.
    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRect>("twips");
        QTest::addColumn<QString>("text");

        // The control name serves both as the row name in the test output and as the object name
        // to look up.
        auto row = [](const char *name, const char *kind, QRect twips, const char *text) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind) << twips
                                << QString::fromLatin1(text);
        };
        row("Label1(15)", "QLabel", { 120, 120, 1092, 252 }, "Osoba:");
        // The last column is compared for labels and buttons only; for the selector and the boxes
        // it is just a filler.
        row("cboPerson", "QComboBox", { 1320, 60, 2712, 288 }, "");
        row("cmdPerson(0)", "QPushButton", { 4140, 0, 735, 435 }, "&Snimi");
        row("cmdPerson(1)", "QPushButton", { 4860, 0, 735, 432 }, "&Novi");
        row("cmdPerson(2)", "QPushButton", { 5580, 0, 735, 432 }, "&Obrisi");
        row("cmdPerson(3)", "QPushButton", { 6300, 0, 735, 432 }, "&Pomoc");
        row("Label1(0)", "QLabel", { 0, 660, 1272, 252 }, "Ime i prezime:");
        row("txtPerson(0)", "QLineEdit", { 1320, 600, 1092, 288 }, "");
        row("txtPerson(1)", "QLineEdit", { 2460, 600, 1575, 285 }, "");
        row("Label1(1)", "QLabel", { 360, 1020, 852, 252 }, "Addresa:");
        row("txtPerson(2)", "QPlainTextEdit", { 1320, 960, 2715, 615 }, "");
        row("Label1(3)", "QLabel", { 0, 1680, 1212, 252 }, "Grad, drzava:");
        row("txtPerson(4)", "QLineEdit", { 1320, 1680, 1872, 288 }, "");
        row("Label2", "QLabel", { 3240, 1740, 132, 312 }, ",");
        row("txtPerson(5)", "QLineEdit", { 3360, 1680, 672, 288 }, "");
        row("Label1(2)", "QLabel", { 0, 2100, 1212, 252 }, "Postanski broj:");
        row("txtPerson(6)", "QLineEdit", { 1320, 2100, 1872, 288 }, "");
        row("Label1(11)", "QLabel", { 4140, 660, 852, 252 }, "Preduzece:");
        row("txtPerson(7)", "QLineEdit", { 5100, 600, 1932, 288 }, "");
        row("Label1(12)", "QLabel", { 4140, 1020, 852, 252 }, "Titula:");
        row("txtPerson(8)", "QLineEdit", { 5100, 960, 1932, 288 }, "");
        row("Label1(13)", "QLabel", { 4080, 1380, 972, 252 }, "Odeljenje:");
        row("txtPerson(9)", "QLineEdit", { 5100, 1320, 1932, 288 }, "");
        row("Label1(6)", "QLabel", { 4140, 1740, 852, 252 }, "Telefon:");
        row("txtPerson(10)", "QLineEdit", { 5100, 1680, 1932, 288 }, "");
        row("Label1(7)", "QLabel", { 4140, 2040, 852, 252 }, "FAX:");
        row("txtPerson(11)", "QLineEdit", { 5100, 2040, 1932, 288 }, "");
        row("Label1(14)", "QLabel", { 4140, 2400, 852, 252 }, "EPosta:");
        row("txtPerson(12)", "QLineEdit", { 5100, 2400, 1932, 288 }, "");
        row("Label1(8)", "QLabel", { 60, 2460, 852, 252 }, "Napomene:");
        row("txtPerson(13)", "QPlainTextEdit", { 60, 2760, 6972, 972 }, "");
    }

    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QRect, twips);
        QFETCH(QString, text);
        Fixture f;
        f.open();
        f.run([&](frmPerson &frm) {
            QWidget *w = child<QWidget>(frm, name);
            // inherits() accepts the named class or a class derived from it, so a control may be a
            // specialised subclass. On failure the actual class name is printed.
            QVERIFY2(w->inherits(kind.toLatin1().constData()), w->metaObject()->className());
            // geometry() is relative to the parent. Only for a direct child of the window can it
            // be compared with window coordinates.
            QCOMPARE(w->parentWidget(), &frm);
            QCOMPARE(w->geometry(), ui::twipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
            if (auto *label = qobject_cast<QLabel *>(w)) {
                QCOMPARE(label->text(), text);
                // Two labels are the exception: the notes caption, which stands above its box, and
                // the comma between city and state. The others are right-aligned against the box
                // they describe.
                const bool left = name == "Label1(8)" || name == "Label2";
                // Only the horizontal part is compared; the vertical alignment flags are masked
                // out.
                QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, left ? Qt::AlignLeft : Qt::AlignRight);
            }
            if (auto *b = qobject_cast<QPushButton *>(w))
                QCOMPARE(b->text(), text);
            // Takes the index out of the control name: for "txtPerson(10)", mid(10) drops
            // "txtPerson(" and leaves "10)", and chopped(1) leaves "10". The two multi-line boxes
            // are not QLineEdit and have no such property; their limits are tested by typing and
            // pasting.
            if (auto *line = qobject_cast<QLineEdit *>(w))
                QCOMPARE(line->maxLength(), frmPerson::maxLength(name.mid(10).chopped(1).toInt()));
        });
    }

    void windowAndOtherSettings()
    {
        Fixture f;
        f.open();
        f.run([&](frmPerson &frm) {
            QCOMPARE(frm.windowTitle(), QStringLiteral("Address Book"));
            QCOMPARE(frm.size(), ui::twipsSize(7170, 3840));
            // Equal minimum and maximum sizes mean the window cannot be resized.
            QCOMPARE(frm.minimumSize(), frm.maximumSize());
            QVERIFY(frm.isModal());
            QVERIFY(!frm.findChild<QWidget *>(QStringLiteral("txtPerson(3)")));
            QVERIFY(!selector(frm)->isEditable());
            // No person is stored and nothing has been typed, so there is nothing to save or
            // delete, while Novi and Pomoc stay available.
            QVERIFY(!button(frm, 0)->isEnabled());
            QVERIFY(button(frm, 1)->isEnabled());
            QVERIFY(!button(frm, 2)->isEnabled());
            QVERIFY(button(frm, 3)->isEnabled());

            auto *line = child<QFrame>(frm, QStringLiteral("Line1"));
            // Given in pixels, unlike the rest of the layout, which is converted from twips.
            QCOMPARE(line->geometry(), QRect(4, 32, 472, 1));
            QCOMPARE(line->palette().color(QPalette::Window), QColor(0xC0, 0, 0));
            auto *comma = child<QLabel>(frm, QStringLiteral("Label2"));
            QVERIFY(comma->font().bold());
            QCOMPARE(comma->font().pointSizeF(), 12.0);
            auto *notes = qobject_cast<QPlainTextEdit *>(box(frm, 13));
            QCOMPARE(notes->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

            // Focus order: selector, boxes, then Novi, Snimi, Obrisi, Pomoc.
            QStringList expected { "cboPerson" };
            // BoxIndexes is therefore also the tab order of the boxes: rearranging it changes what
            // this test expects.
            for (int index : frmPerson::BoxIndexes)
                expected << QStringLiteral("txtPerson(%1)").arg(index);
            expected << "cmdPerson(1)"
                     << "cmdPerson(0)"
                     << "cmdPerson(2)"
                     << "cmdPerson(3)";
            QStringList chain;
            // The focus chain is a ring that also holds labels and inner widgets of the controls.
            // Only expected names are collected, at their first visit, and the limit of 200 steps
            // stops the walk if one of them is not in the chain; the comparison below then fails.
            QWidget *w = selector(frm);
            for (int i = 0; i < 200 && chain.size() < expected.size(); ++i, w = w->nextInFocusChain()) {
                if (expected.contains(w->objectName()) && !chain.contains(w->objectName()))
                    chain << w->objectName();
            }
            QCOMPARE(chain, expected);
        });
    }

    // Opening shows the stored current person as stored; nothing of it is written or emptied.
    void opensWithStoredPerson()
    {
        Fixture f;
        const qint32 id = f.addFull();
        f.add(QStringLiteral("Ana"), QStringLiteral("Anic"));
        f.open();
        // Makes the stored person current, which is what the window shows when it opens.
        f.persons->Reposition(id);
        f.persons->setDirty(-1); // typing in the main window's panel
        // Whole rows are compared, so an unwanted write to any column of either person is caught,
        // including a change in case or spacing.
        const QList<QVariantList> before = f.file.rows(QStringLiteral("SELECT * FROM Person ORDER BY PersonID"));
        f.run([&](frmPerson &frm) {
            // Compared with the raw column, so the spaces around " dr " must reach the box and not
            // be trimmed for display.
            for (int index : frmPerson::BoxIndexes)
                QCOMPARE(boxText(frm, index), f.column(id, columnOfBox[index]).toString());
            QVERIFY(!button(frm, 0)->isEnabled());
            QVERIFY(button(frm, 2)->isEnabled());
            // The selector names nobody even though a person is shown; it gets a text once
            // something is picked from the list.
            QCOMPARE(selector(frm)->currentIndex(), -1);
            // The flag holds -1 for true and 0 for false. Opening has to clear it, or closing
            // would take the leftover for an edit.
            QCOMPARE(f.persons->Dirty(), qint16(0));
        });
        QCOMPARE(f.file.rows(QStringLiteral("SELECT * FROM Person ORDER BY PersonID")), before);
        QVERIFY(!ui::GlobalInstance<frmPerson>::loaded());
        QCOMPARE(f.persons->CurrentObject()->ID(), id);
        QVERIFY(f.boxes.isEmpty());
    }

    // Without a stored person the window opens empty; typing elsewhere that set the flag does
    // not add a blank person when the window closes.
    void opensWithoutStoredPerson()
    {
        Fixture f;
        f.add(QStringLiteral("Ana"), QStringLiteral("Anic"));
        f.open();
        // Position 0 stands for a new person that is not stored: CurrentObject()->ID() is 0 then,
        // as other tests check.
        f.persons->Reposition(0);
        f.persons->setDirty(-1);
        f.run([&](frmPerson &frm) {
            for (int index : frmPerson::BoxIndexes)
                QVERIFY(boxText(frm, index).isEmpty());
            QVERIFY(!button(frm, 0)->isEnabled());
            QVERIFY(!button(frm, 2)->isEnabled());
            QCOMPARE(selector(frm)->currentIndex(), -1);
        });
        // Ana is still the only row. A leftover flag acted upon would have added an empty person
        // here.
        QCOMPARE(f.count(), 1);
        QCOMPARE(f.persons->Dirty(), qint16(0));
    }

    void snimiStoresInProperCase()
    {
        Fixture f;
        const qint32 id = f.addFull();
        f.open();
        f.persons->Reposition(id);
        f.run([&](frmPerson &frm) {
            // The inputs need different corrections: "marko" gets a capital, "  NOVI SAD" loses
            // its leading spaces and becomes "Novi Sad", and the state "vo" becomes "VO", all
            // upper case.
            typeInto(frm, 0, QStringLiteral("marko"));
            typeInto(frm, 4, QStringLiteral("  NOVI SAD"));
            typeInto(frm, 5, QStringLiteral("vo"));
            QVERIFY(button(frm, 0)->isEnabled());
            QCOMPARE(f.persons->Dirty(), qint16(-1));
            click(frm, 0);
            QCOMPARE(f.column(id, "FirstName").toString(), QStringLiteral("Marko"));
            QCOMPARE(f.column(id, "City").toString(), QStringLiteral("Novi Sad"));
            QCOMPARE(f.column(id, "State").toString(), QStringLiteral("VO"));
            // The boxes must show the corrected values as well. Otherwise the screen and the
            // database would disagree after saving.
            QCOMPARE(boxText(frm, 0), QStringLiteral("Marko"));
            QCOMPARE(boxText(frm, 4), QStringLiteral("Novi Sad"));
            QCOMPARE(boxText(frm, 5), QStringLiteral("VO"));
            QCOMPARE(boxText(frm, 1), QStringLiteral("Petrovic"));
            QVERIFY(!button(frm, 0)->isEnabled());
            QVERIFY(button(frm, 2)->isEnabled());
            // Cleared by the save, so the close that follows in run() has nothing left to write.
            QCOMPARE(f.persons->Dirty(), qint16(0));
        });
        QCOMPARE(f.count(), 1);
    }

    void snimiAddsNewPerson()
    {
        Fixture f;
        f.open();
        f.persons->Reposition(0);
        f.run([&](frmPerson &frm) {
            typeInto(frm, 0, QStringLiteral("ana"));
            typeInto(frm, 1, QStringLiteral("petrovic"));
            typeInto(frm, 13, QStringLiteral("prvi\nsastanak"));
            click(frm, 0);
            // Saving a new person leaves empty boxes ready for the next one, whereas saving a
            // stored person keeps it on screen, as snimiStoresInProperCase checks.
            for (int index : frmPerson::BoxIndexes)
                QVERIFY(boxText(frm, index).isEmpty());
            QVERIFY(!button(frm, 0)->isEnabled());
            QVERIFY(!button(frm, 2)->isEnabled());
            selector(frm)->showPopup();
            // An item text is a space, the first name, a space and the last name. The leading
            // space is part of the text, so lookups with findText or choose() need it too.
            QCOMPARE(items(selector(frm)), QStringList { QStringLiteral(" Ana Petrovic") });
            QCOMPARE(selector(frm)->currentIndex(), -1);
            selector(frm)->hidePopup();
        });
        const auto rows
            = f.file.rows(QStringLiteral("SELECT SalesPersonID, FirstName, LastName, Notes, Phone FROM Person"));
        QCOMPARE(rows.size(), 1);
        // The row carries the user that persons was initialised with, and the two-line note keeps
        // its line break.
        QCOMPARE(rows[0], (QVariantList { f.user, "Ana", "Petrovic", "prvi\nsastanak", "" }));
    }

    void noviWritesPendingEdits()
    {
        Fixture f;
        const qint32 id = f.addFull();
        f.open();
        f.persons->Reposition(id);
        f.run([&](frmPerson &frm) {
            typeInto(frm, 10, QStringLiteral("064 555"));
            click(frm, 1);
            // Checked while the window is still open, so it is Novi that wrote the phone and not
            // the write-back on closing.
            QCOMPARE(f.column(id, "Phone").toString(), QStringLiteral("064 555"));
            for (int index : frmPerson::BoxIndexes)
                QVERIFY(boxText(frm, index).isEmpty());
            QVERIFY(!button(frm, 2)->isEnabled());
            QVERIFY(!button(frm, 0)->isEnabled());
        });
        QCOMPARE(f.persons->CurrentObject()->ID(), 0);
    }

    void selectorChoiceWritesPendingEdits()
    {
        Fixture f;
        const qint32 petar = f.addFull();
        const qint32 ana = f.add(QStringLiteral("Ana"), QStringLiteral("Anic"));
        f.open();
        f.persons->Reposition(petar);
        f.run([&](frmPerson &frm) {
            // Petar's edit is left unsaved here; picking Ana has to store it before her data
            // replaces his in the boxes.
            typeInto(frm, 7, QStringLiteral("nova firma"));
            choose(frm, QStringLiteral(" Ana Anic"));
            QCOMPARE(f.column(petar, "Company").toString(), QStringLiteral("Nova Firma"));
            QCOMPARE(boxText(frm, 0), QStringLiteral("Ana"));
            QCOMPARE(boxText(frm, 1), QStringLiteral("Anic"));
            // Ana has no company, so the box must be emptied rather than keep the text typed for
            // Petar.
            QCOMPARE(boxText(frm, 7), QString());
            QCOMPARE(selector(frm)->currentText(), QStringLiteral(" Ana Anic"));
            QVERIFY(button(frm, 2)->isEnabled());
            QVERIFY(!button(frm, 0)->isEnabled());
        });
        QCOMPARE(f.persons->CurrentObject()->ID(), ana);
    }

    void closingWritesBack()
    {
        Fixture f;
        const qint32 id = f.addFull();
        f.open();
        f.persons->Reposition(id);
        f.run([&](frmPerson &frm) {
            typeInto(frm, 12, QStringLiteral("novi@acme.rs"));
            // Closes inside the body, so the close in run() is skipped and this one alone has to
            // store the address.
            frm.close();
        });
        QCOMPARE(f.column(id, "EMail").toString(), QStringLiteral("novi@acme.rs"));
        QCOMPARE(f.persons->Dirty(), qint16(0));
        // The object in memory must agree with the row, because the rest of the program goes on
        // using it after the window is gone.
        QCOMPARE(f.persons->CurrentObject()->EMail(), QStringLiteral("novi@acme.rs"));
        QVERIFY(!ui::GlobalInstance<frmPerson>::loaded());
    }

    // The selector lists by its item text, that is by first name; each drop-down refills it.
    void selectorSortedAndRefilled()
    {
        Fixture f;
        // The names tell the two possible orders apart: sorted by last name Petar Anic would come
        // first, sorted by first name Ana Petrovic does.
        const qint32 petar = f.add(QStringLiteral("Petar"), QStringLiteral("Anic"));
        const qint32 ana = f.add(QStringLiteral("Ana"), QStringLiteral("Petrovic"));
        f.open();
        f.persons->Reposition(petar);
        f.run([&](frmPerson &frm) {
            QComboBox *combo = selector(frm);
            // An item that belongs to no person; it has to be gone after the drop-down, which
            // shows that the list is rebuilt and not just added to.
            combo->addItem(QStringLiteral("stale"));
            combo->showPopup();
            QCOMPARE(items(combo), (QStringList { QStringLiteral(" Ana Petrovic"), QStringLiteral(" Petar Anic") }));
            // The PersonID travels with the item as its data, so two persons with the same name
            // remain distinct choices.
            QCOMPARE(combo->itemData(0).toInt(), ana);
            QCOMPARE(combo->itemData(1).toInt(), petar);
            QCOMPARE(combo->currentIndex(), -1);
            combo->hidePopup();
            // Closed without a choice: the person shown stays.
            QCOMPARE(boxText(frm, 0), QStringLiteral("Petar"));
            QCOMPARE(combo->currentIndex(), -1);
            QCOMPARE(f.persons->CurrentObject()->ID(), petar);

            click(frm, 1);
            typeInto(frm, 0, QStringLiteral("zoran"));
            click(frm, 0);
            combo->showPopup();
            // Only a first name was entered, so the item is " Zoran " with a space at the end,
            // where the last name would follow.
            QCOMPARE(items(combo),
                (QStringList {
                    QStringLiteral(" Ana Petrovic"), QStringLiteral(" Petar Anic"), QStringLiteral(" Zoran ") }));
            combo->hidePopup();
        });
    }

    void storedValueLongerThanTheBoxIsKeptWhole_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("stored");
        // The lengths exceed what typing allows. "NEW YORK" has 8 characters where the state takes
        // 2, the address has 36 against 32, and the notes have 300 + 1 + 5 = 306 against 255.
        QTest::newRow("first name") << 0 << "Aleksandrijana";
        QTest::newRow("state") << 5 << "NEW YORK";
        QTest::newRow("e-mail") << 12 << "ana.jovic@veoma-duga-adresa-firme.example";
        QTest::newRow("multi-line address") << 2 << "Bulevar Kralja Aleksandra 73\nBeograd";
        QTest::newRow("notes") << 13 << QString(300, QLatin1Char('n')) + "\nkraj";
    }

    // A value longer than a box lets the user type (one brought in from another address book)
    // shows whole and is written back unchanged; shortened by the user, it cannot grow again
    // beyond what it was or the limit.
    void storedValueLongerThanTheBoxIsKeptWhole()
    {
        QFETCH(int, index);
        QFETCH(QString, stored);
        Fixture f;
        const qint32 id = f.add(QStringLiteral("Ana"), QStringLiteral("Anic"));
        // The text is placed between quotes in the SQL as it is, so a stored value in the table
        // above must not contain an apostrophe.
        f.file.exec(
            QStringLiteral("UPDATE Person SET %1 = '%2' WHERE PersonID = %3").arg(columnOfBox[index], stored).arg(id));
        f.open();
        f.persons->Reposition(id);
        f.run([&](frmPerson &frm) {
            // Filling the box must not cut the value and must not count as an edit, hence the
            // disabled Snimi and the cleared flag.
            QCOMPARE(boxText(frm, index), stored);
            QVERIFY(!button(frm, 0)->isEnabled());
            QCOMPARE(f.persons->Dirty(), qint16(0));
            // Another field edited and the person written back: the long value stays whole.
            typeInto(frm, index == 10 ? 11 : 10, QStringLiteral("1"));
            click(frm, 0);
            QCOMPARE(f.column(id, columnOfBox[index]).toString(), stored);
            QCOMPARE(boxText(frm, index), stored);

            // The user takes off the last character: nothing can be typed back beyond that.
            QWidget *box = frm.findChild<QWidget *>(QStringLiteral("txtPerson(%1)").arg(index));
            box->setFocus();
            // Ctrl+End reaches the end of the whole text. In a multi-line box End alone stops at
            // the end of the current line.
            QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClick(box, Qt::Key_Backspace);
            QTest::keyClicks(box, QStringLiteral("xyz"));
            // One character less is still over the limit: "NEW YOR" has 7 characters where 2 may
            // be typed, so "xyz" must be dropped entirely. If the longer stored length went on
            // counting as the limit, the "x" would get in.
            QCOMPARE(boxText(frm, index), stored.chopped(1));
            click(frm, 0);
            QCOMPARE(f.column(id, columnOfBox[index]).toString(), stored.chopped(1));
        });
    }

    // A City another program stored with bytes that are not UTF-8 (the box shows U+FFFD): the
    // user saves a phone, and then the City itself, without a refusal; the phone's save leaves
    // the City's bytes as they were.
    void savesAPersonWhoseTextIsNotUtf8()
    {
        Fixture f;
        const qint32 id = f.add(QStringLiteral("Ana"), QStringLiteral("Anic"));
        // An SQL expression, not a text: the cast stores these bytes as TEXT without converting
        // them, and the byte FF cannot occur in UTF-8.
        const QString stored = QStringLiteral("CAST(X'4E6F7669FF536164' AS TEXT)");
        f.file.exec(QStringLiteral("UPDATE Person SET City = %1 WHERE PersonID = %2").arg(stored).arg(id));
        // Compares inside SQLite. Read into a QString, the odd byte would turn into U+FFFD and a
        // changed value could look the same as the original. The argument is an SQL expression, so
        // a plain text has to bring its own quotes.
        const auto cityIs = [&](const QString &value) {
            return f.file
                       .scalar(QStringLiteral("SELECT count(*) FROM Person WHERE PersonID = %1 AND City = %2")
                                   .arg(id)
                                   .arg(value))
                       .toInt()
                == 1;
        };
        f.open();
        f.persons->Reposition(id);
        f.run([&](frmPerson &frm) {
            QVERIFY(boxText(frm, 4).contains(QChar::ReplacementCharacter));
            typeInto(frm, 10, QStringLiteral("011 555"));
            click(frm, 0);
            // The message argument can be evaluated even when the check passes, so first() is
            // guarded against the empty list.
            QVERIFY2(f.boxes.isEmpty(), qPrintable(f.boxes.isEmpty() ? QString() : f.boxes.first().text));
            QCOMPARE(f.column(id, "Phone").toString(), QStringLiteral("011 555"));
            QVERIFY(cityIs(stored));

            typeInto(frm, 4, QStringLiteral("Novi Sad"));
            click(frm, 0);
            QVERIFY2(f.boxes.isEmpty(), qPrintable(f.boxes.isEmpty() ? QString() : f.boxes.first().text));
            // Once the user has replaced the city, the new text is what must be stored, with
            // nothing of the old bytes left.
            QVERIFY(cityIs(QStringLiteral("'Novi Sad'")));
            QCOMPARE(boxText(frm, 4), QStringLiteral("Novi Sad"));
        });
    }

    void typingStopsAtTheMaximumLength_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("state") << 5 << "abc"
                               << "ab";
        QTest::newRow("zip code") << 6 << "123456789012"
                                  << "1234567890";
        QTest::newRow("address") << 2 << QString(40, QLatin1Char('a')) << QString(32, QLatin1Char('a'));
        // A line break counts as one character: 20 + 1 leaves 11 of the 32, so 11 of the 20 typed
        // "b" are kept.
        QTest::newRow("address lines count")
            << 2 << QString(20, QLatin1Char('a')) + "\n" + QString(20, QLatin1Char('b'))
            << QString(20, QLatin1Char('a')) + "\n" + QString(11, QLatin1Char('b'));
        QTest::newRow("notes") << 13 << QString(260, QLatin1Char('x')) << QString(255, QLatin1Char('x'));
    }

    void typingStopsAtTheMaximumLength()
    {
        QFETCH(int, index);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        Fixture f;
        f.open();
        f.run([&](frmPerson &frm) {
            typeInto(frm, index, typed);
            QCOMPARE(boxText(frm, index), kept);
        });
    }

    // Pasting into the middle of a full multi-line box keeps what was there and drops the
    // part of the pasted text that does not fit.
    void pasteIntoFullMultiLineBox()
    {
        Fixture f;
        f.open();
        f.run([&](frmPerson &frm) {
            auto *address = qobject_cast<QPlainTextEdit *>(box(frm, 2));
            typeInto(frm, 2, QString(30, QLatin1Char('a')));
            QTextCursor cursor = address->textCursor();
            cursor.setPosition(10);
            address->setTextCursor(cursor);
            // With 30 characters present there is room for 2, so "XY" goes in at position 10 and
            // "ZW" is dropped: 10 + 2 + 20 = 32. Cutting the end of the whole text instead would
            // have lost two characters the user already had.
            address->insertPlainText(QStringLiteral("XYZW"));
            QCOMPARE(boxText(frm, 2), QString(10, QLatin1Char('a')) + "XY" + QString(20, QLatin1Char('a')));
        });
    }

    // A paste into the notes longer than a box takes at once is refused with a message and the
    // box keeps what it held; a megabyte on one line goes in and is cut to the box's limit.
    void pasteIntoTheNotes_data()
    {
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a megabyte on one line, cut to the limit") << qsizetype(1'000'000) << false;
        // The shortest length that is refused, which pins the limit exactly.
        QTest::newRow("over the paste limit, refused") << ui::LongTextBox::PasteLimit + 1 << true;
    }

    void pasteIntoTheNotes()
    {
        QFETCH(qsizetype, length);
        QFETCH(bool, refused);
        Fixture f;
        const qint32 id = f.add(QStringLiteral("Ana"), QStringLiteral("Anic"));
        f.open();
        f.persons->Reposition(id);
        f.run([&](frmPerson &frm) {
            auto *notes = qobject_cast<QPlainTextEdit *>(box(frm, 13));
            // Leaves the cursor behind "zove", so the pasted text is added after it rather than
            // replacing it.
            typeInto(frm, 13, QStringLiteral("zove"));
            QApplication::clipboard()->setText(QString(length, QLatin1Char('x')));
            notes->paste();
            if (refused) {
                QCOMPARE(f.boxes.size(), 1);
                QCOMPARE(f.boxes.first().text, ui::LongTextBox::pasteRefusedText(length));
                QCOMPARE(boxText(frm, 13), QStringLiteral("zove"));
            } else {
                QVERIFY(f.boxes.isEmpty());
                // The 4 characters already there leave 255 - 4 = 251 for the pasted text.
                QCOMPARE(boxText(frm, 13), QStringLiteral("zove") + QString(255 - 4, QLatin1Char('x')));
            }
            // In both cases the box must still be in a state that can be saved, with the stored
            // notes equal to what it shows.
            click(frm, 0);
            QCOMPARE(f.column(id, "Notes").toString(), boxText(frm, 13));
        });
    }

    void obrisi_data()
    {
        QTest::addColumn<bool>("edited");
        // With edits pending, deletion must throw them away. Writing them first or afterwards, as
        // Novi or a selector choice does, would be wrong here.
        QTest::newRow("without edits") << false;
        QTest::newRow("with edits") << true;
    }

    void obrisi()
    {
        QFETCH(bool, edited);
        Fixture f;
        const qint32 petar = f.addFull();
        const qint32 ana = f.add(QStringLiteral("Ana"), QStringLiteral("Anic"));
        f.open();
        f.persons->Reposition(petar);
        // Snapshot of the person who is not deleted, to show that the deletion touches one row
        // only.
        const QList<QVariantList> anaBefore
            = f.file.rows(QStringLiteral("SELECT * FROM Person WHERE PersonID = %1").arg(ana));
        f.run([&](frmPerson &frm) {
            if (edited)
                typeInto(frm, 0, QStringLiteral("izmenjen"));
            click(frm, 2);
            for (int index : frmPerson::BoxIndexes)
                QVERIFY(boxText(frm, index).isEmpty());
            QVERIFY(!button(frm, 0)->isEnabled());
            QVERIFY(!button(frm, 2)->isEnabled());
            QCOMPARE(f.persons->Dirty(), qint16(0));
            selector(frm)->showPopup();
            QCOMPARE(items(selector(frm)), QStringList { QStringLiteral(" Ana Anic") });
            selector(frm)->hidePopup();
        });
        QCOMPARE(f.count(), 1);
        QCOMPARE(f.file.rows(QStringLiteral("SELECT * FROM Person WHERE PersonID = %1").arg(ana)), anaBefore);
        // A saved edit would appear as "Izmenjen", since saving puts first names in proper case.
        QCOMPARE(f.file.scalar(QStringLiteral("SELECT count(*) FROM Person WHERE FirstName = 'Izmenjen'")).toInt(), 0);
        QVERIFY(f.boxes.isEmpty());
        // After deleting, the current person is a new, unstored one, so later edits cannot go to
        // the deleted row.
        QCOMPARE(f.persons->CurrentObject()->ID(), 0);
    }

    // With no stored person shown, deleting has nothing to remove.
    void obrisiWithoutStoredPerson()
    {
        Fixture f;
        f.add(QStringLiteral("Ana"), QStringLiteral("Anic"));
        f.open();
        f.persons->Reposition(0);
        f.run([&](frmPerson &frm) {
            typeInto(frm, 0, QStringLiteral("nova"));
            QVERIFY(!button(frm, 2)->isEnabled());
            // A disabled button ignores the click, so it is enabled by hand to reach the handler's
            // own behaviour when there is no stored person.
            button(frm, 2)->setEnabled(true); // even if it could be pressed
            click(frm, 2);
            QCOMPARE(boxText(frm, 0), QStringLiteral("nova"));
            // The typed text still counts as unsaved, which is what makes the close in run() store
            // it.
            QCOMPARE(f.persons->Dirty(), qint16(-1));
        });
        // Nothing was deleted, and the typed person was kept and written on closing.
        QCOMPARE(f.count(), 2);
        QCOMPARE(f.file.scalar(QStringLiteral("SELECT count(*) FROM Person WHERE FirstName = 'Nova'")).toInt(), 1);
    }

    void pomocChangesNothing()
    {
        Fixture f;
        const qint32 id = f.addFull();
        f.open();
        f.persons->Reposition(id);
        f.run([&](frmPerson &frm) {
            typeInto(frm, 0, QStringLiteral("marko"));
            click(frm, 3);
            QCOMPARE(boxText(frm, 0), QStringLiteral("marko"));
            QVERIFY(button(frm, 0)->isEnabled());
            QCOMPARE(f.persons->Dirty(), qint16(-1));
            // Pomoc must not save either: the typed "marko" is in the box only and the row still
            // holds the old name.
            QCOMPARE(f.column(id, "FirstName").toString(), QStringLiteral("Petar"));
            QVERIFY(f.boxes.isEmpty());
        });
    }

    // A refused write is reported with a clear message and the engine's text and logged; the
    // typed text and the flag stay.
    void refusedSaveIsReported_data()
    {
        QTest::addColumn<bool>("logWritable");
        QTest::newRow("logged") << true;
        QTest::newRow("log not writable") << false;
    }

    void refusedSaveIsReported()
    {
        QFETCH(bool, logWritable);
        Fixture f;
        const qint32 id = f.addFull();
        // The trigger makes updates of Person fail while reading still works. Its text comes back
        // as the engine's error, which the message must contain.
        f.file.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Person BEGIN SELECT RAISE(ABORT, "
                                   "'writing refused'); END"));
        // A directory with the log's name occupies the place, so the file cannot be opened for
        // writing.
        if (!logWritable)
            QDir(f.workDir.path()).mkdir(QStringLiteral("ERROR.LOG"));
        f.open();
        f.persons->Reposition(id);
        f.run([&](frmPerson &frm) {
            typeInto(frm, 0, QStringLiteral("marko"));
            click(frm, 0);
            QCOMPARE(f.boxes.size(), 1);
            QVERIFY2(
                f.boxes[0].text.startsWith(QStringLiteral("Osobu nije moguce snimiti.")), qPrintable(f.boxes[0].text));
            QVERIFY(f.boxes[0].text.contains(QStringLiteral("writing refused")));
            QCOMPARE(f.boxes[0].style, ui::MessageBox::Exclamation);
            // Still as typed, in lower case: a refused save must not leave the corrected or the
            // stored name in the box.
            QCOMPARE(boxText(frm, 0), QStringLiteral("marko"));
            QCOMPARE(boxText(frm, 1), QStringLiteral("Petrovic"));
            QCOMPARE(f.persons->Dirty(), qint16(-1));
            QVERIFY(button(frm, 0)->isEnabled());
            // Pressed again once the database takes writes: stored.
            f.file.exec(QStringLiteral("DROP TRIGGER refuse"));
            click(frm, 0);
            QCOMPARE(f.column(id, "FirstName").toString(), QStringLiteral("Marko"));
        });
        QFile log(QDir(f.workDir.path()).filePath(QStringLiteral("ERROR.LOG")));
        if (logWritable) {
            QVERIFY(log.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(log.readAll());
            QVERIFY(text.contains(QStringLiteral("Osobu nije moguce snimiti.")));
            QVERIFY(text.contains(QStringLiteral("writing refused")));
        } else {
            // When the log cannot be written, the message box is the only place left to say so,
            // hence the file name in its text.
            QVERIFY(f.boxes[0].text.contains(QStringLiteral("ERROR.LOG")));
        }
    }

    // A refused write-back on closing keeps the window open with the typed text; closing once
    // more drops the edits.
    void refusedWriteBackOnClosing()
    {
        Fixture f;
        const qint32 id = f.addFull();
        f.file.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Person BEGIN SELECT RAISE(ABORT, "
                                   "'writing refused'); END"));
        f.open();
        f.persons->Reposition(id);
        // Set inside the body and checked after run(), because the window no longer exists by
        // then.
        bool stayedOpen = false;
        f.run([&](frmPerson &frm) {
            typeInto(frm, 7, QStringLiteral("druga firma"));
            QVERIFY(!frm.close());
            stayedOpen = frm.isVisible() && ui::GlobalInstance<frmPerson>::loaded();
            QCOMPARE(boxText(frm, 7), QStringLiteral("druga firma"));
            QCOMPARE(f.persons->Dirty(), qint16(-1));
            QCOMPARE(f.boxes.size(), 1);
            QVERIFY(f.boxes[0].text.contains(QStringLiteral("writing refused")));
            // The second close succeeds although the trigger is still there, so it cannot have
            // tried to write and been refused again.
            QVERIFY(frm.close());
        });
        QVERIFY(stayedOpen);
        QVERIFY(!ui::GlobalInstance<frmPerson>::loaded());
        QCOMPARE(f.column(id, "Company").toString(), QStringLiteral("Acme Doo"));
        QCOMPARE(f.persons->Dirty(), qint16(0));
        // Dropping the edits includes the object in memory; left there, the typed company could be
        // written by a later save elsewhere.
        QCOMPARE(f.persons->CurrentObject()->Company(), QStringLiteral("Acme Doo"));
        // The second close adds no message, as the user was already told the first time.
        QCOMPARE(f.boxes.size(), 1);
    }

    // Typing after a refused close makes the next close try to write again.
    void typingAfterRefusedCloseTriesAgain()
    {
        Fixture f;
        const qint32 id = f.addFull();
        f.file.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Person BEGIN SELECT RAISE(ABORT, "
                                   "'writing refused'); END"));
        f.open();
        f.persons->Reposition(id);
        f.run([&](frmPerson &frm) {
            typeInto(frm, 7, QStringLiteral("druga firma"));
            QVERIFY(!frm.close());
            f.file.exec(QStringLiteral("DROP TRIGGER refuse"));
            // New typing after the refusal must cancel the permission to drop edits. Without that,
            // the next close would discard both the company and the title.
            typeInto(frm, 8, QStringLiteral("direktor"));
            QVERIFY(frm.close());
        });
        QCOMPARE(f.column(id, "Company").toString(), QStringLiteral("Druga Firma"));
        // The title is stored as typed, while the company above is put in proper case.
        QCOMPARE(f.column(id, "Title").toString(), QStringLiteral("direktor"));
    }

    // Another program changes the person shown; this window's write is refused (3197), and the
    // typed text must not be dropped by whatever comes next: another close path, more typing, a
    // signal. Each is told, the window stays with the text; a second close lets it go.
    void typedWorkAfterARefusedWriteIsNeverDroppedSilently_data()
    {
        QTest::addColumn<QString>("refusedBy");
        QTest::addColumn<bool>("typeAgain");
        QTest::addColumn<QString>("then");
        QTest::newRow("Snimi refused, a new phone typed, close box") << "snimi" << true << "close";
        QTest::newRow("Snimi refused, close box") << "snimi" << false << "close";
        QTest::newRow("move refused, close box") << "move" << false << "close";
        QTest::newRow("move refused, a new phone typed, close box") << "move" << true << "close";
        QTest::newRow("Snimi refused, a new phone typed, program ends") << "snimi" << true << "end";
    }

    void typedWorkAfterARefusedWriteIsNeverDroppedSilently()
    {
        QFETCH(QString, refusedBy);
        QFETCH(bool, typeAgain);
        QFETCH(QString, then);
        Fixture f;
        const qint32 id = f.addFull();
        f.add(QStringLiteral("Ana"), QStringLiteral("Anic"));
        f.open();
        f.persons->Reposition(id);
        // Starts as true so that a body that ends before its close makes the check after run()
        // fail instead of passing unnoticed.
        bool closedAtOnce = true;
        f.run([&](frmPerson &frm) {
            // Runs after the window has read the person, so the row no longer matches what the
            // window started from. It changes the notes, while the user edits the phone: a change
            // in a different column is enough for the refusal.
            f.file.exec(QStringLiteral("UPDATE Person SET Notes = 'drugi program' WHERE PersonID = %1").arg(id));
            typeInto(frm, 10, QStringLiteral("011 777"));
            if (refusedBy == QLatin1String("snimi"))
                click(frm, 0);
            else
                choose(frm, QStringLiteral(" Ana Anic"));
            QCOMPARE(f.boxes.size(), 1);
            QVERIFY2(f.boxes[0].text.contains(QStringLiteral("Drugi program je u medjuvremenu promenio ovu osobu")),
                qPrintable(f.boxes[0].text));
            // The selector names the person the boxes show (after a refused move), or stays as
            // the window opened it (nothing chosen yet).
            const QString named = refusedBy == QLatin1String("move") ? QStringLiteral(" Petar Petrovic") : QString();
            QCOMPARE(selector(frm)->currentText(), named);
            QCOMPARE(boxText(frm, 0), QStringLiteral("Petar"));
            const QString typed = typeAgain ? QStringLiteral("011 888") : QStringLiteral("011 777");
            if (typeAgain)
                typeInto(frm, 10, typed);
            if (then == QLatin1String("close")) {
                // This close must be refused even where Snimi or the move was already refused with
                // a message. An earlier refusal elsewhere does not permit the window to drop the
                // text; only a refused close does.
                closedAtOnce = frm.close();
                QCOMPARE(f.boxes.size(), 2);
                QVERIFY2(
                    f.boxes[1].text.contains(QStringLiteral("Prozor ostaje otvoren")), qPrintable(f.boxes[1].text));
                QVERIFY2(f.boxes[1].text.contains(QStringLiteral("Drugi program je u medjuvremenu promenio")),
                    qPrintable(f.boxes[1].text));
                QVERIFY(frm.isVisible());
                QCOMPARE(boxText(frm, 10), typed);
                QCOMPARE(selector(frm)->currentText(), named);
                QVERIFY(frm.close()); // once more: the edits go
            } else {
                // Stands for the program ending with the window open. There is no second chance
                // for the user then, so the message has to carry the typed text itself, labelled
                // with its control: "txtPerson(10): 011 888".
                frmPerson::storePendingEdits();
                QCOMPARE(f.boxes.size(), 2);
                QVERIFY2(
                    f.boxes[1].text.contains(QStringLiteral("txtPerson(10): ") + typed), qPrintable(f.boxes[1].text));
            }
        });
        if (then == QLatin1String("close"))
            QVERIFY(!closedAtOnce);
        // Nothing was written over the other program's change, and every refusal is in the log.
        QCOMPARE(f.column(id, "Phone").toString(), QStringLiteral("011 123"));
        QCOMPARE(f.column(id, "Notes").toString(), QStringLiteral("drugi program"));
        QFile log(QDir(f.workDir.path()).filePath(QStringLiteral("ERROR.LOG")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // One log entry per refusal: the first from Snimi or the move, the second from the close
        // or from storePendingEdits. The final close that lets the edits go adds none.
        QCOMPARE(log.readAll().count("  Greska: ["), 2);
    }

    // The list is filled when it opens; a person another program deletes while it is open is
    // told plainly when chosen, and the window stays on the person shown.
    void personDeletedByAnotherProgramIsToldWhenChosen()
    {
        Fixture f;
        const qint32 id = f.addFull();
        const qint32 ana = f.add(QStringLiteral("Ana"), QStringLiteral("Anic"));
        f.open();
        f.persons->Reposition(id);
        f.run([&](frmPerson &frm) {
            QComboBox *combo = selector(frm);
            // The steps of choose() are written out here because the deletion has to fall between
            // the opening of the list, which reads the persons, and the click.
            combo->showPopup();
            QAbstractItemView *view = combo->view();
            QVERIFY(QTest::qWaitForWindowExposed(view->window()));
            f.file.exec(QStringLiteral("DELETE FROM Person WHERE PersonID = %1").arg(ana));
            const QRect place = view->visualRect(view->model()->index(combo->findText(QStringLiteral(" Ana Anic")), 0));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, place.center());
            QTRY_VERIFY(!view->isVisible());
            QCOMPARE(f.boxes.size(), 1);
            QCOMPARE(f.boxes[0].text,
                QStringLiteral("Izabrane osobe vise nema: drugi program ju je u medjuvremenu obrisao."));
            QCOMPARE(boxText(frm, 0), QStringLiteral("Petar"));
            // The selector must go back to the person in the boxes, not keep naming the one that
            // is gone, and the dead item must leave the list.
            QCOMPARE(combo->currentText(), QStringLiteral(" Petar Petrovic"));
            QCOMPARE(combo->findText(QStringLiteral(" Ana Anic")), -1);
            QVERIFY(button(frm, 2)->isEnabled());
        });
        QCOMPARE(f.count(), 1);
    }

    // When the stored current person cannot be written and shown, the window does not open
    // on empty boxes that closing would write over it.
    void failureWhenOpeningKeepsTheWindowClosed()
    {
        Fixture f;
        const qint32 id = f.addFull();
        f.open();
        f.persons->Reposition(id);
        // The edit is made on the object and not in the window, as if it were still pending from
        // another part of the program. Opening tries to write it first, and the trigger refuses.
        f.persons->CurrentObject()->setTitle(QStringLiteral("izmena"));
        f.persons->setDirty(-1);
        f.file.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Person BEGIN SELECT RAISE(ABORT, "
                                   "'writing refused'); END"));
        // The body is empty because it must not be reached; run() returning false is the check.
        QVERIFY(!f.run([](frmPerson &) {}));
        QCOMPARE(f.boxes.size(), 1);
        QVERIFY(f.boxes[0].text.contains(QStringLiteral("writing refused")));
        QVERIFY(!ui::GlobalInstance<frmPerson>::loaded());
        // The pending edit survives the failed opening in both flag and object, so it can still be
        // saved later.
        QCOMPARE(f.persons->Dirty(), qint16(-1));
        QCOMPARE(f.persons->CurrentObject()->Title(), QStringLiteral("izmena"));
        QCOMPARE(f.column(id, "Title").toString(), QStringLiteral(" dr "));
    }

    void everyOpeningStartsFresh()
    {
        Fixture f;
        f.open();
        f.persons->Reposition(0);
        // QPointer becomes null when the window is destroyed, so the check after run() proves that
        // the instance was really deleted and not just hidden for reuse.
        QPointer<frmPerson> first;
        f.run([&](frmPerson &frm) {
            first = &frm;
            typeInto(frm, 0, QStringLiteral("x"));
            // Typing and erasing leaves the box empty but edited, a state that a reused window
            // would carry over to the next opening.
            typeInto(frm, 0, QString());
        });
        QVERIFY(first.isNull());
        f.run([&](frmPerson &frm) {
            QVERIFY(boxText(frm, 0).isEmpty());
            QVERIFY(!button(frm, 0)->isEnabled());
        });
    }
};

QTEST_MAIN(TestFrmPerson)
#include "test_frmPerson.moc"
