#pragma once

#include "platform/dao/Connection.h"

#include <QString>
#include <memory>
#include <string>

namespace dao {
class PgConnection;
}

// tarnel-admin on a PostgreSQL server. The administrator's password comes from libpq's usual
// places (PGPASSWORD, the password file ~/.pgpass or the one PGPASSFILE names), else from a
// prompt on the terminal; never from the command line. A server address that holds a password is
// refused, and no message shows one.
namespace admin {

// Whether a database name is a server's address: a URI (postgresql://, postgres://) or libpq's
// keyword form (host=... dbname=...).
bool isServer(const QString &name);

// The name for messages: a file path as it is; a server's address without any password it holds.
QString displayName(const QString &name);

// Opens a connection to the server as the administrator the URI, PGUSER or the login names.
std::shared_ptr<dao::Connection> openServer(const QString &uri);

// The server connection behind a connection of the server engine.
dao::PgConnection &server(dao::Connection &db);

// A name or a text quoted for a statement, by the server's own rules for this connection.
QString quoteIdentifier(dao::Connection &db, const QString &name);
QString quoteLiteral(dao::Connection &db, const QString &text);

// The connection limit add-user, copy and upgrade give each user's login role: a few desktops
// of one user (each holds a few sessions) and a run of tarnel-admin as that user, so that no one
// user can take the sessions the server has for the whole team.
constexpr int DefaultConnectionLimit = 12;
// The highest limit a command takes (PostgreSQL's own max_connections stops at 262143).
constexpr int MaxConnectionLimit = 10000;

// The number a user gave for a connection limit: a whole number from 1 to MaxConnectionLimit;
// throws UsageError naming the option (or argument) otherwise.
int connectionLimit(const QString &text, const QString &what);

// The login role of the user NAME of this database: its SalesPerson row's name, a role of the
// server that can log in, is in the users' group and is no superuser. Fails, naming the database,
// when there is none; another role of the server is never returned.
QString userLoginRole(dao::Connection &db, const QString &uri, const QString &name);

// The SCRAM-SHA-256 verifier of a password for a role, computed here so that the clear password
// never travels to the server (or into its log).
QString scramVerifier(dao::Connection &db, const std::string &password, const QString &role);

// Refuses a server database that is not UTF-8 or holds anything already (tables, views,
// sequences in any schema); why says what the command does instead.
void refuseFilledServer(dao::Connection &db, const QString &why);

// Creates the users' group role (or takes an empty one left behind) and the schema, inside the
// caller's transaction; returns the group's name.
QString createServerSchema(dao::Connection &db);

// The users' group role of the server database.
QString groupRole(dao::Connection &db);

// backup URI FILE: the server database in one snapshot as a new contact database file.
int backupServer(const QString &source, const QString &target);

// After a bulk write (generate, copy, an import) on a server: the planner's statistics and the
// visibility map of the person and contact tables, outside any transaction. Until autovacuum
// comes round the server would otherwise guess the user's rows are few and sort every one of
// them (by name, through the collation) for a dynaset's keys instead of reading them from the
// index in its order. Nothing on a file, whose query planner needs no statistics for this.
void refreshStatistics(dao::Connection &db);

// The one value of a query without parameters (null as a null QString).
QString scalar(dao::Connection &db, const QString &sql);

} // namespace admin
