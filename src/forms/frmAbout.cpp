#include "forms/frmAbout.h"

#include "platform/ui/GlobalInstance.h"

#include "appinfo/CApplication.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ProfileSettings.h"
#include "platform/ui/Twips.h"
#include "services/CWindow.h"

#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QPushButton>

namespace {

const QString SansSerif = QStringLiteral("MS Sans Serif");

QLabel *label(QWidget *parent, const QString &name, const QRect &place, const QString &text, const QFont &font)
{
    auto *control = new QLabel(text, parent);
    control->setObjectName(name);
    control->setGeometry(place);
    control->setFont(font);
    control->setTextFormat(Qt::PlainText);
    control->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return control;
}

// The program's icon at the size it is shown, drawn from the SVG; the PNG serves where the
// SVG cannot be drawn, and a missing picture leaves the image empty.
QPixmap iconPicture(const QSize &size)
{
    QPixmap picture = QIcon(QStringLiteral(":/images/tarnel.svg")).pixmap(size);
    if (picture.isNull())
        picture = QPixmap(QStringLiteral(":/images/tarnel-32.png"));
    return picture;
}

} // namespace

frmAbout *frmAbout::loadedInstance()
{
    return ui::GlobalInstance<frmAbout>::existing();
}

frmAbout::frmAbout()
{
    setObjectName(QStringLiteral("frmAbout"));
    setModal(false);
    // Fixed dialog border: a title and a close box, no maximise or minimise button, no resizing.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
        | Qt::MSWindowsFixedSizeDialogHint);
    setSizeGripEnabled(false);
    setFixedSize(ui::twipsSize(5910, 3675));
    setWindowIcon(QIcon(QStringLiteral(":/images/tarnel.svg")));
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, ui::colorFromValue(0x80000008));
    setPalette(palette);
    setFont(ui::designFont(SansSerif, 8.25, true));

    auto *Image1 = label(this, QStringLiteral("Image1"), ui::twipsRect(60, 60, 972, 972), QString(), font());
    const QPixmap picture = iconPicture(Image1->size());
    if (!picture.isNull()) {
        Image1->setScaledContents(true);
        Image1->setPixmap(picture);
    }

    lblAppTitle = label(this, QStringLiteral("lblAppTitle"), ui::twipsRect(1140, 120, 600, 240),
        QStringLiteral("Naziv"), ui::designFont(SansSerif, 9.75, true));
    lblVersion = label(
        this, QStringLiteral("lblVersion"), ui::twipsRect(1140, 420, 765, 195), QStringLiteral("Verzija #"), font());

    // Line1, from 1080, 1800 to 5700, 1800, two pixels wide.
    auto *Line1 = new QWidget(this);
    Line1->setObjectName(QStringLiteral("Line1"));
    const QPoint from = ui::twipsPoint(1080, 1800);
    const QPoint to = ui::twipsPoint(5700, 1800);
    Line1->setGeometry(from.x(), from.y() - 1, to.x() - from.x(), 2);
    QPalette linePalette = Line1->palette();
    linePalette.setColor(QPalette::Window, ui::colorFromValue(0x80000008));
    Line1->setPalette(linePalette);
    Line1->setAutoFillBackground(true);

    lblCopyright = label(this, QStringLiteral("lblCopyright"), ui::twipsRect(1080, 1920, 3075, 1575), QString(),
        ui::designFont(SansSerif, 8.25));
    lblCopyright->setWordWrap(true);

    const std::array<QString, 2> captions { QStringLiteral("OK"), QStringLiteral("&Sistem...") };
    const std::array<QRect, 2> places { ui::twipsRect(4320, 1980, 1410, 330), ui::twipsRect(4320, 2460, 1410, 330) };
    for (int index = 0; index < 2; ++index) {
        auto *button = new QPushButton(captions[index], this);
        button->setObjectName(QStringLiteral("cmdAbout(%1)").arg(index));
        button->setGeometry(places[index]);
        button->setFont(ui::designFont(SansSerif, 8.25));
        QPalette buttonPalette = button->palette();
        buttonPalette.setColor(QPalette::Button, ui::colorFromValue(0x80000005));
        button->setPalette(buttonPalette);
        button->setAutoDefault(true);
        connect(button, &QPushButton::clicked, this, [this, index] { cmdAbout_Click(index); });
        cmdAbout[index] = button;
    }
    // "&Sistem..." carries the default role (Enter when no other button has the focus) and the
    // cancel role (Esc, see keyPressEvent).
    cmdAbout[1]->setDefault(true);
    setTabOrder(cmdAbout[0], cmdAbout[1]);
    cmdAbout[0]->setFocus();
}

void frmAbout::Form_Load()
{
    const CApplication application;
    lblAppTitle->setText(application.Title());
    lblAppTitle->adjustSize();
    lblVersion->setText(application.Version());
    lblVersion->adjustSize();
    lblCopyright->setText(application.Copyright());
    setWindowTitle(QStringLiteral("About ") + application.Title());
    CWindow().Center(this);
}

void frmAbout::Display()
{
    bool created = false;
    frmAbout *frm = ui::GlobalInstance<frmAbout>::get(&created);
    if (!created) {
        frm->show();
        frm->raise();
        frm->activateWindow();
        return;
    }
    frm->Form_Load();
    frm->show();
}

void frmAbout::keyPressEvent(QKeyEvent *event)
{
    // Esc presses the cancel button, which starts the tool; it does not close the window.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cmdAbout[1]->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmAbout::cmdAbout_Click(int Index)
{
    switch (Index) {
    case 0:
        close();
        break;
    case 1:
        StartSysInfo();
        break;
    default:
        break;
    }
}

void frmAbout::StartSysInfo()
{
    const QString title = CApplication().Title();
    // The platform reads the value into a buffer of 255 characters: at most 254 of them count.
    const QString path = ui::ProfileSettings::GetProfileString(
        QString::fromLatin1(SysInfoSection), QString::fromLatin1(SysInfoKey), QString(), 255);
    if (path.isEmpty()) {
        ui::MessageBox::show(QStringLiteral("Microsoft System Info is not available on this computer."),
            ui::MessageBox::OkOnly, title, this);
        return;
    }
    // The program is started as the setting names it, without a shell and without arguments.
    if (!QProcess::startDetached(path, QStringList()))
        ui::MessageBox::show(QStringLiteral("Program \"%1\" nije moguce pokrenuti.").arg(path),
            ui::MessageBox::Exclamation, title, this);
}

void frmAbout::closeEvent(QCloseEvent *event)
{
    QDialog::closeEvent(event);
    if (event->isAccepted())
        Form_Unload();
}

void frmAbout::Form_Unload()
{
    ui::GlobalInstance<frmAbout>::release(this);
}
