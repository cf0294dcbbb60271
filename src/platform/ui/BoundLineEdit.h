#pragma once

// Binds a QLineEdit to a column of a data control. Typing marks the column changed; Esc in a
// changed box shows the stored value again. The adapter lives as long as the box.

#include "platform/ui/BoundField.h"

#include <QObject>

class QLineEdit;

namespace ui {

class BoundLineEdit : public QObject, public BoundField
{
    Q_OBJECT

public:
    BoundLineEdit(QLineEdit *edit, DataControl *dataSource, const QString &dataField);

    QLineEdit *edit() const { return m_edit; }
    void refresh() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_edit;
};

} // namespace ui
