/*
 * Shows the splash and the main window under an hourglass pointer, after wiring the login dialog's
 * help request to the help viewer.
 */
#include "startup/Main.h"

#include "appinfo/CApplication.h"
#include "forms/frmLogin.h"
#include "forms/frmMain.h"
#include "forms/frmSplash.h"
#include "platform/ui/HelpViewer.h"
#include "platform/ui/MousePointer.h"

void connectLoginHelp()
{
    static bool connected = false;
    // A second connection would open the help topic twice for one request, so later calls do
    // nothing.
    if (connected)
        return;
    connected = true;
    frmLogin &login = frmLogin::instance();
    QObject::connect(&login, &frmLogin::helpRequested, &login,
        [](int contextId) { ui::showHelpTopic(CApplication().HelpFile(), contextId); });
}

void Main()
{
    ui::MousePointer::set(ui::MousePointer::Hourglass);
    frmSplash::Display();
    connectLoginHelp();
    frmMain::Display();
    if (frmMain::programEnded())
        return;
    ui::MousePointer::set(ui::MousePointer::Default);
}
