#pragma once

// Runs the built tarnel-admin as a user would, and reads what it left behind.

#include "platform/dao/Connection.h"
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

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
// which is then closed. An environment given replaces this process's.
inline AdminRun runAdmin(const QStringList &arguments, const QByteArray &input = QByteArray(),
    const QString &workingFolder = QString(), const QProcessEnvironment &environment = QProcessEnvironment())
{
    AdminRun run;
    if (!QFileInfo(adminProgram()).isExecutable()) {
        run.err = QStringLiteral("tarnel-admin is not built: ") + adminProgram();
        return run;
    }
    QProcess process;
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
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

// Runs tarnel-admin with a terminal as its standard input, output and error, answering each
// prompt in turn; returns the exit status and everything the terminal showed.
inline int runOnTerminal(const QStringList &arguments, const QList<QByteArray> &answers, QByteArray &screen)
{
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return -100;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : { 0, 1, 2 })
        posix_spawn_file_actions_adddup2(&actions, slave, fd);
    posix_spawn_file_actions_addclose(&actions, master);
    QList<QByteArray> argv8 = { adminProgram().toUtf8() };
    for (const QString &a : arguments)
        argv8 << a.toUtf8();
    std::vector<char *> argv;
    for (QByteArray &a : argv8)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(slave);
    if (spawned != 0) {
        ::close(master);
        return -101;
    }

    qsizetype answered = 0;
    int prompts = 0;
    for (int waited = 0; waited < 600; ++waited) {
        pollfd p { master, POLLIN, 0 };
        if (poll(&p, 1, 100) > 0) {
            char buffer[512];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break; // the program closed the terminal: it has ended
            screen.append(buffer, n);
        }
        // Each prompt ends with ": "; answer it once it is on the screen.
        const int shown = static_cast<int>(screen.count("Password for") + screen.count("Repeat the password"));
        if (shown > prompts && answered < answers.size()) {
            prompts = shown;
            const QByteArray &answer = answers.at(answered++);
            if (::write(master, answer.constData(), static_cast<size_t>(answer.size())) != answer.size())
                break;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ::close(master);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -102;
}
