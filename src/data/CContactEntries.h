#pragma once

#include <QtGlobal>

namespace ui {
class DataControl;
}

// Which contact entries the main window's data control shows, and new entries with the right
// keys. The entries themselves live in the data control.
class CContactEntries
{
public:
    // Stores the user's key, then shows all of that user's entries.
    void Init(ui::DataControl *dat, qint32 lUserID);
    // Shows the user's entries, only those with person lPersonID when it is greater than 0.
    void Reposition(ui::DataControl *dat, qint32 lPersonID);
    // Starts a new entry carrying the user's key, the last queried person key and today's date.
    void NewContact(ui::DataControl *dat);

    qint32 salesPersonKey() const { return m_salesPersonID; }
    qint32 personKey() const { return m_personID; }

private:
    qint32 m_salesPersonID = 0;
    qint32 m_personID = 0;
};
