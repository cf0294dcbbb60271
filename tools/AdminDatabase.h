#pragma once

#include "SqliteDatabase.h"

#include <QString>

// What every tarnel-admin command that works on an existing database needs.
namespace admin {

// Opens an existing contact database made by tarnel-admin init. A missing file, a folder, a
// file that is not a database and a database without Tarnel's tables are refused with a clear
// message; nothing is ever created or written by opening.
SqliteDatabase openContactDatabase(const QString &path, bool readOnly = false);

// The salesPersonID of the first sales person whose UserName is name, compared without regard
// to case as the login compares it. Throws a clear error naming the known users when there is
// none.
qint64 findSalesPerson(SqliteDatabase &db, const QString &name);

} // namespace admin
