/*
 * Holds one task as a plain value without setters, so a task is changed by putting a new item in
 * its place.
 */
#pragma once

#include "todolist/TodoListExport.h"

#include <QString>

// One stored task: its text and its priority.
class TARNEL_TODOLIST_EXPORT CToDoItem
{
public:
    CToDoItem() = default;
    CToDoItem(qint16 priority, QString task);

    qint16 Priority() const { return m_priority; }
    const QString &Task() const { return m_task; }

    friend bool operator==(const CToDoItem &, const CToDoItem &) = default;

private:
    qint16 m_priority = 0;
    QString m_task;
};
