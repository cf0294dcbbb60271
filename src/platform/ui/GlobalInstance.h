#pragma once

#include <QPointer>
#include <QWidget>

namespace ui {

// A window's one global instance: created at first use, released by its unload handler
// (the window is deleted when it closes), so the next use creates a fresh window. A window whose
// constructor is private befriends this class.
template <typename Window> class GlobalInstance
{
public:
    // The instance, made now when there is none; *created (when given) tells whether it was.
    static Window *get(bool *created = nullptr)
    {
        const bool make = !instance();
        if (make) {
            instance() = new Window();
            instance()->setAttribute(Qt::WA_DeleteOnClose, true);
        }
        if (created)
            *created = make;
        return instance();
    }
    // For the unload handler: from now on the window no longer counts as loaded, though Qt
    // deletes it only later.
    static void release(const Window *window)
    {
        if (instance() == window)
            instance() = nullptr;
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
