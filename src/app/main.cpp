#include "app/Main.h"
#include "forms/frmMain.h"
#include "platform/ui/Twips.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarnel"));
    QApplication::setOrganizationName(QStringLiteral("tarnel"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Every window is laid out for this font; controls without a font of their own use it.
    QApplication::setFont(ui::designFont(QStringLiteral("MS Sans Serif"), 8.25));
    Main();
    if (frmMain::programEnded())
        return frmMain::exitCode();
    return QApplication::exec();
}
