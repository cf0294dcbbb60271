/*
 * Backs up a contact database into a new file, and checks a file or a server database against the
 * layout its version should have. A check builds the expected layout with the same SQL that
 * creates a database, in memory for a file and in a schema that is rolled back for a server, then
 * reads both sides with the same code and compares them. Most findings are gathered in one list of
 * problems rather than ending the check; the list is printed at the end and makes the exit status
 * 1. The checks that read the rows run only when the layouts match, because their queries need the
 * expected tables.
 */
#include "AdminDatabase.h"
#include "CheckRows.h"
#include "Commands.h"
#include "NewFile.h"
#include "RoleSettings.h"
#include "ServerDatabase.h"
#include "platform/Error.h"
#include "platform/dao/Statement.h"
#include "platform/dao/Transaction.h"
#include "records/Schema.h"
#include "sync/SyncStore.h"
#include <QCoreApplication>

#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

namespace {

// For conditions that end the command at once. What a check finds wrong in a database goes into
// its list of problems instead, so that one run reports as much as it can.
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

// The columns stand in the index's own order, which is part of the comparison: an index on (A, B)
// does not serve the same searches as one on (B, A).
struct Index
{
    QString table;
    QStringList columns;
};

// Runs a query and returns every row's texts; an error becomes a difference the check reports
// (a damaged file often reads until the damaged page).
bool rows(dao::Connection &db, const QString &sql, QList<QStringList> &out, QString &error)
{
    // Rows read before a failure stay in out, so a caller that gets false may still hold part of
    // the result.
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
    // Lists rather than hashes, so that differences are reported in the order in which the
    // database holds the objects.
    QList<QPair<QString, QList<Column>>> tables;
    QList<QPair<QString, Index>> indexes;
    QList<QPair<QString, QString>> triggers; // name and table
    // When this is set, reading stopped early and the lists hold only what came before, so it must
    // be looked at before the lists are compared.
    QString error;

    // Ignores case, as SQLite does for names. The pointer leads into this Layout and is valid only
    // while the Layout lives and its list is unchanged; null means there is no such table.
    const QList<Column> *table(const QString &name) const
    {
        for (const auto &t : tables) {
            if (t.first.compare(name, Qt::CaseInsensitive) == 0)
                return &t.second;
        }
        return nullptr;
    }
    // The same lookup for an index, with the same limits on how long the pointer may be used.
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
    // Names beginning with sqlite_ are SQLite's own, such as the indexes it makes for UNIQUE
    // constraints; they have no CREATE statement to compare. Sorting by rowid within a type keeps
    // the order of creation.
    if (!rows(db,
            QStringLiteral("SELECT type, name, tbl_name FROM sqlite_master WHERE type IN ('table', 'index', "
                           "'trigger') AND name NOT LIKE 'sqlite_%' ORDER BY type DESC, rowid"),
            objects, layout.error))
        return layout;
    for (const QStringList &object : objects) {
        QList<QStringList> info;
        if (object.at(0) == QStringLiteral("trigger")) {
            layout.triggers.append({ object.at(1), object.at(2) });
        } else if (object.at(0) == QStringLiteral("table")) {
            if (!rows(db, QStringLiteral("PRAGMA table_info(%1)").arg(quoted(object.at(1))), info, layout.error))
                return layout;
            QList<Column> columns;
            // In a table_info row, field 1 is the name, field 2 the declared type and field 5 the
            // place in the primary key, counted from 1. Anything but 0 therefore belongs to the
            // key, also the second column of a composite key, which has 2.
            for (const QStringList &c : info)
                columns.append(Column { c.at(1), c.at(2).toUpper(), c.at(5) != QStringLiteral("0") });
            layout.tables.append({ object.at(1), columns });
        } else {
            if (!rows(db, QStringLiteral("PRAGMA index_info(%1)").arg(quoted(object.at(1))), info, layout.error))
                return layout;
            Index index { object.at(2), {} };
            // Field 2 of an index_info row is the column's name; the rows come in the order of the
            // index's columns.
            for (const QStringList &c : info)
                index.columns << c.at(2);
            layout.indexes.append({ object.at(1), index });
        }
    }
    return layout;
}

// Goes through the expected layout and looks up each object in the actual one, then looks the
// other way for extra columns and tables. Further indexes and triggers in the actual database are
// not reported. An empty result means that the layouts match, which check takes as leave to read
// the rows.
QStringList compareLayouts(const Layout &expected, const Layout &actual)
{
    QStringList differences;
    for (const auto &[name, columns] : expected.tables) {
        const QList<Column> *found = actual.table(name);
        if (!found) {
            differences << QStringLiteral("table %1 is missing").arg(name);
            continue;
        }
        // Columns are matched by name and only then by position, so one missing column also shows
        // in those after it. With A, B, C expected and A, C found, B is reported missing and C as
        // being at position 1, expected 2.
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const Column &want = columns.at(i);
            qsizetype at = -1;
            // Runs to the end without a break; a table cannot have two columns whose names differ
            // only in case, so there is at most one match.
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
            // SQLite allows a column without a type; the message says so in words, as an empty
            // text would leave a gap in the sentence.
            if (have.type != want.type)
                differences << QStringLiteral("table %1: column %2 is declared %3, expected %4")
                                   .arg(name, want.name,
                                       have.type.isEmpty() ? QStringLiteral("without a type") : have.type, want.type);
            if (have.primaryKey != want.primaryKey)
                differences << QStringLiteral("table %1: column %2 %3 the primary key")
                                   .arg(name, want.name,
                                       want.primaryKey ? QStringLiteral("should be") : QStringLiteral("should not be"));
        }
        // The loop above sees only the expected columns, so the columns nobody expects are looked
        // for from the other side.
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
        // The column names are joined with commas, so one comparison covers their number, names
        // and order.
        if (found->table.compare(index.table, Qt::CaseInsensitive) != 0
            || found->columns.join(QLatin1Char(',')).compare(index.columns.join(QLatin1Char(',')), Qt::CaseInsensitive)
                != 0)
            differences << QStringLiteral("index %1 is on %2 (%3), expected %4 (%5)")
                               .arg(name, found->table, found->columns.join(QStringLiteral(", ")), index.table,
                                   index.columns.join(QStringLiteral(", ")));
    }
    // A trigger of the rules the file keeps (an entry names its own user's persons only).
    for (const auto &[name, table] : expected.triggers) {
        // A trigger counts as present when name and table match. Its body is not compared.
        bool found = false;
        for (const auto &have : actual.triggers)
            found = found
                || (have.first.compare(name, Qt::CaseInsensitive) == 0
                    && have.second.compare(table, Qt::CaseInsensitive) == 0);
        if (!found)
            differences << QStringLiteral("trigger %1 on %2 is missing").arg(name, table);
    }
    // Last, the tables that are only in the actual database. An expected table that is missing was
    // already reported above.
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

// Returns the first column of the first row. A failed query and a query without rows both give a
// null string, and error is written only by a failure, so callers judge by the value.
QString single(dao::Connection &db, const char *sql, QString &error)
{
    QList<QStringList> out;
    if (!rows(db, QString::fromLatin1(sql), out, error) || out.isEmpty() || out.first().isEmpty())
        return QString();
    return out.first().first();
}

// What a server database's layout is made of, one line each, as the server describes it with
// the search path at the schema read: tables and their columns, indexes, row-level security and
// its policies, and what the users' group may do. Two layouts are equal when the sets are.
const char *const ServerLayoutSql = R"sql(
SELECT 'table ' || c.relname || ': column ' || a.attnum || ' ' || a.attname || ' ' || format_type(a.atttypid, a.atttypmod)
    || CASE WHEN a.attnotnull THEN ' not null' ELSE '' END
    || CASE WHEN a.attidentity <> '' THEN ' numbered by the server' ELSE '' END
    || COALESCE(' collate ' || (SELECT l.collname FROM pg_collation l WHERE l.oid = a.attcollation AND a.attcollation <> 100), '')
    || COALESCE(' default ' || pg_get_expr(d.adbin, d.adrelid), '')
FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
LEFT JOIN pg_attrdef d ON d.adrelid = c.oid AND d.adnum = a.attnum
WHERE c.relnamespace = current_schema()::text::regnamespace AND c.relkind IN ('r', 'p')
UNION ALL
SELECT 'table ' || c.relname || ': ' || CASE WHEN c.relrowsecurity THEN 'row-level security on' ELSE 'row-level security off' END
    || CASE WHEN c.relforcerowsecurity THEN ', forced' ELSE '' END
FROM pg_class c WHERE c.relnamespace = current_schema()::text::regnamespace AND c.relkind IN ('r', 'p')
UNION ALL
SELECT 'table ' || c.relname || ': ' || regexp_replace(pg_get_constraintdef(k.oid), '\s+', ' ', 'g')
FROM pg_constraint k JOIN pg_class c ON c.oid = k.conrelid
WHERE c.relnamespace = current_schema()::text::regnamespace AND k.contype IN ('p', 'u', 'f', 'c')
UNION ALL
SELECT 'index ' || i.relname || ': ' || replace(pg_get_indexdef(i.oid), current_schema() || '.', '')
FROM pg_index x JOIN pg_class i ON i.oid = x.indexrelid JOIN pg_class c ON c.oid = x.indrelid
WHERE c.relnamespace = current_schema()::text::regnamespace AND NOT x.indisprimary
    AND NOT EXISTS (SELECT 1 FROM pg_constraint k WHERE k.conindid = i.oid)
UNION ALL
SELECT 'policy ' || p.polname::text || ' on ' || c.relname::text || ' for ' || p.polcmd::text || ' to '
    || COALESCE((SELECT string_agg(CASE WHEN r = 0 THEN 'public' ELSE CASE WHEN pg_get_userbyid(r) = ?1 THEN 'the users'' group' ELSE pg_get_userbyid(r) END END, ', ' ORDER BY r) FROM unnest(p.polroles) r), '')
    || COALESCE(' using ' || pg_get_expr(p.polqual, p.polrelid), '')
    || COALESCE(' check ' || pg_get_expr(p.polwithcheck, p.polrelid), '')
FROM pg_policy p JOIN pg_class c ON c.oid = p.polrelid WHERE c.relnamespace = current_schema()::text::regnamespace
UNION ALL
SELECT 'table ' || c.relname || ': the users'' group may ' || COALESCE(string_agg(t.privilege, ', ' ORDER BY t.privilege), 'nothing')
FROM pg_class c LEFT JOIN LATERAL (SELECT v AS privilege FROM unnest(string_to_array('SELECT,INSERT,UPDATE,DELETE,TRUNCATE,REFERENCES,TRIGGER', ',')) v
    WHERE CASE WHEN EXISTS (SELECT 1 FROM pg_roles WHERE rolname = ?1) THEN has_table_privilege(?1, c.oid, v) ELSE false END) t ON true
WHERE c.relnamespace = current_schema()::text::regnamespace AND c.relkind IN ('r', 'p')
GROUP BY c.relname
UNION ALL
SELECT 'table ' || c.relname || ': the users'' group may ' || t.privilege || ' columns ' || string_agg(a.attname, ', ' ORDER BY a.attnum)
FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
CROSS JOIN unnest(string_to_array('INSERT,UPDATE', ',')) t(privilege)
WHERE c.relnamespace = current_schema()::text::regnamespace AND c.relkind IN ('r', 'p')
    AND CASE WHEN EXISTS (SELECT 1 FROM pg_roles WHERE rolname = ?1) THEN has_column_privilege(?1, c.oid, a.attnum, t.privilege)
        AND NOT has_table_privilege(?1, c.oid, t.privilege) ELSE false END
GROUP BY c.relname, t.privilege
UNION ALL
SELECT 'table ' || c.relname || ': column ' || a.attname || ' without per-value statistics'
FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
WHERE c.relnamespace = current_schema()::text::regnamespace AND c.relkind IN ('r', 'p') AND a.attstattarget = 0
UNION ALL
SELECT 'function ' || p.proname || '(' || pg_get_function_identity_arguments(p.oid) || ')'
    || CASE WHEN p.prosecdef THEN ' security definer' ELSE '' END
    || COALESCE(' ' || replace(array_to_string(p.proconfig, ' '), current_schema(), 'SCHEMA'), '')
    || ' body ' || md5(p.prosrc)
    || CASE WHEN has_function_privilege('public', p.oid, 'EXECUTE') THEN ', everyone may run it' ELSE '' END
FROM pg_proc p WHERE p.pronamespace = current_schema()::text::regnamespace
    AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_proc'::regclass AND d.objid = p.oid AND d.deptype = 'e')
UNION ALL
SELECT 'table ' || c.relname || ': everyone may ' || string_agg(t.privilege, ', ' ORDER BY t.privilege)
FROM pg_class c JOIN LATERAL (SELECT (aclexplode(c.relacl)).* ) e ON e.grantee = 0
JOIN LATERAL (SELECT e.privilege_type AS privilege) t ON true
WHERE c.relnamespace = current_schema()::text::regnamespace AND c.relkind IN ('r', 'p')
GROUP BY c.relname
)sql";

