/*
 * Runs the main window of a contact log, from login to exit. Display creates the window, signs in
 * through a login prompt and lets startUp open the contact log before anything is shown. The log's
 * date, type, notes and grid are all bound to one data control, datContact, while the person panel
 * is copied by hand between its boxes and the current object of the persons list. ShowPerson is
 * the central path: it writes the pending contact entry, takes the panel into the person, moves or
 * saves, then refills the panel and the log. The start-up values and the exit state are shared by
 * the static methods, so setStartUp has to run before Display. Closing saves what is pending, then
 * Form_Unload releases the session and endProgram records the exit code.
 */
#include "forms/frmMain.h"

#include "appinfo/CApplication.h"
#include "data/CContactEntries.h"
#include "data/CPersons.h"
#include "data/CSalesPerson.h"
#include "forms/FailureReport.h"
#include "forms/frmAbout.h"
#include "forms/frmLogin.h"
#include "forms/frmPerson.h"
#include "forms/frmToDo.h"
#include "platform/Error.h"
#include "platform/ui/AccessibleName.h"
#include "platform/ui/BoundLineEdit.h"
#include "platform/ui/BoundTextEdit.h"
#include "platform/ui/ComboListControl.h"
#include "platform/ui/CommonDialog.h"
#include "platform/ui/DataCombo.h"
#include "platform/ui/DataControl.h"
#include "platform/ui/DataGridModel.h"
#include "platform/ui/DataGridView.h"
#include "platform/ui/DropDownCombo.h"
#include "platform/ui/GridHeader.h"
#include "platform/ui/LongTextBox.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Twips.h"
#include "records/PersonFields.h"
#include "services/CWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <limits>
#include <vector>

#include <cstdio>
#include <unistd.h>

namespace {

// Turns null by itself when Qt deletes the window, and is cleared earlier by Form_Unload, so it
// never points at an unloaded window.
QPointer<frmMain> mainWindow;
// Empty means that CSalesPerson is created without a folder argument.
QString startFolder;
// Not owned here. Null means that the global frmLogin instance asks for the login.
LoginPrompt *startPrompt = nullptr;
// Set by endProgram and cleared only by setStartUp.
bool ended = false;
int status = 0;

// The sizes here are in twips and pass through the ui:: conversion helpers before they reach Qt,
// which works in pixels.
constexpr int ClientWidth = 6915;
constexpr int ClientHeight = 6165;
constexpr int GridWidth = 6735;
const QColor DarkRed = ui::colorFromValue(0x000000C0);

// The window's own surface: paints the dark red line and reports right-button releases that
// land on it and on no control.
class ClientArea : public QWidget
{
public:
    // Gets the button and the position in screen coordinates, which is what the pop-up menu needs.
    // It may be empty; a release is then only passed on to QWidget.
    std::function<void(Qt::MouseButton, const QPoint &)> mouseUp;

    explicit ClientArea(QWidget *parent)
        : QWidget(parent)
    { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(QPen(DarkRed, 1));
        // The line ends at 6960, 45 twips beyond the client width of 6915, so it reaches the right
        // edge; Qt clips the rest.
        painter.drawLine(ui::twipsPoint(60, 1020), ui::twipsPoint(6960, 1020)); // Line1
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Labels pass mouse events on to their parent; a release over one is not on the surface.
        if (mouseUp && !childAt(event->position().toPoint()))
            mouseUp(event->button(), event->globalPosition().toPoint());
        QWidget::mouseReleaseEvent(event);
    }
};

// The text promises that the typed data stays in the boxes, so a caller that keeps the window open
// must not refill the panel after showing it.
QString personSaveFailed()
{
    return QStringLiteral("Podatke o osobi nije moguce snimiti. Uneti tekst je sacuvan u poljima.");
}

// The same promise for the contact entry: after this message the pending edits must still be in
// their boxes.
QString contactFailed()
{
    return QStringLiteral("Kontakt nije moguce snimiti. Uneti tekst je sacuvan u poljima.");
}

} // namespace

// The order matters: the data controls exist before what is bound to them, the menus exist before
// the menu bar's height is added to the window, and Form_Load centres the window once its size is
// fixed. There is no session yet; m_salesPerson stays null until Display sets it, so a handler
// that can fire before then has to test it.
frmMain::frmMain()
{
    setObjectName(QStringLiteral("frmMain"));
    // A closed window is deleted, so each later Display builds a new one.
    setAttribute(Qt::WA_DeleteOnClose, true);
    // Fixed single border, no maximise button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
        | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(QIcon(QStringLiteral(":/images/tarnel.svg")));

    auto *client = new ClientArea(this);
    client->setObjectName(QStringLiteral("frmMain.client"));
    client->setFixedSize(ui::twipsSize(ClientWidth, ClientHeight));
    client->mouseUp = [this](Qt::MouseButton button, const QPoint &position) { Form_MouseUp(button, position); };
    setCentralWidget(client);

    // One dialog object serves printing, opening, saving and help. What one use sets stays for the
    // next, which is why each Ask method sets its own title first.
    cDlg = new ui::CommonDialog(this);
    buildControls(client);
    buildToolbar(client);
    buildStatusBar(client);
    buildMenus();
    // The menu bar sits above the client area, as a title bar's menu would.
    setFixedSize(client->width(), client->height() + menuBar()->sizeHint().height());
    Form_Load();
}

frmMain::~frmMain() = default;

frmMain *frmMain::instance()
{
    return mainWindow.data();
}

// Call this before Display. The prompt is kept as a plain pointer and must still exist when
// Display uses it. Clearing the end state allows another start in the same process.
void frmMain::setStartUp(const QString &programFolder, LoginPrompt *prompt)
{
    startFolder = programFolder;
    startPrompt = prompt;
    ended = false;
    status = 0;
}

// Creates a label owned by the client and returns it so that a box can be named by it. With
// autoSize the top left corner stays and the size follows the text, so the right edge of a
// right-aligned label may move.
QLabel *frmMain::addLabel(QWidget *client, const QString &name, const QString &text, int left, int top, int width,
    int height, Qt::Alignment alignment, bool wrap, bool autoSize)
{
    auto *label = new QLabel(text, client);
    label->setObjectName(name);
    label->setGeometry(ui::twipsRect(left, top, width, height));
    label->setAlignment(alignment | Qt::AlignTop);
    label->setWordWrap(wrap);
    label->setAttribute(Qt::WA_TranslucentBackground, true);
    label->setAutoFillBackground(false);
    if (autoSize) {
        // A wrapping label keeps its design width and only its height adapts. Without the fixed
        // width, adjustSize could choose another width and break the lines elsewhere.
        if (wrap)
            label->setFixedWidth(label->width());
        label->adjustSize();
    }
    return label;
}

