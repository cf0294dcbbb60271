#include "forms/frmMain.h"

#include "app/CApplication.h"
#include "app/CWindow.h"
#include "platform/ui/Twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>

namespace {
QPointer<frmMain> instance;
bool ended = false;
int status = 0;
} // namespace

frmMain::frmMain()
{
    setObjectName(QStringLiteral("frmMain"));
    setAttribute(Qt::WA_DeleteOnClose, true);
    // Fixed single border: the client area is 6915 x 6165 twips, no maximise button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(ui::twipsSize(6915, 6165));
    setCentralWidget(new QWidget(this));
    Form_Load();
}

void frmMain::Form_Load()
{
    setWindowTitle(CApplication().Title());
    CWindow().Center(this);
}

void frmMain::Display()
{
    if (!instance)
        instance = new frmMain();
    instance->show();
}

void frmMain::closeEvent(QCloseEvent *event)
{
    event->accept();
    Form_Unload();
}

void frmMain::Form_Unload()
{
    instance = nullptr;
    endProgram(0);
}

void frmMain::endProgram(int code)
{
    ended = true;
    status = code;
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
