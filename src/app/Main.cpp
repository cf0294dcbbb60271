/*
 * Shows the splash and main windows under an hourglass pointer, connecting login help before the
 * main window opens because a signal emitted before its connection is lost.
 */
#include "app/Main.h"

#include "app/CApplication.h"
#include "forms/frmLogin.h"
#include "forms/frmMain.h"
#include "forms/frmSplash.h"
#include "platform/ui/HelpViewer.h"
#include "platform/ui/MousePointer.h"

void Main()
{
    ui::MousePointer::set(ui::MousePointer::Hourglass);
    frmSplash::Display();
    // F1 in the login dialog opens its topic of the help file.
    QObject::connect(&frmLogin::instance(), &frmLogin::helpRequested, &frmLogin::instance(),
                     [](int contextId) { ui::showHelpTopic(CApplication().HelpFile(), contextId); });
    frmMain::Display();
    // An ended program keeps the hourglass.
    if (frmMain::programEnded())
        return;
    ui::MousePointer::set(ui::MousePointer::Default);
}
