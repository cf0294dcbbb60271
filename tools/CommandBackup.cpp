#include "AdminDatabase.h"
#include "CheckRows.h"
#include "Commands.h"
#include "NewFile.h"
#include "ServerDatabase.h"
#include "data/Schema.h"
#include "platform/Error.h"
#include "platform/dao/Statement.h"
#include "sync/SyncStore.h"

#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

namespace {

[[noreturn]] void fail(const QString &text)
{
    throw Error(1, QStringLiteral("tarnel-admin"), text);
}

struct Column
{
    QString name;
    QString type;
    bool primaryKey = false;
};

struct Index
{
    QString table;
    QStringList columns;
};

// Runs a query and returns every row's texts; an error becomes a difference the check reports
// (a damaged file often reads until the damaged page).
bool rows(dao::Connection &db, const QString &sql, QList<QStringList> &out, QString &error)
{
    try {
        dao::Statement statement(db, sql, admin::source());
        dao::StatementScope scope(statement);
        while (statement.step()) {
            QStringList row;
            for (int c = 0; c < statement.columnCount(); ++c)
                row << statement.text(c);
            out << row;
        }
        return true;
    } catch (const Error &failure) {
        error = failure.description();
        return false;
    }
}

QString quoted(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// Tables with their columns in order, and indexes with their columns, of one database.
struct Layout
{
    QList<QPair<QString, QList<Column>>> tables;
    QList<QPair<QString, Index>> indexes;
    QString error;

    const QList<Column> *table(const QString &name) const
    {
        for (const auto &t : tables) {
            if (t.first.compare(name, Qt::CaseInsensitive) == 0)
                return &t.second;
        }
        return nullptr;
    }
    const Index *index(const QString &name) const
    {
        for (const auto &i : indexes) {
            if (i.first.compare(name, Qt::CaseInsensitive) == 0)
                return &i.second;
        }
        return nullptr;
    }
};

Layout layoutOf(dao::Connection &db)
{
    Layout layout;
    QList<QStringList> objects;
    if (!rows(db,
            QStringLiteral("SELECT type, name, tbl_name FROM sqlite_master WHERE type IN ('table', 'index') AND "
                           "name NOT LIKE 'sqlite_%' ORDER BY type DESC, rowid"),
            objects, layout.error))
        return layout;
    for (const QStringList &object : objects) {
        QList<QStringList> info;
        if (object.at(0) == QStringLiteral("table")) {
            if (!rows(db, QStringLiteral("PRAGMA table_info(%1)").arg(quoted(object.at(1))), info, layout.error))
                return layout;
            QList<Column> columns;
            for (const QStringList &c : info)
                columns.append(Column { c.at(1), c.at(2).toUpper(), c.at(5) != QStringLiteral("0") });
            layout.tables.append({ object.at(1), columns });
        } else {
            if (!rows(db, QStringLiteral("PRAGMA index_info(%1)").arg(quoted(object.at(1))), info, layout.error))
                return layout;
            Index index { object.at(2), {} };
            for (const QStringList &c : info)
                index.columns << c.at(2);
            layout.indexes.append({ object.at(1), index });
        }
    }
    return layout;
}

QStringList compareLayouts(const Layout &expected, const Layout &actual)
{
    QStringList differences;
    for (const auto &[name, columns] : expected.tables) {
        const QList<Column> *found = actual.table(name);
        if (!found) {
            differences << QStringLiteral("table %1 is missing").arg(name);
            continue;
        }
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const Column &want = columns.at(i);
            qsizetype at = -1;
            for (qsizetype j = 0; j < found->size(); ++j) {
                if (found->at(j).name.compare(want.name, Qt::CaseInsensitive) == 0)
                    at = j;
            }
            if (at < 0) {
                differences << QStringLiteral("table %1: column %2 is missing").arg(name, want.name);
                continue;
            }
            const Column &have = found->at(at);
            if (at != i)
                differences << QStringLiteral("table %1: column %2 is at position %3, expected %4")
                                   .arg(name, want.name, QString::number(at), QString::number(i));
            if (have.type != want.type)
                differences << QStringLiteral("table %1: column %2 is declared %3, expected %4")
                                   .arg(name, want.name,
                                       have.type.isEmpty() ? QStringLiteral("without a type") : have.type, want.type);
            if (have.primaryKey != want.primaryKey)
                differences << QStringLiteral("table %1: column %2 %3 the primary key")
                                   .arg(name, want.name,
                                       want.primaryKey ? QStringLiteral("should be") : QStringLiteral("should not be"));
        }
        for (const Column &have : *found) {
            bool known = false;
            for (const Column &want : columns)
                known = known || want.name.compare(have.name, Qt::CaseInsensitive) == 0;
            if (!known)
                differences << QStringLiteral("table %1: extra column %2").arg(name, have.name);
        }
    }
    for (const auto &[name, index] : expected.indexes) {
        const Index *found = actual.index(name);
        if (!found) {
            differences << QStringLiteral("index %1 on %2 (%3) is missing")
                               .arg(name, index.table, index.columns.join(QStringLiteral(", ")));
            continue;
        }
        if (found->table.compare(index.table, Qt::CaseInsensitive) != 0
            || found->columns.join(QLatin1Char(',')).compare(index.columns.join(QLatin1Char(',')), Qt::CaseInsensitive)
                != 0)
            differences << QStringLiteral("index %1 is on %2 (%3), expected %4 (%5)")
                               .arg(name, found->table, found->columns.join(QStringLiteral(", ")), index.table,
                                   index.columns.join(QStringLiteral(", ")));
    }
    for (const auto &[name, columns] : actual.tables) {
        if (!expected.table(name))
            differences << QStringLiteral("extra table %1").arg(name);
    }
    return differences;
}

QString damagedHint()
{
    return QStringLiteral("The file is damaged. Restore a backup (made with tarnel-admin backup); the sqlite3 "
                          "shell's .recover command can save what is left.");
}

QString single(dao::Connection &db, const char *sql, QString &error)
{
    QList<QStringList> out;
    if (!rows(db, QString::fromLatin1(sql), out, error) || out.isEmpty() || out.first().isEmpty())
        return QString();
    return out.first().first();
}

} // namespace

