/*
 * Opens a PostgreSQL server for the administration commands and does the server-side work around
 * users and new databases: quoting, role lookup, the check for an empty database and the creation
 * of the group role and schema. Failures are mostly turned into an Error numbered 1 whose text can
 * be shown as it stands. Quoting and password verifiers go through server(), which insists on a
 * PostgreSQL connection that is up. For a new database, refuseFilledServer only reads and belongs
 * before createServerSchema, which changes the server.
 */
#include "ServerDatabase.h"

#include "AdminDatabase.h"
#include "CommandArguments.h"
#include "PasswordReader.h"
#include "platform/Error.h"
#include "platform/ScopeGuard.h"
#include "platform/dao/Dao.h"
#include "platform/dao/Dialect.h"
#include "platform/dao/PgEngine.h"
#include "platform/dao/Statement.h"
#include "records/Schema.h"

#include <unistd.h>

namespace {

// Being noreturn lets callers end a catch block or a switch case with it, without a return or
// break after it.
[[noreturn]] void fail(const QString &text)
{
    throw Error(1, admin::source(), text);
}

} // namespace

namespace admin {

bool isServer(const QString &name)
{
    return dao::isServerUri(name);
}

QString displayName(const QString &name)
{
    return isServer(name) ? dao::serverDisplayName(name) : name;
}

std::shared_ptr<dao::Connection> openServer(const QString &uri)
{
    switch (dao::checkServerUri(uri)) {
    case dao::ServerUri::Usable:
        break;
    // The message names the server by displayName() because the address itself holds the password.
    // Later messages quote uri directly, which they can do only because this check comes first.
    case dao::ServerUri::HoldsPassword:
        fail(QStringLiteral("the server address %1 holds a password; remove it from the address and give it in "
                            "PGPASSWORD or the password file (~/.pgpass), or type it when asked")
                 .arg(displayName(uri)));
    case dao::ServerUri::Unreadable:
        // libpq's reason is not repeated: it may quote a part of a password.
        fail(QStringLiteral("the server address cannot be read: give it as a URI "
                            "postgresql://[ADMIN@]HOST[:PORT]/DATABASE[?...] or as settings host=HOST port=PORT "
                            "dbname=DATABASE [user=ADMIN ...]"));
    }
    // The first attempt passes no password, which leaves libpq to find one in PGPASSWORD or the
    // password file. The user is asked only if that attempt fails for want of one.
    try {
        return std::make_shared<dao::PgConnection>(uri, QString(), QString());
    } catch (const Error &error) {
        // Both conditions are needed: a password that was supplied but rejected is also a bad
        // login, and it is reported at once instead of leading to a prompt.
        const bool wantsPassword
            = error.number() == dao::ErrBadLogin && error.description().contains(QLatin1String("no password supplied"));
        if (!wantsPassword)
            throw Error(1, source(), error.description());
        // Without a terminal, readExisting would take a line of standard input as the password,
        // and that line may be data meant for the command.
        if (!::isatty(STDIN_FILENO))
            fail(QStringLiteral("the database server %1 asks for the administrator's password: give it in PGPASSWORD "
                                "or the password file (~/.pgpass, or the file PGPASSFILE names), or run the command "
                                "on a terminal to type it")
                     .arg(uri));
    }
    std::string password = PasswordReader::readExisting(QStringLiteral("Password for the server %1: ").arg(uri));
    const ScopeExit forget([&password] { PasswordReader::clear(password); });
    try {
        return std::make_shared<dao::PgConnection>(
            uri, QString(), QString::fromUtf8(password.data(), static_cast<qsizetype>(password.size())));
    } catch (const Error &error) {
        throw Error(1, source(), error.description());
    }
}

dao::PgConnection &server(dao::Connection &db)
{
    auto *connection = dynamic_cast<dao::PgConnection *>(&db);
    if (!connection)
        fail(QStringLiteral("%1 is not a server database").arg(db.path()));
    // Quoting is done by the connection, so it has to be up before the reference is handed out.
    connection->ensureConnected(source());
    return *connection;
}

QString quoteIdentifier(dao::Connection &db, const QString &name)
{
    // Errors from server() are caught here too, so a lost connection is also reported as a name
    // that cannot be used, with the cause after the colon.
    try {
        return server(db).quoteIdentifier(name, source());
    } catch (const Error &error) {
        fail(QStringLiteral("the name \"%1\" cannot be used on the server: %2").arg(name, error.description()));
    }
}

QString quoteLiteral(dao::Connection &db, const QString &text)
{
    try {
        return server(db).quoteLiteral(text, source());
    } catch (const Error &error) {
        fail(QStringLiteral("a text cannot be used on the server: %1").arg(error.description()));
    }
}

// The error text promises that nothing was changed, so a caller has to get the verifier before it
// alters anything.
QString scramVerifier(dao::Connection &db, const std::string &password, const QString &role)
{
    try {
        return server(db).passwordVerifier(password, role, source());
    } catch (const Error &error) {
        fail(QStringLiteral("the password cannot be prepared for the server: %1; nothing was changed")
                 .arg(error.description()));
    }
}

int connectionLimit(const QString &text, const QString &what)
{
    bool ok = false;
    // Text that is no number or overflows an int clears ok; 0 and -1 parse but fail the range
    // check, so PostgreSQL's "no limit" value of -1 cannot be given.
    const int limit = text.toInt(&ok);
    if (!ok || limit < 1 || limit > MaxConnectionLimit)
        throw UsageError { QStringLiteral("%1 needs a whole number from 1 to %2, not \"%3\"")
                               .arg(what, QString::number(MaxConnectionLimit), text) };
    return limit;
}

QString userLoginRole(dao::Connection &db, const QString &uri, const QString &name)
{
    findSalesPerson(db, name);
    const QString group = groupRole(db);
    // The typed name matches in any case, but the role must equal the stored UserName exactly:
    // "anna" finds a stored "ANNA" only if a role "ANNA" exists. Superusers are left out
    // explicitly because pg_has_role counts them as members of every role.
    dao::Statement users(db,
        QStringLiteral("SELECT s.UserName FROM SalesPerson s JOIN pg_roles r ON r.rolname = s.UserName WHERE "
                       "upper(s.UserName) = upper(?) AND r.rolcanlogin AND pg_has_role(r.oid, ?, 'MEMBER') AND NOT "
                       "r.rolsuper"),
        source());
    users.bindText(1, name);
    users.bindText(2, group);
    dao::StatementScope scope(users);
    if (!users.step())
        fail(QStringLiteral("%1: the user %2 has no login role in the users' group %3; nothing was changed")
                 .arg(uri, name.toUpper(), group));
    // The stored spelling is returned, not the typed one, since a quoted role name is
    // case-sensitive.
    return users.text(0);
}

void refuseFilledServer(dao::Connection &db, const QString &why)
{
    const QString encoding = scalar(db, QStringLiteral("SHOW server_encoding"));
    if (encoding != QStringLiteral("UTF8"))
        fail(QStringLiteral("%1: the database's encoding is %2; Tarnel needs UTF8 (CREATE DATABASE ... ENCODING "
                            "'UTF8' TEMPLATE template0)")
                 .arg(db.path(), encoding));
    // Counts tables, partitioned tables, views, materialized views, sequences and foreign tables
    // outside the system and temporary schemas. Functions and types alone do not make a database
    // filled.
    const QString objects = scalar(db,
        QStringLiteral("SELECT string_agg(n.nspname || '.' || c.relname, ', ' ORDER BY c.relname) FROM pg_class c "
                       "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname NOT IN ('pg_catalog', "
                       "'information_schema', 'pg_toast') AND n.nspname NOT LIKE 'pg_temp%' AND n.nspname NOT LIKE "
                       "'pg_toast_temp%' AND c.relkind IN ('r', 'p', 'v', 'm', 'S', 'f')"));
    // string_agg over no rows gives NULL, which scalar() returns as a null string: that is the
    // empty database. The list in the message is cut after 200 characters.
    if (!objects.isNull())
        fail(QStringLiteral("%1 is not empty (it has %2); %3. Nothing was changed.")
                 .arg(db.path(), objects.size() > 200 ? objects.left(200) + QStringLiteral(", ...") : objects, why));
}

QString groupRole(dao::Connection &db)
{
    // The name is derived from the connected database, so every call on the same database gives
    // the same group.
    return schema::serverGroupRole(scalar(db, QStringLiteral("SELECT current_database()")));
}

QString createServerSchema(dao::Connection &db)
{
    QString group = groupRole(db);
    // Roles are the whole server's: a group left behind by a dropped database of the same name
    // is taken again only when nobody is in it, so that nobody gets in unasked.
    dao::Statement existing(db,
        QStringLiteral("SELECT r.rolcanlogin, (SELECT count(*) FROM pg_auth_members m WHERE m.roleid = r.oid) "
                       "FROM pg_roles r WHERE r.rolname = ?"),
        source());
    existing.bindText(1, group);
    bool exists = false;
    {
        // The block ends the statement's scope before the role is created. Up to here the function
        // has only read, so the refusal can say that nothing was changed.
        dao::StatementScope scope(existing);
        if (existing.step()) {
            exists = true;
            // "t" is PostgreSQL's text form of true. A role with no login and no members passes
            // and is reused without CREATE ROLE.
            if (existing.text(0) == QStringLiteral("t") || existing.int64(1) > 0)
                fail(QStringLiteral("the server already has a role %1 with members or a login; it would give "
                                    "them this database. Drop it or use a database of another name. Nothing was "
                                    "changed.")
                         .arg(group));
        }
    }
    if (!exists)
        db.execute(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(quoteIdentifier(db, group)), source());
    // Comes after the role is made, because the schema's SQL is built for that group.
    db.execute(schema::serverCreateSql(group), source());
    return group;
}

void refreshStatistics(dao::Connection &db)
{
    const QString refresh = db.dialect().refreshStatisticsSql(QStringLiteral("Person, contactEntries"));
    // An empty text means the dialect has no such command, and nothing is run.
    if (!refresh.isEmpty())
        db.execute(refresh, source());
}

// Gives the first column of the first row; no row and a NULL both come back as a null string, so
// callers test isNull(). The SQL is run as given, with no parameters bound.
QString scalar(dao::Connection &db, const QString &sql)
{
    dao::Statement statement(db, sql, source());
    dao::StatementScope scope(statement);
    return statement.step() && !statement.isNull(0) ? statement.text(0) : QString();
}

} // namespace admin
