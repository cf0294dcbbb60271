#include "AdminDatabase.h"

#include "SqliteStatement.h"
#include "platform/Error.h"

#include <QFileInfo>
#include <QStringList>
#include <sqlite3.h>

namespace {

[[noreturn]] void fail(const QString &text)
{
    throw Error(1, QStringLiteral("tarnel-admin"), text);
}

} // namespace

namespace admin {

SqliteDatabase openContactDatabase(const QString &path, bool readOnly)
{
    const QFileInfo info(path);
    if (!info.exists())
        fail(QStringLiteral("%1: no such file (create one with: tarnel-admin init %1)").arg(path));
    if (info.isDir())
        fail(QStringLiteral("%1 is a folder, not a database file").arg(path));

    SqliteDatabase db = SqliteDatabase::openExisting(path, readOnly);
    QStringList missing = { QStringLiteral("SalesPerson"), QStringLiteral("Person"), QStringLiteral("contactEntries"),
        QStringLiteral("contactTypes") };
    {
        sqlite3_stmt *stmt = nullptr;
        int rc = sqlite3_prepare_v2(
            db.handle(), "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
                const QString name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
                missing.removeIf([&](const QString &table) { return table.compare(name, Qt::CaseInsensitive) == 0; });
            }
        }
        const int code = sqlite3_extended_errcode(db.handle());
        const QString message = QString::fromUtf8(sqlite3_errmsg(db.handle()));
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) {
            if ((code & 0xff) == SQLITE_NOTADB)
                fail(QStringLiteral("%1 is not a database file").arg(path));
            fail(QStringLiteral("%1: cannot read the database: %2").arg(path, message));
        }
    }
    if (!missing.isEmpty())
        fail(QStringLiteral("%1 is not a Tarnel contact database (missing table %2)")
                 .arg(path, missing.join(QStringLiteral(", "))));
    return db;
}

qint64 findSalesPerson(SqliteDatabase &db, const QString &name)
{
    SqliteStatement users(db, "SELECT salesPersonID, UserName FROM SalesPerson ORDER BY rowid");
    QStringList known;
    const QString wanted = name.toUpper();
    while (users.step()) {
        const QString userName = users.text(1);
        if (userName.toUpper() == wanted)
            return users.integer(0);
        known << userName;
    }
    if (known.isEmpty())
        fail(QStringLiteral("%1 has no user %2 (it has no users yet; add one with: tarnel-admin add-user %1 NAME)")
                 .arg(db.path(), wanted));
    fail(QStringLiteral("%1 has no user %2 (its users: %3)").arg(db.path(), wanted, known.join(QStringLiteral(", "))));
}

} // namespace admin
