// A loadable SQLite extension that gives the plain sqlite3 shell (and any other SQLite program)
// the collation Tarnel declares on the person table's name columns:
//
//     sqlite3 tarnel.mdb
//     sqlite> .load /path/to/libtarnel_collation
//     sqlite> PRAGMA integrity_check;
//
// Without it the shell can read every row but cannot sort or compare by those columns, and
// PRAGMA integrity_check stops at the name index ("no such collation sequence: sr_Latn_ci").

#include "platform/dao/NameCollation.h"

#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

namespace {

int compare(void *, int aLength, const void *a, int bLength, const void *b)
{
    return dao::compareNamesUtf8(static_cast<const char *>(a), aLength, static_cast<const char *>(b), bLength);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int sqlite3_tarnelcollation_init(
    sqlite3 *db, char **errorMessage, const sqlite3_api_routines *api)
{
    SQLITE_EXTENSION_INIT2(api);
    if (!dao::nameCollationAvailable()) {
        *errorMessage = sqlite3_mprintf("ICU has no collation for sr_Latn on this machine");
        return SQLITE_ERROR;
    }
    return sqlite3_create_collation_v2(db, dao::NameCollation, SQLITE_UTF8, nullptr, compare, nullptr);
}
