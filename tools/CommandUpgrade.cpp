#include "AdminDatabase.h"
#include "Commands.h"
#include "RoleSettings.h"
#include "ServerDatabase.h"
#include "platform/Error.h"
#include "platform/dao/Statement.h"
#include "platform/dao/Transaction.h"
#include "records/Schema.h"
#include "records/Tables.h"

#include <QStringList>
#include <QTextStream>
#include <optional>

namespace {

[[noreturn]] void fail(const QString &text)
{
    throw Error(1, admin::source(), text);
}

// Gives the first column of every row, in the order of the query; no rows give an empty list.
QStringList texts(dao::Connection &db, const QString &sql)
{
    dao::Statement statement(db, sql, admin::source());
    dao::StatementScope scope(statement);
    QStringList out;
    while (statement.step())
        out << statement.text(0);
    return out;
}

// No row and a NULL both give nullopt, so a caller can tell a missing value from a stored 0.
std::optional<qint64> number(dao::Connection &db, const QString &sql)
{
    dao::Statement statement(db, sql, admin::source());
    dao::StatementScope scope(statement);
    if (!statement.step() || statement.isNull(0))
        return std::nullopt;
    return statement.int64(0);
}

// A server database made by an earlier init: its rights, policies and settings brought to what
// init makes now, and every key counter past its keys. Each step leaves what is right as it is,
// so the upgrade may run again.
int upgradeServer(const QString &uri)
{
    auto db = admin::openServer(uri);
    if (admin::scalar(*db, QStringLiteral("SELECT to_regclass('contactentries')::text")).isNull())
        fail(QStringLiteral("%1 is not a contact database (made by tarnel-admin init); nothing was changed")
                 .arg(admin::displayName(uri)));
    const QString group = admin::groupRole(*db);
    QStringList moved;
    QStringList limited;
    {
        dao::Transaction transaction(*db, admin::source());
        db->execute(QStringLiteral("SET LOCAL client_min_messages = warning"), admin::source());
        // A database made before the sync knew servers gets the sync's tables as init makes them.
        if (admin::scalar(*db, QStringLiteral("SELECT to_regclass('carddavcard')::text")).isNull())
            db->execute(schema::serverSyncSql(group), admin::source());
        // Tables of later layouts, where they are missing.
        for (const QString &table : schema::serverNewTables()) {
            if (admin::scalar(*db, QStringLiteral("SELECT to_regclass('%1')::text").arg(table.toLower())).isNull())
                db->execute(schema::serverNewTableSql(table, group), admin::source());
        }
        for (const QString &sql : schema::serverUpgradeSql(group))
            db->execute(sql, admin::source());
        // A user's login role without a connection limit (made before add-user gave one) gets
        // the one add-user gives; a limit the administrator chose stays.
        {
            dao::Statement unlimited(*db,
                QStringLiteral("SELECT r.rolname FROM SalesPerson s JOIN pg_roles r ON r.rolname = s.UserName WHERE "
                               "r.rolconnlimit < 0 AND r.rolcanlogin AND NOT r.rolsuper AND pg_has_role(r.oid, ?, "
                               "'MEMBER') ORDER BY s.salesPersonID"),
                admin::source());
            unlimited.bindText(1, group);
            dao::StatementScope scope(unlimited);
            while (unlimited.step())
                limited << unlimited.text(0);
        }
        for (const QString &role : std::as_const(limited))
            db->execute(QStringLiteral("ALTER ROLE %1 CONNECTION LIMIT %2")
                            .arg(admin::quoteIdentifier(*db, role), QString::number(admin::DefaultConnectionLimit)),
                admin::source());
        // Each user's role gets the settings add-user gives it now (those it has stay).
        for (const QString &user : texts(*db,
                 QStringLiteral("SELECT s.UserName FROM SalesPerson s JOIN pg_roles r ON r.rolname = s.UserName"))) {
            if (!admin::missingUserRoleSettings(*db, user).isEmpty())
                admin::applyUserRoleSettings(*db, user);
        }
        // A counter behind the largest key gives a key in use to the next new row.
        for (const QString &key : schema::serverKeys()) {
            const QString table = key.section(QLatin1Char('.'), 0, 0), column = key.section(QLatin1Char('.'), 1, 1);
            const QString sequence
                = QStringLiteral("pg_get_serial_sequence('%1', '%2')").arg(table.toLower(), column.toLower());
            const QString largest = admin::scalar(*db,
                QStringLiteral("SELECT setval(%1, m)::text FROM (SELECT max(%2) AS m FROM %3) t WHERE m > "
                               "COALESCE(pg_sequence_last_value(%1), 0)")
                    .arg(sequence, column, table));
            if (!largest.isNull())
                moved << QStringLiteral("%1 (past %2 %3)").arg(table, column, largest);
        }
        transaction.commit();
    }
    admin::close(*db);
    QTextStream out(stdout);
    out << QStringLiteral("Upgraded %1: the users' rights, policies and settings are those init makes now")
               .arg(admin::displayName(uri));
    if (!moved.isEmpty())
        out << QStringLiteral("; the key counters moved: %1").arg(moved.join(QStringLiteral(", ")));
    if (!limited.isEmpty())
        out << QStringLiteral("; at most %1 sessions at once for %2")
                   .arg(QString::number(admin::DefaultConnectionLimit), limited.join(QStringLiteral(", ")));
    out << QStringLiteral(".\n");
    return 0;
}

// Layout 1 to 2: SQLite cannot change a column's declared type in place, so the person table is
// built anew; returns how many persons it holds.
qint64 rebuildPersonTable(dao::Connection &db, const QString &path)
{
    // Every column is copied; a column Tarnel does not know would be lost, so it stops the upgrade.
    QStringList columns;
    for (const schema::Column &column : schema::table("Person")->columns.subspan(2)) {
        if (column.since <= 1)
            columns << QLatin1String(column.name);
    }
    QStringList unknown;
    for (const QString &name : texts(db, QStringLiteral("SELECT name FROM pragma_table_info('Person')"))) {
        const bool known = name.compare(QLatin1String("PersonID"), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String("SalesPersonID"), Qt::CaseInsensitive) == 0
            || columns.contains(name, Qt::CaseInsensitive);
        if (!known)
            unknown << name;
    }
    if (!unknown.isEmpty())
        fail(QStringLiteral("%1: the Person table has columns Tarnel does not know (%2); nothing was changed")
                 .arg(path, unknown.join(QStringLiteral(", "))));

    // SQLite cannot change a column's declared type in place: the table is built anew under
    // its keys, with its counter, indexes and triggers, in one transaction.
    const QStringList extras = texts(db,
        QStringLiteral("SELECT sql FROM sqlite_master WHERE tbl_name = 'Person' COLLATE NOCASE AND type IN "
                       "('index', 'trigger') AND sql IS NOT NULL ORDER BY type, rowid"));
    const std::optional<qint64> counter
        = number(db, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'Person'"));
    const qint64 persons = number(db, QStringLiteral("SELECT count(*) FROM Person")).value_or(0);
    const QString list = columns.join(QStringLiteral(", "));
    db.execute(QString::fromStdString(schema::personTableSql("Person_upgrade", 2)), admin::source());
    db.execute(QStringLiteral("INSERT INTO Person_upgrade (PersonID, SalesPersonID, %1) SELECT PersonID, "
                              "SalesPersonID, %1 FROM Person ORDER BY PersonID")
                   .arg(list),
        admin::source());
    db.execute(QStringLiteral("DROP TABLE Person"), admin::source());
    db.execute(QStringLiteral("ALTER TABLE Person_upgrade RENAME TO Person"), admin::source());
    if (counter) {
        // A key given once is never given again, also when its person was deleted.
        db.execute(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = 'Person'"), admin::source());
        dao::Statement seq(db,
            QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES ('Person', max(?, "
                           "(SELECT coalesce(max(PersonID), 0) FROM Person)))"),
            admin::source());
        seq.bindInt64(1, *counter);
        seq.run();
    }
    for (const QString &sql : extras)
        db.execute(sql, admin::source());
    return persons;
}

} // namespace

namespace commands {

int upgrade(const CommandArguments &arguments)
{
    const QString &path = arguments.at(0);
    if (admin::isServer(path))
        return upgradeServer(path);
    auto db = admin::openContactDatabase(path);
    QTextStream out(stdout);
    QStringList steps;
    {
        dao::Transaction transaction(*db, admin::source());
        const qint64 version = number(*db, QStringLiteral("PRAGMA user_version")).value_or(0);
        if (version == schema::UserVersion) {
            out << QStringLiteral("%1 already has layout %2; nothing was changed.\n").arg(path).arg(version);
            return 0;
        }
        if (version < schema::OldestVersion || version > schema::UserVersion)
            fail(QStringLiteral("%1 has layout %2, which this tarnel-admin does not know; nothing was changed")
                     .arg(path)
                     .arg(version));
        // Each layout's step in turn, from the file's own to the current one.
        const bool syncTables
            = !texts(*db, QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'CardDavCard'")).isEmpty();
        for (const schema::LayoutStep &step : schema::LayoutSteps) {
            if (step.version <= version)
                continue;
            QString what = QString::fromLatin1(step.what);
            if (step.version == 2)
                what += QStringLiteral(" (%1 person(s) kept with their keys)").arg(rebuildPersonTable(*db, path));
            db->execute(QString::fromStdString(schema::layoutStepSql(step.version, syncTables)), admin::source());
            steps << what;
        }
        db->execute(QStringLiteral("PRAGMA user_version = %1").arg(schema::UserVersion), admin::source());
        transaction.commit();
    }
    admin::close(*db);
    out << QStringLiteral("Upgraded %1 to layout %2: %3.\n")
               .arg(path)
               .arg(schema::UserVersion)
               .arg(steps.join(QStringLiteral("; ")));
    return 0;
}

} // namespace commands
