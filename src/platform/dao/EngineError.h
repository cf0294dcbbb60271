#pragma once

#include "platform/Error.h"

#include <QString>

struct sqlite3;

namespace dao {

// The error for a failed SQLite call: SQLite's code mapped to a DAO number, SQLite's own
// message in the description. `what` says what was being done ("Cannot update the row").
Error sqliteError(sqlite3 *db, int code, const QString &source, const QString &what = QString());
[[noreturn]] void throwSqlite(sqlite3 *db, int code, const QString &source, const QString &what = QString());

// An error with one of the engine's own numbers and its standard text.
Error daoError(long number, const QString &source, const QString &detail = QString());

} // namespace dao
