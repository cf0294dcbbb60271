#include "app/Main.h"
#include "forms/frmMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarnel"));
    QApplication::setOrganizationName(QStringLiteral("tarnel"));
    QApplication::setQuitOnLastWindowClosed(false);
    Main();
    if (frmMain::programEnded())
        return frmMain::exitCode();
    return QApplication::exec();
}
