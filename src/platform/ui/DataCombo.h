#pragma once

// The data-bound combo box: lists one column (ListField) of every row of a second data control
// (RowSource) and, for the row the user picks, stores its key column (BoundColumn) in the bound
// column (DataField) of its own data control (DataSource). It shows the entry of the row whose
// key the current row holds, and nothing when no row has that key. Not editable: only listed
// entries can be chosen. Esc after a choice shows the stored value again.

#include "platform/ui/BoundField.h"

#include <QComboBox>

namespace ui {

class DataCombo : public QComboBox, public BoundField
{
    Q_OBJECT

public:
    explicit DataCombo(QWidget *parent = nullptr);

    DataControl *RowSource() const;
    void setRowSource(DataControl *rowSource);
    QString ListField() const;
    void setListField(const QString &field);
    QString BoundColumn() const;
    void setBoundColumn(const QString &field);

    // Lists the row source's rows again (done by itself after each Refresh of the row source).
    void fillList();
    void refresh() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<DataControl> m_rowSource;
    QString m_listField;
    QString m_boundColumn;
};

} // namespace ui
