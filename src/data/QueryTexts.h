#pragma once

#include <QString>
#include <QStringList>

// Every query text the program runs against the contact database. Numbers go into a text as
// plain decimals: no blanks, no grouping, a leading minus sign when negative.
namespace queries {

// The login source: every sales person.
QString loginSource();
// On a server: the key and name of the sales persons the logged-in role may see (its own row).
QString serverLoginKey();
// The tables the windows' record sources read from, looked up with the server login's key.
QStringList startUpTables();
// The persons of one sales person, by last and first name.
QString personsOfUser(qint32 lUserID);
// The FindFirst criterion for one person key.
QString personCriterion(qint32 lID);
// The key of one person of one sales person, when that person is stored.
QString ownPerson(qint32 lUserID, qint32 lPersonID);
// The contact log of one sales person, for one person when lPersonID > 0, newest first.
QString contactEntries(qint32 lUserID, qint32 lPersonID);
// The record source of the contact types.
QString contactTypes();

} // namespace queries
