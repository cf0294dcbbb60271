#include "forms/frmSplash.h"

#include "platform/ui/GlobalInstance.h"

#include "appinfo/CApplication.h"
#include "platform/ui/Twips.h"
#include "services/CWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QWindow>

namespace {

const QString SansSerif = QStringLiteral("MS Sans Serif");

// Shape1: an opaque rectangle with a thick border, drawn beneath the panels.
class ShapeRectangle : public QWidget
{
public:
    ShapeRectangle(QWidget *parent, int borderWidth)
        : QWidget(parent)
        , m_borderWidth(borderWidth)
    { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ui::colorFromValue(0x80000005));
        // The border lies inside the shape's bounds, as the design's shapes draw it.
        const int half = m_borderWidth / 2;
        QPen pen(ui::colorFromValue(0x80000008), m_borderWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.drawRect(rect().adjusted(half, half, -(m_borderWidth - half), -(m_borderWidth - half)));
    }

private:
    int m_borderWidth;
};

// A picture box used as a plain panel: a filled background of its own.
QWidget *panel(QWidget *parent, const QString &name, const QRect &place, quint32 background)
{
    auto *box = new QWidget(parent);
    box->setObjectName(name);
    box->setGeometry(place);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, ui::colorFromValue(background));
    box->setPalette(palette);
    box->setAutoFillBackground(true);
    return box;
}

QLabel *label(QWidget *parent, const QString &name, const QRect &place, const QString &text, const QFont &font)
{
    auto *control = new QLabel(text, parent);
    control->setObjectName(name);
    control->setGeometry(place);
    control->setFont(font);
    control->setTextFormat(Qt::PlainText);
    return control;
}

void setTextColor(QWidget *widget, quint32 value)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, ui::colorFromValue(value));
    widget->setPalette(palette);
}

} // namespace

frmSplash *frmSplash::loadedInstance()
{
    return ui::GlobalInstance<frmSplash>::existing();
}

QString frmSplash::legalNotice()
{
    return QStringLiteral("Zasticeno zakonom o autorskim pravima. Pogledajte prozor About.");
}

frmSplash::frmSplash()
{
    setObjectName(QStringLiteral("frmSplash"));
    // No border, no title bar, no buttons; a splash window is kept out of the task bar.
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    // It takes no input: showing it leaves the keyboard focus where it is, so its closing in the
    // middle of the login leaves the login dialog active.
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setFixedSize(ui::twipsSize(8175, 4785));
    setWindowIcon(QIcon(QStringLiteral(":/images/tarnel.svg")));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ui::colorFromValue(0x80000005));
    palette.setColor(QPalette::WindowText, ui::colorFromValue(0x80000008));
    setPalette(palette);
    setAutoFillBackground(true);
    setFont(ui::designFont(SansSerif, 8.25, true));

    auto *Shape1 = new ShapeRectangle(this, 6);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setGeometry(ui::twipsRect(0, 0, 8175, 4800));

    QWidget *SSPanel1 = panel(this, QStringLiteral("SSPanel1"), ui::twipsRect(60, 60, 8070, 4680), 0x00C0C0C0);

    QWidget *SSFrame1 = panel(SSPanel1, QStringLiteral("SSFrame1"), ui::twipsRect(300, 240, 7515, 4095), 0x8000000F);
    QWidget *picSplash = panel(SSFrame1, QStringLiteral("picSplash"), ui::twipsRect(240, 180, 7212, 3852), 0x8000000F);

    lblVersion = label(picSplash, QStringLiteral("lblVersion"), ui::twipsRect(2820, 2640, 4356, 552),
        QStringLiteral("Verzija #"), ui::designFont(SansSerif, 9.75, true));
    lblVersion->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    lblCopyRight = label(picSplash, QStringLiteral("lblCopyRight"), ui::twipsRect(3120, 3300, 3732, 492),
        QStringLiteral("Copyright"), font());
    lblCopyRight->setWordWrap(true);
    lblCopyRight->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto *imgApp = label(picSplash, QStringLiteral("imgApp"), ui::twipsRect(300, 480, 2535, 2535), QString(), font());
    // A missing picture leaves the image empty.
    const QPixmap picture(QStringLiteral(":/images/splash.bmp"));
    if (!picture.isNull()) {
        imgApp->setScaledContents(true);
        imgApp->setPixmap(picture);
    }

    // The title panel lies over the frame, as its place in the layout shows.
    QWidget *pnlSplash
        = panel(SSPanel1, QStringLiteral("pnlSplash"), ui::twipsRect(3000, 1440, 4935, 1575), 0x00C0C0C0);
    pnlSplash->setFont(ui::designFont(SansSerif, 19.5, true));
    setTextColor(pnlSplash, 0x00FF0000);
    pnlSplash->raise();

    lblSplash = label(pnlSplash, QStringLiteral("lblSplash"), ui::twipsRect(60, 180, 4395, 1035),
        QStringLiteral("Ime aplikacije"), ui::designFont(SansSerif, 24, true));
    lblSplash->setAlignment(Qt::AlignRight | Qt::AlignTop);
    lblSplash->setWordWrap(true);
    setTextColor(lblSplash, 0x00FF0000);

    auto *Label1
        = label(pnlSplash, QStringLiteral("Label1"), ui::twipsRect(4440, 60, 375, 255), QStringLiteral("TM"), font());
    setTextColor(Label1, 0x80000008);

    auto *lblCopyright2 = label(SSPanel1, QStringLiteral("lblCopyright2"), ui::twipsRect(240, 4380, 7455, 210),
        legalNotice(), ui::designFont(SansSerif, 8.25));
    lblCopyright2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    tmrUnload = new QTimer(this);
    tmrUnload->setObjectName(QStringLiteral("tmrUnload"));
    tmrUnload->setInterval(UnloadInterval);
    tmrUnload->setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the window is to stay at least the full interval.
    tmrUnload->setTimerType(Qt::PreciseTimer);
    connect(tmrUnload, &QTimer::timeout, this, &frmSplash::tmrUnload_Timer);
}

void frmSplash::Form_Load()
{
    const CApplication application;
    lblSplash->setText(application.Title());
    lblVersion->setText(application.Version());
    lblCopyRight->setText(application.Copyright());
    CWindow().Center(this);
    CWindow().setOnTop(this, -1);
    tmrUnload->start();
}

void frmSplash::Display()
{
    bool created = false;
    QPointer<frmSplash> frm = ui::GlobalInstance<frmSplash>::get(&created);
    if (created)
        frm->Form_Load();
    frm->show();

    // Draw it now: the caller goes on with work that keeps the event loop from running. Waiting
    // for the window system to expose the window handles no user input.
    QElapsedTimer waited;
    waited.start();
    while (frm && frm->windowHandle() && !frm->windowHandle()->isExposed() && waited.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    if (frm)
        frm->repaint();
}

void frmSplash::tmrUnload_Timer()
{
    close();
}

void frmSplash::closeEvent(QCloseEvent *event)
{
    event->accept();
    Form_Unload();
}

void frmSplash::Form_Unload()
{
    tmrUnload->stop();
    ui::GlobalInstance<frmSplash>::release(this);
}
