#include "platform/ui/Twips.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <cmath>

namespace ui {

int twipsToPixels(double twips)
{
    return static_cast<int>(std::lround(twips / TwipsPerPixel));
}

double pixelsToTwips(int pixels)
{
    return static_cast<double>(pixels) * TwipsPerPixel;
}

QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

QSize twipsSize(int width, int height)
{
    return QSize(twipsToPixels(width), twipsToPixels(height));
}

QPoint twipsPoint(int left, int top)
{
    return QPoint(twipsToPixels(left), twipsToPixels(top));
}

QColor colorFromValue(quint32 value)
{
    if (value & 0x80000000u) {
        const QPalette palette = QApplication::palette();
        switch (value & 0xFFu) {
        case 5:
            return palette.color(QPalette::Base);
        case 8:
            return palette.color(QPalette::Text);
        case 15:
            return palette.color(QPalette::Button);
        case 18:
            return palette.color(QPalette::ButtonText);
        default:
            return palette.color(QPalette::Window);
        }
    }
    return QColor(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
        static_cast<int>((value >> 16) & 0xFFu));
}

QFont designFont(const QString &family, double pointSize, bool bold)
{
    // The layouts were measured in a narrow bitmap sans-serif font of the same height as an
    // 8-point Arial but about a sixth narrower. Liberation Sans Narrow (Arial Narrow's metrics)
    // fits every caption in its box; Liberation Sans, which is as wide as Arial, does not, and
    // is only the next choice, before the desktop's default font.
    static const QString standIns[] = { QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Liberation Sans") };
    const QStringList families = QFontDatabase::families();
    QFont font = QApplication::font();
    if (families.contains(family)) {
        font = QFont(family);
    } else {
        for (const QString &standIn : standIns) {
            if (families.contains(standIn)) {
                font = QFont(standIn);
                break;
            }
        }
    }
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

} // namespace ui
