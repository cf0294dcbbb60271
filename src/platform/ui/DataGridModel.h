#pragma once

// A table model over a data control's result for a QTableView: one column per result column,
// headed by its name, in result order; one row per keyset row, plus the open AddNew row at the
// end while there is one. Values are read on demand by position (a million-row result is never
// read whole). Editing a cell types into the current row like a bound field; the data control
// writes it when the row is left. The model follows the recordset's signals.
//
// A model can hold a window of the result instead of every row (setWindowRows): at most that
// many rows from windowOffset() on. Qt's views keep some bytes per row of their model, however
// few rows they show; a window keeps that constant at any size of result. The view that shows a
// window (DataGridView) shows the whole result to the user through a scroll bar of its own and
// asks the model to move the window as the user moves. Positions in the result are this model's
// business alone: the data control and its users speak of positions, the view of model rows.
//
// A text cell shows its first line, cut at ShownLength characters with an ellipsis; editing it
// starts from the whole text. A text longer than a cell's editor can hold (EditLimit) is edited
// in the window's bound boxes only: the editor would cut it.

#include "platform/ui/DataControl.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <algorithm>
#include <functional>

class QTableView;

namespace ui {

class DataGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr qsizetype ShownLength = 300;
    static constexpr qsizetype EditLimit = 32767;
    // The window a DataGridView sets: far more rows than a screen holds, few enough that moving
    // the window costs a view little.
    static constexpr int WindowRows = 32768;

    explicit DataGridModel(DataControl *dataSource, QObject *parent = nullptr);

    DataControl *DataSource() const { return m_dataSource; }

    // What the row selector shows: the current row, the current row holding typed edits, the
    // AddNew row.
    static const QStringList &rowSelectorMarks();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // At most rows model rows (0: every row of the result, the default). Starts the model again.
    void setWindowRows(int rows);
    int windowRows() const { return m_limit; }
    // The result's position of model row 0.
    int windowOffset() const { return m_offset; }
    // The rows of the result as the model knows them: the keyset's rows known so far, and the
    // AddNew row while there is one.
    int totalRows() const { return m_keys + (m_addRow ? 1 : 0); }
    // The model row of a position of the result; -1 outside the window.
    int modelRow(int position) const;
    int position(int modelRow) const { return m_offset + modelRow; }
    // Moves the window where it must, so that it holds the positions first..last with rows to
    // spare on either side (unless the result ends there). Tells whether it moved.
    bool showPositions(int first, int last);
    // Moves the window to the data control's current row when it lies outside, and makes it the
    // view's current row again (without scrolling the view).
    void showCurrentRow();
    // Whether the result's keys are still arriving (totalRows() still grows).
    bool rowsStillArriving() const;
    // Whether rows are being inserted or removed, or the model reset: a view's current row
    // moving now is the view's own doing, not the user's.
    bool isChanging() const { return m_changing; }

    // Shows the model in a view and ties the view's current row to the data control's: moving
    // in the view moves the current row (a refused move puts the view back), and a move by code
    // selects the row in the view.
    void attachView(QTableView *view);

signals:
    // The window moved, or the result's rows changed (also where the model's rows did not).
    void windowChanged();
    // The model rows first..last are about to leave the window; the result keeps them.
    void windowAboutToDrop(int first, int last);
    // Keys of the result arrived (after windowChanged): the result grew.
    void rowsArrived();

private:
    void attachRecordset();
    void rowInserted(int position);
    void keysArrived(int position, int count);
    void rowRemoved(int position);
    void rowChanged(int position);
    void syncAddRow();
    void currentChanged();
    void checkCount();
    void selectCurrentRow(bool scroll = true);
    void syncSelection();
    void viewRowChanged(const QModelIndex &changed);
    bool isCell(const QModelIndex &index) const;
    bool tooLongToEdit(const QModelIndex &index) const;
    QVariant cellValue(int position, int column) const;
    void emitRowChanged(int position);
    int fitRows(int total) const { return m_limit > 0 ? std::min(total, m_limit) : total; }
    bool insertPositions(int at, int count, const std::function<void()> &apply);
    void removePosition(int at, const std::function<void()> &apply);
    void dropRows(int first, int last);
    void fillWindow();
    void moveWindow(int offset);
    int topPosition() const;
    void putOnTop(int position);

    QPointer<DataControl> m_dataSource;
    QPointer<dao::Recordset> m_rs;
    int m_keys = 0; // keyset rows the view knows of
    bool m_addRow = false; // whether the view knows of the AddNew row after them
    int m_columns = 0;
    int m_limit = 0; // the most rows the model holds; 0: every row
    int m_offset = 0; // the position of model row 0
    int m_rows = 0; // the model's rows: fitRows(totalRows())
    int m_current = -1; // the position last shown as current
    // While the view has not been told of a change the recordset made, the positions from
    // m_pendingAt on lie m_pendingShift further on in the recordset (-1: the row at m_pendingAt
    // was removed).
    int m_pendingAt = -1;
    int m_pendingShift = 0;
    QPointer<QTableView> m_view;
    bool m_syncing = false; // the view's current row is being set from the data control
    bool m_changing = false; // rows are being inserted or removed, or the model reset
};

} // namespace ui
