#include "platform/ui/BoundLineEdit.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace ui {

BoundLineEdit::BoundLineEdit(QLineEdit *edit, DataControl *dataSource, const QString &dataField)
    : QObject(edit)
    , m_edit(edit)
{
    // textEdited comes from the user only; setText below does not raise it.
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString &text) { userChanged(text); });
    m_edit->installEventFilter(this);
    bind(dataSource, dataField);
}

void BoundLineEdit::refresh()
{
    const QString text = displayText();
    // The box that is being typed into already shows its text; leave its cursor alone.
    if (m_edit->text() != text)
        m_edit->setText(text);
}

bool BoundLineEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && discardUserChange())
        return true;
    return QObject::eventFilter(watched, event);
}

} // namespace ui
