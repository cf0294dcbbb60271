#pragma once

#include <QString>

#include <functional>

class QRect;
class QSize;
class QWidget;

namespace ui {

// Where a window of the given outer size (frame included) goes so that all of it is inside area:
// the size kept where it fits, else cut to the area (resizable windows only: a fixed one keeps
// its size and its top-left corner, title bar and close box, at the area's top-left), and the
// top-left corner moved in only as far as needed.
QRect fittedFrame(const QRect &frame, const QRect &area, const QSize &minimum, bool resizable);

// Fits a top-level window into its screen's available area (see fittedFrame). A window not shown
// yet has no frame: it is fitted again once the window manager has framed it.
void fitToAvailableArea(QWidget *window, bool resizable);

// Runs framed once the window manager has framed a window shown for the first time (a frame comes
// only after it appears); never when no frame comes with its first pictures (no window manager).
// One watch of each name at a time: a second one of the same name is not added.
void whenFramed(QWidget *window, const QString &name, std::function<void()> framed);

} // namespace ui
