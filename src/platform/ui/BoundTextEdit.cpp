#include "platform/ui/BoundTextEdit.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>

namespace ui {

BoundTextEdit::BoundTextEdit(QPlainTextEdit *edit, DataControl *dataSource, const QString &dataField)
    : QObject(edit)
    , m_edit(edit)
{
    // QPlainTextEdit reports changes by code too; those made in refresh() are not the user's.
    connect(m_edit, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_filling)
            userChanged(m_edit->toPlainText());
    });
    m_edit->installEventFilter(this);
    bind(dataSource, dataField);
}

void BoundTextEdit::refresh()
{
    const QString text = displayText();
    if (m_edit->toPlainText() == text)
        return;
    m_filling = true;
    m_edit->setPlainText(text);
    m_filling = false;
}

bool BoundTextEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && discardUserChange())
        return true;
    return QObject::eventFilter(watched, event);
}

} // namespace ui
