// The login dialog through its real widgets, shown with Display and driven from inside its
// modal loop; and one login through the real dialog against a real database.

#include "appinfo/CApplication.h"
#include "data/CSalesPerson.h"
#include "forms/frmLogin.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MousePointer.h"
#include "platform/ui/ResourceStrings.h"
#include "platform/ui/Twips.h"
#include "support/TestDatabase.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace {

using Steps = std::function<void(frmLogin &)>;

// Index 1 is the user name and 2 the password. The result is null if no such child exists, so
// layoutAndCaptions() checks it before use.
QLineEdit *box(frmLogin &dlg, int index)
{
    return dlg.findChild<QLineEdit *>(QStringLiteral("txtLogin(%1)").arg(index));
}

QLabel *label(frmLogin &dlg, int index)
{
    return dlg.findChild<QLabel *>(QStringLiteral("lblLogin(%1)").arg(index));
}

// Index 0 is "OK", 1 is "Izlaz" and 2 is "&Pomoc".
QPushButton *button(frmLogin &dlg, int index)
{
    return dlg.findChild<QPushButton *>(QStringLiteral("cmdLogin(%1)").arg(index));
}

// Runs Display; steps run once the dialog is on screen and active. A dialog the steps leave
// open is closed with its close box afterwards (reported through leftOpen), and a watchdog
// closes it should the steps never run, so no test can hang in the modal loop.
struct Showing
{
    // Stays false if the hook was never called. The checks inside the steps have then not run at
    // all, so a test that relies on them alone should look at this.
    bool ran = false;
    // False when the steps themselves ended the dialog, for example with "OK" or "Izlaz"; tests
    // use this to prove that a button really closed it.
    bool leftOpen = false;
    // Set when the watchdog had to close the dialog.
    bool timedOut = false;
};

// Display blocks in the modal loop, so the steps are handed in through the shown hook and run from
// within that loop. A failing QCOMPARE inside the steps returns from the steps alone; the code
// after them here still runs and closes the dialog.
Showing display(frmLogin &dlg, const Steps &steps)
{
    Showing showing;
    frmLogin::setShownHook([&](frmLogin &shown) {
        showing.ran = true;
        if (!QTest::qWaitForWindowActive(&shown))
            qWarning("the login dialog did not become active");
        steps(shown);
        // Checked after the steps, because a dialog still visible now would keep Display from
        // returning.
        if (shown.isVisible()) {
            showing.leftOpen = true;
            shown.close();
        }
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // The timer fires inside the modal loop, since that loop handles events too. Using dlg as the
    // context object drops the connection if the dialog is destroyed first.
    QObject::connect(&watchdog, &QTimer::timeout, &dlg, [&] {
        showing.timedOut = true;
        dlg.close();
    });
    watchdog.start(20000);
    dlg.Display();
    watchdog.stop();
    // The hook captures local variables by reference, so it must be removed before this function
    // returns; a later showing would otherwise use dead references.
    frmLogin::setShownHook({});
    return showing;
}

// Typing steps: "1:text" types into box 1, "2:<bs>" presses Backspace, "1:<erase>" selects all and
// deletes, "2:<paste>" pastes the clipboard.
void act(frmLogin &dlg, const QString &step)
{
    // The first character is the box index and the text starts after the colon: "1:ana" gives box
    // 1 and "ana".
    QLineEdit *target = box(dlg, step.left(1).toInt());
    const QString what = step.mid(2);
    if (what == QLatin1String("<bs>")) {
        QTest::keyClick(target, Qt::Key_Backspace);
    } else if (what == QLatin1String("<erase>")) {
        // Sent directly to the target, so the box is erased without the focus having to be there.
        QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(target, Qt::Key_Delete);
    } else if (what == QLatin1String("<paste>")) {
        QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    } else {
        QTest::keyClicks(target, what);
    }
}

} // namespace

// Most tests use a dialog made afresh in init(); the two that need the application's shared dialog
// take it from frmLogin::instance().
class TestFrmLogin : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layoutAndCaptions();
    void stringTableHoldsThreeTexts();
    void passwordShowsStars();
    void okEnabling_data();
    void okEnabling();
    void enterMovesFocusWhileOkDisabled();
    void enterActivatesOkOnceEnabled();
    void focusOrder();
    void okStoresTextsAsTyped();
    void okAfterErasingStoresEmptyTexts();
    void izlazKeepsLastValues();
    void closeBoxStoresNothing_data();
    void closeBoxStoresNothing();
    void escapeAndPomocChangeNothing();
    void everyShowingStartsEmpty_data();
    void everyShowingStartsEmpty();
    void mousePointerRestored_data();
    void mousePointerRestored();
    void globalInstanceOutlivesClosing();
    void helpRequests();
    void pictureAtTopLeft();
    void loginThroughTheDialog();

private:
    // Recreated for each test and data row, so the stored name, password and cancel flag start
    // from their initial values.
    std::unique_ptr<frmLogin> m_dlg;
    std::unique_ptr<QTemporaryDir> m_cwd;
    QString m_previousCwd;
};