// Reads the schema that is first on the search path at the moment of the call, so the same query
// serves the scratch schema and the real one. Runs of white space are collapsed, so that line
// breaks in a definition make no difference, and the lines are sorted, so that the findings come
// in a steady order.
QStringList serverLayout(dao::Connection &db, const QString &group)
{
    QStringList lines;
    dao::Statement layout(db, QString::fromUtf8(ServerLayoutSql), admin::source());
    dao::StatementScope scope(layout);
    layout.bindText(1, group);
    while (layout.step())
        lines << layout.text(0).simplified();
    lines.sort();
    return lines;
}

// check on a server: the server keeps its storage whole itself (its write-ahead log; its own
// tools such as amcheck look at the pages), so the check looks at what only Tarnel knows: the
// layout against the one init makes, the users' roles, the key counters, and the rows the
// windows cannot show.
int checkServer(const QString &uri, bool quick)
{
    QTextStream out(stdout);
    auto db = admin::openServer(uri);
    QStringList problems;
    const QString group = admin::groupRole(*db);

    // The expected layout: init's, made in a schema of its own inside a transaction that is
    // rolled back, so that nothing of it stays.
    QStringList expected;
    {
        // The process id keeps two checks that run at once on one machine from using the same
        // schema name.
        const QString scratch = QStringLiteral("tarnel_check_%1").arg(QCoreApplication::applicationPid());
        dao::Transaction transaction(*db, admin::source());
        // SET LOCAL lasts until the transaction ends, so the connection has its usual message
        // level again afterwards. It keeps notices from the creating SQL off the output.
        db->execute(QStringLiteral("SET LOCAL client_min_messages = warning"), admin::source());
        // The creating SQL is made for the group, so the role has to exist while it runs. One
        // created here goes with the rollback, and the test of the group further down still finds
        // it missing.
        if (admin::scalar(*db,
                QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname = %1").arg(admin::quoteLiteral(*db, group)))
            == QStringLiteral("0"))
            db->execute(
                QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(admin::quoteIdentifier(*db, group)), admin::source());
        // With the scratch schema on the search path, unqualified names in the creating SQL land
        // there and current_schema() names it in the layout query. Both places of %1 are filled by
        // the one arg call.
        db->execute(
            QStringLiteral("CREATE SCHEMA %1; SET LOCAL search_path = %1").arg(admin::quoteIdentifier(*db, scratch)),
            admin::source());
        db->execute(schema::serverCreateSql(group), admin::source());
        // Must be read before the scope closes: the rollback takes the schema and its tables away.
        expected = serverLayout(*db, group);
        // Rolled back when the scope ends.
    }
    // The rollback has also restored the search path, so the same function now describes the real
    // tables.
    const QStringList actual = serverLayout(*db, group);
    // Whole lines are compared, so one changed object gives two findings. A column with another
    // type is "missing" in its expected form and "not made by init" in the form it has.
    for (const QString &line : expected) {
        if (!actual.contains(line))
            problems << QStringLiteral("missing: %1").arg(line);
    }
    for (const QString &line : actual) {
        if (!expected.contains(line))
            problems << QStringLiteral("not made by init: %1").arg(line);
    }
    // Taken before the findings about roles are added, so that a user without a role, for example,
    // does not switch off the checks that need only the tables.
    const bool layoutOk = problems.isEmpty();

    // The users' group, and each user's login role in it.
    const QString groupState = admin::scalar(*db,
        QStringLiteral("SELECT rolcanlogin::text FROM pg_roles WHERE rolname = %1")
            .arg(admin::quoteLiteral(*db, group)));
    // A null string means that the query found no such role. The cast to text makes the value
    // "true" or "false".
    if (groupState.isNull())
        problems << QStringLiteral("the users' group role %1 is missing: no user can read the tables").arg(group);
    else if (groupState == QStringLiteral("true"))
        problems << QStringLiteral("the users' group role %1 can log in itself").arg(group);
    if (layoutOk && !groupState.isNull()) {
        // Only a superuser reads whether a role has a password (pg_authid); an owner of the
        // database who is not one is told nothing of the passwords.
        const bool superuser
            = admin::scalar(*db, QStringLiteral("SELECT rolsuper::text FROM pg_roles WHERE rolname = current_user"))
            == QStringLiteral("true");
        // The left join keeps users who have no role, with false or 0 in the role's fields.
        // Without superuser rights the password field is the constant true, so no password is
        // reported missing, and the join to pg_authid is left out because reading it would fail
        // the whole query.
        dao::Statement users(*db,
            QStringLiteral("SELECT s.UserName, r.rolname IS NOT NULL, COALESCE(r.rolcanlogin, false), "
                           "COALESCE(pg_has_role(r.oid, ?1, 'MEMBER'), false), COALESCE(r.rolsuper, false), %1, "
                           "COALESCE(r.rolconnlimit, 0) FROM "
                           "SalesPerson s LEFT JOIN pg_roles r ON r.rolname = s.UserName %2 ORDER BY s.salesPersonID")
                .arg(superuser ? QStringLiteral("COALESCE(a.rolpassword IS NOT NULL, false)") : QStringLiteral("true"),
                    superuser ? QStringLiteral("LEFT JOIN pg_authid a ON a.oid = r.oid") : QString()),
            admin::source());
        users.bindText(1, group);
        // The names are only gathered in the loop, and their settings are read once all users have
        // been fetched. Only users who pass every test in the chain get here, so a role with a
        // graver problem is not reported for its settings too.
        QStringList settingsToRead;
        dao::StatementScope scope(users);
        while (users.step()) {
            const QString name = users.text(0);
            // The first test that fails names the problem, so their order matters. Superuser comes
            // before membership because pg_has_role says yes to a superuser for every role. These
            // values are booleans without a cast, which the server writes as "t" and "f", unlike
            // the "true" above.
            if (users.text(1) != QStringLiteral("t"))
                problems << QStringLiteral("user %1 has no role on the server: nobody can log in as %1").arg(name);
            else if (users.text(2) != QStringLiteral("t"))
                problems << QStringLiteral("user %1: the role cannot log in").arg(name);
            else if (users.text(4) == QStringLiteral("t"))
                problems << QStringLiteral("user %1: the role is a superuser, which row-level security does not hold")
                                .arg(name);
            else if (users.text(3) != QStringLiteral("t"))
                problems << QStringLiteral("user %1: the role is not in the users' group %2, so it reads no table")
                                .arg(name, group);
            else if (users.text(5) != QStringLiteral("t"))
                problems << QStringLiteral(
                    "user %1 has no password yet (give one with: tarnel-admin set-password %2 %1)")
                                .arg(name, uri);
            else
                settingsToRead << name;
            // Stands outside the chain, so it is reported in addition to another problem of the
            // same user. PostgreSQL stores -1 for a role without a limit.
            if (users.text(1) == QStringLiteral("t") && users.int64(6) < 0)
                problems << QStringLiteral("user %1: the role has no connection limit, so one user's programs can take "
                                           "every session of the server (set one with: tarnel-admin "
                                           "set-connection-limit %2 %1 %3, or for every user: tarnel-admin upgrade %2)")
                                .arg(name, uri, QString::number(admin::DefaultConnectionLimit));
        }
        for (const QString &name : settingsToRead) {
            const QStringList missing = admin::missingUserRoleSettings(*db, name);
            if (!missing.isEmpty())
                problems << QStringLiteral(
                    "user %1: the role has no %2 of its own, so the server does not end what a desktop leaves "
                    "open (tarnel-admin upgrade sets it)")
                                .arg(name, missing.join(QStringLiteral(", ")));
        }
        // The opposite direction of the query above: members of the group for whom no user row
        // exists. Names are compared exactly, case included.
        dao::Statement strays(*db,
            QStringLiteral("SELECT m.rolname FROM pg_auth_members a JOIN pg_roles g ON g.oid = a.roleid JOIN pg_roles "
                           "m ON m.oid = a.member "
                           "WHERE g.rolname = ? AND NOT EXISTS (SELECT 1 FROM SalesPerson s WHERE s.UserName = "
                           "m.rolname) ORDER BY 1"),
            admin::source());
        strays.bindText(1, group);
        dao::StatementScope strayScope(strays);
        while (strays.step())
            problems << QStringLiteral(
                "role %1 is in the users' group but has no SalesPerson row (it logs in and sees no rows)")
                            .arg(strays.text(0));

        // The sync's card rows are always included here, while a file is asked first whether it
        // has the sync's tables.
        if (!quick)
            problems << admin::rowsTheWindowsCannotShow(*db) << admin::rowsNamingAnotherUsersPerson(*db, true);
    }
    if (!groupState.isNull()) {
        // Also where the layout differs: a database of an earlier init has the users' rights of then.
        try {
            // A key counter behind the largest key makes the next new row fail; so does a key a user
            // may choose, which can stand ahead of the counter.
            for (const QString &key : schema::serverKeys()) {
                // Each key is written as Table.Column and cut at the dot.
                const QString table = key.section(QLatin1Char('.'), 0, 0), column = key.section(QLatin1Char('.'), 1, 1);
                // to_regclass gives null for an unknown table where a plain query would raise an
                // error. The names are put in lower case because PostgreSQL folds unquoted names
                // that way, and the catalog functions below compare the column as it is spelled.
                if (admin::scalar(*db, QStringLiteral("SELECT to_regclass('%1')::text").arg(table.toLower())).isNull())
                    continue; // reported with the layout
                // Gives a row only when the largest key is above the counter: counter 5 and
                // largest key 9 give "5 9", which the message splits at the blank. A counter never
                // used counts as 0. In an empty table the maximum is null, the comparison does not
                // hold, and nothing is reported.
                const QString behind = admin::scalar(*db,
                    QStringLiteral(
                        "SELECT COALESCE(pg_sequence_last_value(pg_get_serial_sequence('%1', '%2')), 0) || ' ' "
                        "|| m FROM (SELECT max(%2) AS m FROM %1) t "
                        "WHERE m > COALESCE(pg_sequence_last_value(pg_get_serial_sequence('%1', '%2')), 0)")
                        .arg(table.toLower(), column.toLower()));
                if (!behind.isNull())
                    problems << QStringLiteral("%1: the key counter is at %2, behind the largest %3 %4: the next new "
                                               "row would get a key in use "
                                               "(tarnel-admin upgrade moves it past)")
                                    .arg(table, behind.section(QLatin1Char(' '), 0, 0), column,
                                        behind.section(QLatin1Char(' '), 1, 1));
                // string_agg over no rows is null, so null means that the group has neither right.
                // With both, the text is "INSERT and UPDATE" and goes into the message as it is.
                const QString chosen = admin::scalar(*db,
                    QStringLiteral(
                        "SELECT string_agg(p, ' and ') FROM unnest(string_to_array('INSERT,UPDATE', ',')) p WHERE "
                        "has_column_privilege(%1, '%2', '%3', p)")
                        .arg(admin::quoteLiteral(*db, group), table.toLower(), column.toLower()));
                if (!chosen.isNull())
                    problems << QStringLiteral("%1: the users may choose the key %2 (%3): one of them could take keys "
                                               "ahead of the counter and stop every colleague's new rows (tarnel-admin "
                                               "upgrade gives the keys to the server alone)")
                                    .arg(table, column, chosen);
            }
            // Statistics gathered before the columns' target was 0 stay until they are dropped.
            for (const QString &text : schema::serverPrivateTexts()) {
                // These entries are also Table.Column texts, cut the same way.
                const QString table = text.section(QLatin1Char('.'), 0, 0),
                              column = text.section(QLatin1Char('.'), 1, 1);
                // pg_stats has a row for a column even when it holds only counts and widths, so
                // the query asks for the two fields that contain actual values from the rows.
                const QString held = admin::scalar(*db,
                    QStringLiteral("SELECT count(*) FROM pg_stats WHERE schemaname = current_schema() AND tablename = "
                                   "'%1' AND attname = '%2' AND (most_common_vals IS NOT NULL OR histogram_bounds IS "
                                   "NOT NULL)")
                        .arg(table.toLower(), column.toLower()));
                if (held != QStringLiteral("0"))
                    problems << QStringLiteral("%1: the planner's statistics hold the most common values of %2, "
                                               "which every user's estimates read (tarnel-admin upgrade drops them)")
                                    .arg(table, column);
            }
        } catch (const Error &failure) {
            // A failure here becomes one more finding, so everything gathered so far is still
            // printed. The keys and columns not yet looked at are left out of this run.
            problems << QStringLiteral("the key counters cannot be read: %1").arg(failure.description());
        }
    }
    admin::close(*db);

    if (problems.isEmpty()) {
        out << QStringLiteral("%1: ok (the tables, columns, indexes, policies and users Tarnel expects)\n").arg(uri);
        return 0;
    }
    // Gives the full number, while the list below stops at thirty: 35 problems give 30 lines and
    // "... and 5 more".
    out << QStringLiteral("%1: %2 problem(s):\n").arg(uri, QString::number(problems.size()));
    constexpr qsizetype Shown = 30;
    for (qsizetype i = 0; i < problems.size() && i < Shown; ++i)
        out << QStringLiteral("  %1\n").arg(problems.at(i));
    if (problems.size() > Shown)
        out << QStringLiteral("  ... and %1 more\n").arg(QString::number(problems.size() - Shown));
    return 1;
}

} // namespace