namespace commands {

int backup(const CommandArguments &arguments)
{
    const QString &source = arguments.at(0);
    const QString &target = arguments.at(1);
    if (admin::isServer(target))
        fail(QStringLiteral("a backup is a file; to fill a server database use: tarnel-admin copy SOURCE %1")
                 .arg(admin::displayName(target)));
    if (admin::isServer(source))
        return admin::backupServer(source, target);
    NewFile::refuseExisting(target);
    auto db = admin::openContactDatabase(source);
    if (QFileInfo(source).canonicalFilePath() == QFileInfo(target).absoluteFilePath())
        fail(QStringLiteral("the backup must be a file other than the database"));

    NewFile file(target);
    {
        // VACUUM INTO copies one read transaction's snapshot: consistent while Tarnel writes.
        dao::Statement vacuum(*db, QStringLiteral("VACUUM INTO ?"), admin::source());
        vacuum.bindText(1, file.temporaryPath());
        vacuum.run();
    }
    admin::close(*db);
    {
        // The copy is a working database like the original: in WAL mode, and checked.
        auto copy = admin::openFile(file.temporaryPath(), dao::Connection::OpenMode::ReadWrite);
        {
            dao::Statement journal(*copy, QStringLiteral("PRAGMA journal_mode=WAL"), admin::source());
            dao::StatementScope journalScope(journal);
            journal.step();
            dao::Statement quick(*copy, QStringLiteral("PRAGMA quick_check"), admin::source());
            dao::StatementScope quickScope(quick);
            if (!quick.step() || quick.text(0) != QStringLiteral("ok"))
                fail(QStringLiteral("%1: the copy does not check out (%2); no backup was written")
                         .arg(target, quick.text(0)));
        }
        admin::close(*copy);
    }
    file.commit();
    QTextStream(stdout) << QStringLiteral("Backed up %1 to %2 (%3 KiB).\n")
                               .arg(source, target, QString::number((QFileInfo(target).size() + 1023) / 1024));
    return 0;
}

int check(const CommandArguments &arguments)
{
    const QString &path = arguments.at(0);
    const QFileInfo info(path);
    if (!info.exists())
        fail(QStringLiteral("%1: no such file").arg(path));
    if (info.isDir())
        fail(QStringLiteral("%1 is a folder, not a database file").arg(path));

    QTextStream out(stdout);
    QStringList problems;
    auto db = admin::openFile(path, dao::Connection::OpenMode::ReadWrite);

    QString error;
    QList<QStringList> integrity;
    bool damaged = false;
    const bool quick = arguments.flag(QStringLiteral("quick"));
    const QString pragma = quick ? QStringLiteral("PRAGMA quick_check") : QStringLiteral("PRAGMA integrity_check");
    if (!rows(*db, pragma, integrity, error)) {
        // Damage can be bad enough that the check itself stops.
        if (db->lastFailureWasDamage()) {
            out << QStringLiteral("%1: damaged: %2\n%3\n").arg(path, error, damagedHint());
            return 1;
        }
        out << QStringLiteral("%1: cannot be read as a database: %2\n").arg(path, error);
        return 1;
    }
    if (!(integrity.size() == 1 && integrity.first().first() == QStringLiteral("ok"))) {
        damaged = true;
        // SQLite gives up to a hundred findings, some of several lines.
        for (const QStringList &row : integrity) {
            for (const QString &line : row.first().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                if (!line.startsWith(QStringLiteral("*** in database")))
                    problems << QStringLiteral("damaged: %1").arg(line);
            }
        }
    }

    // A file of an older layout that Tarnel still reads is compared with that layout.
    const int fileVersion = single(*db, "PRAGMA user_version", error).toInt();
    const bool olderLayout = fileVersion >= schema::OldestVersion && fileVersion < schema::UserVersion;
    const int expectedVersion = olderLayout ? fileVersion : schema::UserVersion;
    const auto expectedDb = admin::openFile(QStringLiteral(":memory:"), dao::Connection::OpenMode::Create);
    try {
        expectedDb->execute(QString::fromUtf8(schema::createSql(expectedVersion)), admin::source());
    } catch (const Error &failure) {
        fail(QStringLiteral("cannot build the expected schema: %1").arg(failure.description()));
    }
    // The CardDAV sync's tables appear with the first sync; once there, they are checked too.
    const QString synced = single(*db,
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('CardDavBook', 'CardDavCard')", error);
    try {
        if (synced != QStringLiteral("0"))
            expectedDb->execute(QString::fromUtf8(carddav::SyncStore::createSql()), admin::source());
    } catch (const Error &failure) {
        fail(QStringLiteral("cannot build the expected schema: %1").arg(failure.description()));
    }
    const Layout expected = layoutOf(*expectedDb);
    const Layout actual = layoutOf(*db);
    if (!actual.error.isEmpty()) {
        problems << QStringLiteral("the tables cannot be read: %1").arg(actual.error);
    } else {
        const QStringList layoutProblems = compareLayouts(expected, actual);
        problems << layoutProblems;
        // Reading every row is what --quick leaves out, with the compare of each index to its table.
        if (layoutProblems.isEmpty() && !quick)
            problems << admin::rowsTheWindowsCannotShow(*db);
        const QString version = single(*db, "PRAGMA user_version", error);
        if (version != QString::number(expectedVersion))
            problems << QStringLiteral("schema version (user_version) is %1, expected %2")
                            .arg(version, QString::number(schema::UserVersion));
        const QString journal = single(*db, "PRAGMA journal_mode", error);
        if (journal.compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
            problems << QStringLiteral("journal mode is %1, expected wal (Tarnel's windows and a second Tarnel "
                                       "share the file)")
                            .arg(journal);
    }
    admin::close(*db);

    if (problems.isEmpty()) {
        out << QStringLiteral("%1: ok (intact, and the tables, columns and indexes Tarnel expects)\n").arg(path);
        if (olderLayout)
            out << QStringLiteral("%1 has the older layout %2, which Tarnel reads and writes as it is; tarnel-admin "
                                  "upgrade %1 declares the person's text columns without a length (layout %3)\n")
                       .arg(path, QString::number(fileVersion), QString::number(schema::UserVersion));
        return 0;
    }
    out << QStringLiteral("%1: %2 problem(s):\n").arg(path, QString::number(problems.size()));
    constexpr qsizetype Shown = 30;
    for (qsizetype i = 0; i < problems.size() && i < Shown; ++i)
        out << QStringLiteral("  %1\n").arg(problems.at(i));
    if (problems.size() > Shown)
        out << QStringLiteral("  ... and %1 more\n").arg(QString::number(problems.size() - Shown));
    if (damaged)
        out << damagedHint() << QLatin1Char('\n');
    return 1;
}

} // namespace commands