void frmMain::buildControls(QWidget *client)
{
    // The data controls come first because the bound boxes, the type list and the grid model below
    // take pointers to them. They stay hidden and serve only as data sources.
    datContact = new ui::DataControl(client);
    datContact->setObjectName(QStringLiteral("datContact"));
    datContact->setGeometry(ui::twipsRect(540, 4800, 5265, 300));
    datContact->setVisible(false);
    datContactType = new ui::DataControl(client);
    datContactType->setObjectName(QStringLiteral("datContactType"));
    datContactType->setGeometry(ui::twipsRect(5220, 2580, 1155, 300));
    datContactType->setCaption(QStringLiteral("Data1"));
    // Only the table is named here. The database is not known before the login, so startUp sets it
    // and then calls Refresh.
    datContactType->setRecordSource(QStringLiteral("ContactTypes"));
    datContactType->setVisible(false);

    // Controls in the order of the keyboard focus.
    cboPerson = new ui::DropDownCombo(client);
    cboPerson->setObjectName(QStringLiteral("cboPerson"));
    cboPerson->setGeometry(ui::twipsRect(1440, 600, 2895, 315));
    cboPerson->setEditable(false);
    connect(cboPerson, &ui::DropDownCombo::dropDown, this, &frmMain::cboPerson_DropDown);
    // Qt sends activated only for a choice made by the user, not for setCurrentIndex. That lets
    // cboPerson_DropDown and selectShownPerson change the selection without running ShowPerson
    // again.
    connect(cboPerson, &QComboBox::activated, this, &frmMain::cboPerson_Click);

    txtContactDate = new QLineEdit(client);
    txtContactDate->setObjectName(QStringLiteral("txtContact(1)"));
    txtContactDate->setGeometry(ui::twipsRect(5160, 600, 1695, 285));
    new ui::BoundLineEdit(txtContactDate, datContact, QStringLiteral("contactDate"));

    // The index is the box's number in the design, which has gaps (3 and 7 to 9 are absent). It is
    // neither a position in this table nor a field number.
    struct Box
    {
        int index, left, top, width, height;
    };
    const Box boxes[] = { { 0, 1380, 1140, 1032, 288 }, { 1, 2460, 1140, 1875, 285 }, { 2, 1380, 1500, 2955, 615 },
        { 4, 1380, 2220, 1512, 288 }, { 5, 2940, 2220, 432, 288 }, { 6, 3420, 2220, 915, 285 },
        { 10, 5160, 1140, 1695, 285 }, { 11, 5160, 1500, 1695, 285 }, { 12, 5160, 1860, 1695, 285 } };
    QList<QWidget *> tabOrder { cboPerson, txtContactDate };
    for (const Box &box : boxes) {
        // The layout places the boxes; which field each shows, and how, is the field table's.
        const int field = personFieldAtBox(box.index);
        // Each box number listed above must belong to a panel field in PersonFields, as the result
        // is used as an array index. The assertion checks this in debug builds only.
        Q_ASSERT(field >= 0 && PersonFields[static_cast<std::size_t>(field)].onPanel);
        QWidget *widget = nullptr;
        if (PersonFields[static_cast<std::size_t>(field)].multiLine) {
            auto *plain = new ui::LongTextBox(client);
            plain->setTabChangesFocus(true);
            connect(plain, &QPlainTextEdit::textChanged, this, &frmMain::txtPerson_Change);
            widget = plain;
        } else {
            auto *edit = new QLineEdit(client);
            // The panel's boxes have no length limit: not even a line edit's own default, which
            // would cut a longer stored value when it is shown and then store it cut.
            edit->setMaxLength(std::numeric_limits<int>::max());
            // textChanged also fires when code fills the box, as the change event does.
            connect(edit, &QLineEdit::textChanged, this, &frmMain::txtPerson_Change);
            widget = edit;
        }
        widget->setObjectName(QStringLiteral("txtPerson(%1)").arg(box.index));
        widget->setGeometry(ui::twipsRect(box.left, box.top, box.width, box.height));
        // Keyed by field index, not by box number. Code that has a box number goes through
        // personBox, which translates it.
        txtPerson[field] = widget;
        tabOrder << widget;
    }

    cboContactType = new ui::DataCombo(client);
    cboContactType->setObjectName(QStringLiteral("cboContactType"));
    cboContactType->setGeometry(ui::twipsRect(5160, 2220, 1695, 315));
    // Two data controls meet in this list: datContactType supplies the rows to choose from, and
    // the chosen contactTypeID goes into the contactType field of datContact's current entry.
    cboContactType->setRowSource(datContactType);
    cboContactType->setListField(QStringLiteral("contactTypeDescription"));
    cboContactType->setBoundColumn(QStringLiteral("contactTypeID"));
    cboContactType->setDataSource(datContact);
    cboContactType->setDataField(QStringLiteral("contactType"));

    txtContactNotes = new ui::LongTextBox(client);
    txtContactNotes->setObjectName(QStringLiteral("txtContact(2)"));
    txtContactNotes->setGeometry(ui::twipsRect(120, 2820, 6735, 855));
    txtContactNotes->setTabChangesFocus(true);
    new ui::BoundTextEdit(txtContactNotes, datContact, QStringLiteral("contactDescription"));

    grdContacts = new ui::DataGridView(client);
    grdContacts->setObjectName(QStringLiteral("grdContacts"));
    grdContacts->setGeometry(ui::twipsRect(120, 3780, GridWidth, 1875));
    grdContacts->setHorizontalHeader(new ui::GridHeader(grdContacts));
    // The grid reads the same data control as the date box, the type list and the notes box, so
    // they all belong to one current contact entry.
    m_gridModel = new ui::DataGridModel(datContact, grdContacts);
    grdContacts->setModel(m_gridModel);
    m_gridModel->attachView(grdContacts);
    grdContacts->setFont(ui::designFont(QStringLiteral("MS Sans Serif"), 8.25));
    grdContacts->horizontalHeader()->setFont(ui::designFont(QStringLiteral("MS Sans Serif"), 8.25));
    grdContacts->verticalHeader()->setVisible(true); // the row selector column
    grdContacts->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grdContacts->verticalHeader()->setDefaultSectionSize(QFontMetrics(grdContacts->font()).height() + 4);
    grdContacts->setWordWrap(false);
    // Cells are edited by typing, F2 or a double click; moving alone never opens an editor.
    grdContacts->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
        | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    grdContacts->setSelectionBehavior(QAbstractItemView::SelectItems);
    grdContacts->setSelectionMode(QAbstractItemView::SingleSelection);
    grdContacts->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grdContacts->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grdContacts->setFrameShape(QFrame::Box);
    grdContacts->setStyleSheet(
        QStringLiteral("QTableView { gridline-color: #404040; background: white; color: black; }"));
    tabOrder << cboContactType << txtContactNotes << grdContacts;
    // setTabOrder links two widgets at a time, so the 14 widgets collected here take 13 calls. A
    // new control has to be added to the list at its place in the focus order.
    for (qsizetype i = 0; i + 1 < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder.at(i), tabOrder.at(i + 1));

    // Each new contact query resets the grid's columns; the layout of the log's columns stays.
    connect(m_gridModel, &QAbstractItemModel::modelReset, this, [this] {
        // With fewer than 7 columns layOutGridColumns would throw, here out of a signal handler.
        // Such a reset is passed over; startUp calls the method directly and reports the error.
        if (m_gridModel->columnCount() >= 7)
            layOutGridColumns();
    });
    connect(datContact, &ui::DataControl::Reposition, this, &frmMain::datContact_Reposition);
    // Covers the failures that datContact signals. Code that calls writePendingEdits itself
    // catches the thrown error instead.
    connect(datContact, &ui::DataControl::writeFailed, this,
        [](const Error &error) { reportFailure(contactFailed(), error); });

    const auto right = Qt::AlignRight;
    QLabel *personLabel = addLabel(client, QStringLiteral("lblContact(1)"), QStringLiteral("Kontaktirana osoba: "), 0,
        600, 1470, 195, Qt::AlignLeft, false, true);
    QLabel *dateLabel
        = addLabel(client, QStringLiteral("lblContact(0)"), QStringLiteral("Datum:"), 4560, 660, 495, 255, right);
    QLabel *nameLabel = addLabel(
        client, QStringLiteral("lblContact(6)"), QStringLiteral("Ime i prezime:"), 0, 1200, 1275, 255, right, true);
    QLabel *addressLabel
        = addLabel(client, QStringLiteral("lblPerson(0)"), QStringLiteral("Adresa:"), 480, 1500, 795, 195, right);
    QLabel *cityLabel
        = addLabel(client, QStringLiteral("lblPerson(2)"), QStringLiteral("Grad, Drzava: "), 0, 2280, 1275, 255, right);
    QLabel *phoneLabel
        = addLabel(client, QStringLiteral("lblContact(7)"), QStringLiteral("Telefon:"), 4560, 1200, 555, 255, right);
    QLabel *faxLabel
        = addLabel(client, QStringLiteral("lblContact(4)"), QStringLiteral("FAX:"), 4560, 1500, 555, 255, right);
    QLabel *mailLabel
        = addLabel(client, QStringLiteral("lblContact(5)"), QStringLiteral("EPosta:"), 4560, 1860, 555, 255, right);
    QLabel *typeLabel = addLabel(client, QStringLiteral("lblContact(3)"), QStringLiteral("Tip kontakta:"), 4440, 2160,
        675, 390, Qt::AlignLeft, true, true);
    QLabel *notesLabel = addLabel(client, QStringLiteral("lblContact(2)"), QStringLiteral("Napomene o kontaktu:"), 120,
        2580, 1635, 195, Qt::AlignLeft, false, true);

    // A screen reader names every box by its label.
    ui::nameBoxByLabel(cboPerson, personLabel);
    ui::nameBoxByLabel(txtContactDate, dateLabel);
    // Two or three boxes can share one visible label. The extra name tells them apart for a screen
    // reader, as here first name and surname.
    ui::nameBoxByLabel(personBox(0), nameLabel, QStringLiteral("Ime"));
    ui::nameBoxByLabel(personBox(1), nameLabel, QStringLiteral("Prezime"));
    ui::nameBoxByLabel(personBox(2), addressLabel);
    ui::nameBoxByLabel(personBox(4), cityLabel, QStringLiteral("Grad"));
    ui::nameBoxByLabel(personBox(5), cityLabel, QStringLiteral("Drzava"));
    ui::nameBoxByLabel(personBox(6), cityLabel, QStringLiteral("Postanski broj"));
    ui::nameBoxByLabel(personBox(10), phoneLabel);
    ui::nameBoxByLabel(personBox(11), faxLabel);
    ui::nameBoxByLabel(personBox(12), mailLabel);
    ui::nameBoxByLabel(cboContactType, typeLabel);
    ui::nameBoxByLabel(txtContactNotes, notesLabel);
    grdContacts->setAccessibleName(QStringLiteral("Dnevnik kontakata"));

    // The menu commands' shortcuts for Cut, Copy and Paste must follow the Edit menu's states,
    // also where a text box would handle the keys itself.
    for (QWidget *box : tabOrder)
        box->installEventFilter(this);
}

