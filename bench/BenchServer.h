#pragma once

// What the server benchmarks share: a PostgreSQL cluster (the one TARNEL_PG_ENV names, else a
// throwaway one of scripts/pg-test-cluster, stopped at the end), databases with Tarnel's server
// schema on it (support/TestServer.h), sales persons as login roles, rows loaded with COPY, and
// the medians of timed runs.

#include "support/TestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <libpq-fe.h>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] inline void die(const std::string &what)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), what.c_str());
    std::exit(1);
}

// The median of the times of `runs` runs, in seconds per call.
inline double median(int runs, int callsPerRun, const std::function<void()> &run)
{
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        const auto started = Clock::now();
        run();
        times.push_back(secondsSince(started) / callsPerRun);
    }
    std::sort(times.begin(), times.end());
    return times.size() % 2 ? times[times.size() / 2] : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
}

inline double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t at
        = std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())));
    return values[at];
}

// The cluster of TARNEL_PG_ENV when it names a file, else a new one for this run.
class Cluster
{
public:
    Cluster()
    {
        const QString given = qEnvironmentVariable("TARNEL_PG_ENV");
        if (!given.isEmpty() && QFileInfo::exists(given)) {
            std::printf("using the PostgreSQL cluster of %s\n", qPrintable(given));
            return;
        }
        m_envFile
            = QDir::temp().filePath(QStringLiteral("tarnel-bench-pg-%1.env").arg(QCoreApplication::applicationPid()));
        run(QStringLiteral("start"));
        qputenv("TARNEL_PG_ENV", m_envFile.toLocal8Bit());
    }
    ~Cluster()
    {
        if (!m_envFile.isEmpty())
            run(QStringLiteral("stop"));
    }
    Cluster(const Cluster &) = delete;
    Cluster &operator=(const Cluster &) = delete;

private:
    void run(const QString &action) const
    {
        QProcess script;
        script.setProcessChannelMode(QProcess::ForwardedChannels);
        script.start(QStringLiteral(TARNEL_SOURCE_DIR "/scripts/pg-test-cluster"), { action, m_envFile });
        if (!script.waitForFinished(180000) || script.exitCode() != 0)
            die("scripts/pg-test-cluster " + action.toStdString() + " failed");
    }

    QString m_envFile;
};

inline PGresult *checked(PGconn *conn, PGresult *result, const char *what)
{
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const std::string message = PQresultErrorMessage(result);
        PQclear(result);
        die(std::string(what) + ": " + message + PQerrorMessage(conn));
    }
    return result;
}

inline void prepare(PGconn *conn, const char *name, const std::string &sql)
{
    PQclear(checked(conn, PQprepare(conn, name, sql.c_str(), 0, nullptr), name));
}

// Runs a prepared statement with text parameters; the result is the caller's to clear.
inline PGresult *run(PGconn *conn, const char *name, const std::vector<std::string> &parameters = {})
{
    std::vector<const char *> values;
    values.reserve(parameters.size());
    for (const std::string &value : parameters)
        values.push_back(value.c_str());
    return checked(
        conn, PQexecPrepared(conn, name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0), name);
}

// Touches every value of a result, as a program that shows them would.
inline std::size_t readAll(PGresult *result)
{
    std::size_t bytes = 0;
    for (int r = 0; r < PQntuples(result); ++r)
        for (int c = 0; c < PQnfields(result); ++c) {
            PQgetvalue(result, r, c);
            bytes += static_cast<std::size_t>(PQgetlength(result, r, c));
        }
    return bytes;
}

// Loads rows with COPY ... FROM STDIN (text format); `row` writes row i into the line, fields
// separated by tabs, and gives false when there are no more.
inline void copyRows(PGconn *conn, const std::string &copy, const std::function<bool(long, std::string &)> &row)
{
    PGresult *started = PQexec(conn, copy.c_str());
    if (PQresultStatus(started) != PGRES_COPY_IN)
        die(copy + ": " + PQerrorMessage(conn));
    PQclear(started);
    std::string buffer;
    std::string line;
    for (long i = 0;; ++i) {
        line.clear();
        if (!row(i, line))
            break;
        buffer += line;
        buffer += '\n';
        if (buffer.size() > (1 << 20)) {
            if (PQputCopyData(conn, buffer.data(), static_cast<int>(buffer.size())) != 1)
                die(std::string("COPY: ") + PQerrorMessage(conn));
            buffer.clear();
        }
    }
    if (!buffer.empty() && PQputCopyData(conn, buffer.data(), static_cast<int>(buffer.size())) != 1)
        die(std::string("COPY: ") + PQerrorMessage(conn));
    if (PQputCopyEnd(conn, nullptr) != 1)
        die(std::string("COPY: ") + PQerrorMessage(conn));
    PGresult *result = PQgetResult(conn);
    PQclear(checked(conn, result, "COPY"));
    while ((result = PQgetResult(conn)))
        PQclear(result);
}

// A sales person: the SalesPerson row and the login role of the same name, in the users' group.
inline void addSalesPerson(TestServerDatabase &db, int key, const QString &userName, const QString &password)
{
    db.addRole(userName, password);
    TestServer::exec(db.admin(),
        QStringLiteral("INSERT INTO SalesPerson (salesPersonID, UserName) VALUES (%1, '%2')").arg(key).arg(userName));
}

} // namespace bench
