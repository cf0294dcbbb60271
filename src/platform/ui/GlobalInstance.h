#pragma once

#include <QPointer>
#include <QWidget>

namespace ui {

// A window's one global instance: created at first use, released by its unload handler
// (the window is deleted when it closes), so the next use creates a fresh window.
template <typename Window> class GlobalInstance
{
public:
    static Window *get()
    {
        if (!instance()) {
            instance() = new Window();
            instance()->setAttribute(Qt::WA_DeleteOnClose, true);
        }
        return instance();
    }
    static Window *existing() { return instance().data(); }
    static bool loaded() { return !instance().isNull(); }

private:
    static QPointer<Window> &instance()
    {
        static QPointer<Window> window;
        return window;
    }
};

} // namespace ui