// The toolbar is a plain child of the client area, placed by coordinates, and not docked in the
// main window. Its height therefore counts as part of the client area and not of the window's
// frame.
void frmMain::buildToolbar(QWidget *client)
{
    Toolbar1 = new QToolBar(client);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setGeometry(ui::twipsRect(0, 0, ClientWidth, 495));
    Toolbar1->setIconSize(QSize(24, 22));
    Toolbar1->setMovable(false);
    Toolbar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    struct Button
    {
        const char *key, *image, *tip;
    };
    // Buttons 1, 4 and 8 are placeholders of width 0; the others carry a key and an image.
    const Button buttons[] = { { nullptr, nullptr, nullptr }, { "SAVE", "save", "Save" }, { "PRINT", "print", "Print" },
        { nullptr, nullptr, nullptr }, { "CUT", "cut", "Cut" }, { "COPY", "copy", "Copy" },
        { "PASTE", "paste", "Paste" }, { nullptr, nullptr, nullptr }, { "NEW", "new", "New" },
        { "DELETE", "delete", "Delete" } };
    // Counts from 1 and includes the placeholders, so SAVE is button 2, CUT is 5 and NEW is 9.
    // Removing a placeholder would rename the buttons after it.
    int number = 1;
    for (const Button &button : buttons) {
        if (!button.key) {
            auto *gap = new QWidget(Toolbar1);
            gap->setFixedWidth(0);
            QAction *action = Toolbar1->addWidget(gap);
            action->setObjectName(QStringLiteral("Toolbar1.Buttons(%1)").arg(number++));
            continue;
        }
        QAction *action = Toolbar1->addAction(
            QIcon(QStringLiteral(":/images/toolbar/%1.svg").arg(QLatin1String(button.image))), QString());
        action->setObjectName(QStringLiteral("Toolbar1.Buttons(%1)").arg(number++));
        // Toolbar1_ButtonClick chooses the command by this key, so both places must use the same
        // spelling.
        action->setData(QString::fromLatin1(button.key));
        action->setToolTip(QString::fromLatin1(button.tip));
        // A picture button is named by its tip.
        if (QWidget *picture = Toolbar1->widgetForAction(action))
            picture->setAccessibleName(QString::fromLatin1(button.tip));
    }
    connect(Toolbar1, &QToolBar::actionTriggered, this, &frmMain::Toolbar1_ButtonClick);
}

