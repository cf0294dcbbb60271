/*
 * Qt stacks override cursors, so set() pops them all first; setting Hourglass twice therefore
 * still takes only one Default to undo.
 */
#include "platform/ui/MousePointer.h"

#include <QCursor>
#include <QGuiApplication>

namespace ui::MousePointer {

namespace {
int current = Default;
}

int get()
{
    return current;
}

void set(int pointer)
{
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    current = pointer;
    if (pointer == Hourglass)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

} // namespace ui::MousePointer
