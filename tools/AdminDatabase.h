#pragma once

#include "platform/dao/Connection.h"

#include <QString>
#include <memory>

// What every tarnel-admin command that works on a database needs. The tool talks to the file
// through the engine layer's connection, statement and transaction classes.
namespace admin {

// The source of the errors tarnel-admin raises itself and of its statements.
QString source();

// Opens a file with a connection of its own; a failure names the file.
std::shared_ptr<dao::Connection> openFile(const QString &path, dao::Connection::OpenMode mode);

// Opens the new file being built at temporaryPath (NewFile) for its schema, in WAL mode; a
// failure names path, the file's final name.
std::shared_ptr<dao::Connection> createFile(const QString &temporaryPath, const QString &path);

// Opens an existing contact database made by tarnel-admin init: a file, or a server's database
// (as its administrator, ServerDatabase.h). A missing file, a folder, a file that is not a
// database and a database without Tarnel's tables are refused with a clear message; nothing is
// ever created or written by opening.
std::shared_ptr<dao::Connection> openContactDatabase(const QString &path, bool readOnly = false);

// The salesPersonID of the first sales person whose UserName is name, compared without regard
// to case as the login compares it. Throws a clear error naming the known users when there is
// none.
qint64 findSalesPerson(dao::Connection &db, const QString &name);

// Closes the connection, reporting a write that cannot finish.
void close(dao::Connection &db);

} // namespace admin
