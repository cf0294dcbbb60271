#pragma once

// The data grid: a table view over a DataGridModel that holds a window of a large result. The
// user sees the whole result all the same: the scroll bar at the side is the view's own, over
// every row of the result, and moving through the rows by scroll bar, wheel, keys or code moves
// the window along. The table view's own vertical scroll bar, which covers the window only, is
// kept hidden; the view's scrolling inside the window still goes through it.
//
// While the result's keys are still arriving, the bar's range grows: a thumb the user dragged
// keeps its share of the bar (the rows shown follow it), so that once every key is known the grid
// shows the place of the whole result where the user let go.
//
// The row selector column always shows, at the width of its widest mark, wherever the current
// row is. Tab and Shift+Tab (also with Ctrl, and from an open cell editor, which hands its text
// to the row first) move the focus to the next and previous control; the arrow keys move in the
// grid.

#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>

class QScrollBar;

namespace ui {

class DataControl;
class DataGridModel;

class DataGridView : public QTableView
{
    Q_OBJECT

public:
    explicit DataGridView(QWidget *parent = nullptr);

    // A DataGridModel without a window of its own gets one of DataGridModel::WindowRows rows.
    void setModel(QAbstractItemModel *model) override;

    // The scroll bar the user sees: one step per row of the whole result.
    QScrollBar *rowScrollBar() const { return m_bar; }

    using QTableView::edit;

    // Hands the text of a cell editor open on the current row to the row and closes the editor,
    // as Return does. The data control asks for it before every write of the row (also when
    // the window closes or a signal ends the program), and a window move asks for it before
    // the row leaves the window.
    void commitOpenEditor();

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void updateGeometries() override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    void syncBar();
    void barMoved(int value);
    void viewScrolled();
    void commitEditor(int first, int last);
    void keepShare();

    QPointer<DataGridModel> m_model;
    QPointer<DataControl> m_dataControl; // the model's, asking for the open editor's text
    QScrollBar *m_bar = nullptr;
    QPersistentModelIndex m_editing; // the cell of the editor opened last
    bool m_syncing = false; // the bar is being set from the view
    bool m_scrolling = false; // the view is being scrolled to where the bar was moved
    bool m_keyMoved = false; // the key being handled moved the cursor
    double m_share = -1; // while the result grows: the share of the bar the thumb was dragged to
    bool m_landing = false; // the bar is being put back at m_share
    int m_shareTotal = 0; // the result's rows when m_share was last applied
};

} // namespace ui
