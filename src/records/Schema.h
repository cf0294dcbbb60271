#pragma once

// The contact database's tables, as tarnel-admin creates them, written for each engine from their
// description (Tables.h). The program itself never creates a file or a table; it only opens what
// is there.
#include <QString>
#include <QStringList>
#include <string>

namespace schema {

// PRAGMA user_version of a database of this layout; tarnel-admin check compares it. Layout 1
// declared the person's text columns as long as the windows' typing limits; layout 2 declares
// them TEXT. Both read and write the same (SQLite keeps every text whole). Layout 3 adds the
// rule that an entry names only its own user's persons (ownPersonRulesSql). tarnel-admin upgrade
// brings an older file to the current layout.
inline constexpr int UserVersion = 3;
inline constexpr int OldestVersion = 1;

// The statements that create an empty contact database (tables, indexes, contact types) of a
// layout version.
const char *createSql(int version = UserVersion);

// What an upgrade of a file to a layout version does beyond its own steps: the columns that came
// with it (to the sync's tables when syncTables), and from layout 3 on the rules below.
std::string layoutStepSql(int version, bool syncTables);

// The file's triggers that refuse a contact entry (ownPersonRulesSql) or a CardDAV card row
// (syncOwnPersonRulesSql) naming a person of another user; a deleted person's key stays valid,
// as its entries stay. Part of createSql from layout 3 on, and
// of the sync's tables (carddav::SyncStore::createSql).
std::string ownPersonRulesSql();
std::string syncOwnPersonRulesSql();

// The CardDAV sync's tables on a file (CardDavBook, CardDavCard), made with the first sync, with
// their rules; each statement leaves what exists as it is.
const char *syncCreateSql();

// CREATE TABLE of the Person table of a layout version, under the given name.
std::string personTableSql(const std::string &name, int version = UserVersion);

// The same database on a PostgreSQL server, made in an existing empty database by its owner
// (the administrator): the tables, indexes, the users' group role's rights and the row-level
// security that keeps the sales persons apart. Each sales person is a role of the server, member
// of `groupRole`, whose name is the SalesPerson row's UserName; no password is kept in a table
// (the server checks it). A user reads and changes only the persons and contact entries of their
// own SalesPerson row and reads the contact types. Column comments keep the names' case, which
// the server folds.
// serverCreateSql makes the CardDAV sync's tables too (serverSyncSql).
QString serverCreateSql(const QString &groupRole);

// The CardDAV sync's tables on the server (CardDavBook, CardDavCard: what the file's sync makes
// with its first run), with the same rights and row-level security: a user reads and changes
// only the sync state of their own SalesPerson row. Column comments as in serverCreateSql.
QString serverSyncSql(const QString &groupRole);

// The keys the server numbers, as "Table.column": a key counter must stay past every key.
QStringList serverKeys();

// The text columns of the persons, entries and sync rows, as "Table.column": the server keeps no
// per-value statistics of them, so that no user's estimates read a colleague's values.
QStringList serverPrivateTexts();

// The tables of later layouts (Table::since) that a server database made by an earlier init may
// lack, and the statements that make one, with the users' rights and its policy, as init does.
QStringList serverNewTables();
QString serverNewTableSql(const QString &table, const QString &groupRole);

// What brings a server database made by an earlier init to the current layout, statement by
// statement; each may run again on a database that has it already. The key counters are the
// caller's (serverKeys).
QStringList serverUpgradeSql(const QString &groupRole);

// The name of the users' group role of a server database: one per database, as roles are the
// whole server's.
QString serverGroupRole(const QString &databaseName);

} // namespace schema
