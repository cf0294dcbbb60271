// Every caption of every window fits the box the layout gives it, in the fonts the program
// uses: labels, buttons, check boxes, menus and the grid's headings, each measured in its own
// font against the room its box leaves for text. CTest runs this at 96 dpi and again with Qt's
// scaling at 2x.

#include "data/CPersons.h"
#include "data/CSalesPerson.h"
#include "forms/frmAbout.h"
#include "forms/frmLogin.h"
#include "forms/frmMain.h"
#include "forms/frmPerson.h"
#include "forms/frmSplash.h"
#include "forms/frmToDo.h"
#include "platform/ui/GridHeader.h"
#include "platform/ui/HelpViewer.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Twips.h"
#include "support/ScriptedLogin.h"
#include "support/TestDatabase.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStyleOption>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {

// Half a pixel of slack for rounding; a letter is wider than that.
constexpr double Slack = 0.5;

// Gives the caption as it is seen, with the "&" that marks an access key taken out and "&&" shown
// as one "&". The text is passed by value, so the caller's caption stays as it was.
QString withoutMnemonic(QString text)
{
    // The doubled marks must be set aside before the single ones go, or both would be lost. "Save
    // && &Close" becomes "Save \x01 &Close", then "Save \x01 Close", then "Save & Close".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

QString where(const QWidget *window, const QObject *control)
{
    return window->objectName() + QLatin1Char('.') + control->objectName();
}

// The rectangle a label's text takes, in the label's coordinates, as QLabel lays it out.
QRectF labelTextRect(const QLabel *label)
{
    const QFontMetricsF metrics(label->font(), label);
    QRectF room = label->contentsRect();
    room.adjust(label->margin(), label->margin(), -label->margin(), -label->margin());
    // A negative indent leaves the choice to QLabel: half the width of an "x" when the label has a
    // frame, otherwise none. With an "x" 7 pixels wide that is 3.5, cut to 3.
    int indent = label->indent();
    if (indent < 0)
        indent = label->frameWidth() > 0 ? int(metrics.horizontalAdvance(QLatin1Char('x')) / 2) : 0;
    if (indent > 0) {
        // The indent takes room from the side the text is aligned to; centred text gets none.
        const Qt::Alignment align = label->alignment();
        if (align & Qt::AlignLeft)
            room.setLeft(room.left() + indent);
        if (align & Qt::AlignRight)
            room.setRight(room.right() - indent);
    }
    const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    // Laid out in a box as wide as the room but unbounded below, so the needed height shows.
    const QRectF open(room.left(), room.top(), room.width(), 1e6);
    QRectF text = metrics.boundingRect(open, flags, withoutMnemonic(label->text()));
    // A label that does not wrap is measured again in a box without a real limit, so that a text
    // too wide for the label shows its full width. The result above stands for wrapped labels.
    if (!label->wordWrap())
        text = metrics.boundingRect(QRectF(room.left(), room.top(), 1e6, 1e6), int(Qt::AlignLeft | Qt::AlignTop),
            withoutMnemonic(label->text()));
    // Where the alignment puts it in the room.
    const QSizeF size = text.size();
    // A text wider than the room gets a place outside it, which is what checkLabel looks for. In a
    // room from 0 to 100 a text 120 wide starts at -20 when aligned right and at -10 when centred.
    double left = room.left();
    if (label->alignment() & Qt::AlignRight)
        left = room.right() - size.width();
    else if (label->alignment() & Qt::AlignHCenter)
        left = room.left() + (room.width() - size.width()) / 2;
    double top = room.top();
    if (label->alignment() & Qt::AlignBottom)
        top = room.bottom() - size.height();
    else if (label->alignment() & Qt::AlignVCenter)
        top = room.top() + (room.height() - size.height()) / 2;
    return QRectF(QPointF(left, top), size);
}

// First tests that the text lies within the label, then that no other control covers it. A text
// that fails the first test is reported once and the second is not tried. The label needs a
// parent, which clippedCaptions ensures by passing descendants that belong to the window.
void checkLabel(const QWidget *window, const QLabel *label, QStringList &faults)
{
    // Rich text is passed over because the font metrics would measure its tags as letters.
    if (label->text().trimmed().isEmpty() || label->textFormat() == Qt::RichText)
        return;
    const QRectF text = labelTextRect(label);
    // The margin and indent shift the text but are not taken off this room, so a text may reach
    // into them as long as it stays inside the frame.
    const QRectF room = QRectF(label->contentsRect()).adjusted(-Slack, -Slack, Slack, Slack);
    if (!room.contains(text)) {
        faults << QStringLiteral("%1 \"%2\": text %3 x %4 in a box of %5 x %6")
                      .arg(where(window, label), label->text())
                      .arg(text.width(), 0, 'f', 1)
                      .arg(text.height(), 0, 'f', 1)
                      .arg(label->contentsRect().width())
                      .arg(label->contentsRect().height());
        return;
    }
    // No control of the window lies over the text (a label sized to its text may reach one).
    const QWidget *parent = label->parentWidget();
    // Moves the text into the parent's coordinates, the ones geometry() of a sibling uses. It is
    // made half a pixel smaller on each side, so a control that merely touches the text does not
    // count as lying over it.
    const QRectF onParent = text.translated(label->pos()).adjusted(Slack, Slack, -Slack, -Slack);
    for (const QObject *child : parent->children()) {
        const auto *sibling = qobject_cast<const QWidget *>(child);
        // children() also lists objects that are not widgets, such as layouts. Hidden controls and
        // other labels are not counted as covering the text.
        if (!sibling || sibling == label || !sibling->isVisible() || qobject_cast<const QLabel *>(sibling))
            continue;
        if (QRectF(sibling->geometry()).intersects(onParent))
            faults << QStringLiteral("%1 \"%2\": its text runs under %3")
                          .arg(where(window, label), label->text(), sibling->objectName());
    }
}

// Asks the button's own style for the room left for text, as borders and the check mark's box
// differ between styles, then compares it with the caption in the button's font.
void checkButton(const QWidget *window, const QAbstractButton *button, QStringList &faults)
{
    if (button->text().isEmpty())
        return;
    QStyle *style = button->style();
    QRect room;
    if (const auto *push = qobject_cast<const QPushButton *>(button)) {
        // The option must describe the button as it is painted, including whether it is the
        // default one, because a style may give such a button a wider border and less room.
        QStyleOptionButton option;
        option.initFrom(push);
        option.text = push->text();
        option.icon = push->icon();
        option.iconSize = push->iconSize();
        if (push->isDefault())
            option.features |= QStyleOptionButton::DefaultButton;
        room = style->subElementRect(QStyle::SE_PushButtonContents, &option, push);
        // Half the style's margin is kept free on each side, so a margin of 4 takes 2 from the
        // left and 2 from the right.
        const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, &option, push);
        room.adjust(margin / 2, 0, -margin / 2, 0);
    } else if (const auto *check = qobject_cast<const QCheckBox *>(button)) {
        QStyleOptionButton option;
        option.initFrom(check);
        option.text = check->text();
        room = style->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
    } else {
        room = button->contentsRect();
    }
    const QFontMetricsF metrics(button->font(), button);
    // The flag makes the metrics leave out the "&" of an access key, so the caption is passed as
    // it stands, without withoutMnemonic.
    const QSizeF text = metrics.size(Qt::TextShowMnemonic, button->text());
    if (text.width() > room.width() + Slack || text.height() > room.height() + Slack)
        faults << QStringLiteral("%1 \"%2\": text %3 x %4 in a room of %5 x %6")
                      .arg(where(window, button), button->text())
                      .arg(text.width(), 0, 'f', 1)
                      .arg(text.height(), 0, 'f', 1)
                      .arg(room.width())
                      .arg(room.height());
}

