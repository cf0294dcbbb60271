#include "forms/frmLogin.h"

#include "platform/ui/AccessibleName.h"
#include "platform/ui/MousePointer.h"
#include "platform/ui/ResourceStrings.h"
#include "platform/ui/Twips.h"
#include "services/CWindow.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QTimer>

namespace {

// m_canceled is a 16-bit number, not a bool: true is -1, so a caller that compares with 1 would
// miss it.
constexpr qint16 True = -1;
constexpr qint16 False = 0;

// The password box shows every character as "*", whatever the desktop style would use.
class StarPasswordStyle : public QProxyStyle
{
public:
    int styleHint(
        StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        // Every other hint comes from the desktop style, so the box differs from its neighbour in
        // the mask character alone.
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// A label's design rectangle in twips; autoSize converts it to pixels and takes the right edge,
// the top and the least height from it.
struct LabelPlace
{
    int left, top, width, height;
};

// The labels size themselves to their text; being right-aligned, they keep their right edge
// next to their box.
void autoSize(QLabel *label, const LabelPlace &place)
{
    const QRect design = ui::twipsRect(place.left, place.top, place.width, place.height);
    const QFontMetrics metrics(label->font());
    const int width = metrics.horizontalAdvance(label->text()) + 1;
    const int height = std::max(metrics.height(), design.height());
    // QRect::right() is left + width - 1, hence the + 1. A rectangle at 8 with width 71 has
    // right() 78 and its edge at 79; a label 61 wide then starts at 18 and ends at the same edge.
    label->setGeometry(design.right() + 1 - width, design.top(), width, height);
}

constexpr LabelPlace UserNameLabel { 120, 480, 1065, 195 };
constexpr LabelPlace PassWordLabel { 555, 1020, 600, 195 };

} // namespace

// Builds the controls once, with built-in captions. Form_Load replaces the captions at each
// showing, which is why the labels are sized both here and there.
frmLogin::frmLogin(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLogin"));
    // Fixed dialog border, no minimise or maximise button; a dialog stays out of the task bar.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(ui::twipsSize(3675, 2130));
    setWindowTitle(QStringLiteral("Unesite ime i lozinku"));

    lblLogin[1] = new QLabel(QStringLiteral("Korisnicko ime:"), this);
    txtLogin[1] = new QLineEdit(this);
    lblLogin[2] = new QLabel(QStringLiteral("Lozinka:"), this);
    txtLogin[2] = new QLineEdit(this);
    // A screen reader names each box by its label.
    ui::nameBoxByLabel(txtLogin[1], lblLogin[1]);
    ui::nameBoxByLabel(txtLogin[2], lblLogin[2]);
    cmdLogin[0] = new QPushButton(QStringLiteral("OK"), this);
    cmdLogin[1] = new QPushButton(QStringLiteral("Izlaz"), this);
    cmdLogin[2] = new QPushButton(QStringLiteral("&Pomoc"), this);

    for (int i : { 1, 2 }) {
        lblLogin[i]->setObjectName(QStringLiteral("lblLogin(%1)").arg(i));
        lblLogin[i]->setAlignment(Qt::AlignRight | Qt::AlignTop);
        txtLogin[i]->setObjectName(QStringLiteral("txtLogin(%1)").arg(i));
        txtLogin[i]->installEventFilter(this);
        // The index is captured by value, so each box reports its own number after the loop has
        // ended.
        connect(txtLogin[i], &QLineEdit::textChanged, this, [this, i] { txtLogin_Change(i); });
    }
    for (int i : { 0, 1, 2 }) {
        cmdLogin[i]->setObjectName(QStringLiteral("cmdLogin(%1)").arg(i));
        connect(cmdLogin[i], &QPushButton::clicked, this, [this, i] { cmdLogin_Click(i); });
    }

    autoSize(lblLogin[1], UserNameLabel);
    txtLogin[1]->setGeometry(ui::twipsRect(1260, 420, 1215, 315));
    autoSize(lblLogin[2], PassWordLabel);
    txtLogin[2]->setGeometry(ui::twipsRect(1260, 960, 1215, 315));
    cmdLogin[0]->setGeometry(ui::twipsRect(360, 1560, 855, 495));
    cmdLogin[1]->setGeometry(ui::twipsRect(1440, 1560, 855, 495));
    cmdLogin[2]->setGeometry(ui::twipsRect(2640, 1560, 855, 495));

    auto *stars = new StarPasswordStyle;
    txtLogin[2]->setStyle(stars);
    stars->setParent(txtLogin[2]); // the widget does not own its style; this ties their lives
    txtLogin[2]->setEchoMode(QLineEdit::Password);

    cmdLogin[0]->setDefault(true);
    cmdLogin[0]->setEnabled(false);

    // txtLogin_KeyPress moves the focus along this chain, so Enter in the name box leads to the
    // password box.
    setTabOrder(txtLogin[1], txtLogin[2]);
    setTabOrder(txtLogin[2], cmdLogin[0]);
    setTabOrder(cmdLogin[0], cmdLogin[1]);
    setTabOrder(cmdLogin[1], cmdLogin[2]);
}

frmLogin::~frmLogin() = default;

frmLogin &frmLogin::instance()
{
    // Never released: the login loop reads the values after the window has closed, and every
    // showing reuses the same instance.
    static QPointer<frmLogin> global;
    // QPointer turns null if the dialog is destroyed, so a later call builds a new one instead of
    // returning a dead reference.
    if (!global)
        global = new frmLogin();
    return *global;
}

frmLogin::ShownHook &frmLogin::shownHook()
{
    static ShownHook hook;
    return hook;
}

void frmLogin::setShownHook(ShownHook hook)
{
    shownHook() = std::move(hook);
}

void frmLogin::Display()
{
    const int saved = ui::MousePointer::get();
    ui::MousePointer::set(ui::MousePointer::Default);
    Form_Load();
    if (shownHook()) {
        // exec() blocks, so the hook is queued and runs from inside the modal loop. It is tested
        // again there because it may have been removed, or the dialog closed, in the meantime.
        QTimer::singleShot(0, this, [this] {
            if (shownHook() && isVisible())
                shownHook()(*this);
        });
    }
    exec();
    ui::MousePointer::set(saved);
}

void frmLogin::Form_Load()
{
    // Loading the window gives fresh boxes: empty, without an undo history, "OK" disabled.
    txtLogin[1]->setText(QString());
    txtLogin[2]->setText(QString());
    cmdLogin[0]->setEnabled(false);
    txtLogin[1]->setFocus();

    m_picture = QPixmap(QStringLiteral(":/images/login.bmp"));
    update();
    setWindowTitle(ui::resourceString(2));
    lblLogin[1]->setText(ui::resourceString(3));
    autoSize(lblLogin[1], UserNameLabel);
    txtLogin[1]->setProperty("whatsThisHelpID", WhatsThisHelpID);
    lblLogin[2]->setText(ui::resourceString(4));
    autoSize(lblLogin[2], PassWordLabel);
    // The labels' texts changed: the boxes are named by what the screen now shows.
    ui::nameBoxByLabel(txtLogin[1], lblLogin[1]);
    ui::nameBoxByLabel(txtLogin[2], lblLogin[2]);
    setProperty("helpContextID", HelpContextID);
    CWindow().Center(this);
}

void frmLogin::txtLogin_Change(int)
{
    if (cmdLogin[0]->isEnabled())
        return;
    if (!txtLogin[1]->text().isEmpty() && !txtLogin[2]->text().isEmpty())
        cmdLogin[0]->setEnabled(true);
}

// Returns true when the key has been used up; eventFilter passes that on to Qt, and the box then
// never sees the key.
bool frmLogin::txtLogin_KeyPress(int index, QKeyEvent *event)
{
    if (index == 1 && event->key() == Qt::Key_F1 && (event->modifiers() & Qt::ShiftModifier)) {
        requestHelp(WhatsThisHelpID);
        return true;
    }
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    // While "OK" is enabled, Enter belongs to it as the default button.
    if (cmdLogin[0]->isEnabled())
        return false;
    // Reached only while "OK" is disabled: with a name typed and no password, Enter steps on
    // instead of submitting.
    focusNextChild();
    return true;
}

bool frmLogin::eventFilter(QObject *watched, QEvent *event)
{
    for (int i : { 1, 2 }) {
        if (watched != txtLogin[i])
            continue;
        if (event->type() == QEvent::KeyPress)
            return txtLogin_KeyPress(i, static_cast<QKeyEvent *>(event));
        if (i == 1 && event->type() == QEvent::WhatsThis) {
            requestHelp(WhatsThisHelpID);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmLogin::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1 && !(event->modifiers() & Qt::ShiftModifier)) {
        requestHelp(HelpContextID);
        return;
    }
    // No button has the cancel role: Escape leaves the dialog as it is.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmLogin::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

void frmLogin::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The dialog asks for no minimise box, but a window manager may offer one all the same
    // (openbox does for every dialog); minimised, the dialog would have no task-bar entry to
    // bring it back and the program would wait for it unseen. It comes back at once.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        QTimer::singleShot(0, this, [this] {
            if (!isVisible() || !(windowState() & Qt::WindowMinimized))
                return;
            setWindowState(windowState() & ~Qt::WindowMinimized);
            show();
            raise();
            activateWindow();
        });
    }
}

void frmLogin::cmdLogin_Click(int index)
{
    switch (index) {
    case 0:
        // The values must be stored before accept(), which ends the modal loop and lets Display
        // return to the code that reads them.
        m_userName = txtLogin[1]->text();
        m_passWord = txtLogin[2]->text();
        m_canceled = False;
        accept();
        break;
    case 1:
        // The name and password keep what an earlier "OK" stored, so the caller has to look at
        // Canceled() before using them.
        m_canceled = True;
        reject();
        break;
    default:
        break;
    }
}

void frmLogin::requestHelp(int contextId)
{
    emit helpRequested(contextId);
}
