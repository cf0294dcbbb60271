#pragma once

#include <QStringList>

namespace dao {
class Connection;
}

namespace admin {

// Rows the windows cannot show or write back faithfully, one finding per kind: keys that do not
// fit the windows' 32-bit keys (such rows are not listed at all), values that are not texts in
// text columns, a file's texts that are not UTF-8 (shown with U+FFFD, an edit of them refused),
// dates that are not dates, and entries of a contact type that does not exist.
// A text's length is none: the windows show and keep texts of any length. Empty when there are
// none. Needs the expected layout.
QStringList rowsTheWindowsCannotShow(dao::Connection &db);

// Rows of one user that name a person of another: contact entries, and the sync's card rows when
// syncTables. The engines refuse such a row since (a file's triggers, the server's policies);
// rows written before stay until they are mended. Empty when there are none.
QStringList rowsNamingAnotherUsersPerson(dao::Connection &db, bool syncTables);

} // namespace admin
