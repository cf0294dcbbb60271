#pragma once

// The rows most tests start from, added through whatever insert the test database has
// (an SQLite file, the test server, or either): a person of a sales person, and a contact entry.

#include <QString>
#include <QVariantList>

template <typename Database> class ContactRows
{
public:
    qint64 addPerson(
        qint64 salesPersonID, const QString &firstName, const QString &lastName, const QString &phone = QString())
    {
        return database().insert(
            QStringLiteral("INSERT INTO Person (SalesPersonID, FirstName, LastName, Phone) VALUES (?, ?, ?, ?)"),
            { salesPersonID, firstName, lastName, phone });
    }

    qint64 addEntry(
        qint64 salesPersonID, qint64 personID, const QString &isoDate, int contactType, const QString &description)
    {
        return database().insert(
            QStringLiteral("INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactType, "
                           "contactDescription) VALUES (?, ?, ?, ?, ?)"),
            { salesPersonID, personID, isoDate, contactType, description });
    }

private:
    Database &database() { return static_cast<Database &>(*this); }
};