// Works on a menu that is not open: polishing gives it the style's font and sizing gives its items
// their places, and both have to happen before anything is measured.
void checkMenu(const QWidget *window, QMenu *menu, QStringList &faults)
{
    menu->ensurePolished();
    menu->adjustSize(); // lays out the items as showing the menu would
    const QFontMetricsF metrics(menu->font(), menu);
    for (QAction *action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        const QRect item = menu->actionGeometry(action);
        // The least an item needs is its text plus its shortcut; the gap between them is not
        // counted. A text of 90 with a shortcut of 40 needs 130.
        double need = metrics.horizontalAdvance(withoutMnemonic(action->text()));
        if (!action->shortcut().isEmpty())
            need += metrics.horizontalAdvance(action->shortcut().toString(QKeySequence::NativeText));
        if (need > item.width() + Slack || menu->width() > menu->screen()->availableGeometry().width())
            faults << QStringLiteral("%1 menu item \"%2\": %3 wide in %4")
                          .arg(where(window, menu), action->text())
                          .arg(need, 0, 'f', 1)
                          .arg(item.width());
    }
}

void checkMenuBar(const QWidget *window, QMenuBar *bar, QStringList &faults)
{
    const QFontMetricsF metrics(bar->font(), bar);
    for (QAction *action : bar->actions()) {
        const QRect item = bar->actionGeometry(action);
        const double need = metrics.horizontalAdvance(withoutMnemonic(action->text()));
        // Besides a caption wider than its item, this reports an item with an empty rectangle or
        // one reaching outside the bar, as when the window is too narrow for the bar.
        if (item.isEmpty() || !bar->rect().contains(item) || need > item.width() + Slack)
            faults << QStringLiteral("%1 menu bar \"%2\": %3 wide in %4")
                          .arg(where(window, bar), action->text())
                          .arg(need, 0, 'f', 1)
                          .arg(item.width());
        if (action->menu())
            checkMenu(window, action->menu(), faults);
    }
}