// Message boxes are answered with ResultOk at once, and the current folder is a temporary one, so
// files created under relative paths do not land in the caller's folder.
void TestFrmLogin::init()
{
    m_dlg = std::make_unique<frmLogin>();
    ui::MessageBox::setHandler([](const ui::MessageBox::Shown &) { return ui::MessageBox::ResultOk; });
    m_cwd = std::make_unique<QTemporaryDir>();
    m_previousCwd = QDir::currentPath();
    QDir::setCurrent(m_cwd->path());
}

// The old current folder is restored before the temporary one is deleted, since some systems will
// not remove a folder in use. The mouse pointer is state of the whole process and is set back so
// that the hourglass row does not affect later tests. The shared frmLogin::instance() is not reset
// here.
void TestFrmLogin::cleanup()
{
    QDir::setCurrent(m_previousCwd);
    m_cwd.reset();
    m_dlg.reset();
    ui::MessageBox::setHandler({});
    ui::MousePointer::set(ui::MousePointer::Default);
}

void TestFrmLogin::layoutAndCaptions()
{
    const Showing showing = display(*m_dlg, [](frmLogin &dlg) {
        QCOMPARE(dlg.size(), ui::twipsSize(3675, 2130));
        QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
        QCOMPARE(dlg.windowType(), Qt::Dialog);
        QVERIFY(!(dlg.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(dlg.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(dlg.isModal());
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Please log in"));

        const struct
        {
            int index;
            QRect place;
            QString caption;
        } boxes[] = { { 1, ui::twipsRect(1260, 420, 1215, 315), QString() },
            { 2, ui::twipsRect(1260, 960, 1215, 315), QString() } };
        for (const auto &expected : boxes) {
            QLineEdit *edit = box(dlg, expected.index);
            QVERIFY(edit);
            QCOMPARE(edit->geometry(), expected.place);
            QCOMPARE(edit->text(), QString());
        }
        const struct
        {
            int index;
            QRect place;
            QString caption;
        } buttons[] = { { 0, ui::twipsRect(360, 1560, 855, 495), QStringLiteral("OK") },
            { 1, ui::twipsRect(1440, 1560, 855, 495), QStringLiteral("Izlaz") },
            { 2, ui::twipsRect(2640, 1560, 855, 495), QStringLiteral("&Pomoc") } };
        for (const auto &expected : buttons) {
            QPushButton *cmd = button(dlg, expected.index);
            QVERIFY(cmd);
            QCOMPARE(cmd->geometry(), expected.place);
            QCOMPARE(cmd->text(), expected.caption);
        }
        QVERIFY(button(dlg, 0)->isDefault());
        QVERIFY(!button(dlg, 0)->isEnabled());
        QVERIFY(button(dlg, 1)->isEnabled());
        QVERIFY(button(dlg, 2)->isEnabled());

        // Right-aligned labels sized to their text, ending where the design ends them, clear of
        // their boxes.
        const struct
        {
            int index;
            QRect design;
            QString caption;
            QString spoken;
        } labels[]
            = { { 1, ui::twipsRect(120, 480, 1065, 195), QStringLiteral("User Name:"), QStringLiteral("User Name") },
                  { 2, ui::twipsRect(555, 1020, 600, 195), QStringLiteral("Password:"), QStringLiteral("Password") } };
        for (const auto &expected : labels) {
            QLabel *lbl = label(dlg, expected.index);
            QVERIFY(lbl);
            QCOMPARE(lbl->text(), expected.caption);
            // A screen reader names each box by the label the screen shows beside it.
            QCOMPARE(box(dlg, expected.index)->accessibleName(), expected.spoken);
            QCOMPARE(lbl->buddy(), box(dlg, expected.index));
            QVERIFY(lbl->alignment() & Qt::AlignRight);
            QCOMPARE(lbl->geometry().right(), expected.design.right());
            QCOMPARE(lbl->geometry().top(), expected.design.top());
            QVERIFY(lbl->width() >= lbl->fontMetrics().horizontalAdvance(expected.caption));
            QVERIFY(lbl->geometry().right() < box(dlg, expected.index)->geometry().left());
            QVERIFY(lbl->geometry().left() >= 0);
        }

        QCOMPARE(dlg.property("helpContextID").toInt(), 2);
        QCOMPARE(box(dlg, 1)->property("whatsThisHelpID").toInt(), 3);
    });
    QVERIFY(showing.ran);
    QVERIFY(!showing.timedOut);
}

void TestFrmLogin::stringTableHoldsThreeTexts()
{
    QCOMPARE(ui::resourceString(2), QStringLiteral("Please log in"));
    QCOMPARE(ui::resourceString(3), QStringLiteral("User Name:"));
    QCOMPARE(ui::resourceString(4), QStringLiteral("Password:"));
    QFile table(QStringLiteral(":/strings/strings.tsv"));
    QVERIFY(table.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(table.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Empty parts are skipped, so a line break at the end of the table does not count as a fourth
    // text.
    QCOMPARE(lines.size(), 3);
}

void TestFrmLogin::passwordShowsStars()
{
    display(*m_dlg, [](frmLogin &dlg) {
        QLineEdit *password = box(dlg, 2);
        // QLineEdit takes its mask character from the style, which need not be a star; the
        // displayText() check below therefore tests the character as well as the mode.
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QTest::keyClicks(password, QStringLiteral("tajna"));
        QCOMPARE(password->text(), QStringLiteral("tajna"));
        // Five typed characters give five stars, while text() still holds the real password.
        QCOMPARE(password->displayText(), QStringLiteral("*****"));
        // The user-name box shows what is typed.
        QTest::keyClicks(box(dlg, 1), QStringLiteral("ana"));
        QCOMPARE(box(dlg, 1)->displayText(), QStringLiteral("ana"));
    });
}

// The rows fix the rule for "OK": it becomes enabled once both boxes hold text at the same time,
// and from then on it stays enabled for that showing, even if the texts are erased.
void TestFrmLogin::okEnabling_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("enabled"); // "0"/"1" after each step

    QTest::newRow("name only") << QStringList { "1:ana" } << "0";
    QTest::newRow("password only") << QStringList { "2:tajna" } << "0";
    QTest::newRow("name, then password") << QStringList { "1:a", "2:b" } << "01";
    QTest::newRow("password, then name") << QStringList { "2:b", "1:a" } << "01";
    // The name is gone again before the password arrives, so the boxes are never filled together
    // and "OK" stays disabled.
    QTest::newRow("name typed and erased, then password") << QStringList { "1:a", "1:<bs>", "2:b" } << "000";
    // Step by step: "a" alone gives 0, "b" completes the pair and gives 1, and erasing the name
    // leaves it at 1.
    QTest::newRow("name erased after enabling") << QStringList { "1:a", "2:b", "1:<bs>" } << "011";
    QTest::newRow("both erased after enabling")
        << QStringList { "1:ana", "2:tajna", "1:<erase>", "2:<erase>" } << "0111";
    // A single blank is enough, so the texts are not trimmed before they are tested.
    QTest::newRow("blanks count as text") << QStringList { "1: ", "2: " } << "01";
    // Pasting must count like typing; code that watched key presses for characters would miss it.
    // The pasted text is put on the clipboard in okEnabling().
    QTest::newRow("pasted name") << QStringList { "2:x", "1:<paste>" } << "01";
}

void TestFrmLogin::okEnabling()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, enabled);
    QGuiApplication::clipboard()->setText(QStringLiteral("ana"));

    // Collected outside the steps and compared afterwards. If the steps did not run, it stays
    // empty and the comparison fails.
    QString seen;
    display(*m_dlg, [&](frmLogin &dlg) {
        QVERIFY(!button(dlg, 0)->isEnabled());
        for (const QString &step : std::as_const(steps)) {
            act(dlg, step);
            seen += button(dlg, 0)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        }
    });
    QCOMPARE(seen, enabled);
}

void TestFrmLogin::enterMovesFocusWhileOkDisabled()
{
    display(*m_dlg, [](frmLogin &dlg) {
        QCOMPARE(dlg.focusWidget(), box(dlg, 1));
        QTest::keyClicks(box(dlg, 1), QStringLiteral("ana"));
        QTest::keyClick(box(dlg, 1), Qt::Key_Return);
        // Enter acts like Tab while "OK" is disabled: the focus moves on, and the text and the
        // dialog stay as they are.
        QCOMPARE(dlg.focusWidget(), box(dlg, 2));
        QCOMPARE(box(dlg, 1)->text(), QStringLiteral("ana"));
        QVERIFY(dlg.isVisible());
        // Enter in the empty password box: "OK" is still disabled, so the focus goes on to "Izlaz".
        QTest::keyClick(box(dlg, 2), Qt::Key_Enter);
        QCOMPARE(dlg.focusWidget(), button(dlg, 1));
        QCOMPARE(box(dlg, 2)->text(), QString());
        QVERIFY(dlg.isVisible());
    });
    // Nothing was stored: the dialog was closed with its close box.
    QCOMPARE(m_dlg->UserName(), QString());
    // The flag is 0 here although nobody logged in; the close box does not set it. A caller cannot
    // tell this from "OK" by Canceled() alone.
    QCOMPARE(m_dlg->Canceled(), qint16(0));
}

void TestFrmLogin::enterActivatesOkOnceEnabled()
{
    const Showing showing = display(*m_dlg, [](frmLogin &dlg) {
        QTest::keyClicks(box(dlg, 1), QStringLiteral("ana"));
        QTest::keyClick(box(dlg, 1), Qt::Key_Return);
        QTest::keyClicks(box(dlg, 2), QStringLiteral("tajna"));
        QTest::keyClick(box(dlg, 2), Qt::Key_Return);
        // The dialog must be hidden by the time the key press returns, so Enter has activated "OK"
        // directly.
        QVERIFY(!dlg.isVisible());
    });
    QVERIFY(!showing.leftOpen);
    QCOMPARE(m_dlg->UserName(), QStringLiteral("ana"));
    QCOMPARE(m_dlg->PassWord(), QStringLiteral("tajna"));
    QCOMPARE(m_dlg->Canceled(), qint16(0));
}

void TestFrmLogin::focusOrder()
{
    display(*m_dlg, [](frmLogin &dlg) {
        QCOMPARE(dlg.focusWidget(), box(dlg, 1));
        // Both boxes are filled first because Tab skips a disabled button, and "OK" would then be
        // missing from the order. Keys sent straight to a box do not move the focus, so it is
        // still in box 1 when the loop starts.
        QTest::keyClicks(box(dlg, 1), QStringLiteral("a"));
        QTest::keyClicks(box(dlg, 2), QStringLiteral("b"));
        // The list ends with the user-name box, which checks that the order wraps around.
        const QList<QWidget *> order { box(dlg, 2), button(dlg, 0), button(dlg, 1), button(dlg, 2), box(dlg, 1) };
        for (QWidget *next : order) {
            QTest::keyClick(dlg.focusWidget(), Qt::Key_Tab);
            QCOMPARE(dlg.focusWidget(), next);
        }
    });
}

void TestFrmLogin::okStoresTextsAsTyped()
{
    const Showing showing = display(*m_dlg, [](frmLogin &dlg) {
        // Leading and trailing blanks, an apostrophe and double quotes must arrive unchanged:
        // nothing is trimmed or escaped when the texts are stored.
        QTest::keyClicks(box(dlg, 1), QStringLiteral(" Ana O'Brien \"x\" "));
        QTest::keyClicks(box(dlg, 2), QStringLiteral("Taj na "));
        QTest::mouseClick(button(dlg, 0), Qt::LeftButton);
    });
    QVERIFY(!showing.leftOpen);
    QCOMPARE(m_dlg->UserName(), QStringLiteral(" Ana O'Brien \"x\" "));
    QCOMPARE(m_dlg->PassWord(), QStringLiteral("Taj na "));
    QCOMPARE(m_dlg->Canceled(), qint16(0));
}

void TestFrmLogin::okAfterErasingStoresEmptyTexts()
{
    // The first showing stores real values, so that the empty ones read after the second prove an
    // overwrite and not just the initial state.
    display(*m_dlg, [](frmLogin &dlg) {
        act(dlg, "1:ana");
        act(dlg, "2:tajna");
        button(dlg, 0)->click();
    });
    QCOMPARE(m_dlg->UserName(), QStringLiteral("ana"));
    const Showing showing = display(*m_dlg, [](frmLogin &dlg) {
        act(dlg, "1:x");
        act(dlg, "2:y");
        act(dlg, "1:<erase>");
        act(dlg, "2:<erase>");
        // "OK" can still be clicked, since erasing does not disable it again; okEnabling_data()
        // holds the same rule.
        QTest::mouseClick(button(dlg, 0), Qt::LeftButton);
    });
    QVERIFY(!showing.leftOpen);
    QCOMPARE(m_dlg->UserName(), QString());
    QCOMPARE(m_dlg->PassWord(), QString());
    QCOMPARE(m_dlg->Canceled(), qint16(0));
}

void TestFrmLogin::izlazKeepsLastValues()
{
    display(*m_dlg, [](frmLogin &dlg) {
        act(dlg, "1:ana");
        act(dlg, "2:tajna");
        button(dlg, 0)->click();
    });
    const Showing showing = display(*m_dlg, [](frmLogin &dlg) {
        act(dlg, "1:drugo");
        act(dlg, "2:ime");
        QTest::mouseClick(button(dlg, 1), Qt::LeftButton);
    });
    QVERIFY(!showing.leftOpen);
    // -1 means cancelled and 0 not cancelled. The cast matches the return type, because QCOMPARE
    // needs both sides to have the same type.
    QCOMPARE(m_dlg->Canceled(), qint16(-1));
    // "drugo" and "ime" were typed but are dropped: "Izlaz" changes the flag and leaves the stored
    // texts from the last "OK".
    QCOMPARE(m_dlg->UserName(), QStringLiteral("ana"));
    QCOMPARE(m_dlg->PassWord(), QStringLiteral("tajna"));

    // The next "OK" clears the cancel flag again.
    display(*m_dlg, [](frmLogin &dlg) {
        act(dlg, "1:m");
        act(dlg, "2:n");
        button(dlg, 0)->click();
    });
    QCOMPARE(m_dlg->Canceled(), qint16(0));
    QCOMPARE(m_dlg->UserName(), QStringLiteral("m"));
}

void TestFrmLogin::closeBoxStoresNothing_data()
{
    // The value doubles as a button index, so the test can click it directly; -1 skips the earlier
    // showing.
    QTest::addColumn<int>("before"); // clicks before: -1 none, 0 OK, 1 Izlaz
    QTest::addColumn<int>("canceled");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::newRow("first showing") << -1 << 0 << QString() << QString();
    QTest::newRow("after OK") << 0 << 0 << QStringLiteral("ana") << QStringLiteral("tajna");
    // The flag from the earlier "Izlaz" must still be -1 after the close box. The name is empty
    // because the dialog is new in this row and "Izlaz" stored nothing.
    QTest::newRow("after Izlaz") << 1 << -1 << QString() << QString();
}

void TestFrmLogin::closeBoxStoresNothing()
{
    QFETCH(int, before);
    QFETCH(int, canceled);
    QFETCH(QString, name);
    QFETCH(QString, password);

    // The earlier showing leaves known values behind; the second one then types different texts,
    // so anything wrongly stored would be seen.
    if (before >= 0) {
        display(*m_dlg, [before](frmLogin &dlg) {
            act(dlg, "1:ana");
            act(dlg, "2:tajna");
            button(dlg, before)->click();
        });
    }
    const Showing showing = display(*m_dlg, [](frmLogin &dlg) {
        act(dlg, "1:nesto");
        act(dlg, "2:drugo");
        // close() returns true when the dialog accepts the close request.
        QVERIFY(dlg.close());
        QVERIFY(!dlg.isVisible());
    });
    QVERIFY(!showing.leftOpen);
    QCOMPARE(m_dlg->Canceled(), qint16(canceled));
    QCOMPARE(m_dlg->UserName(), name);
    QCOMPARE(m_dlg->PassWord(), password);
}

void TestFrmLogin::escapeAndPomocChangeNothing()
{
    // Stores a known login first, so the final checks can tell "unchanged" from "never set".
    display(*m_dlg, [](frmLogin &dlg) {
        act(dlg, "1:ana");
        act(dlg, "2:tajna");
        button(dlg, 0)->click();
    });
    const Showing showing = display(*m_dlg, [](frmLogin &dlg) {
        act(dlg, "1:x");
        act(dlg, "2:y");
        QTest::mouseClick(button(dlg, 2), Qt::LeftButton);
        QVERIFY(dlg.isVisible());
        // QDialog normally rejects and hides itself on Escape; this dialog must ignore the key and
        // keep its texts.
        QTest::keyClick(box(dlg, 1), Qt::Key_Escape);
        QVERIFY(dlg.isVisible());
        QCOMPARE(box(dlg, 1)->text(), QStringLiteral("x"));
        QCOMPARE(box(dlg, 2)->text(), QStringLiteral("y"));
        QVERIFY(button(dlg, 0)->isEnabled());
    });
    QVERIFY(showing.leftOpen); // only the close box ended it
    // Still 0 from the first "OK": neither Escape nor "Pomoc" counts as cancelling.
    QCOMPARE(m_dlg->Canceled(), qint16(0));
    QCOMPARE(m_dlg->UserName(), QStringLiteral("ana"));
    QCOMPARE(m_dlg->PassWord(), QStringLiteral("tajna"));
}

void TestFrmLogin::everyShowingStartsEmpty_data()
{
    QTest::addColumn<int>("ending"); // 0 OK, 1 Izlaz, -1 close box
    QTest::newRow("after OK") << 0;
    QTest::newRow("after Izlaz") << 1;
    QTest::newRow("after the close box") << -1;
}

void TestFrmLogin::everyShowingStartsEmpty()
{
    QFETCH(int, ending);
    // The first round checks a new dialog, the second and third what an earlier showing left
    // behind. All three use the same object.
    for (int showing = 0; showing < 3; ++showing) {
        display(*m_dlg, [ending](frmLogin &dlg) {
            QCOMPARE(box(dlg, 1)->text(), QString());
            QCOMPARE(box(dlg, 2)->text(), QString());
            QVERIFY(!button(dlg, 0)->isEnabled());
            QCOMPARE(dlg.focusWidget(), box(dlg, 1));
            // The last try's texts cannot be brought back with undo.
            QTest::keyClick(box(dlg, 1), Qt::Key_Z, Qt::ControlModifier);
            // Clearing a box in a way that keeps its undo history would let Ctrl+Z bring back the
            // last password.
            QTest::keyClick(box(dlg, 2), Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(box(dlg, 1)->text(), QString());
            QCOMPARE(box(dlg, 2)->text(), QString());

            act(dlg, "1:ana");
            act(dlg, "2:tajna");
            // Leave the focus elsewhere: the next showing must put it back in the user-name box.
            QTest::keyClick(dlg.focusWidget(), Qt::Key_Tab);
            // From the user-name box the first Tab leads to the password box and the second to
            // "OK", which takes the focus because both texts are filled in.
            QTest::keyClick(dlg.focusWidget(), Qt::Key_Tab);
            QCOMPARE(dlg.focusWidget(), button(dlg, 0));
            // Values from 0 up are button indexes; -1 takes the close box instead.
            if (ending >= 0)
                button(dlg, ending)->click();
            else
                dlg.close();
        });
    }
}

void TestFrmLogin::mousePointerRestored_data()
{
    QTest::addColumn<int>("pointer");
    QTest::newRow("hourglass") << ui::MousePointer::Hourglass;
    QTest::newRow("default") << ui::MousePointer::Default;
}

// The dialog must show the normal pointer while it is open and put back the one set before,
// whether that was the hourglass or the default.
void TestFrmLogin::mousePointerRestored()
{
    QFETCH(int, pointer);
    ui::MousePointer::set(pointer);
    int during = -1;
    // Starts as true, so the test fails if the steps never run and the value is never read.
    bool overrideDuring = true;
    display(*m_dlg, [&](frmLogin &dlg) {
        during = ui::MousePointer::get();
        overrideDuring = QGuiApplication::overrideCursor() != nullptr;
        button(dlg, 1)->click();
    });
    QCOMPARE(during, ui::MousePointer::Default);
    QVERIFY(!overrideDuring);
    QCOMPARE(ui::MousePointer::get(), pointer);
    // An override cursor must exist exactly when the hourglass is set, so a leftover one fails the
    // default row.
    QCOMPARE(QGuiApplication::overrideCursor() != nullptr, pointer == ui::MousePointer::Hourglass);
}

void TestFrmLogin::globalInstanceOutlivesClosing()
{
    frmLogin &global = frmLogin::instance();
    QCOMPARE(&frmLogin::instance(), &global);
    // Turns null if the dialog is destroyed, so closing can be told apart from deleting without
    // touching a dead object.
    QPointer<frmLogin> watch(&global);
    display(global, [](frmLogin &dlg) {
        act(dlg, "1:ana");
        act(dlg, "2:tajna");
        button(dlg, 0)->click();
    });
    // Carries out any deferred delete that closing might have requested; without this a dialog
    // that deletes itself on close would still look alive here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(watch);
    QVERIFY(!global.isVisible());
    QCOMPARE(&frmLogin::instance(), &global);
    QCOMPARE(global.UserName(), QStringLiteral("ana"));
    QCOMPARE(global.PassWord(), QStringLiteral("tajna"));

    // A second showing ended by the close box must leave both the object and the stored name in
    // place.
    display(global, [](frmLogin &dlg) { dlg.close(); });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(watch);
    QCOMPARE(global.UserName(), QStringLiteral("ana"));
}

// Five key presses give four signals. F1 reports topic 2 from both boxes and from "Izlaz";
// Shift+F1 reports 3 in the user-name box and nothing in the password box.
void TestFrmLogin::helpRequests()
{
    QSignalSpy spy(m_dlg.get(), &frmLogin::helpRequested);
    display(*m_dlg, [](frmLogin &dlg) {
        QTest::keyClick(box(dlg, 1), Qt::Key_F1);
        QTest::keyClick(box(dlg, 2), Qt::Key_F1);
        QTest::keyClick(button(dlg, 1), Qt::Key_F1);
        QTest::keyClick(box(dlg, 1), Qt::Key_F1, Qt::ShiftModifier);
        QTest::keyClick(box(dlg, 2), Qt::Key_F1, Qt::ShiftModifier);
        QVERIFY(dlg.isVisible());
    });
    // Each recorded call holds the signal's arguments, and the topic number is the first.
    QList<int> topics;
    for (const QList<QVariant> &call : std::as_const(spy))
        topics << call.at(0).toInt();
    QCOMPARE(topics, (QList<int> { 2, 2, 2, 3 }));
}

void TestFrmLogin::pictureAtTopLeft()
{
    const QImage picture(QStringLiteral(":/images/login.bmp"));
    // A build without the bitmap skips the test, as there is nothing to compare with.
    if (picture.isNull())
        QSKIP("the login bitmap is not among the resources of this build");
    QCOMPARE(picture.size(), QSize(24, 22));
    QImage shown;
    // Grabbed while the dialog is on screen and compared after it has closed, so a mismatch ends
    // the test itself and not just the steps.
    display(*m_dlg, [&](frmLogin &dlg) { shown = dlg.grab().toImage(); });
    QVERIFY(!shown.isNull());
    const qreal ratio = shown.devicePixelRatio();
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor expected = picture.pixelColor(x, y);
            // On a scaled display the grabbed image has more pixels than the bitmap. At ratio 2,
            // bitmap pixel 3,5 is read at 6,10. With no offset added, the picture must start at
            // the dialog's top left corner.
            const QColor got = shown.pixelColor(int(x * ratio), int(y * ratio));
            if (expected.rgb() != got.rgb())
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3, the bitmap has %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(got.name(), expected.name())));
        }
    }
}

