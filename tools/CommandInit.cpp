#include "Commands.h"
#include "NewFile.h"
#include "SqliteDatabase.h"
#include "SqliteStatement.h"
#include "SqliteTransaction.h"
#include "app/CApplication.h"
#include "data/Schema.h"
#include "platform/Error.h"

#include <QTextStream>

namespace commands {

int init(const CommandArguments &arguments)
{
    const QString path = arguments.at(0);
    NewFile file(path);
    {
        SqliteDatabase db = SqliteDatabase::openForWriting(file.temporaryPath());
        // WAL lets Tarnel's connections and a second running Tarnel read while one writes; the mode
        // is kept in the file, so it is set once, here.
        {
            SqliteStatement journal(db, "PRAGMA journal_mode=WAL");
            if (!journal.step() || journal.text(0).compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
                throw Error(1, QStringLiteral("tarnel-admin"),
                    QStringLiteral("%1: the file system does not support SQLite's WAL mode").arg(path));
        }
        SqliteTransaction transaction(db);
        db.exec(schema::createSql());
        transaction.commit();
        db.close();
    }
    file.commit();
    QTextStream(stdout) << QStringLiteral("Created %1. Add a user with: tarnel-admin add-user %1 NAME\n").arg(path);
    return 0;
}

int path(const CommandArguments &)
{
    QTextStream(stdout) << CApplication().Path() << QStringLiteral("tarnel.mdb\n");
    return 0;
}

} // namespace commands
