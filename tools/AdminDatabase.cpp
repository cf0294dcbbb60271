/*
 * Opens and checks the databases tarnel-admin works on, be it an SQLite file or a PostgreSQL
 * schema, and looks up users in them. openContactDatabase picks the branch by the path, opens the
 * connection, then strikes each table it finds off a list of the four required ones; whatever is
 * left decides the refusal. Errors caught from the engine are raised again through fail, with a
 * text that starts with the path or URI. Callers get a shared connection and can pass it to
 * findSalesPerson and finally to close.
 */
#include "AdminDatabase.h"

#include "ServerDatabase.h"
#include "platform/Error.h"
#include "platform/dao/Dao.h"
#include "platform/dao/Dialect.h"
#include "platform/dao/Statement.h"
#include "records/UserKey.h"

#include <QFileInfo>
#include <QStringList>

namespace {

// The noreturn mark lets openFile and findSalesPerson end in a call to fail without a return
// value.
[[noreturn]] void fail(const QString &text)
{
    throw Error(1, admin::source(), text);
}

} // namespace

namespace admin {

QString source()
{
    return QStringLiteral("tarnel-admin");
}

std::shared_ptr<dao::Connection> openFile(const QString &path, dao::Connection::OpenMode mode)
{
    try {
        return dao::Connection::open(path, mode, source());
    } catch (const Error &error) {
        // Both values go into one arg call, which fills the markers in a single pass: a path that
        // itself contains "%2" stays as it is.
        fail(QStringLiteral("%1: cannot open: %2").arg(path, error.description()));
    }
}

std::shared_ptr<dao::Connection> createFile(const QString &temporaryPath, const QString &path)
{
    auto db = openFile(temporaryPath, dao::Connection::OpenMode::Create);
    // WAL lets Tarnel's connections and a second running Tarnel read while one writes; the mode
    // is kept in the file, so it is set once, here.
    dao::Statement journal(*db, QStringLiteral("PRAGMA journal_mode=WAL"), source());
    dao::StatementScope scope(journal);
    if (!journal.step() || journal.text(0).compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
        fail(QStringLiteral("%1: the file system does not support SQLite's WAL mode").arg(path));
    return db;
}

namespace {

// The tables of a contact database on a server: in the connection's current schema.
std::shared_ptr<dao::Connection> openServerContactDatabase(const QString &uri, bool readOnly)
{
    auto db = openServer(uri);
    // A command that only reads cannot write by mistake.
    if (readOnly)
        db->execute(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"), source());
    // Starts with every required table and shrinks as the catalog is read. Names are compared
    // without case because PostgreSQL folds unquoted names: SalesPerson is listed there as
    // salesperson.
    QStringList missing = { QStringLiteral("SalesPerson"), QStringLiteral("Person"), QStringLiteral("contactEntries"),
        QStringLiteral("contactTypes") };
    try {
        dao::Statement tables(*db,
            QStringLiteral(
                "SELECT c.relname FROM pg_class c WHERE c.relnamespace = (SELECT oid FROM pg_namespace WHERE nspname = "
                "current_schema()) "
                "AND c.relkind IN ('r', 'p')"),
            source());
        dao::StatementScope scope(tables);
        while (tables.step()) {
            const QString name = tables.text(0);
            missing.removeIf([&](const QString &table) { return table.compare(name, Qt::CaseInsensitive) == 0; });
        }
    } catch (const Error &error) {
        fail(QStringLiteral("%1: cannot read the database: %2").arg(uri, error.description()));
    }
    // With all four missing, the schema simply holds no contact database, and the message points
    // to init. With one to three missing it is something else or incomplete, and the missing
    // tables are named.
    if (missing.size() == 4)
        fail(QStringLiteral("%1 has no Tarnel contact database (create one with: tarnel-admin init %1)").arg(uri));
    if (!missing.isEmpty())
        fail(QStringLiteral("%1 is not a Tarnel contact database (missing table %2)")
                 .arg(uri, missing.join(QStringLiteral(", "))));
    // Row-level security shows a role that neither owns the tables nor bypasses it no rows at
    // all: a backup, a copy or an export would be empty, an import refused row by row.
    const QString hidden = scalar(*db,
        QStringLiteral("SELECT string_agg(c.relname, ', ' ORDER BY c.relname) FROM pg_class c WHERE c.relnamespace = "
                       "current_schema()::text::regnamespace AND c.relkind IN ('r', 'p') AND c.relrowsecurity AND "
                       "c.relname IN ('salesperson', 'person', 'contactentries') AND NOT ((SELECT rolsuper OR "
                       "rolbypassrls FROM pg_roles WHERE rolname = current_user) OR (pg_has_role(c.relowner, "
                       "'USAGE') AND NOT c.relforcerowsecurity))"));
    // string_agg over no rows gives NULL, so a null text means that no table hides rows from this
    // role. An owner is still refused where row security is forced on the table, as it then
    // applies to the owner too.
    if (!hidden.isNull())
        fail(QStringLiteral("%1: the role %2 would see only its own rows of %3 (row-level security); connect as the "
                            "tables' owner (%4) or a superuser")
                 .arg(uri, scalar(*db, QStringLiteral("SELECT current_user")), hidden,
                     scalar(*db,
                         QStringLiteral("SELECT pg_get_userbyid(relowner) FROM pg_class WHERE relnamespace = "
                                        "current_schema()::text::regnamespace AND relname = 'person'"))));
    return db;
}

} // namespace

std::shared_ptr<dao::Connection> openContactDatabase(const QString &path, bool readOnly)
{
    // Must come before the file checks, which would report a server's URI as a missing file.
    if (isServer(path))
        return openServerContactDatabase(path, readOnly);
    const QFileInfo info(path);
    if (!info.exists())
        fail(QStringLiteral("%1: no such file (create one with: tarnel-admin init %1)").arg(path));
    if (info.isDir())
        fail(QStringLiteral("%1 is a folder, not a database file").arg(path));

    auto db = openFile(path, readOnly ? dao::Connection::OpenMode::ReadOnly : dao::Connection::OpenMode::ReadWrite);
    QStringList missing = { QStringLiteral("SalesPerson"), QStringLiteral("Person"), QStringLiteral("contactEntries"),
        QStringLiteral("contactTypes") };
    // SQLite reads the file's header only at the first query, so a file of another kind opens
    // without complaint and is found out here.
    try {
        dao::Statement tables(*db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"), source());
        dao::StatementScope scope(tables);
        while (tables.step()) {
            const QString name = tables.text(0);
            missing.removeIf([&](const QString &table) { return table.compare(name, Qt::CaseInsensitive) == 0; });
        }
    } catch (const Error &error) {
        if (error.number() == dao::ErrNotADatabase)
            fail(QStringLiteral("%1 is not a database file").arg(path));
        fail(QStringLiteral("%1: cannot read the database: %2").arg(path, error.description()));
    }
    // An empty file of zero bytes counts as a valid SQLite database without tables, so it ends
    // here with all four names listed.
    if (!missing.isEmpty())
        fail(QStringLiteral("%1 is not a Tarnel contact database (missing table %2)")
                 .arg(path, missing.join(QStringLiteral(", "))));
    return db;
}

qint64 findSalesPerson(dao::Connection &db, const QString &name)
{
    // The order the users were added in.
    dao::Statement users(db,
        QStringLiteral("SELECT salesPersonID, UserName FROM SalesPerson ORDER BY %1")
            .arg(db.dialect().insertionOrder(QStringLiteral("salesPersonID"))),
        source());
    dao::StatementScope scope(users);
    QStringList known;
    // Upper case is made by Qt, not in SQL, because SQLite's own upper() changes only ASCII
    // letters by default: "žika" has to match "ŽIKA". The messages below show the name in this
    // form as well.
    const QString wanted = name.toUpper();
    while (users.step()) {
        const QString userName = users.text(1);
        if (userName.toUpper() == wanted) {
            // The key as the program reads it at the login: a user it could not log in is no user.
            qint32 key = 0;
            long number = 0;
            QString description;
            // A NULL key is passed on as an invalid QVariant, since int64 alone could not tell it
            // from a number. The first matching name settles the search: if its key is refused, no
            // later user of the same name is tried.
            if (!readUserKey(users.isNull(0) ? QVariant() : QVariant(users.int64(0)), key, number, description))
                fail(QStringLiteral("%1: user %2 cannot be used: %3").arg(db.path(), wanted, description));
            return key;
        }
        // Reached only by names that do not match, so after the loop the list holds every user, or
        // is empty when the table is.
        known << userName;
    }
    if (known.isEmpty())
        fail(QStringLiteral("%1 has no user %2 (it has no users yet; add one with: tarnel-admin add-user %1 NAME)")
                 .arg(db.path(), wanted));
    fail(QStringLiteral("%1 has no user %2 (its users: %3)").arg(db.path(), wanted, known.join(QStringLiteral(", "))));
}

void close(dao::Connection &db)
{
    try {
        db.close(source());
    } catch (const Error &error) {
        fail(QStringLiteral("%1: %2").arg(db.path(), error.description()));
    }
}

} // namespace admin
