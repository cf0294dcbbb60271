#pragma once

// A control bound to one column (DataField) of a data control (DataSource): it shows that column
// of the current row and hands what the user types to the data control, which writes it when the
// row is left. Filling the control by code never counts as typing.

#include "platform/ui/DataControl.h"

#include <QPointer>
#include <QString>
#include <QVariant>

namespace ui {

class BoundField : public bind::RowView
{
public:
    virtual ~BoundField();
    BoundField(const BoundField &) = delete;
    BoundField &operator=(const BoundField &) = delete;

    DataControl *DataSource() const;
    void setDataSource(DataControl *dataControl);
    QString DataField() const;
    void setDataField(const QString &field);

    // Shows the current row: what the user typed into this column, else the stored value.
    // Called by the data control on every change of the current row or of the typed values.
    void refresh() override = 0;

protected:
    BoundField() = default;
    void bind(DataControl *dataControl, const QString &field);

    // The bound column in the data control's open result, -1 when there is none.
    int column() const;
    bool isTyped() const;
    // The text to show: the typed text, else the stored value (dates in the short form, empty
    // for null).
    QString displayText() const;
    // The value to show: the typed value, else the stored one.
    QVariant currentValue() const;
    // The user changed the control.
    void userChanged(const QVariant &value);
    // Esc: drops this column's typed value. False when there was none (the key is not used).
    bool discardUserChange();

private:
    QPointer<DataControl> m_dataSource;
    QString m_dataField;
};

} // namespace ui
