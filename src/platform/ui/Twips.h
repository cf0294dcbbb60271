#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

// Places, sizes and colours as the window layouts give them. A layout is written in twips
// (1440 to the inch); at 96 dpi that is 15 twips to a device-independent pixel, and Qt's
// high-DPI scaling does the rest.
namespace ui {

inline constexpr int TwipsPerPixel = 15;

int twipsToPixels(double twips);
double pixelsToTwips(int pixels);
QRect twipsRect(int left, int top, int width, int height);
QSize twipsSize(int width, int height);
QPoint twipsPoint(int left, int top);

// A colour value of the layouts: 0x00BBGGRR for a fixed colour, 0x800000nn for system colour nn
// (5 window background, 8 window text, 15 button face, ...), answered from the application palette.
QColor colorFromValue(quint32 value);

// A font of the layouts. Fonts the machine lacks ("MS Sans Serif") become Liberation Sans Narrow,
// else Liberation Sans, else the default UI font, at the given size and weight.
QFont designFont(const QString &family, double pointSize, bool bold = false);

} // namespace ui