// Compares headings with their columns in two ways: a ui::GridHeader breaks them into lines, so
// width and height both matter, while any other header shows one line and is checked for width.
void checkHeadings(const QWidget *window, const QTableView *grid, QStringList &faults)
{
    const QHeaderView *header = grid->horizontalHeader();
    if (header->isHidden())
        return;
    QStyleOptionHeader option;
    option.initFrom(header);
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, &option, header);
    for (int section = 0; section < header->count(); ++section) {
        if (header->isSectionHidden(section))
            continue;
        if (const auto *wrapping = qobject_cast<const ui::GridHeader *>(header)) {
            // Headings wider than their column break into lines; each line fits, and the
            // heading row is high enough for all of them.
            const QStringList lines = wrapping->headingLines(section);
            const QFontMetricsF metrics(header->font(), header);
            for (const QString &line : lines) {
                if (metrics.horizontalAdvance(line) > wrapping->textRoom(section) + Slack)
                    faults << QStringLiteral("%1 heading line \"%2\": %3 wide in a room of %4")
                                  .arg(where(window, grid), line)
                                  .arg(metrics.horizontalAdvance(line), 0, 'f', 1)
                                  .arg(wrapping->textRoom(section));
            }
            // With a line spacing of 13 and a margin of 4, two lines need 2 * 13 + 2 * 4 = 34, so
            // a heading row 30 high is reported.
            const double high = lines.size() * metrics.lineSpacing() + 2 * margin;
            if (high > header->height() + Slack)
                faults << QStringLiteral("%1 heading \"%2\": %3 lines in a heading row %4 high")
                              .arg(where(window, grid), lines.join(QLatin1Char(' ')))
                              .arg(lines.size())
                              .arg(header->height())
                        + QStringLiteral(" (min %1)").arg(header->minimumHeight());
            // The check below takes the heading as one line and would report headings that are
            // meant to wrap.
            continue;
        }
        const QString text = grid->model()->headerData(section, Qt::Horizontal).toString();
        // A model may give a heading its own font, for instance a bold one, which is wider.
        // Without one the header's font is used.
        const QVariant fontData = grid->model()->headerData(section, Qt::Horizontal, Qt::FontRole);
        const QFont font = fontData.isValid() ? fontData.value<QFont>() : header->font();
        const QFontMetricsF metrics(font, header);
        const double need = metrics.horizontalAdvance(text) + 2 * margin;
        if (need > header->sectionSize(section) + Slack)
            faults << QStringLiteral("%1 heading \"%2\": %3 wide in a column of %4")
                          .arg(where(window, grid), text)
                          .arg(need, 0, 'f', 1)
                          .arg(header->sectionSize(section));
    }
}