void frmMain::buildStatusBar(QWidget *client)
{
    sbrStatus = new QStatusBar(client);
    sbrStatus->setObjectName(QStringLiteral("sbrStatus"));
    // 5745 + 420 = 6165, the client height, so the bar ends exactly at the bottom edge. A change
    // to ClientHeight needs a change here too.
    sbrStatus->setGeometry(ui::twipsRect(0, 5745, ClientWidth, 420));
    sbrStatus->setSizeGripEnabled(false);
    auto *text = new QLabel(QStringLiteral("Odaberite kontaktiranu osobu."), sbrStatus);
    text->setObjectName(QStringLiteral("TEXT"));
    m_datePanel = new QLabel(sbrStatus);
    m_datePanel->setObjectName(QStringLiteral("sbrStatus.Panels(2)"));
    m_timePanel = new QLabel(sbrStatus);
    m_timePanel->setObjectName(QStringLiteral("sbrStatus.Panels(3)"));
    sbrStatus->addPermanentWidget(text, 1);
    sbrStatus->addPermanentWidget(m_datePanel);
    sbrStatus->addPermanentWidget(m_timePanel);
    m_clock = new QTimer(this);
    const auto tick = [this] {
        const QDateTime now = QDateTime::currentDateTime();
        m_datePanel->setText(QLocale::system().toString(now.date(), QLocale::ShortFormat));
        m_timePanel->setText(QLocale::system().toString(now.time(), QLocale::ShortFormat));
    };
    // Fills both panels at once; otherwise they would stay blank until the timer first fires a
    // second later.
    tick();
    connect(m_clock, &QTimer::timeout, this, tick);
    m_clock->start(1000);
}

void frmMain::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFileMenu"));
    const char *fileItems[]
        = { "&New", "&Open...", "&Save", "Save &As...", "-", "&Print...", "Print Pre&view", "-", "E&xit" };
    const QKeySequence fileKeys[] = { QKeySequence(Qt::CTRL | Qt::Key_N), QKeySequence(Qt::CTRL | Qt::Key_O),
        QKeySequence(Qt::CTRL | Qt::Key_S), {}, {}, QKeySequence(Qt::CTRL | Qt::Key_P), {}, {}, {} };
    // The position in the array is the number passed to mnuFile_Click, and separators count: "Save
    // As" is 3, the separator is 4 and "Print" is 5. Inserting an item shifts the cases of that
    // switch. The other menus are numbered in the same way.
    for (int i = 0; i < 9; ++i) {
        QAction *item = QLatin1String(fileItems[i]) == QLatin1String("-")
            ? file->addSeparator()
            : file->addAction(QString::fromLatin1(fileItems[i]));
        item->setObjectName(QStringLiteral("mnuFile(%1)").arg(i));
        // An empty key sequence leaves the item without a shortcut.
        item->setShortcut(fileKeys[i]);
        connect(item, &QAction::triggered, this, [this, i] { mnuFile_Click(i); });
        mnuFile[i] = item;
    }

    mnuEditMenu = menuBar()->addMenu(QStringLiteral("&Edit"));
    mnuEditMenu->setObjectName(QStringLiteral("mnuEditMenu"));
    const char *editItems[] = { "Cu&t", "&Copy", "&Paste" };
    const QKeySequence editKeys[] = { QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::CTRL | Qt::Key_C),
        QKeySequence(Qt::CTRL | Qt::Key_V) };
    for (int i = 0; i < 3; ++i) {
        QAction *item = mnuEditMenu->addAction(QString::fromLatin1(editItems[i]));
        item->setObjectName(QStringLiteral("mnuEdit(%1)").arg(i));
        item->setShortcut(editKeys[i]);
        // This shortcut works while the focus is on a widget without the event filter. In the
        // filtered boxes eventFilter takes the keys and runs the command itself.
        item->setShortcutContext(Qt::WindowShortcut);
        connect(item, &QAction::triggered, this, [this, i] { mnuEdit_Click(i); });
        mnuEdit[i] = item;
    }
    // The three items get their states as the menu opens and keep them until it opens again. The
    // shortcut keys go by the states as they stand.
    connect(mnuEditMenu, &QMenu::aboutToShow, this, &frmMain::mnuEditMenu_Click);

    QMenu *view = menuBar()->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("mnuViewMenu"));
    const char *viewItems[] = { "&Address Book", "&To Do List" };
    for (int i = 0; i < 2; ++i) {
        mnuView[i] = view->addAction(QString::fromLatin1(viewItems[i]));
        mnuView[i]->setObjectName(QStringLiteral("mnuView(%1)").arg(i));
        connect(mnuView[i], &QAction::triggered, this, [this, i] { mnuView_Click(i); });
    }

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelpMenu"));
    const char *helpItems[] = { "&Help Topics", "-", "&About ..." };
    for (int i = 0; i < 3; ++i) {
        mnuHelp[i] = QLatin1String(helpItems[i]) == QLatin1String("-")
            ? help->addSeparator()
            : help->addAction(QString::fromLatin1(helpItems[i]));
        mnuHelp[i]->setObjectName(QStringLiteral("mnuHelp(%1)").arg(i));
        connect(mnuHelp[i], &QAction::triggered, this, [this, i] { mnuHelp_Click(i); });
    }

    // The contact pop-up menu is not in the menu bar.
    mnuContactPopup = new QMenu(QStringLiteral("PopUp"), this);
    mnuContactPopup->setObjectName(QStringLiteral("mnuContactPopup"));
    const char *contactItems[] = { "&New", "&Save" };
    for (int i = 0; i < 2; ++i) {
        mnuContact[i] = mnuContactPopup->addAction(QString::fromLatin1(contactItems[i]));
        mnuContact[i]->setObjectName(QStringLiteral("mnuContact(%1)").arg(i));
        connect(mnuContact[i], &QAction::triggered, this, [this, i] { mnuContact_Click(i); });
    }
    mnuContactPopup->setDefaultAction(mnuContact[1]);
}

void frmMain::Form_Load()
{
    setWindowTitle(CApplication().Title());
    CWindow().Center(this);
}

// Signs in and opens the data while the window is still hidden; it is shown only when both have
// worked. Each failure path sets m_discardOnClose, closes the window and returns, which leaves the
// outcome in programEnded and exitCode.
void frmMain::Display()
{
    if (!mainWindow)
        mainWindow = new frmMain();
    // A copy of the pointer is needed because Form_Unload, run by close, clears mainWindow while
    // this method is still using the window.
    frmMain *window = mainWindow;
    try {
        LoginPrompt &prompt = startPrompt ? *startPrompt : static_cast<LoginPrompt &>(frmLogin::instance());
        window->m_salesPerson = startFolder.isEmpty() ? std::make_unique<CSalesPerson>(prompt)
                                                      : std::make_unique<CSalesPerson>(prompt, startFolder);
    } catch (const Error &error) {
        ui::MessageBox::show(error.description(), ui::MessageBox::OkOnly, CApplication().Title());
        window->m_discardOnClose = true;
        window->close();
        // Closing has already ended the program with the status so far, which is 0 after
        // setStartUp. This call changes the exit code to 1.
        endProgram(1);
        return;
    }
    if (window->m_salesPerson->Valid() != CSalesPerson::True) {
        // Giving up at the login ends as a normal close does; a login that failed tells a
        // launcher so.
        const bool failed = window->m_salesPerson->loginFailed();
        // The failed flag had to be read before this point, since closing releases m_salesPerson.
        window->m_discardOnClose = true;
        window->close();
        if (failed)
            endProgram(1);
        return;
    }
    // startUp has already told the user what went wrong, so only the closing and the exit code are
    // left to do here.
    if (!window->startUp()) {
        window->m_discardOnClose = true;
        window->close();
        endProgram(1);
        return;
    }
    window->show();
    // A person list left for later (a server's) opens once the shown log is painted, so that its
    // keys arrive while the user looks at the log; a failure is told when the list is used.
    QTimer::singleShot(0, window, [window] {
        // With the window as the timer's context, the call is dropped if the window is deleted
        // first. The test covers the time between unloading and deletion, when m_salesPerson is
        // already null.
        if (window->m_salesPerson && window->m_salesPerson->Persons()) {
            try {
                window->m_salesPerson->Persons()->Open();
            } catch (const Error &) { }
        }
    });
}

