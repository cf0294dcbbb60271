#include "platform/ui/ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace ui {

namespace {

// Fits the window once more when its frame is known: a window manager frames a window only
// after it first appears, and the frame counts in what must fit.
class FrameFitter : public QObject
{
public:
    FrameFitter(QWidget *window, bool resizable)
        : QObject(window)
        , m_window(window)
        , m_resizable(resizable)
    {
        setObjectName(QStringLiteral("ui.frameFitter"));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && m_window->isVisible()
            && (event->type() == QEvent::Paint || event->type() == QEvent::Move)) {
            if (m_window->frameGeometry().size() != m_window->size()) {
                m_window->removeEventFilter(this);
                fitToAvailableArea(m_window, m_resizable);
                deleteLater();
            } else if (event->type() == QEvent::Paint && ++m_paints > 3) {
                // No frame came with the first pictures: there is none (no window manager).
                m_window->removeEventFilter(this);
                deleteLater();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_window;
    bool m_resizable;
    int m_paints = 0;
};

int fittedStart(int start, int length, int areaStart, int areaLength)
{
    return std::clamp(start, areaStart, std::max(areaStart, areaStart + areaLength - length));
}

} // namespace

QRect fittedFrame(const QRect &frame, const QRect &area, const QSize &minimum, bool resizable)
{
    QSize size = frame.size();
    if (resizable)
        size = size.boundedTo(area.size()).expandedTo(minimum);
    return QRect(QPoint(fittedStart(frame.x(), size.width(), area.x(), area.width()),
                     fittedStart(frame.y(), size.height(), area.y(), area.height())),
        size);
}

void fitToAvailableArea(QWidget *window, bool resizable)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const bool framed = window->isVisible();
    // Before it is shown a window's outer rectangle is its own.
    const QRect frame = framed ? window->frameGeometry() : QRect(window->pos(), window->size());
    const QSize border = frame.size() - window->size();
    const QRect fitted = fittedFrame(frame, screen->availableGeometry(), window->minimumSize() + border, resizable);
    if (fitted.size() != frame.size())
        window->resize(fitted.size() - border);
    if (fitted.topLeft() != frame.topLeft())
        window->move(fitted.topLeft()); // a window's position is its frame's
    if (!framed && !window->findChild<QObject *>(QStringLiteral("ui.frameFitter"), Qt::FindDirectChildrenOnly))
        new FrameFitter(window, resizable);
}

} // namespace ui
