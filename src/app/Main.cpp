#include "app/Main.h"

#include "forms/frmMain.h"
#include "platform/ui/MousePointer.h"

void Main()
{
    ui::MousePointer::set(ui::MousePointer::Hourglass);
    frmMain::Display();
    if (frmMain::programEnded())
        return;
    ui::MousePointer::set(ui::MousePointer::Default);
}
