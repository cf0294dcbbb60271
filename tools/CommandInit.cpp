#include "AdminDatabase.h"
#include "Commands.h"
#include "ConsoleOutput.h"
#include "NewFile.h"
#include "ServerDatabase.h"
#include "platform/Error.h"
#include "platform/dao/Dao.h"
#include "platform/dao/Statement.h"
#include "platform/dao/Transaction.h"
#include "records/DatabaseChoice.h"
#include "records/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

namespace {

// The server's database must exist (the administrator creates it with CREATE DATABASE, with
// the owner and encoding the team wants) and be empty: nothing of a team is ever overwritten.
int initServer(const QString &uri)
{
    auto db = admin::openServer(uri);
    admin::refuseFilledServer(*db, QStringLiteral("init fills an empty database only"));
    QString group;
    {
        dao::Transaction transaction(*db, admin::source());
        group = admin::createServerSchema(*db);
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
        auto db = admin::createFile(file.temporaryPath(), path);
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
    // The program's folder is this tool's folder too; its tarnel.ini (or the user's) may name
    // another file or a server instead of tarnel.mdb there.
    // A setting that cannot be read is reported as the program reports it (Error).
    const QString name = DatabaseChoice::chosen(QCoreApplication::applicationDirPath());
    console::print(stdout, (dao::isServerUri(name) ? name : QDir::cleanPath(name)) + QLatin1Char('\n'));
    return 0;
}

} // namespace commands