// Installs its own hook instead of using display(), because here the CSalesPerson constructor
// shows the dialog, and does so again after a failed try.
void TestFrmLogin::loginThroughTheDialog()
{
    TestDatabase db;
    // A second user makes sure that the login finds the matching record and not simply the first
    // one.
    db.addUser("MARKO", "m");
    const qint64 key = db.addUser("ANA", "tajna");
    QStringList boxes;
    // Replaces the handler from init() so that the texts of the boxes can be checked.
    ui::MessageBox::setHandler([&](const ui::MessageBox::Shown &shown) {
        boxes << shown.text;
        return ui::MessageBox::ResultOk;
    });

    // The real dialog: a wrong password, then (on an empty dialog again) the right one.
    frmLogin &dlg = frmLogin::instance();
    int showings = 0;
    QStringList startTexts;
    frmLogin::setShownHook([&](frmLogin &shown) {
        ++showings;
        if (!QTest::qWaitForWindowActive(&shown))
            qWarning("the login dialog did not become active");
        // Joins both texts with a bar, so "|" stands for two empty boxes.
        startTexts << box(shown, 1)->text() + QLatin1Char('|') + box(shown, 2)->text();
        // A third showing means that the right password was not accepted. "Izlaz" ends the login
        // there, and the count of showings then fails the test.
        if (showings > 2) {
            button(shown, 1)->click();
            return;
        }
        // The user is stored as "ANA" and typed in small letters; the login must accept this.
        QTest::keyClicks(box(shown, 1), QStringLiteral("ana"));
        QTest::keyClick(box(shown, 1), Qt::Key_Return);
        QTest::keyClicks(box(shown, 2), showings == 1 ? QStringLiteral("pogresno") : QStringLiteral("tajna"));
        QTest::keyClick(box(shown, 2), Qt::Key_Return);
    });
    std::unique_ptr<CSalesPerson> person;
    try {
        // Returns after the login has ended, so both showings have taken place by the next line.
        person = std::make_unique<CSalesPerson>(dlg, db.folder());
    } catch (const Error &error) {
        // QFAIL returns from the function, so the hook with its references to local variables has
        // to be removed first.
        frmLogin::setShownHook({});
        QFAIL(qPrintable(error.description()));
    }
    frmLogin::setShownHook({});

    QCOMPARE(showings, 2);
    QCOMPARE(startTexts, (QStringList { "|", "|" }));
    // Exactly one message: the wrong password is reported once and the successful try raises none.
    QCOMPARE(boxes, QStringList { QStringLiteral("Uneto ime i lozinka nisu nadjeni.") });
    QCOMPARE(person->Valid(), CSalesPerson::True);
    // The key from addUser() has 64 bits and UserID() has 32, hence the cast for the comparison.
    QCOMPARE(person->UserID(), static_cast<qint32>(key));
}

// Creates the QApplication that the widgets need and runs the private slots as tests. The moc
// include must follow the class, because its code refers to the class's members.
QTEST_MAIN(TestFrmLogin)
#include "test_frmLogin.moc"
