#include "AdminDatabase.h"
#include "Commands.h"
#include "NewFile.h"
#include "data/Schema.h"
#include "platform/Error.h"
#include "platform/dao/Statement.h"
#include "platform/dao/Transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

namespace commands {

int init(const CommandArguments &arguments)
{
    const QString &path = arguments.at(0);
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
