/*
 * Adds a user to a contact database and changes the session limit of an existing server user. A
 * server database and a file take different paths: on a server the user becomes a login role plus
 * a SalesPerson row without a password, in a file one SalesPerson row with the password's hash. On
 * both paths the name is checked and upper-cased first, the password is asked for only once the
 * name is known to be free, and the name is looked up again inside the transaction that writes. A
 * refusal before the commit leaves the database as it was.
 */
#include "AdminDatabase.h"
#include "Commands.h"
#include "PasswordReader.h"
#include "RoleSettings.h"
#include "ServerDatabase.h"
#include "platform/Error.h"
#include "platform/ScopeGuard.h"
#include "platform/dao/Statement.h"
#include "platform/dao/Transaction.h"
#include "records/Schema.h"

#include <QTextStream>
#include <sodium.h>

namespace {

// The width of SalesPerson.UserName.
constexpr int UserNameLength = 50;

// Ends the command by throwing, so the code after a failed check needs no else and can rely on the
// condition it checked.
[[noreturn]] void fail(const QString &text)
{
    throw Error(1, QStringLiteral("tarnel-admin"), text);
}

// Compares in QString rather than in SQL, because SQLite's own upper() folds ASCII letters only: a
// stored "jörg" is found here for "JÖRG". The caller must pass the name already upper-cased.
bool nameTaken(dao::Connection &db, const QString &upperName)
{
    dao::Statement users(db, QStringLiteral("SELECT UserName FROM SalesPerson"), admin::source());
    dao::StatementScope scope(users);
    while (users.step()) {
        if (users.text(0).toUpper() == upperName)
            return true;
    }
    return false;
}

// The login compares the typed name as it is, so a name with blanks at its ends, or with
// characters nobody can type in the login box, could never log in.
void checkName(const QString &name)
{
    // Tested before the comparison below, so that a name of blanks alone is reported as empty and
    // not as one with blanks at its ends.
    if (name.trimmed().isEmpty())
        fail(QStringLiteral("the user name must not be empty"));
    if (name.trimmed() != name)
        fail(QStringLiteral("the user name \"%1\" has blanks at its start or end").arg(name));
    // Trimming looks at the ends only; this finds a tab or line break in the middle of the name.
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            fail(QStringLiteral("the user name must not contain control characters"));
    }
    // Counts UTF-16 units: a name of 50 passes, one of 51 is refused.
    if (name.size() > UserNameLength)
        fail(QStringLiteral("the user name is longer than %1 characters").arg(UserNameLength));
}

// Roles are the whole server's, shared by all its databases: a name another database (or
// anything else on the server) uses is not taken over.
bool roleTaken(dao::Connection &db, const QString &role)
{
    // The comparison is exact, unlike the one in nameTaken, so the role must be passed in the
    // spelling it would be created with.
    dao::Statement roles(db, QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), admin::source());
    dao::StatementScope scope(roles);
    roles.bindText(1, role);
    return roles.step();
}

// On a server the user is a login role in the database's users' group, with the password as a
// SCRAM-SHA-256 verifier made here; the SalesPerson row holds no password.
int addServerUser(const QString &uri, const QString &upperName, int limit)
{
    // The server's names are at most 63 bytes long.
    if (upperName.toUtf8().size() > 63)
        fail(QStringLiteral("the user name %1 is longer than the server's 63 bytes for a role name").arg(upperName));
    auto db = admin::openContactDatabase(uri);
    // The group's name is derived from the name the server gives for the connected database, not
    // from the text of the URI.
    const QString group = schema::serverGroupRole(admin::scalar(*db, QStringLiteral("SELECT current_database()")));
    if (nameTaken(*db, upperName))
        fail(QStringLiteral("%1 already has a user %2; nothing was changed").arg(uri, upperName));
    if (roleTaken(*db, upperName))
        fail(QStringLiteral("the server already has a role %1 (roles are shared by all of the server's databases); "
                            "choose another name. Nothing was changed.")
                 .arg(upperName));
    // CREATE ROLE ... IN ROLE fails when the group does not exist, so its absence is reported
    // here, before anyone types a password.
    if (!roleTaken(*db, group))
        fail(QStringLiteral("%1 has no users' group role %2 (made by tarnel-admin init); nothing was changed")
                 .arg(uri, group));

    std::string password = PasswordReader::readNew(upperName);
    // Clears the password on every way out of the function, also when a later statement throws. It
    // is captured by reference, so the string itself is wiped and not a copy.
    const ScopeExit forget([&password] { PasswordReader::clear(password); });
    const QString verifier = admin::scramVerifier(*db, password, upperName);

    qint64 key = 0;
    {
        // PostgreSQL creates roles transactionally, so the role, its settings and the SalesPerson
        // row appear together or not at all.
        dao::Transaction transaction(*db, admin::source());
        if (nameTaken(*db, upperName))
            fail(QStringLiteral("%1 already has a user %2; nothing was changed").arg(uri, upperName));
        // CREATE ROLE takes no bound parameters, so names and verifier are quoted into the text.
        // The four values go into one arg call, which replaces in a single pass: a "%2" inside a
        // user name stays as it is.
        db->execute(QStringLiteral("CREATE ROLE %1 LOGIN CONNECTION LIMIT %2 PASSWORD %3 IN ROLE %4")
                        .arg(admin::quoteIdentifier(*db, upperName), QString::number(limit),
                            admin::quoteLiteral(*db, verifier), admin::quoteIdentifier(*db, group)),
            admin::source());
        admin::applyUserRoleSettings(*db, upperName);
        dao::Statement insert(*db, QStringLiteral("INSERT INTO SalesPerson (UserName) VALUES (?)"), admin::source());
        insert.bindText(1, upperName);
        insert.run();
        // Read on the same connection straight after the insert, before another statement can
        // change what the last key is.
        key = db->lastInsertId();
        transaction.commit();
    }
    admin::close(*db);
    QTextStream(stdout) << QStringLiteral("Added user %1 (salesPersonID %2, a login role of the server in %3, at most "
                                          "%4 sessions at once) to %5.\n")
                               .arg(upperName, QString::number(key), group, QString::number(limit), uri);
    return 0;
}

} // namespace