// Connects the data controls to the user's database. Both need the database name before anything
// is queried, and the grid can be laid out only once Init has given datContact its query. Any
// Error on the way is reported here and gives false, upon which Display closes the window.
bool frmMain::startUp()
{
    try {
        datContact->setDatabaseName(m_salesPerson->DatabaseName());
        datContactType->setDatabaseName(m_salesPerson->DatabaseName());
        datContactType->Refresh();
        m_salesPerson->Contacts()->Init(datContact->source(), m_salesPerson->UserID());
        layOutGridColumns();
    } catch (const Error &error) {
        // Without the contact types or the contact log the window has nothing to work on.
        reportFailure(QStringLiteral("Dnevnik kontakata nije moguce otvoriti. Program ce biti zatvoren."), error);
        return false;
    }
    return true;
}

// Decides which columns of the contact query are visible and how wide they are. It throws when the
// query has fewer than 7 columns or lacks one of the shown names. It runs at start-up and again
// after each model reset, since a reset brings the columns back to their defaults.
void frmMain::layOutGridColumns()
{
    if (m_gridModel->columnCount() < 7)
        throw Error(dao::ErrItemNotFound, QStringLiteral("frmMain"),
            QStringLiteral("The contact query gave %1 columns instead of 7.").arg(m_gridModel->columnCount()));
    // The columns shown, by name: the keys and the type code stay hidden, and so does any column
    // the table may gain, so that no column shifts the ones shown.
    struct Shown
    {
        const char *name;
        int width; // twips
    };
    // The notes column gets 6735 - 3270 = 3465 twips. The three columns together take 6165, which
    // leaves 570 of the grid's width for the row selector, the frame and a scroll bar.
    const Shown shown[]
        = { { "contactDate", 1600 }, { "contactDescription", GridWidth - 3270 }, { "contactTypeDescription", 1100 } };
    std::vector<int> shownColumns;
    for (const Shown &column : shown) {
        // The field's position in the query is used as the grid's column number as well. A
        // negative result means that there is no such field.
        const int index = datContact->fieldIndex(QString::fromLatin1(column.name));
        if (index < 0)
            throw Error(dao::ErrItemNotFound, QStringLiteral("frmMain"),
                QStringLiteral("The contact query has no column %1.").arg(QLatin1String(column.name)));
        shownColumns.push_back(index);
    }
    for (int column = 0; column < m_gridModel->columnCount(); ++column)
        grdContacts->setColumnHidden(
            column, std::find(shownColumns.begin(), shownColumns.end(), column) == shownColumns.end());
    // The indexes were collected in the order of the shown table, so entry i of both lists
    // describes the same column.
    for (std::size_t i = 0; i < shownColumns.size(); ++i)
        grdContacts->setColumnWidth(shownColumns[i], ui::twipsToPixels(shown[i].width));
}

// Gives the selector's choice: 0 when nothing is selected, -1 for the "<Sve>" entry, otherwise the
// number stored with the entry.
qint32 frmMain::PersonID() const
{
    if (cboPerson->currentIndex() < 0)
        return 0;
    return cboPerson->itemData(cboPerson->currentIndex()).toInt();
}

// Refills the list each time it opens, so that it follows changes to the persons. If loading
// fails, the entries added so far stay and "<Sve>" can still be chosen.
void frmMain::cboPerson_DropDown()
{
    cboPerson->clear();
    cboPerson->addItem(QStringLiteral("<Sve>"), -1);
    try {
        ui::ComboListControl list(cboPerson, false);
        m_salesPerson->Persons()->FillPersonList(list);
    } catch (const Error &error) {
        reportFailure(QStringLiteral("Spisak osoba nije moguce ucitati."), error);
    }
    // Qt selects the first item added to an empty combo box. Clearing the selection keeps "<Sve>"
    // from looking chosen before the user picks something.
    cboPerson->setCurrentIndex(-1);
}

void frmMain::cboPerson_Click()
{
    ShowPerson(PersonID());
}

// Marks the persons list as changed (-1 is changed, 0 is not). It also runs when code fills the
// boxes, so whoever fills them must reset the mark afterwards. Before the login there is no list
// to mark.
void frmMain::txtPerson_Change()
{
    if (m_salesPerson && m_salesPerson->Persons())
        m_salesPerson->Persons()->setDirty(-1);
}

// Takes the design's box number and returns null when the panel has no such box.
QWidget *frmMain::personBox(int number) const
{
    const auto it = txtPerson.find(personFieldAtBox(number));
    return it == txtPerson.end() ? nullptr : it->second;
}

// Copies every box of the panel into the current person, in memory only; storing is left to
// WritePending or Reposition. There must be a session with a persons list when it is called.
void frmMain::panelToPerson()
{
    const std::shared_ptr<CPerson> person = m_salesPerson->Persons()->CurrentObject();
    for (const auto &[field, box] : txtPerson) {
        if (auto *plain = qobject_cast<QPlainTextEdit *>(box)) {
            const QString text = plain->toPlainText();
            // A multi-line box may give a text back with other line breaks than it was given. If
            // "A" CR LF "B" reads back as "A" LF "B" and the user has not touched it, the
            // remembered original is returned, so that saving does not alter the stored value.
            const auto filled = m_panelFilled.find(field);
            const bool unedited = filled != m_panelFilled.end() && filled->second.second == text;
            person->setText(field, unedited ? filled->second.first : text);
        } else
            person->setText(field, static_cast<QLineEdit *>(box)->text());
    }
}