namespace commands {

// Writes the copy under a temporary name, checks it there and gives it the target's name last. A
// server as the source goes to a routine of its own; a server as the target is refused.
int backup(const CommandArguments &arguments)
{
    const QString &source = arguments.at(0);
    const QString &target = arguments.at(1);
    if (admin::isServer(target))
        fail(QStringLiteral("a backup is a file; to fill a server database use: tarnel-admin copy SOURCE %1")
                 .arg(admin::displayName(target)));
    if (admin::isServer(source))
        return admin::backupServer(source, target);
    // Asked before the source is opened, so an existing target ends the command before any work is
    // done.
    NewFile::refuseExisting(target);
    auto db = admin::openContactDatabase(source);
    if (QFileInfo(source).canonicalFilePath() == QFileInfo(target).absoluteFilePath())
        fail(QStringLiteral("the backup must be a file other than the database"));

    // The copy stays under its temporary path until commit, so a failure in between does not leave
    // a half-made file under the name of the backup.
    NewFile file(target);
    {
        // VACUUM INTO copies one read transaction's snapshot: consistent while Tarnel writes.
        dao::Statement vacuum(*db, QStringLiteral("VACUUM INTO ?"), admin::source());
        // VACUUM INTO accepts an expression for the file name, so the path can be bound and needs
        // no quoting. SQLite refuses VACUUM inside a transaction, so none may be open on this
        // connection.
        vacuum.bindText(1, file.temporaryPath());
        vacuum.run();
    }
    admin::close(*db);
    {
        // The copy is a working database like the original: in WAL mode, and checked.
        auto copy = admin::openFile(file.temporaryPath(), dao::Connection::OpenMode::ReadWrite);
        {
            // WAL mode is recorded in the database file itself, so setting it once here holds for
            // every later opening of the backup.
            dao::Statement journal(*copy, QStringLiteral("PRAGMA journal_mode=WAL"), admin::source());
            dao::StatementScope journalScope(journal);
            journal.step();
            // quick_check gives the single row "ok" when it finds nothing, so the first row is
            // enough to decide. No row at all counts as a failure too.
            dao::Statement quick(*copy, QStringLiteral("PRAGMA quick_check"), admin::source());
            dao::StatementScope quickScope(quick);
            if (!quick.step() || quick.text(0) != QStringLiteral("ok"))
                fail(QStringLiteral("%1: the copy does not check out (%2); no backup was written")
                         .arg(target, quick.text(0)));
        }
        // Closed before the file gets its final name: when the last connection closes, SQLite
        // moves the write-ahead log into the database file and removes the log, so the one file is
        // complete by itself.
        admin::close(*copy);
    }
    file.commit();
    // Adding 1023 rounds up to whole KiB: 2048 bytes are shown as 2, 2049 as 3.
    QTextStream(stdout) << QStringLiteral("Backed up %1 to %2 (%3 KiB).\n")
                               .arg(source, target, QString::number((QFileInfo(target).size() + 1023) / 1024));
    return 0;
}

// Looks at the pages first, then at the layout, the rows and the settings of the file. Only a file
// on which the integrity check itself cannot run ends the check early; damage that it can list is
// gathered, and the later steps still run.
int check(const CommandArguments &arguments)
{
    const QString &path = arguments.at(0);
    if (admin::isServer(path))
        return checkServer(path, arguments.flag(QStringLiteral("quick")));
    const QFileInfo info(path);
    // A missing file and a folder get plain messages of their own here, instead of whatever error
    // opening them would give.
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
        // Another failure than damage, such as a file that is no database, gets no advice to
        // restore a backup.
        out << QStringLiteral("%1: cannot be read as a database: %2\n").arg(path, error);
        return 1;
    }
    // A sound file gives exactly one row, "ok". The size is tested first, so that first() is not
    // called on an empty list.
    if (!(integrity.size() == 1 && integrity.first().first() == QStringLiteral("ok"))) {
        damaged = true;
        // SQLite gives up to a hundred findings, some of several lines.
        for (const QStringList &row : integrity) {
            // One row can hold several lines, and each becomes a finding of its own. The line that
            // names the database is only a heading and is not counted.
            for (const QString &line : row.first().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                if (!line.startsWith(QStringLiteral("*** in database")))
                    problems << QStringLiteral("damaged: %1").arg(line);
            }
        }
    }

