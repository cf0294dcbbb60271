#pragma once

#include <QPointF>
#include <QSizeF>

class QWidget;

// Small window services the windows share: centring, keeping on top, and Cut, Copy and Paste
// on the focused control's selection. Holds no state; every caller makes its own instance.
class CWindow
{
public:
    // True (-1) keeps frmTop above ordinary windows; any other value gives that up. The window
    // is not moved, resized or activated.
    void setOnTop(QWidget *frmTop, int flag) const;
    void Center(QWidget *frm) const;
    void EditCopy() const;
    void EditCut() const;
    void EditPaste() const;

    // Where Center puts a window of the given outer size on an area of the given size, in
    // twips: unrounded, unclamped.
    static QPointF centredPlace(QSizeF areaTwips, QSizeF windowTwips);
};