// Fills the boxes from the current person. Changed boxes fire txtPerson_Change and mark the list
// as changed, so callers follow this with setDirty(0).
void frmMain::personToPanel()
{
    const std::shared_ptr<CPerson> person = m_salesPerson->Persons()->CurrentObject();
    for (const auto &[field, box] : txtPerson) {
        const QString &text = person->text(field);
        if (auto *plain = qobject_cast<ui::LongTextBox *>(box)) {
            // Setting the same text again would move the cursor.
            const auto filled = m_panelFilled.find(field);
            const bool same = filled != m_panelFilled.end() && filled->second.first == text
                && filled->second.second == plain->toPlainText();
            if (!same && plain->toPlainText() != text)
                plain->setText(text);
            // Remembers the stored text together with what the box reads back, not with what was
            // put in. panelToPerson compares against the second and returns the first.
            m_panelFilled[field] = { text, plain->toPlainText() };
        } else {
            static_cast<QLineEdit *>(box)->setText(text);
        }
    }
}

void frmMain::ShowPerson(qint32 K)
{
    ShowPerson(K, true);
}

void frmMain::savePerson()
{
    // Saving stays on the person shown: edits refused because another program changed it are
    // tried again rather than dropped, as choosing a person drops them.
    ShowPerson(PersonID(), false);
}

// Saves the work on the person shown, then shows person K; the outcome of each step decides
// whether the next one runs. With chosen false and K still current, it only stores. Until the save
// or move has succeeded, m_shownPerson, and with it the selector, stays on the old person.
void frmMain::ShowPerson(qint32 K, bool chosen)
{
    CPersons *persons = m_salesPerson->Persons();
    // The current entry's typed text is written before anything moves, so a refusal stops here.
    try {
        datContact->writePendingEdits();
    } catch (const Error &error) {
        reportFailure(contactFailed(), error);
        selectShownPerson();
        return;
    }
    // Has to come before the move: Reposition and WritePending work on the person object and know
    // nothing of the boxes.
    panelToPerson();
    try {
        // Saving with person 7 current and selected calls WritePending; choosing 7 from the list
        // again calls Reposition(7).
        if (!chosen && K == persons->CurrentObject()->ID())
            persons->WritePending();
        else
            persons->Reposition(K);
    } catch (const Error &error) {
        if (error.number() == CPersons::ErrDeleted) {
            // Chosen from a list filled before another program deleted the person: the window
            // stays on the person shown (its typed text written on the way, or kept).
            ui::MessageBox::show(error.description(), ui::MessageBox::Exclamation, CApplication().Title());
            // Takes the deleted person out of the list, so that it cannot be chosen again before
            // the next refill. If K is not in the list, findData gives -1 and removeItem does
            // nothing.
            cboPerson->removeItem(cboPerson->findData(K));
            // Still marked as changed means that the typed text has not been stored, so the boxes
            // are left alone. When it is stored, they are refilled from the person.
            if (persons->Dirty() == 0) {
                personToPanel(); // as written
                persons->setDirty(0);
            }
            selectShownPerson();
            return;
        }
        // The panel keeps what was typed and the list stays dirty, so nothing is lost.
        reportFailure(personSaveFailed(), error);
        persons->setDirty(-1);
        selectShownPerson();
        return;
    }
    // Set only after the move has succeeded, because selectShownPerson returns the selector to
    // this value after a refusal.
    m_shownPerson = K;
    personToPanel();
    persons->setDirty(0);
    try {
        // The person has changed by now. If the contacts cannot be read, the panel stays on the
        // new person and only the log's failure is reported.
        m_salesPerson->Contacts()->Reposition(datContact->source(), K);
    } catch (const Error &error) {
        reportFailure(QStringLiteral("Kontakte nije moguce prikazati."), error);
    }
}

void frmMain::selectShownPerson()
{
    // A refused move leaves the panel and the log on the person shown; so does the selector.
    cboPerson->setCurrentIndex(m_shownPerson == 0 ? -1 : cboPerson->findData(m_shownPerson));
}

// Keeps datContact on a usable row. An empty result gets a new blank entry, and a position before
// the first or after the last row is moved back to the nearest one.
void frmMain::datContact_Reposition()
{
    try {
        dao::Recordset *rs = datContact->Recordset();
        if (rs && rs->Bof() && rs->Eof()) {
            // NewContact works on the same data control and may raise this signal again. The mark
            // keeps such a nested call from starting a second entry.
            if (m_repositioning != -1) {
                m_repositioning = -1;
                m_salesPerson->Contacts()->NewContact(datContact->source());
            }
        } else if (rs) {
            if (rs->Bof())
                rs->MoveFirst();
            if (rs->Eof())
                rs->MoveLast();
        }
    } catch (const Error &error) {
        reportFailure(QStringLiteral("Greska u dnevniku kontakata."), error);
    }
    // Reached after a caught failure too, so the next empty result can get its blank entry.
    m_repositioning = 0;
}

// Returns true when there was nothing to store or everything was stored, and false after a
// reported failure. Without a valid login nothing can be pending. A refused contact entry ends the
// attempt before the person is tried.
bool frmMain::savePendingWork()
{
    if (!m_salesPerson || m_salesPerson->Valid() != CSalesPerson::True)
        return true;
    try {
        datContact->writePendingEdits();
        CPersons *persons = m_salesPerson->Persons();
        if (persons && persons->Dirty() == -1) {
            panelToPerson();
            persons->WritePending();
        }
    } catch (const Error &error) {
        reportFailure(QStringLiteral("Izmene nije moguce snimiti. Ispravite ih, ili zatvorite prozor jos jednom da "
                                     "ih odbacite."),
            error);
        return false;
    }
    return true;
}

void frmMain::closeEvent(QCloseEvent *event)
{
    // What the user typed and has not stored yet is written as on moving to another row; when
    // that fails the window stays, and a second close lets the edits go.
    if (!m_discardOnClose && !savePendingWork()) {
        m_discardOnClose = true;
        event->ignore();
        return;
    }
    event->accept();
    // Unloading happens within the close event, while the controls still exist. Qt deletes the
    // window only after the accepted event.
    Form_Unload();
}