    // A file of an older layout that Tarnel still reads is compared with that layout.
    const int fileVersion = single(*db, "PRAGMA user_version", error).toInt();
    // A version outside this range, also the 0 that toInt gives for an unreadable one, is compared
    // with the current layout, and the version test further down then reports it.
    const bool olderLayout = fileVersion >= schema::OldestVersion && fileVersion < schema::UserVersion;
    const int expectedVersion = olderLayout ? fileVersion : schema::UserVersion;
    // The expected database exists only in memory and disappears with its connection. Reading it
    // back through layoutOf gives both sides in the same form, so the creating SQL need not be
    // parsed.
    const auto expectedDb = admin::openFile(QStringLiteral(":memory:"), dao::Connection::OpenMode::Create);
    try {
        expectedDb->execute(QString::fromUtf8(schema::createSql(expectedVersion)), admin::source());
    } catch (const Error &failure) {
        // Not a finding about the file: the program's own SQL did not run, so there is nothing to
        // compare with and the command ends.
        fail(QStringLiteral("cannot build the expected schema: %1").arg(failure.description()));
    }
    // The CardDAV sync's tables appear with the first sync; once there, they are checked too.
    const QString synced = single(*db,
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('CardDavBook', 'CardDavCard')", error);
    try {
        // One of the two tables is enough to expect the whole set: with a count of 1 both are
        // created here, and the other one is then reported as missing.
        if (synced != QStringLiteral("0"))
            expectedDb->execute(QString::fromUtf8(carddav::SyncStore::createSql()), admin::source());
    } catch (const Error &failure) {
        fail(QStringLiteral("cannot build the expected schema: %1").arg(failure.description()));
    }
    Layout expected = layoutOf(*expectedDb);
    if (olderLayout)
        expected.triggers.clear(); // the rules come with the upgrade, also the sync's

    const Layout actual = layoutOf(*db);
    // Tested before comparing, because with a list cut short each table not yet read would be
    // reported as missing.
    if (!actual.error.isEmpty()) {
        problems << QStringLiteral("the tables cannot be read: %1").arg(actual.error);
    } else {
        // The rows are read only when this list is empty. Findings of damage do not prevent it, as
        // they are in the other list.
        const QStringList layoutProblems = compareLayouts(expected, actual);
        problems << layoutProblems;
        // Reading every row is what --quick leaves out, with the compare of each index to its table.
        if (layoutProblems.isEmpty() && !quick)
            problems << admin::rowsTheWindowsCannotShow(*db)
                     << admin::rowsNamingAnotherUsersPerson(*db, synced != QStringLiteral("0"));
        // The message names the current version although the test uses expectedVersion. The two
        // differ only for an older layout, where expectedVersion is the file's own version, so the
        // test does not report it.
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
        // An older layout is a notice and not a problem, so the exit status stays 0. The %4 stands
        // directly before "a contact entry": for layout 1 it adds the change to the text columns,
        // otherwise it is empty.
        if (olderLayout)
            out << QStringLiteral("%1 has the older layout %2, which Tarnel reads and writes as it is; tarnel-admin "
                                  "upgrade %1 brings it to layout %3: %4a contact entry names only its own user's "
                                  "persons\n")
                       .arg(path, QString::number(fileVersion), QString::number(schema::UserVersion),
                           fileVersion == 1 ? QStringLiteral("the person's text columns declared without a length, ")
                                            : QString());
        return 0;
    }
    out << QStringLiteral("%1: %2 problem(s):\n").arg(path, QString::number(problems.size()));
    // Damage was added to the list first, so it is also shown first. With a hundred findings of
    // damage, the layout's differences are only in the number at the end.
    constexpr qsizetype Shown = 30;
    for (qsizetype i = 0; i < problems.size() && i < Shown; ++i)
        out << QStringLiteral("  %1\n").arg(problems.at(i));
    if (problems.size() > Shown)
        out << QStringLiteral("  ... and %1 more\n").arg(QString::number(problems.size() - Shown));
    // Follows the list however long it is, so the advice is seen even when not all findings are
    // shown.
    if (damaged)
        out << damagedHint() << QLatin1Char('\n');
    return 1;
}

} // namespace commands
