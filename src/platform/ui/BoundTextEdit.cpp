#include "platform/ui/BoundTextEdit.h"

#include "platform/ui/LongTextBox.h"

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
        if (m_filling)
            return;
        m_shown = m_edit->toPlainText();
        userChanged(m_shown);
    });
    m_edit->installEventFilter(this);
    bind(dataSource, dataField);
}

void BoundTextEdit::refresh()
{
    // Compared with what the box was last given or typed, not with a fresh copy of its document:
    // a text of many megabytes is then compared in no time (it is the same string).
    const QString text = displayText();
    if (m_shown == text)
        return;
    m_shown = text;
    m_filling = true;
    if (auto *box = qobject_cast<LongTextBox *>(m_edit))
        box->setText(text);
    else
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
