// copy SOURCE TARGET, set-password DB USER, and backup of a server database: whole databases
// between the file and the server engines.

#include "AdminDatabase.h"
#include "BatchInsert.h"
#include "Commands.h"
#include "NewFile.h"
#include "PasswordReader.h"
#include "RoleSettings.h"
#include "ServerDatabase.h"
#include "platform/Error.h"
#include "platform/ScopeGuard.h"
#include "platform/dao/Dialect.h"
#include "platform/dao/Statement.h"
#include "platform/dao/Transaction.h"
#include "records/Schema.h"
#include "records/Tables.h"
#include "sync/SyncStore.h"

#include <QFileInfo>
#include <QTextStream>
#include <QVariant>
#include <map>
#include <sodium.h>
#include <vector>

namespace {

[[noreturn]] void fail(const QString &text)
{
    throw Error(1, admin::source(), text);
}

// Rows read from the source per page, and written to the target per statement.
constexpr int PageRows = 5000;

struct CopiedTable
{
    QString name;
    QString key;
    QStringList columns; // the key first
};

CopiedTable copiedTable(const schema::Table &table, bool withPasswordHashes)
{
    CopiedTable copied { QLatin1String(table.name), QLatin1String(table.columns.front().name), {} };
    for (const schema::Column &column : table.columns) {
        if (column.where == schema::Where::Both || withPasswordHashes)
            copied.columns << QLatin1String(column.name);
    }
    return copied;
}

// The tables and columns a copy moves, in an order in which the keys that rows refer to come
// first. A file's password hashes only go to a file.
std::vector<CopiedTable> copiedTables(bool withPasswordHashes)
{
    std::vector<CopiedTable> tables;
    for (const schema::Table &table : schema::Tables) {
        if (!table.sync)
            tables.push_back(copiedTable(table, withPasswordHashes));
    }
    return tables;
}

// The CardDAV sync's state: which card of which address book is which person, with the ETags
// and sync-tokens of the last sync. It names users and persons by their keys, which a copy
// keeps, so it holds in the copy as it did in the source: the copy's next sync goes on from
// the source's last one. Without it the copy would meet every card as new, doubling each
// person the first sync cannot pair (no phone or e-mail, or one changed on the phone since)
// and bringing back every card deleted since.
std::vector<CopiedTable> syncTables()
{
    std::vector<CopiedTable> tables;
    for (const schema::Table &table : schema::Tables) {
        if (table.sync)
            tables.push_back(copiedTable(table, false));
    }
    return tables;
}

bool hasSyncTables(dao::Connection &db)
{
    return db.table(db.defaultSchema(), QStringLiteral("CardDavBook")).has_value()
        && db.table(db.defaultSchema(), QStringLiteral("CardDavCard")).has_value();
}

qint64 countRows(dao::Connection &db, const QString &table)
{
    return admin::scalar(db, QStringLiteral("SELECT count(*) FROM %1").arg(table)).toLongLong();
}

// The target holds no user, person, entry or sync state; its contact types are replaced by the
// source's.
void refuseFilledTarget(dao::Connection &db)
{
    const qint64 users = countRows(db, QStringLiteral("SalesPerson"));
    const qint64 persons = countRows(db, QStringLiteral("Person"));
    const qint64 entries = countRows(db, QStringLiteral("contactEntries"));
    if (users + persons + entries > 0)
        fail(QStringLiteral("%1 is not empty (it has %2 users, %3 persons and %4 contact entries); copy fills an "
                            "empty database only. Nothing was changed.")
                 .arg(db.path(), QString::number(users), QString::number(persons), QString::number(entries)));
    if (hasSyncTables(db)) {
        const qint64 books = countRows(db, QStringLiteral("CardDavBook"));
        const qint64 cards = countRows(db, QStringLiteral("CardDavCard"));
        if (books + cards > 0)
            fail(QStringLiteral("%1 holds the CardDAV sync state of %2 address book(s) and %3 card(s); copy fills an "
                                "empty database only. Nothing was changed.")
                     .arg(db.path(), QString::number(books), QString::number(cards)));
    }
}

struct CopyResult
{
    std::vector<std::pair<QString, qint64>> counts;
    // The source's key counters by table (the last key each gave), where it has one.
    std::map<QString, qint64> counters;
    QStringList users;
    qint64 syncBooks = 0;
    qint64 syncCards = 0;
};

// The last key a table's counter gave in db (on a file the AUTOINCREMENT's, on a server its
// sequence's), or 0 when it gave none. Deleting rows leaves the counter where it was: it can stand
// past every key the table still holds.
qint64 lastCounterKey(dao::Connection &db, const CopiedTable &table)
{
    if (db.engine() == dao::Engine::Sqlite) {
        if (admin::scalar(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_sequence'")).isNull())
            return 0;
        return admin::scalar(
            db, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = '%1' COLLATE NOCASE").arg(table.name))
            .toLongLong();
    }
    return admin::scalar(db,
        QStringLiteral("SELECT pg_sequence_last_value(pg_get_serial_sequence('%1', '%2'))")
            .arg(table.name.toLower(), table.key.toLower()))
        .toLongLong();
}

// A file's counters go past the source's own and past the copied keys (which the inserts have
// moved them to already), so that no key the source gave, also one whose row was deleted since,
// is ever given again: a deleted person's entries, kept when a person is deleted, would name the
// new one.
void advanceFileCounters(dao::Connection &to, const std::map<QString, qint64> &counters)
{
    for (const auto &[table, counter] : counters) {
        dao::Statement update(to,
            QStringLiteral("UPDATE sqlite_sequence SET seq = ?1 WHERE name = ?2 COLLATE NOCASE AND seq < ?1"),
            admin::source());
        update.bindInt64(1, counter);
        update.bindText(2, table);
        update.run();
        dao::Statement insert(to,
            QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT ?2, ?1 WHERE NOT EXISTS (SELECT 1 FROM "
                           "sqlite_sequence WHERE name = ?2 COLLATE NOCASE)"),
            admin::source());
        insert.bindInt64(1, counter);
        insert.bindText(2, table);
        insert.run();
    }
}

// Reads every copied table of the source in one snapshot and writes it to the target inside the
// target's open transaction, keys as they are. The sync's tables are made in the target where
// the source has them and the target not (a server's with the rights of the users' group).
CopyResult copyRows(dao::Connection &from, dao::Connection &to, const QString &group = QString())
{
    CopyResult result;
    const bool hashes = from.engine() == dao::Engine::Sqlite && to.engine() == dao::Engine::Sqlite;
    from.execute(from.beginSnapshotSql(), admin::source());
    const ScopeExit endSnapshot([&from] { from.execute(QStringLiteral("COMMIT"), admin::source()); });
    to.execute(QStringLiteral("DELETE FROM contactTypes"), admin::source());
    std::vector<CopiedTable> tables = copiedTables(hashes);
    if (hasSyncTables(from)) {
        if (!hasSyncTables(to))
            to.execute(to.engine() == dao::Engine::Postgres ? schema::serverSyncSql(group)
                                                            : QString::fromUtf8(carddav::SyncStore::createSql()),
                admin::source());
        for (CopiedTable &table : syncTables())
            tables.push_back(std::move(table));
    }
    // A file's rules for new rows (an entry names its own user's persons) hold from after the
    // copy on: the rows come as the source held them, a deleted person's entries among them.
    QStringList rules, ruleNames;
    if (to.engine() == dao::Engine::Sqlite) {
        {
            dao::Statement triggers(to,
                QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' ORDER BY rowid"),
                admin::source());
            dao::StatementScope scope(triggers);
            while (triggers.step()) {
                ruleNames << triggers.text(0);
                rules << triggers.text(1);
            }
        }
        for (const QString &name : ruleNames)
            to.execute(QStringLiteral("DROP TRIGGER %1").arg(dao::Dialect::quoteName(name)), admin::source());
    }
    for (const CopiedTable &table : tables) {
        // A source of an earlier layout may lack a table of a later one: the copy has it empty.
        if (!from.table(from.defaultSchema(), table.name))
            continue;
        if (schema::table(table.name.toStdString())->columns.front().kind == schema::ColumnKind::Counter) {
            const qint64 counter = lastCounterKey(from, table);
            if (counter > 0)
                result.counters[table.name] = counter;
        }
        // A file's users keep their password hashes; the server's are not readable (the server
        // checks its roles' passwords itself), so the users of a file made from a server have none
        // that works: an empty one, which no login matches.
        const bool noPassword
            = table.name == QLatin1String("SalesPerson") && !hashes && to.engine() == dao::Engine::Sqlite;
        BatchInsert insert(to, table.name, table.key,
            noPassword ? table.columns + QStringList { QStringLiteral("PassWord") } : table.columns);
        // In pages by key, so that a large table never sits in memory whole.
        dao::Statement page(from,
            QStringLiteral("SELECT %1 FROM %2 WHERE %3 > ? ORDER BY %4 LIMIT %5")
                .arg(table.columns.join(QStringLiteral(", ")), table.name, table.key,
                    // The order the key's index holds: read in it, rather than a sort of the rest
                    // of the table for each page.
                    from.dialect().ascendingKey(table.key), QString::number(PageRows)),
            admin::source());
        qint64 after = std::numeric_limits<qint64>::min();
        for (;;) {
            page.bindInt64(1, after);
            int rows = 0;
            {
                dao::StatementScope scope(page);
                while (page.step()) {
                    std::vector<QVariant> row;
                    row.reserve(static_cast<size_t>(table.columns.size()));
                    for (int c = 0; c < table.columns.size(); ++c)
                        row.push_back(page.value(c));
                    after = page.int64(0);
                    if (table.name == QLatin1String("SalesPerson"))
                        result.users << page.text(1);
                    if (noPassword)
                        row.push_back(QVariant(QStringLiteral("")));
                    insert.add(std::move(row));
                    ++rows;
                }
            }
            if (rows < PageRows)
                break;
        }
        insert.flush();
        if (table.name == QLatin1String("CardDavBook"))
            result.syncBooks = insert.count();
        else if (table.name == QLatin1String("CardDavCard"))
            result.syncCards = insert.count();
        else
            result.counts.emplace_back(table.name, insert.count());
    }
    if (to.engine() == dao::Engine::Sqlite)
        advanceFileCounters(to, result.counters);
    for (const QString &sql : rules)
        to.execute(sql, admin::source());
    return result;
}

// Each user of a server database is a login role in its group, with the users' connection limit;
// the copied users get roles without a password (nobody logs in as them until set-password gives
// one).
void makeRoles(dao::Connection &to, const QString &group, const QStringList &users)
{
    for (const QString &user : users) {
        to.execute(QStringLiteral("CREATE ROLE %1 LOGIN CONNECTION LIMIT %2 IN ROLE %3")
                       .arg(admin::quoteIdentifier(to, user), QString::number(admin::DefaultConnectionLimit),
                           admin::quoteIdentifier(to, group)),
            admin::source());
        admin::applyUserRoleSettings(to, user);
    }
}

// Roles are the whole server's: a user whose name any role has already would hand that role
// the copied user's rows, so the copy stops before it starts.
void refuseTakenRoles(dao::Connection &from, dao::Connection &to)
{
    QStringList taken;
    dao::Statement users(
        from, QStringLiteral("SELECT UserName FROM SalesPerson ORDER BY salesPersonID"), admin::source());
    dao::StatementScope scope(users);
    dao::Statement role(to, QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), admin::source());
    while (users.step()) {
        const QString name = users.text(0);
        if (name.toUtf8().size() > 63)
            fail(QStringLiteral("%1: the user name %2 is longer than the server's 63 bytes for a role name; nothing "
                                "was changed")
                     .arg(from.path(), name));
        role.bindText(1, name);
        dao::StatementScope roleScope(role);
        if (role.step())
            taken << name;
    }
    if (!taken.isEmpty())
        fail(QStringLiteral("the server already has roles named as users of %1 (%2); roles are shared by all of the "
                            "server's databases, so the copy would give them these users' rows. Rename or drop those "
                            "roles first. Nothing was changed.")
                 .arg(from.path(), taken.join(QStringLiteral(", "))));
}

// The server's key counters go past the copied keys and past the source's own counters, so that
// the next new row gets a key the source never gave.
void advanceCounters(dao::Connection &to, const std::map<QString, qint64> &counters)
{
    const bool syncTables = hasSyncTables(to);
    for (const QString &key : schema::serverKeys()) {
        const QString name = key.section(QLatin1Char('.'), 0, 0);
        if (!syncTables && schema::table(name.toStdString())->sync)
            continue;
        const QString table = name.toLower(), column = key.section(QLatin1Char('.'), 1, 1).toLower();
        const auto counter = counters.find(name);
        // GREATEST passes over a null: an empty table takes the source's counter, if any.
        const QString given = counter == counters.end() ? QStringLiteral("NULL") : QString::number(counter->second);
        to.execute(QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', '%2'), m) FROM (SELECT GREATEST(max(%2), "
                                  "%3) AS m FROM %1) t WHERE m IS NOT NULL")
                       .arg(table, column, given),
            admin::source());
    }
}

bool serverHasTarnelTables(dao::Connection &db)
{
    return admin::scalar(db,
               QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = current_schema() AND tablename = "
                              "'salesperson'"))
        != QStringLiteral("0");
}

QString summary(const CopyResult &result)
{
    qint64 users = 0, persons = 0, entries = 0, types = 0;
    for (const auto &[table, count] : result.counts) {
        if (table == QLatin1String("SalesPerson"))
            users = count;
        else if (table == QLatin1String("Person"))
            persons = count;
        else if (table == QLatin1String("contactEntries"))
            entries = count;
        else
            types = count;
    }
    return QStringLiteral("%1 users, %2 persons, %3 contact entries and %4 contact types")
        .arg(QString::number(users), QString::number(persons), QString::number(entries), QString::number(types));
}

// Copies into a new file at target (or an existing empty contact database file).
CopyResult copyToFile(dao::Connection &from, const QString &target, bool newOnly)
{
    CopyResult result;
    const bool exists = QFileInfo::exists(target) || QFileInfo(target).isSymLink();
    if (exists && !newOnly) {
        auto to = admin::openContactDatabase(target);
        {
            dao::Transaction transaction(*to, admin::source());
            refuseFilledTarget(*to);
            result = copyRows(from, *to);
            transaction.commit();
        }
        admin::close(*to);
        return result;
    }
    NewFile file(target);
    {
        // The new file is built under a temporary name that nobody opens, and is flushed to disk
        // before it takes its name: its pages are written once, without the write-ahead log (a
        // journal in memory keeps a rollback possible) and without a flush at each step. A large
        // page cache keeps the index updates of a million rows in memory.
        auto to = admin::openFile(file.temporaryPath(), dao::Connection::OpenMode::Create);
        to->execute(QStringLiteral("PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF; PRAGMA cache_size = "
                                   "-262144"),
            admin::source());
        {
            dao::Transaction transaction(*to, admin::source());
            to->execute(QString::fromUtf8(schema::createSql()), admin::source());
            result = copyRows(from, *to);
            transaction.commit();
        }
        // A working database like one made by init: in WAL mode.
        {
            dao::Statement journal(*to, QStringLiteral("PRAGMA journal_mode = WAL"), admin::source());
            dao::StatementScope scope(journal);
            if (!journal.step() || journal.text(0).compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
                fail(QStringLiteral("%1: the file system does not support SQLite's WAL mode").arg(target));
        }
        {
            dao::Statement quick(*to, QStringLiteral("PRAGMA quick_check"), admin::source());
            dao::StatementScope scope(quick);
            if (!quick.step() || quick.text(0) != QStringLiteral("ok"))
                fail(QStringLiteral("%1: the copy does not check out (%2); nothing was written")
                         .arg(target, quick.text(0)));
        }
        admin::close(*to);
    }
    file.commit();
    return result;
}

CopyResult copyToServer(dao::Connection &from, const QString &target)
{
    auto to = admin::openServer(target);
    const bool initialised = serverHasTarnelTables(*to);
    if (initialised)
        refuseFilledTarget(*to);
    else
        admin::refuseFilledServer(
            *to, QStringLiteral("copy fills an empty database, or one made by init without users"));
    refuseTakenRoles(from, *to);
    CopyResult result;
    {
        dao::Transaction transaction(*to, admin::source());
        const QString group = initialised ? admin::groupRole(*to) : admin::createServerSchema(*to);
        if (initialised) {
            // Nobody adds a row while the copy checks and fills the tables.
            to->execute(QStringLiteral("LOCK TABLE SalesPerson, Person, contactEntries, contactTypes IN SHARE ROW "
                                       "EXCLUSIVE MODE"),
                admin::source());
            refuseFilledTarget(*to);
        }
        result = copyRows(from, *to, group);
        makeRoles(*to, group, result.users);
        advanceCounters(*to, result.counters);
        transaction.commit();
    }
    admin::refreshStatistics(*to);
    admin::close(*to);
    return result;
}

std::shared_ptr<dao::Connection> openSource(const QString &source)
{
    return admin::openContactDatabase(source, true);
}

void refuseSameFile(const QString &source, const QString &target)
{
    if (admin::isServer(source) || admin::isServer(target))
        return;
    const QFileInfo from(source);
    const QFileInfo to(target);
    if (to.exists() && from.canonicalFilePath() == to.canonicalFilePath())
        fail(QStringLiteral("the target must be a database other than the source"));
}

void printPasswordNote(QTextStream &out, const QString &source, const QString &target, const CopyResult &result)
{
    if (result.users.isEmpty())
        return;
    const QString names = result.users.join(QStringLiteral(", "));
    if (admin::isServer(target))
        out << QStringLiteral("The users (%1) are login roles of the server without a password yet: a file's password "
                              "hashes cannot serve the server. Give each one with: tarnel-admin set-password %2 NAME\n")
                   .arg(names, admin::displayName(target));
    else if (admin::isServer(source))
        out << QStringLiteral(
            "The users (%1) have no password in %2 (the server keeps its users' passwords to itself), "
            "so nobody can log in to it yet. Give each one with: tarnel-admin set-password %2 NAME\n")
                   .arg(names, target);
}

void printSyncNote(QTextStream &out, const CopyResult &result)
{
    if (result.syncBooks > 0)
        out << QStringLiteral("The CardDAV sync state (%1 address book(s), %2 card(s)) was copied with the persons: "
                              "the next sync of the copy goes on from the last sync of the source.\n")
                   .arg(QString::number(result.syncBooks), QString::number(result.syncCards));
}

// set-password on a file: a new Argon2id hash in the user's row.
void setFilePassword(const QString &path, const QString &name)
{
    if (sodium_init() < 0)
        fail(QStringLiteral("the password library could not be started"));
    auto db = admin::openContactDatabase(path);
    const qint64 key = admin::findSalesPerson(*db, name);
    std::string password = PasswordReader::readNew(name.toUpper());
    char hash[crypto_pwhash_STRBYTES];
    const int rc = crypto_pwhash_str(
        hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE);
    PasswordReader::clear(password);
    if (rc != 0)
        fail(QStringLiteral("not enough memory to hash the password; nothing was changed"));
    {
        dao::Transaction transaction(*db, admin::source());
        dao::Statement update(
            *db, QStringLiteral("UPDATE SalesPerson SET PassWord = ? WHERE salesPersonID = ?"), admin::source());
        update.bindText(1, QString::fromLatin1(hash));
        update.bindInt64(2, key);
        update.run();
        transaction.commit();
    }
    admin::close(*db);
}

// set-password on a server: the role's SCRAM verifier, made here. Only a role that is a user of
// this database (a SalesPerson row and a member of its group) is touched, never another role
// of the server.
QString setServerPassword(const QString &uri, const QString &name)
{
    auto db = admin::openContactDatabase(uri);
    QString role = admin::userLoginRole(*db, uri, name);
    std::string password = PasswordReader::readNew(role);
    const ScopeExit forget([&password] { PasswordReader::clear(password); });
    const QString verifier = admin::scramVerifier(*db, password, role);
    db->execute(QStringLiteral("ALTER ROLE %1 PASSWORD %2")
                    .arg(admin::quoteIdentifier(*db, role), admin::quoteLiteral(*db, verifier)),
        admin::source());
    admin::close(*db);
    return role;
}

} // namespace

namespace admin {

int backupServer(const QString &source, const QString &target)
{
    NewFile::refuseExisting(target);
    auto from = openSource(source);
    const CopyResult result = copyToFile(*from, target, true);
    admin::close(*from);
    QTextStream out(stdout);
    out << QStringLiteral("Backed up %1 to %2 (%3, %4 KiB), read in one snapshot.\n")
               .arg(source, target, summary(result), QString::number((QFileInfo(target).size() + 1023) / 1024));
    printPasswordNote(out, source, target, result);
    printSyncNote(out, result);
    return 0;
}

} // namespace admin

namespace commands {

int copy(const CommandArguments &arguments)
{
    const QString &source = arguments.at(0);
    const QString &target = arguments.at(1);
    refuseSameFile(source, target);
    if (admin::isServer(source) && admin::isServer(target) && source == target)
        fail(QStringLiteral("the target must be a database other than the source"));
    auto from = openSource(source);
    const CopyResult result = admin::isServer(target) ? copyToServer(*from, target) : copyToFile(*from, target, false);
    admin::close(*from);
    QTextStream out(stdout);
    out << QStringLiteral("Copied %1 from %2 to %3, keys as they were.\n")
               .arg(summary(result), admin::displayName(source), admin::displayName(target));
    printPasswordNote(out, source, target, result);
    printSyncNote(out, result);
    return 0;
}

int setPassword(const CommandArguments &arguments)
{
    const QString &path = arguments.at(0);
    const QString &name = arguments.at(1);
    QString user = name.toUpper();
    if (admin::isServer(path))
        user = setServerPassword(path, name);
    else
        setFilePassword(path, name);
    QTextStream(stdout) << QStringLiteral("Set the password of %1 in %2.\n").arg(user, admin::displayName(path));
    return 0;
}

} // namespace commands
