/*
 * Moves the text, taken by value, into the item without a second copy.
 */
#include "todolist/CToDoItem.h"

CToDoItem::CToDoItem(qint16 priority, QString task)
    : m_priority(priority)
    , m_task(std::move(task))
{ }
