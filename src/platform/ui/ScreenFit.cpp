#include "platform/ui/ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace ui {

namespace {

// Runs a step once the window manager has framed the window (it frames a window only after it
// first appears), or never when no frame comes with the first pictures (no window manager).
class FrameWatcher : public QObject
{
public:
    FrameWatcher(QWidget *window, const QString &name, std::function<void()> framed)
        : QObject(window)
        , m_window(window)
        , m_framed(std::move(framed))
    {
        setObjectName(name);
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && m_window->isVisible()
            && (event->type() == QEvent::Paint || event->type() == QEvent::Move)) {
            if (m_window->frameGeometry().size() != m_window->size()) {
                m_window->removeEventFilter(this);
                m_framed();
                deleteLater();
            } else if (event->type() == QEvent::Paint && ++m_paints > 3) {
                m_window->removeEventFilter(this);
                deleteLater();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_window;
    std::function<void()> m_framed;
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
    // The frame counts in what must fit.
    if (!framed)
        whenFramed(
            window, QStringLiteral("ui.frameFitter"), [window, resizable] { fitToAvailableArea(window, resizable); });
}

void whenFramed(QWidget *window, const QString &name, std::function<void()> framed)
{
    if (!window->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        new FrameWatcher(window, name, std::move(framed));
}

} // namespace ui
