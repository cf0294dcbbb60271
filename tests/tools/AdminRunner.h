#pragma once

// Runs the built tarnel-admin as a user would, and reads what it left behind.

#include "platform/dao/Connection.h"
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>
#include <sqlite3.h>

struct AdminRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

inline QString adminProgram()
{
    return QStringLiteral(TARNEL_PROGRAM_DIR "/tarnel-admin");
}

// Runs tarnel-admin with arguments; input goes to its standard input (a pipe, not a terminal),
// which is then closed.
inline AdminRun runAdmin(
    const QStringList &arguments, const QByteArray &input = QByteArray(), const QString &workingFolder = QString())
{
    AdminRun run;
    if (!QFileInfo(adminProgram()).isExecutable()) {
        run.err = QStringLiteral("tarnel-admin is not built: ") + adminProgram();
        return run;
    }
    QProcess process;
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.start(adminProgram(), arguments);
    if (!process.waitForStarted(10000)) {
        run.err = QStringLiteral("cannot start tarnel-admin: ") + process.errorString();
        return run;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("tarnel-admin did not finish");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The rows of a query through a fresh read-only connection, each value as text ("<null>" for
// null), or an empty list with the error in error.
inline QList<QStringList> queryRows(const QString &path, const QString &sql, QString *error = nullptr)
{
    QList<QStringList> result;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return result;
    }
    dao::Connection::registerCollations(db);
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return result;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            if (sqlite3_column_type(stmt, c) == SQLITE_NULL)
                row << QStringLiteral("<null>");
            else
                row << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)));
        }
        result << row;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return result;
}

inline QString queryValue(const QString &path, const QString &sql)
{
    const auto rows = queryRows(path, sql);
    return rows.isEmpty() || rows.first().isEmpty() ? QString() : rows.first().first();
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeBytes(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// The names in a folder, hidden ones included: a command must leave no temporary file behind.
inline QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A database made by the real init, with one user (password given on standard input).
inline bool makeDatabase(const QString &path, const QStringList &users = { QStringLiteral("petar") })
{
    if (runAdmin({ QStringLiteral("init"), path }).exitCode != 0)
        return false;
    for (const QString &user : users) {
        if (runAdmin({ QStringLiteral("add-user"), path, user }, "lozinka\n").exitCode != 0)
            return false;
    }
    return true;
}