// Every caption of window and its child windows that do not fit.
QStringList clippedCaptions(QWidget *window)
{
    QStringList faults;
    window->ensurePolished();
    for (QLabel *label : window->findChildren<QLabel *>()) {
        // isVisible() is false until the window is shown, so this must be called while it is on
        // the screen, or labels, buttons and grids are passed over. findChildren also goes down
        // into dialogs owned by the window, and the test of window() leaves those out.
        if (label->isVisible() && label->window() == window)
            checkLabel(window, label, faults);
    }
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->isVisible() && button->window() == window)
            checkButton(window, button, faults);
    }
    for (QMenuBar *bar : window->findChildren<QMenuBar *>())
        checkMenuBar(window, bar, faults);
    for (QMenu *menu : window->findChildren<QMenu *>()) {
        // Menus hanging from a menu bar were checked with that bar. What remains are pop-up menus
        // and submenus, which checkMenu does not enter by itself.
        if (!menu->menuAction() || menu->menuAction()->associatedObjects().isEmpty()
            || !qobject_cast<QMenuBar *>(menu->menuAction()->associatedObjects().first()))
            checkMenu(window, menu, faults); // pop-up menus of their own
    }
    for (QTableView *grid : window->findChildren<QTableView *>()) {
        if (grid->isVisible())
            checkHeadings(window, grid, faults);
    }
    return faults;
}

// A window must be reachable on the screen at any scale: its frame (title bar and close box)
// inside the screen's available area, and all of it there; a window larger than that area is
// fitted to it, one that fits keeps the size it was given (designSize, when known).
// A window of a fixed size larger than the area keeps its size, its top-left corner at the area's.
// Measured once the window is on the screen with its frame.
QStringList placementFaults(const QWidget *window, QSize designSize = QSize())
{
    QStringList faults;
    const QRect area = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    // Along each side: inside the area, or (too long for it) starting where it starts.
    const auto placed = [](int start, int length, int areaStart, int areaLength) {
        // In an area from 0 to 1040, a frame 700 long may start at 340, ending at 1040, but not at
        // 400; one 1100 long must start at 0. Start plus length is used because right() and
        // bottom() of a QRect lie one pixel short of the edge.
        return length > areaLength ? start == areaStart
                                   : start >= areaStart && start + length <= areaStart + areaLength;
    };
    if (!placed(frame.x(), frame.width(), area.x(), area.width())
        || !placed(frame.y(), frame.height(), area.y(), area.height()))
        faults << QStringLiteral("%1 at %2,%3 %4x%5 is not inside the screen's available area %6,%7 %8x%9")
                      .arg(window->objectName())
                      .arg(frame.x())
                      .arg(frame.y())
                      .arg(frame.width())
                      .arg(frame.height())
                      .arg(area.x())
                      .arg(area.y())
                      .arg(area.width())
                      .arg(area.height());
    // A default QSize is invalid, so callers that do not know the design size skip this check. The
    // size compared is the window's without its frame.
    if (designSize.isValid() && designSize.width() <= area.width() && designSize.height() <= area.height()
        && window->size() != designSize)
        faults << QStringLiteral("%1 fits the screen at %2x%3 but is %4x%5")
                      .arg(window->objectName())
                      .arg(designSize.width())
                      .arg(designSize.height())
                      .arg(window->width())
                      .arg(window->height());
    return faults;
}

} // namespace

