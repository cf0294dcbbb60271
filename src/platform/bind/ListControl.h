#pragma once

#include <QString>
#include <QtGlobal>

// The part of a list control (a drop-down list or a list box) that the data classes fill:
// add an item, learn where the last one went, and keep a 32-bit value per item. The windows
// adapt their widgets to it, so the data layer needs no widget.
class ListControl
{
public:
    virtual ~ListControl() = default;

    // Adds one item: in sorted place for a sorted control, at the end otherwise.
    virtual void AddItem(const QString &text) = 0;
    // The index of the item added last (-1 before any).
    virtual int NewIndex() const = 0;
    virtual qint32 ItemData(int index) const = 0;
    virtual void setItemData(int index, qint32 value) = 0;

    // Bulk filling: between beginBulk and endBulk the items may be collected and put into the
    // control in one go at endBulk. While collecting, NewIndex and ItemData still refer to the
    // items as added; the control's own indices are right again after endBulk.
    virtual void beginBulk() { }
    virtual void endBulk() { }
    // While filling in bulk: about this many items will follow (a hint; more or fewer may come).
    virtual void reserve(int items) { (void)items; }
};
