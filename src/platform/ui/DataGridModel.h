#pragma once

// A table model over a data control's result for a QTableView: one column per result column,
// headed by its name, in result order; one row per keyset row, plus the open AddNew row at the
// end while there is one. Values are read on demand by position (a million-row result is never
// read whole). Editing a cell types into the current row like a bound field; the data control
// writes it when the row is left. The model follows the recordset's signals.
//
// A text cell shows its first line, cut at ShownLength characters with an ellipsis; editing it
// starts from the whole text. A text longer than a cell's editor can hold (EditLimit) is edited
// in the window's bound boxes only: the editor would cut it.

#include "platform/ui/DataControl.h"

#include <QAbstractTableModel>
#include <QPointer>

class QTableView;

namespace ui {

class DataGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr qsizetype ShownLength = 300;
    static constexpr qsizetype EditLimit = 32767;

    explicit DataGridModel(DataControl *dataSource, QObject *parent = nullptr);

    DataControl *DataSource() const { return m_dataSource; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Shows the model in a view and ties the view's current row to the data control's: moving
    // in the view moves the current row (a refused move puts the view back), and a move by code
    // selects the row in the view.
    void attachView(QTableView *view);

private:
    void attachRecordset();
    void rowInserted(int position);
    void keysArrived(int position, int count);
    void rowRemoved(int position);
    void rowChanged(int position);
    void syncAddRow();
    void currentChanged();
    void checkCount();
    void selectCurrentRow();
    void viewRowChanged(const QModelIndex &current);
    bool isCell(const QModelIndex &index) const;
    bool tooLongToEdit(const QModelIndex &index) const;
    QVariant cellValue(int row, int column) const;
    void emitRowChanged(int row);

    QPointer<DataControl> m_dataSource;
    QPointer<dao::Recordset> m_rs;
    int m_keys = 0; // keyset rows the view knows of
    bool m_addRow = false; // whether the view shows the AddNew row after them
    int m_columns = 0;
    int m_current = -1; // the grid row last shown as current
    int m_removing = -1; // the row being removed, while the view has not been told
    int m_inserting = -1; // the row being inserted, while the view has not been told
    int m_arriving = -1; // where keys that arrived go, while the view has not been told
    int m_arrivingCount = 0;
    QPointer<QTableView> m_view;
    bool m_syncing = false; // the view's current row is being set from the data control
    bool m_changing = false; // rows are being inserted or removed, or the model reset
};

} // namespace ui
