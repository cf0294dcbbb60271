#include "forms/frmMain.h"
#include "platform/ui/QuitRequest.h"
#include "platform/ui/Twips.h"
#include "startup/Main.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarnel"));
    QApplication::setOrganizationName(QStringLiteral("tarnel"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Every window is laid out for this font; controls without a font of their own use it.
    QApplication::setFont(ui::designFont(QStringLiteral("MS Sans Serif"), 8.25));
    // A logout, a closed terminal or Ctrl+C stores the typed work as the close box does.
    QObject::connect(&ui::QuitRequest::install(), &ui::QuitRequest::requested, [] { frmMain::quitOnRequest(); });
    Main();
    if (frmMain::programEnded())
        return frmMain::exitCode();
    return QApplication::exec();
}
