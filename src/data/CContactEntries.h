#pragma once

#include <QtGlobal>

namespace bind {
class DataSource;
}

// Which contact entries the main window's record source shows, and new entries with the right
// keys. The entries themselves live in the record source.
class CContactEntries
{
public:
    // A new entry's person was deleted by another program: "Record is deleted."
    static constexpr long ErrPersonDeleted = 3167;

    // Stores the user's key, then shows all of that user's entries. A new entry is stored only
    // while its person is (ErrPersonDeleted otherwise).
    void Init(bind::DataSource *dat, qint32 lUserID);
    // Shows the user's entries, only those with person lPersonID when it is greater than 0.
    void Reposition(bind::DataSource *dat, qint32 lPersonID);
    // Starts a new entry carrying the user's key, the last queried person key and today's date.
    void NewContact(bind::DataSource *dat);

    qint32 salesPersonKey() const { return m_salesPersonID; }
    qint32 personKey() const { return m_personID; }

private:
    qint32 m_salesPersonID = 0;
    qint32 m_personID = 0;
};