// Ends the program on a request from outside the window: it stores what it can, logs what it
// cannot store, and then either closes the window normally or ends the process here. The static
// mark is never cleared, so a second request does nothing.
void frmMain::quitOnRequest()
{
    static bool ending = false;
    if (ending)
        return;
    ending = true;
    // Set before the saves below, since they may report failures while the program is ending.
    ui::MessageBox::setUnattended(true);
    // Comes before the main window unloads, because the Address Book works on the persons list
    // that m_salesPerson provides.
    frmPerson::storePendingEdits();
    if (frmMain *window = mainWindow.data()) {
        // The entry and the panel each on their own: a refused date must not keep the phone back.
        if (window->m_salesPerson && window->m_salesPerson->Valid() == CSalesPerson::True) {
            try {
                window->datContact->writePendingEdits();
            } catch (const Error &error) {
                reportFailure(contactFailed(), error);
                // The window will not stay open for another try, so the log entry is where the
                // refused text is kept.
                window->logUnstoredText(QStringLiteral("Kontakt"));
            }
            CPersons *persons = window->m_salesPerson->Persons();
            if (persons && persons->Dirty() == -1) {
                try {
                    window->panelToPerson();
                    persons->WritePending();
                } catch (const Error &error) {
                    reportFailure(personSaveFailed(), error);
                    window->logUnstoredText(QStringLiteral("Osoba"));
                }
            }
        }
        // The saves have been tried above; this keeps closeEvent from trying them again and from
        // refusing to close.
        window->m_discardOnClose = true;
        // From the program's own event loop the window closes as usual. Inside a modal window's
        // loop (the login, the Address Book, a message box) the code after that loop must not
        // run on a closed window: unload here and end the process at once.
        const bool started = window->m_salesPerson && window->m_salesPerson->Valid() == CSalesPerson::True;
        // The loop level is 1 inside the application's own event loop and 2 or more inside a modal
        // window's loop. Only in the first case can the window close and the program return from
        // its main loop as usual.
        if (started && window->isVisible() && !QApplication::activeModalWidget()
            && QThread::currentThread()->loopLevel() <= 1) {
            window->close();
            return;
        }
        window->Form_Unload();
    }
    // _exit runs no exit handlers and flushes no streams, so buffered output would be lost without
    // this call.
    std::fflush(nullptr);
    ::_exit(status);
}

// Writes the typed text to the error log. The argument only names the part that failed in the
// heading; the person boxes, the contact's date and its notes are written in either case.
void frmMain::logUnstoredText(const QString &what)
{
    QString text = QStringLiteral("Nesnimljeni tekst (%1), program je zatvoren:").arg(what);
    const auto add = [&text](const QString &name, const QString &value) {
        text += QStringLiteral("\r\n") + name + QStringLiteral(": ") + value;
    };
    // The line boxes in the order of their numbers, then the multi-line ones.
    for (const bool multiLine : { false, true }) {
        for (const int number : personBoxes()) {
            QWidget *box = personBox(number);
            if (!box || PersonFields[static_cast<std::size_t>(personFieldAtBox(number))].multiLine != multiLine)
                continue;
            if (auto *plain = qobject_cast<QPlainTextEdit *>(box))
                add(box->objectName(), plain->toPlainText());
            else
                add(box->objectName(), static_cast<QLineEdit *>(box)->text());
        }
    }
    add(txtContactDate->objectName(), txtContactDate->text());
    add(txtContactNotes->objectName(), txtContactNotes->toPlainText());
    try {
        // The log file is looked up in the current working directory. If it cannot be written, the
        // text goes to the standard error output.
        CApplication::appendLogEntry(QDir::current().filePath(QString::fromLatin1(CApplication::ErrorLogName)),
            CApplication::logEntry(QDateTime::currentDateTime(), text, QStringLiteral("not stored"), 0));
    } catch (const Error &) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    }
}

// Releases the session; called by closeEvent and by quitOnRequest. Pending edits are dropped
// before the record set closes, so anything worth keeping must be stored earlier. The record set
// is null when the window closes before the contact log was opened.
void frmMain::Form_Unload()
{
    if (datContact->Recordset()) {
        datContact->discardPendingEdits();
        datContact->Recordset()->Close();
    }
    m_salesPerson.reset();
    mainWindow = nullptr;
    // Passing the current status on keeps an exit code that was set earlier.
    endProgram(status);
}

// Records the end and the exit code; the last call decides the code. During start-up the main
// event loop may not be running yet, so the caller of Display has to ask programEnded before
// starting it.
void frmMain::endProgram(int code)
{
    ended = true;
    status = code;
    // Only a running event loop is told to stop: exit() without one would make every event
    // loop started later (a modal window's) return at once.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(code);
}

bool frmMain::programEnded()
{
    return ended;
}

int frmMain::exitCode()
{
    return status;
}

// ---- Commands -------------------------------------------------------------------------------

void frmMain::mnuFile_Click(int index)
{
    const QString title = CApplication().Title();
    // The numbers are the positions given in buildMenus; 4 and 7 are separators and fall to the
    // default.
    switch (index) {
    case 0:
        ui::MessageBox::show(QStringLiteral("Ovo bi napravilo novu datoteku"), 0, title);
        break;
    case 1: {
        const QString name = AskOpenFileName(*cDlg);
        ui::MessageBox::show(QStringLiteral("Ovo bi otvorilo datoteku: ") + name, 0, title);
        break;
    }
    case 2:
        ui::MessageBox::show(QStringLiteral("Ovo bi snimilo podatke."), 0, title);
        break;
    case 3:
        AskSaveFileName(*cDlg);
        break;
    case 5:
        AskPrinter(*cDlg);
        ui::MessageBox::show(QStringLiteral("Ovo bi odstampalo podatke."), 0, title);
        break;
    case 6:
        ui::MessageBox::show(QStringLiteral("Ovo bi prikazalo pregled pre stampe."), 0, title);
        break;
    case 8:
        // Goes through closeEvent, so pending edits are stored first and a refusal keeps the
        // window open.
        close();
        break;
    default:
        break;
    }
}

// Sets the Edit items by the focused widget: all are off at first, Cut and Copy come on with a
// selection, and Paste comes on when the clipboard holds text.
void frmMain::mnuEditMenu_Click()
{
    for (QAction *item : mnuEdit)
        item->setEnabled(false);
    QWidget *focused = QApplication::focusWidget();
    if (!focused)
        return;
    // Text boxes and plain combo boxes only: the data-bound combo box and the grid are neither.
    QString selected;
    // A combo box without a line edit, such as cboPerson, passes the last test with nothing
    // selected, so at most Paste is enabled for it. Any other kind of widget returns with all
    // three items off.
    if (auto *line = qobject_cast<QLineEdit *>(focused))
        selected = line->selectedText();
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(focused))
        selected = plain->textCursor().selectedText();
    else if (auto *combo = qobject_cast<QComboBox *>(focused); combo && combo != cboContactType && combo->lineEdit())
        selected = combo->lineEdit()->selectedText();
    else if (!(qobject_cast<QComboBox *>(focused) && focused != cboContactType))
        return;
    if (!selected.isEmpty()) {
        mnuEdit[0]->setEnabled(true);
        mnuEdit[1]->setEnabled(true);
    }
    if (QApplication::clipboard()->mimeData() && QApplication::clipboard()->mimeData()->hasText())
        mnuEdit[2]->setEnabled(true);
}

void frmMain::mnuEdit_Click(int index)
{
    const CWindow window;
    // The numbers 0, 1 and 2 follow the Edit menu's order, and eventFilter uses the same ones for
    // the keys.
    switch (index) {
    case 0:
        window.EditCut();
        break;
    case 1:
        window.EditCopy();
        break;
    case 2:
        window.EditPaste();
        break;
    default:
        break;
    }
}