namespace commands {

int addUser(const CommandArguments &arguments)
{
    const QString &path = arguments.at(0);
    const QString &name = arguments.at(1);
    checkName(name);
    const QString upperName = name.toUpper();
    const QString limitOption = QStringLiteral("connection-limit");
    // The limit is parsed only on this path; without the option the default applies, so a new role
    // gets a limit either way.
    if (admin::isServer(path))
        return addServerUser(path, upperName,
            arguments.hasValue(limitOption)
                ? admin::connectionLimit(arguments.value(limitOption), QStringLiteral("--connection-limit"))
                : admin::DefaultConnectionLimit);
    // Refused rather than ignored, so nobody believes that a file's user has been limited.
    if (arguments.hasValue(limitOption))
        throw UsageError { QStringLiteral("--connection-limit is for a user of a server database: a file has no "
                                          "sessions to limit") };
    // Has to come before the hashing. sodium_init returns 1 when the library was already started,
    // so only a negative result is a failure.
    if (sodium_init() < 0)
        fail(QStringLiteral("the password library could not be started"));

    auto db = admin::openContactDatabase(path);
    // Checked before the password is asked for, so nobody types one in vain, and again under the
    // write lock below in case another add-user ran meanwhile.
    if (nameTaken(*db, upperName))
        fail(QStringLiteral("%1 already has a user %2; nothing was changed").arg(path, upperName));

    std::string password = PasswordReader::readNew(upperName);
    // The result is a zero-terminated text that carries the salt and the cost limits along with
    // the hash, so one column is enough to verify a password later.
    char hash[crypto_pwhash_STRBYTES];
    const int rc = crypto_pwhash_str(
        hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE);
    // Wiped before the result is looked at, so the failure below does not leave the password in
    // memory either.
    PasswordReader::clear(password);
    if (rc != 0)
        fail(QStringLiteral("not enough memory to hash the password; nothing was changed"));

    qint64 key = 0;
    {
        dao::Transaction transaction(*db, admin::source());
        if (nameTaken(*db, upperName))
            fail(QStringLiteral("%1 already has a user %2; nothing was changed").arg(path, upperName));
        dao::Statement insert(
            *db, QStringLiteral("INSERT INTO SalesPerson (UserName, PassWord) VALUES (?, ?)"), admin::source());
        insert.bindText(1, upperName);
        // The hash text is plain ASCII, so the conversion from Latin-1 loses nothing.
        insert.bindText(2, QString::fromLatin1(hash));
        insert.run();
        key = db->lastInsertId();
        transaction.commit();
    }
    admin::close(*db);
    QTextStream(stdout)
        << QStringLiteral("Added user %1 (salesPersonID %2) to %3.\n").arg(upperName, QString::number(key), path);
    return 0;
}

// Changes the role on the server only; no table is written. The limit is parsed first, so a wrong
// number is reported before any database is opened.
int setConnectionLimit(const CommandArguments &arguments)
{
    const QString &path = arguments.at(0);
    const QString &name = arguments.at(1);
    const int limit = admin::connectionLimit(arguments.at(2), QStringLiteral("LIMIT"));
    if (!admin::isServer(path))
        fail(QStringLiteral("%1 is a file: only the users of a server database have a connection limit").arg(path));
    auto db = admin::openContactDatabase(path);
    const QString role = admin::userLoginRole(*db, path, name);
    // PostgreSQL applies the limit when a session starts, so sessions already open go on even when
    // there are more of them than the new limit allows.
    db->execute(QStringLiteral("ALTER ROLE %1 CONNECTION LIMIT %2")
                    .arg(admin::quoteIdentifier(*db, role), QString::number(limit)),
        admin::source());
    admin::close(*db);
    QTextStream(stdout) << QStringLiteral("User %1 of %2 may now hold at most %3 sessions at once.\n")
                               .arg(role, admin::displayName(path), QString::number(limit));
    return 0;
}

} // namespace commands
