/*
 * Offers the rows of one data control as choices for a bound column. fillList rebuilds the items
 * from the row source, with the list field as text and the bound column as item data, and ends in
 * refresh, which selects the item matching the current value. A user's choice goes the other way,
 * as the item's data through userChanged.
 */
#include "platform/ui/DataCombo.h"

#include <QKeyEvent>

namespace ui {

DataCombo::DataCombo(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(false);
    // activated comes from the user's choice only (mouse or keys), never from setCurrentIndex.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            userChanged(itemData(index));
    });
}

DataControl *DataCombo::RowSource() const
{
    return m_rowSource;
}

void DataCombo::setRowSource(DataControl *rowSource)
{
    // Without this the former row source would go on refilling the list.
    if (m_rowSource)
        disconnect(m_rowSource, nullptr, this, nullptr);
    m_rowSource = rowSource;
    if (m_rowSource)
        connect(m_rowSource, &DataControl::recordsetChanged, this, &DataCombo::fillList);
    // Also runs for a null row source, which empties the list.
    fillList();
}

QString DataCombo::ListField() const
{
    return m_listField;
}

void DataCombo::setListField(const QString &field)
{
    m_listField = field;
    fillList();
}

QString DataCombo::BoundColumn() const
{
    return m_boundColumn;
}

void DataCombo::setBoundColumn(const QString &field)
{
    m_boundColumn = field;
    fillList();
}

void DataCombo::fillList()
{
    clear();
    dao::Recordset *rs = m_rowSource ? m_rowSource->Recordset() : nullptr;
    if (rs && rs->isOpen()) {
        const int listColumn = rs->FieldIndex(m_listField);
        const int keyColumn = rs->FieldIndex(m_boundColumn);
        // While either column is not found the list stays empty, so the setters may be called in
        // any order.
        if (listColumn >= 0 && keyColumn >= 0) {
            // One pass over every row: the row source's current row stays where it is.
            rs->scanRows({ listColumn, keyColumn }, [this](int, const std::vector<QVariant> &values) {
                // Values come in the order the columns were asked for. A null text still gets an
                // item, blank but selectable, so its key is not lost.
                addItem(values[0].isNull() ? QString() : values[0].toString(), values[1]);
            });
        }
    }
    // clear() dropped the selection, so it is found again from the bound value, even when the list
    // is now empty.
    refresh();
}

void DataCombo::refresh()
{
    const QVariant key = currentValue();
    int found = -1;
    // The first match wins: with keys 4, 7, 7 and value 7, index 1 is selected. A null or
    // unmatched value selects nothing, and the column keeps its value.
    for (int i = 0; i < count() && found < 0 && !key.isNull(); ++i) {
        if (dao::valuesMatch(itemData(i), key))
            found = i;
    }
    setCurrentIndex(found);
}

void DataCombo::keyPressEvent(QKeyEvent *event)
{
    // Esc is used up only when a choice was dropped; otherwise QComboBox handles it as usual.
    if (event->key() == Qt::Key_Escape && discardUserChange()) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

} // namespace ui