void frmMain::mnuView_Click(int index)
{
    if (index == 0) {
        // Typing in the panel is stored before the Address Book opens on the same person;
        // otherwise the reload after it closes would drop it.
        CPersons *persons = m_salesPerson->Persons();
        if (persons->Dirty() == -1) {
            panelToPerson();
            try {
                persons->WritePending();
            } catch (const Error &error) {
                reportFailure(personSaveFailed(), error);
                // The Address Book does not open after a refusal, which leaves the typed text in
                // the panel to be corrected.
                return;
            }
        }
        frmPerson::Display(*persons);
        // Uses the variant for a chosen person: it calls Reposition even when the person is the
        // same, where saving would only write.
        ShowPerson(PersonID());
    } else if (index == 1) {
        frmToDo::Display();
    }
}

void frmMain::mnuHelp_Click(int index)
{
    // Index 1 is the separator and has no action.
    if (index == 0) {
        cDlg->setHelpFile(CApplication().HelpFile());
        cDlg->setHelpCommand(ui::CommonDialog::HelpContents);
        cDlg->ShowHelp();
    } else if (index == 2) {
        frmAbout::Display();
    }
}

void frmMain::mnuContact_Click(int index)
{
    // "Save" stores more than the person: savePerson runs ShowPerson, which writes the pending
    // contact entry before the panel.
    if (index == 0)
        newContact();
    else if (index == 1)
        savePerson();
}

void frmMain::Form_MouseUp(Qt::MouseButton button, const QPoint &position)
{
    // The menu opens with its "Save" entry at the pointer, the same entry that is marked as the
    // default.
    if (button == Qt::RightButton)
        mnuContactPopup->popup(position, mnuContact[1]);
}

void frmMain::Toolbar1_ButtonClick(QAction *button)
{
    // A placeholder carries no data, so its key would be empty and match none of the commands.
    const QString key = button->data().toString();
    const CWindow window;
    if (key == QLatin1String("SAVE")) {
        savePerson();
    } else if (key == QLatin1String("PRINT")) {
        AskPrinter(*cDlg);
        ui::MessageBox::show(QStringLiteral("Ovo bi odstampalo informacije."), 0, CApplication().Title());
    } else if (key == QLatin1String("CUT")) {
        window.EditCut();
    } else if (key == QLatin1String("COPY")) {
        window.EditCopy();
    } else if (key == QLatin1String("PASTE")) {
        window.EditPaste();
    } else if (key == QLatin1String("NEW")) {
        newContact();
        // Puts the cursor in the notes box so that the new entry can be typed at once. "New" in
        // the pop-up menu leaves the focus where it was.
        txtContactNotes->setFocus();
    } else if (key == QLatin1String("DELETE")) {
        deleteContact();
    }
}

void frmMain::newContact()
{
    try {
        m_salesPerson->Contacts()->NewContact(datContact->source());
    } catch (const Error &error) {
        reportFailure(contactFailed(), error);
    }
}

// Deletes the current contact entry, or drops it when it has not been stored yet. It does nothing
// without a record set or when the position is past the last row.
void frmMain::deleteContact()
{
    dao::Recordset *rs = datContact->Recordset();
    if (!rs || rs->Eof())
        return;
    try {
        if (rs->EditMode() == dao::dbEditAdd) {
            // The entry shown is a new one not stored yet: deleting it drops it.
            datContact->discardPendingEdits();
            // The typed text is discarded before the new row is cancelled, so that no pending edit
            // is left for a row that no longer exists.
            rs->CancelUpdate();
        } else {
            datContact->source()->deleteCurrentRow();
        }
        // The row that was current is gone, so a new position is needed: the first row if any is
        // left. Otherwise the same person's contacts are queried again, and datContact_Reposition
        // starts a blank entry for the empty result.
        if (rs->knownCount() > 0)
            rs->MoveFirst();
        else // the log is empty now: a fresh query shows one blank entry
            m_salesPerson->Contacts()->Reposition(datContact->source(), m_salesPerson->Contacts()->personKey());
    } catch (const Error &error) {
        reportFailure(QStringLiteral("Kontakt nije moguce obrisati."), error);
    }
}

// Runs one of the dialog's show methods and returns true only when it ended without an error.
// CancelError makes Cancel arrive as an exception, so callers may read the dialog's values only
// after true.
bool frmMain::runDialog(ui::CommonDialog &dialog, void (ui::CommonDialog::*showDialog)())
{
    dialog.setCancelError(true);
    try {
        (dialog.*showDialog)();
        return true;
    } catch (const Error &error) {
        // Cancel gives the empty answer. Any other failure is told, and gives the empty answer
        // too: the dialog's file name and copies are still those of the last use.
        if (error.number() != ui::CommonDialog::ErrCancel)
            reportFailure(QStringLiteral("Dijalog nije moguce prikazati."), error);
        return false;
    }
}

// Returns the number of copies, cut to 16 bits, or 0 when the dialog was cancelled or failed.
qint16 frmMain::AskPrinter(ui::CommonDialog &dialog)
{
    dialog.setDialogTitle(QStringLiteral("Print"));
    dialog.setFlags(0x40000);
    return runDialog(dialog, &ui::CommonDialog::ShowPrinter) ? static_cast<qint16>(dialog.Copies()) : qint16(0);
}

QString frmMain::AskSaveFileName(ui::CommonDialog &dialog)
{
    dialog.setDialogTitle(QStringLiteral("Snimi datoteku kao"));
    // The filter is a list of description and pattern pairs split by bars; here "Tekst (*.txt)"
    // goes with *.txt and "Log (*.log)" with *.log.
    dialog.setFilter(QStringLiteral("Tekst (*.txt)|*.txt|Log (*.log)|*.log"));
    return runDialog(dialog, &ui::CommonDialog::ShowSave) ? dialog.FileName() : QString();
}

QString frmMain::AskOpenFileName(ui::CommonDialog &dialog)
{
    dialog.setDialogTitle(QStringLiteral("Otvaranje datoteke"));
    dialog.setFilter(QStringLiteral("Sve (*.*)|*.*|Tekst (*.txt)|*.txt|Log (*.log)|*.log"));
    return runDialog(dialog, &ui::CommonDialog::ShowOpen) ? dialog.FileName() : QString();
}

// Handles Cut, Copy and Paste for the filtered boxes. Qt first sends ShortcutOverride; accepting
// it makes the key arrive as a KeyPress instead of firing the menu's shortcut. The command runs on
// the KeyPress only, so Ctrl+C copies once and not twice.
bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        int command = -1;
        // matches also accepts the platform's other keys for a command, such as Shift+Insert for
        // Paste on Windows and X11, so these follow the menu states as well.
        if (key->matches(QKeySequence::Cut))
            command = 0;
        else if (key->matches(QKeySequence::Copy))
            command = 1;
        else if (key->matches(QKeySequence::Paste))
            command = 2;
        if (command >= 0) {
            // Taken from the box: the menu item runs when enabled, nothing happens when not.
            event->accept();
            if (event->type() == QEvent::KeyPress && mnuEdit[command]->isEnabled())
                mnuEdit_Click(command);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
