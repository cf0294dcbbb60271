/*
 * Brings a database file from layout 1 to the current one by building the Person table anew. One
 * transaction covers the version check, the search for unknown columns, the copy, the swap of the
 * tables and the new version number. Whatever SQLite drops together with the old table is read
 * beforehand and put back after the rename. Each refusal leaves before the first change.
 */
#include "AdminDatabase.h"
#include "Commands.h"
#include "ServerDatabase.h"
#include "data/PersonFields.h"
#include "data/Schema.h"
#include "platform/Error.h"
#include "platform/dao/Statement.h"
#include "platform/dao/Transaction.h"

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

} // namespace

namespace commands {

// Running it again on an upgraded file changes nothing and still returns 0.
int upgrade(const CommandArguments &arguments)
{
    const QString &path = arguments.at(0);
    // Decided from the argument alone, before a connection is opened.
    if (admin::isServer(path))
        throw Error(1, admin::source(),
            QStringLiteral("upgrade is for files; a server database made by init has the current layout (see: "
                           "tarnel-admin check %1)")
                .arg(admin::displayName(path)));
    auto db = admin::openContactDatabase(path);
    QTextStream out(stdout);
    qint64 persons = 0;
    {
        dao::Transaction transaction(*db, admin::source());
        // SQLite reports 0 for a file whose version was never set; that is neither the current
        // layout nor 1, so it ends in the refusal below.
        const qint64 version = number(*db, QStringLiteral("PRAGMA user_version")).value_or(0);
        if (version == schema::UserVersion) {
            out << QStringLiteral("%1 already has layout %2; nothing was changed.\n").arg(path).arg(version);
            return 0;
        }
        if (version != 1)
            fail(QStringLiteral("%1 has layout %2, which this tarnel-admin does not know; nothing was changed")
                     .arg(path)
                     .arg(version));

        // Every column is copied; a column Tarnel does not know would be lost, so it stops the upgrade.
        QStringList columns;
        for (const PersonField &field : PersonFields)
            columns << QLatin1String(field.column);
        QStringList unknown;
        // SQLite ignores case in column names, and so does this comparison: personid counts as
        // PersonID. The two keys are tested apart because the copy below names them itself.
        for (const QString &name : texts(*db, QStringLiteral("SELECT name FROM pragma_table_info('Person')"))) {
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
        const QStringList extras = texts(*db,
            QStringLiteral("SELECT sql FROM sqlite_master WHERE tbl_name = 'Person' COLLATE NOCASE AND type IN "
                           "('index', 'trigger') AND sql IS NOT NULL ORDER BY type, rowid"));
        // Read before the table is dropped, because DROP TABLE also removes its row in
        // sqlite_sequence. The same holds for the indexes and triggers saved in extras.
        const std::optional<qint64> counter
            = number(*db, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'Person'"));
        persons = number(*db, QStringLiteral("SELECT count(*) FROM Person")).value_or(0);
        // This one list fills both the INSERT and the SELECT below, so values are matched by name
        // and the column order of the old table does not matter.
        const QString list = columns.join(QStringLiteral(", "));
        db->execute(
            QString::fromStdString(schema::personTableSql("Person_upgrade", schema::UserVersion)), admin::source());
        db->execute(QStringLiteral("INSERT INTO Person_upgrade (PersonID, SalesPersonID, %1) SELECT PersonID, "
                                   "SalesPersonID, %1 FROM Person ORDER BY PersonID")
                        .arg(list),
            admin::source());
        // The old table must go first, since the rename needs its name to be free.
        db->execute(QStringLiteral("DROP TABLE Person"), admin::source());
        db->execute(QStringLiteral("ALTER TABLE Person_upgrade RENAME TO Person"), admin::source());
        if (counter) {
            // A key given once is never given again, also when its person was deleted.
            db->execute(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = 'Person'"), admin::source());
            // The larger of the two wins: with an old counter of 120 and a highest remaining key
            // of 95, 120 is stored and the next key is 121. The DELETE comes first because
            // sqlite_sequence does not prevent a second row for the same name.
            dao::Statement seq(*db,
                QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES ('Person', max(?, "
                               "(SELECT coalesce(max(PersonID), 0) FROM Person)))"),
                admin::source());
            seq.bindInt64(1, *counter);
            seq.run();
        }
        // Run after the rename because the saved statements name Person, and after the copy so
        // that no trigger fires for the copied rows.
        for (const QString &sql : extras)
            db->execute(sql, admin::source());
        db->execute(QStringLiteral("PRAGMA user_version = %1").arg(schema::UserVersion), admin::source());
        transaction.commit();
    }
    admin::close(*db);
    // The number of persons was counted in the old table, before the copy.
    out << QStringLiteral("Upgraded %1 to layout %2: the person's text columns are declared without a length; %3 "
                          "person(s) kept with their keys.\n")
               .arg(path)
               .arg(schema::UserVersion)
               .arg(persons);
    return 0;
}

} // namespace commands