// Each test shows a window the way the program does, gathers the faults while it is visible,
// closes it, and tests the list last. QVERIFY2 leaves the function at once when it fails, so an
// earlier test would leave the window open for the tests after it.
class TestCaptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // As the program sets it at its start.
        QApplication::setFont(ui::designFont(QStringLiteral("MS Sans Serif"), 8.25));
        // Answers a message box with OK, so that none waits for a user during the run.
        ui::MessageBox::setHandler([](const ui::MessageBox::Shown &) { return ui::MessageBox::ResultOk; });
    }

    void loginDialog()
    {
        QStringList faults;
        frmLogin &login = frmLogin::instance();
        // The hook is set before Display() because the measuring has to happen while the dialog is
        // up; closing the dialog in the hook lets the test go on.
        frmLogin::setShownHook([&faults](frmLogin &shown) {
            faults = clippedCaptions(&shown) + placementFaults(&shown);
            shown.close();
        });
        login.Display();
        // The hook holds a reference to the local faults, so it is removed before the check that
        // may leave the function.
        frmLogin::setShownHook({});
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void splashWindow()
    {
        frmSplash::Display();
        frmSplash *splash = frmSplash::loadedInstance();
        QVERIFY(splash);
        const QStringList faults = clippedCaptions(splash);
        splash->close();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void aboutWindow()
    {
        frmAbout::Display();
        frmAbout *about = frmAbout::loadedInstance();
        QVERIFY(about);
        // The frame's size is known once the window system has put the window on the screen;
        // measured earlier, frameGeometry() could lack the title bar. The events still waiting are
        // then handled, so late moves and layouts are done.
        QVERIFY(QTest::qWaitForWindowExposed(about));
        QCoreApplication::processEvents();
        const QStringList faults = clippedCaptions(about) + placementFaults(about);
        about->close();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void toDoWindow()
    {
        frmToDo::Display();
        frmToDo *todo = frmToDo::loadedInstance();
        QVERIFY(todo);
        QVERIFY(QTest::qWaitForWindowExposed(todo));
        QCoreApplication::processEvents();
        const QStringList faults = clippedCaptions(todo) + placementFaults(todo);
        todo->close();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void helpWindowFitsTheScreen()
    {
        ui::HelpViewer *help = ui::HelpViewer::instance();
        // Taken before the window is shown, because showing it may fit it to a small screen and
        // the size it was given would be lost.
        const QSize designSize = help->size();
        QVERIFY(help->showFile(QStringLiteral(TARNEL_SOURCE_DIR "/resources/help/Tarnel.hlp"),
            QString::fromLatin1(ui::HelpViewer::ContentsAnchor), true));
        QVERIFY(QTest::qWaitForWindowExposed(help));
        const QStringList faults = placementFaults(help, designSize);
        help->close();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Needs a user, a person and an entry in a database of its own, and a scripted login in place
    // of the dialog. The address book is opened from the main window's menu, so both windows are
    // measured in one run.
    void mainWindowAndAddressBook()
    {
        TestDatabase db;
        const qint64 user = db.addUser(QStringLiteral("ANA"), QStringLiteral("tajna"));
        const qint64 person = db.addPerson(user, QStringLiteral("Petar"), QStringLiteral("Petrovic"));
        db.addEntry(user, person, QStringLiteral("2026-03-01"), 1, QStringLiteral("prvi poziv"));
        ScriptedLogin prompt;
        // Must come before Display(), which starts the program's main window with this folder and
        // login. Both belong to this function, so they are taken back before it ends.
        frmMain::setStartUp(db.folder(), &prompt);
        frmMain::Display();
        QPointer<frmMain> window = frmMain::instance();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCoreApplication::processEvents(); // the heading row fits itself to the column widths
        const QStringList mainFaults = clippedCaptions(window) + placementFaults(window);

        QStringList bookFaults;
        frmPerson::setShownHook([&bookFaults](frmPerson &book) {
            bookFaults = clippedCaptions(&book) + placementFaults(&book);
            book.close();
        });
        // trigger() runs the menu command directly, and the hook set above measures the address
        // book and closes it again.
        window->findChild<QAction *>(QStringLiteral("mnuView(0)"))->trigger();
        frmPerson::setShownHook({});
        window->close();
        // The window may be deleted later from the event loop, so this keeps handling events until
        // the instance is gone, and fails if that takes too long.
        QTRY_VERIFY(!frmMain::instance());
        frmMain::setStartUp(QString(), nullptr);
        // Both lists are tested after the window, the hook and the start-up settings are put back,
        // so a caption that does not fit leaves nothing behind.
        QVERIFY2(mainFaults.isEmpty(), qPrintable(mainFaults.join(QLatin1Char('\n'))));
        QVERIFY2(bookFaults.isEmpty(), qPrintable(bookFaults.join(QLatin1Char('\n'))));
    }
};

// Creates a QApplication, which widgets, fonts and styles need.
QTEST_MAIN(TestCaptions)
#include "test_captions.moc"
