#pragma once

// Binds a QPlainTextEdit (a multi-line box) to a column of a data control. A change by the user
// marks the column changed, a fill by code does not; Esc in a changed box shows the stored value
// again. The adapter lives as long as the box.

#include "platform/ui/BoundField.h"

#include <QObject>
#include <QString>

class QPlainTextEdit;

namespace ui {

class BoundTextEdit : public QObject, public BoundField
{
    Q_OBJECT

public:
    BoundTextEdit(QPlainTextEdit *edit, DataControl *dataSource, const QString &dataField);

    QPlainTextEdit *edit() const { return m_edit; }
    void refresh() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPlainTextEdit *m_edit;
    bool m_filling = false;
    QString m_shown; // the text the box holds: what it was filled with or the user made of it
};

} // namespace ui
