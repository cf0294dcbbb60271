#include "AdminDatabase.h"
#include "Commands.h"
#include "NewFile.h"
#include "ServerDatabase.h"
#include "data/Schema.h"
#include "platform/Error.h"
#include "platform/dao/Statement.h"
#include "platform/dao/Transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

namespace {

[[noreturn]] void fail(const QString &text)
{
    throw Error(1, admin::source(), text);
}

// The server's database must exist (the administrator creates it with CREATE DATABASE, with
// the owner and encoding the team wants) and be empty: nothing of a team is ever overwritten.
int initServer(const QString &uri)
{
    auto db = admin::openServer(uri);
    if (admin::scalar(*db, QStringLiteral("SHOW server_encoding")) != QStringLiteral("UTF8"))
        fail(QStringLiteral("%1: the database's encoding is %2; Tarnel needs UTF8 (CREATE DATABASE ... ENCODING "
                            "'UTF8' TEMPLATE template0)")
                 .arg(uri, admin::scalar(*db, QStringLiteral("SHOW server_encoding"))));
    const QString objects = admin::scalar(*db,
        QStringLiteral("SELECT string_agg(n.nspname || '.' || c.relname, ', ' ORDER BY c.relname) FROM pg_class c "
                       "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname NOT IN ('pg_catalog', "
                       "'information_schema', 'pg_toast') AND n.nspname NOT LIKE 'pg_temp%' AND n.nspname NOT LIKE "
                       "'pg_toast_temp%' AND c.relkind IN ('r', 'p', 'v', 'm', 'S', 'f')"));
    if (!objects.isNull())
        fail(QStringLiteral("%1 is not empty (it has %2); init fills an empty database only. Nothing was changed.")
                 .arg(uri, objects.size() > 200 ? objects.left(200) + QStringLiteral(", ...") : objects));

    const QString database = admin::scalar(*db, QStringLiteral("SELECT current_database()"));
    const QString group = schema::serverGroupRole(database);
    {
        dao::Transaction transaction(*db, admin::source());
        // Roles are the whole server's: a group left behind by a dropped database of the same name
        // is taken again only when nobody is in it, so that nobody gets in unasked.
        dao::Statement existing(*db,
            QStringLiteral("SELECT r.rolcanlogin, (SELECT count(*) FROM pg_auth_members m WHERE m.roleid = r.oid) "
                           "FROM pg_roles r WHERE r.rolname = ?"),
            admin::source());
        existing.bindText(1, group);
        bool exists = false;
        {
            dao::StatementScope scope(existing);
            if (existing.step()) {
                exists = true;
                if (existing.text(0) == QStringLiteral("t") || existing.int64(1) > 0)
                    fail(QStringLiteral("the server already has a role %1 with members or a login; it would give "
                                        "them this database. Drop it or use a database of another name. Nothing was "
                                        "changed.")
                             .arg(group));
            }
        }
        if (!exists)
            db->execute(
                QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(admin::quoteIdentifier(*db, group)), admin::source());
        db->execute(schema::serverCreateSql(group), admin::source());
        transaction.commit();
    }
    admin::close(*db);
    QTextStream(stdout) << QStringLiteral("Created the contact database in %1 (users' group role %2). Add a user "
                                          "with: tarnel-admin add-user %1 NAME\n")
                               .arg(uri, group);
    return 0;
}

} // namespace

namespace commands {

int init(const CommandArguments &arguments)
{
    const QString &path = arguments.at(0);
    if (admin::isServer(path))
        return initServer(path);
    NewFile file(path);
    {
        auto db = admin::openFile(file.temporaryPath(), dao::Connection::OpenMode::Create);
        // WAL lets Tarnel's connections and a second running Tarnel read while one writes; the mode
        // is kept in the file, so it is set once, here.
        {
            dao::Statement journal(*db, QStringLiteral("PRAGMA journal_mode=WAL"), admin::source());
            dao::StatementScope scope(journal);
            if (!journal.step() || journal.text(0).compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
                throw Error(1, admin::source(),
                    QStringLiteral("%1: the file system does not support SQLite's WAL mode").arg(path));
        }
        dao::Transaction transaction(*db, admin::source());
        db->execute(QString::fromUtf8(schema::createSql()), admin::source());
        transaction.commit();
        admin::close(*db);
    }
    file.commit();
    QTextStream(stdout) << QStringLiteral("Created %1. Add a user with: tarnel-admin add-user %1 NAME\n").arg(path);
    return 0;
}

int path(const CommandArguments &)
{
    // The program opens tarnel.mdb in its own folder, which is this tool's folder too.
    QTextStream(stdout) << QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/tarnel.mdb"))
                        << QLatin1Char('\n');
    return 0;
}

} // namespace commands
