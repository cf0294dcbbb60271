// A load run on a PostgreSQL server: concurrent simulated sales persons, each logged in as its
// own role (row-level security in force) on a connection of its own, switch between their
// persons, add contact entries and edit them through the engine layer (no windows) for a given
// time; then the same work through plain libpq (a LIMIT for the log, one statement per write).
// Reports the throughput, the latency percentiles of each kind of step, and whether every write
// the server acknowledged is in the database at the end, as it was last written.
//
//   bench_load [--users N] [--seconds S] [--side tarnel|plain|both] [--pause S]
//              [--ramp S] [--pooler] [--pooler-processes N] [--max-connections N]
//   --ramp S: the users log in one after another over S seconds (and then work on for the run's
//   seconds) rather than all at once.
//   --pause S: each user does a step every S seconds (a busy sales person: 1), started at a
//   random moment of the first S seconds, rather than one step after another.
//   --pooler: the engine's users reach the server through PgBouncer in transaction mode
//   (scripts/pg-test-pooler), all server sessions under the server's limit; plain libpq still
//   connects directly.
//   --pooler-processes N: that many PgBouncer processes on one TCP port (so_reuseport), the server
//   sessions split between them.
//   --max-connections N: the run's own server takes N connections (max_connections), the pooler
//   N - 10 of them.
// While a side runs, the server's sessions are counted every 100 ms (pg_stat_activity); through
// the pooler, its console is asked once a second how many clients wait for a server session, and
// at the end how many transactions went through it (SHOW POOLS, SHOW STATS), beside the server
// sessions made (pg_stat_database) and the CPU time of PgBouncer's process and of the server's.

#include "BenchServer.h"

#include "data/QueryTexts.h"
#include "platform/dao/Dao.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <random>
#include <thread>

using namespace bench;

namespace {

// Person keys are worked out from this number, in fill and in both user loops, and the visibility
// check expects each user to see exactly this many rows.
constexpr int PersonsEach = 200;
// Spread at random over the user's 200 persons, so a log starts with about 10 entries.
constexpr int EntriesEach = 2000;

struct Result
{
    std::vector<double> open; // the person's log opened and its first rows read
    std::vector<double> add;
    std::vector<double> edit;
    std::map<qint64, std::string> written; // acknowledged: entry key -> its description
    long failures = 0;
    std::string firstFailure;
    int visiblePersons = -1; // what the user's own role sees of the Person table
    bool connected = false; // whether the user logged in at all (the rest means nothing without)
};

struct Setup
{
    TestServerDatabase *database = nullptr;
    QString password;
    double seconds = 60;
    double pause = 0; // seconds from one step's start to the next's; 0: none
    double ramp = 0; // the users log in one after another over this many seconds
    int users = 1;
    Clock::time_point started;
};

// A user's login moment: spread evenly over the ramp, as desktops start through a morning.
void awaitLogin(const Setup &setup, int user)
{
    if (setup.ramp > 0)
        std::this_thread::sleep_until(setup.started
            + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                setup.ramp * static_cast<double>(user - 1) / static_cast<double>(setup.users))));
}

// The end of the run for every user: the ramp and then the run's seconds.
Clock::time_point deadlineOf(const Setup &setup)
{
    return setup.started
        + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(setup.ramp + setup.seconds));
}

// Waits until the next step is due: with a pause, a step every `pause` seconds from a start
// spread over the first pause, so that the users' steps do not come all at once. A step that
// took longer than the pause is followed by the next one at once, as a sales person kept waiting
// goes on with the next thing, not by a burst of the steps missed meanwhile.
void paceStep(const Setup &setup, Clock::time_point &next, std::mt19937 &random, long step)
{
    if (setup.pause <= 0)
        return;
    if (step == 0)
        next = Clock::now()
            + std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(setup.pause * static_cast<double>(random() % 1000) / 1000.0));
    else
        next = std::max(next + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(setup.pause)),
            Clock::now());
    std::this_thread::sleep_until(next);
}

// fill creates the roles under these names and both kinds of user log in with them, so the two
// must go on sharing this function.
QString userName(int user)
{
    return QStringLiteral("LOAD%1").arg(user);
}

// For user 7 at step 12 this gives "load 7 added #12". The check and the clean-up in runSide find
// rows by the "load " prefix and the word "added", so the wording must change in both places
// together.
std::string description(int user, long step, const char *what)
{
    return "load " + std::to_string(user) + ' ' + what + " #" + std::to_string(step);
}

// One sales person through the engine layer, as the main window works: the person's log opened
// as a dynaset, an entry added with AddNew/Update or the newest one changed with Edit/Update.
void tarnelUser(const Setup &setup, int user, Result &result)
{
    awaitLogin(setup, user);
    try {
        auto db = dao::DBEngine::Workspaces(0).OpenDatabase(
            TestServer::instance().uri(setup.database->name()), userName(user), setup.password);
        result.connected = true;
        {
            auto everyone = db->OpenRecordset(QStringLiteral("SELECT * FROM Person"), dao::dbOpenDynaset);
            everyone->MoveLast();
            result.visiblePersons = everyone->RecordCount();
        }
        std::mt19937 random(static_cast<unsigned>(user));
        const auto deadline = deadlineOf(setup);
        Clock::time_point next;
        for (long step = 0; Clock::now() < deadline; ++step) {
            paceStep(setup, next, random, step);
            if (Clock::now() >= deadline)
                break;
            const int person = (user - 1) * PersonsEach + 1 + static_cast<int>(random() % PersonsEach);
            try {
                auto started = Clock::now();
                auto log = db->OpenRecordset(queries::contactEntries(user, person), dao::dbOpenDynaset);
                for (int p = 0; p < std::min(20, log->RecordCount()); ++p)
                    for (int c = 0; c < log->FieldCount(); ++c)
                        log->valueAt(p, c);
                result.open.push_back(secondsSince(started));
                if (random() % 10 < 6 || log->RecordCount() == 0) {
                    const std::string text = description(user, step, "added");
                    started = Clock::now();
                    log->AddNew();
                    log->setCollect(QStringLiteral("SalesPersonID"), user);
                    log->setCollect(QStringLiteral("PersonID"), person);
                    log->setCollect(QStringLiteral("contactDate"), QDate(2026, 12, 22));
                    log->setCollect(QStringLiteral("contactType"), 1 + static_cast<int>(random() % 6));
                    log->setCollect(QStringLiteral("contactDescription"), QString::fromStdString(text));
                    log->Update();
                    result.add.push_back(secondsSince(started));
                    log->setBookmark(log->LastModified());
                    result.written[log->Collect(QStringLiteral("contactEntryID")).toLongLong()] = text;
                } else {
                    const std::string text = description(user, step, "edited");
                    started = Clock::now();
                    log->MoveFirst();
                    const qint64 key = log->Collect(QStringLiteral("contactEntryID")).toLongLong();
                    log->Edit();
                    log->setCollect(QStringLiteral("contactDescription"), QString::fromStdString(text));
                    log->Update();
                    result.edit.push_back(secondsSince(started));
                    result.written[key] = text;
                }
            } catch (const Error &error) {
                if (result.failures++ == 0)
                    result.firstFailure = error.description().toStdString();
            }
        }
    } catch (const Error &error) {
        ++result.failures;
        result.firstFailure = error.description().toStdString();
    }
}

// The same work through plain libpq, done the best way: statements prepared once, the log's
// first rows with a LIMIT, one statement per write in autocommit.
void plainUser(const Setup &setup, int user, Result &result)
{
    awaitLogin(setup, user);
    PGconn *conn = nullptr;
    try {
        conn = TestServer::instance().connect(setup.database->name(), userName(user), setup.password);
    } catch (const std::exception &error) {
        ++result.failures;
        result.firstFailure = error.what();
        return;
    }
    result.connected = true;
    const std::string select
        = "SELECT contactEntries.*, contactTypes.contactTypeDescription FROM contactEntries LEFT "
          "JOIN contactTypes ON contactEntries.contactType = contactTypes.contactTypeID WHERE "
          "contactEntries.SalesPersonID = $1 AND contactEntries.PersonID = $2 ORDER BY "
          "contactEntries.contactDate DESC NULLS LAST, contactEntries.contactEntryID DESC LIMIT 20";
    prepare(conn, "log", select);
    prepare(conn, "add",
        "INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactType, contactDescription) VALUES "
        "($1, $2, $3, $4, $5) RETURNING contactEntryID");
    prepare(conn, "edit", "UPDATE contactEntries SET contactDescription = $1 WHERE contactEntryID = $2");
    PGresult *everyone = checked(conn, PQexec(conn, "SELECT count(*) FROM Person"), "count");
    result.visiblePersons = std::atoi(PQgetvalue(everyone, 0, 0));
    PQclear(everyone);
    std::mt19937 random(static_cast<unsigned>(user));
    const auto deadline = deadlineOf(setup);
    auto attempt = [&](const char *name, const std::vector<std::string> &parameters) -> PGresult * {
        std::vector<const char *> values;
        values.reserve(parameters.size());
        for (const std::string &value : parameters)
            values.push_back(value.c_str());
        PGresult *answer
            = PQexecPrepared(conn, name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0);
        if (PQresultStatus(answer) != PGRES_TUPLES_OK && PQresultStatus(answer) != PGRES_COMMAND_OK) {
            if (result.failures++ == 0)
                result.firstFailure = PQresultErrorMessage(answer);
            PQclear(answer);
            return nullptr;
        }
        return answer;
    };
    Clock::time_point next;
    for (long step = 0; Clock::now() < deadline; ++step) {
        paceStep(setup, next, random, step);
        if (Clock::now() >= deadline)
            break;
        const int person = (user - 1) * PersonsEach + 1 + static_cast<int>(random() % PersonsEach);
        auto started = Clock::now();
        PGresult *log = attempt("log", { std::to_string(user), std::to_string(person) });
        if (!log)
            continue;
        readAll(log);
        result.open.push_back(secondsSince(started));
        const std::string newest = PQntuples(log) > 0 ? PQgetvalue(log, 0, 0) : std::string();
        PQclear(log);
        if (random() % 10 < 6 || newest.empty()) {
            const std::string text = description(user, step, "added");
            started = Clock::now();
            PGresult *added = attempt("add",
                { std::to_string(user), std::to_string(person), "2026-12-22", std::to_string(1 + random() % 6), text });
            if (!added)
                continue;
            result.add.push_back(secondsSince(started));
            result.written[std::atoll(PQgetvalue(added, 0, 0))] = text;
            PQclear(added);
        } else {
            const std::string text = description(user, step, "edited");
            started = Clock::now();
            PGresult *edited = attempt("edit", { text, newest });
            if (!edited)
                continue;
            result.edit.push_back(secondsSince(started));
            result.written[std::atoll(newest.c_str())] = text;
            PQclear(edited);
        }
    }
    PQfinish(conn);
}

// Loads the start data through the admin connection: the sales persons with their roles, then
// their persons, then the entries that refer to both.
void fill(TestServerDatabase &db, int users, const QString &password)
{
    const auto started = Clock::now();
    for (int u = 1; u <= users; ++u)
        addSalesPerson(db, u, userName(u), password);
    // A fixed seed gives the same phones, dates and spread of entries for the same number of
    // users.
    std::mt19937 random(20261222);
    // Person keys (u-1)*PersonsEach+1 .. u*PersonsEach are user u's, in the order of the COPY.
    copyRows(db.admin(), "COPY Person (SalesPersonID, LastName, FirstName, Phone) FROM STDIN",
        [&](long i, std::string &line) {
            // Returning false ends the COPY; rows are numbered from 0.
            if (i >= static_cast<long>(users) * PersonsEach)
                return false;
            // Rows 0 to 199 go to user 1, rows 200 to 399 to user 2, and so on. Tabs part the
            // columns, in the order named in the COPY.
            line += std::to_string(1 + i / PersonsEach) + "\tPrezime" + std::to_string(i) + "\tIme\t011/"
                + std::to_string(1000000 + random() % 9000000);
            return true;
        });
    // Up to 1999 days are added, so the dates end in June 2025. Entries added during a run are
    // dated 2026-12-22 and therefore sort to the top of a log.
    const QDate first(2020, 1, 1);
    copyRows(db.admin(),
        "COPY contactEntries (SalesPersonID, PersonID, contactDate, contactType, contactDescription) FROM STDIN",
        [&](long i, std::string &line) {
            if (i >= static_cast<long>(users) * EntriesEach)
                return false;
            // Row 2000 is the first of user 2, whose persons have the keys 201 to 400.
            const long user = 1 + i / EntriesEach;
            line += std::to_string(user) + '\t' + std::to_string((user - 1) * PersonsEach + 1 + random() % PersonsEach)
                + '\t' + first.addDays(static_cast<qint64>(random() % 2000)).toString(Qt::ISODate).toStdString() + '\t'
                + std::to_string(1 + random() % 6) + "\tPocetni unos " + std::to_string(i);
            return true;
        });
    // Gives the planner fresh statistics after the bulk load, before anything is timed.
    TestServer::exec(db.admin(), QStringLiteral("VACUUM ANALYZE"));
    std::printf("%d sales persons with %d persons and %d contact entries each, loaded in %.1f s\n", users, PersonsEach,
        EntriesEach, secondsSince(started));
}

// CPU seconds of a process (its own, and with `reaped` those of its children it has waited for),
// from /proc/PID/stat; 0 when it is not there.
double cpuSeconds(qint64 pid, bool reaped)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = file.readAll();
    // The fields after the command's name, which is in parentheses and may hold spaces:
    // state (3), ppid (4), ... utime (14), stime (15), cutime (16), cstime (17).
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 15)
        return 0;
    double ticks = fields.at(11).toDouble() + fields.at(12).toDouble();
    if (reaped)
        ticks += fields.at(13).toDouble() + fields.at(14).toDouble();
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The server's CPU time: the postmaster with the sessions it has reaped, and every process of it
// still running.
double serverCpuSeconds()
{
    QFile pidFile(TestServer::instance().dataFolder() + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return 0;
    const qint64 postmaster = pidFile.readLine().trimmed().toLongLong();
    double total = cpuSeconds(postmaster, true);
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : processes) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == postmaster)
            total += cpuSeconds(pid, false);
    }
    return total;
}

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0;
}

// PgBouncer's consoles (the database "pgbouncer" of each of its processes, the administrator as
// admin_users); none when the run has no pooler.
std::vector<PGconn *> poolerConsoles()
{
    const TestServer &server = TestServer::instance();
    std::vector<PGconn *> consoles;
    if (!server.pooled())
        return consoles;
    for (const QString &socket : server.poolerConsoles()) {
        const QByteArray h = socket.toUtf8(), p = server.programPort().toUtf8(), u = server.admin().toUtf8(),
                         w = server.adminPassword().toUtf8();
        const char *keys[] = { "host", "port", "user", "password", "dbname", nullptr };
        const char *values[] = { h.constData(), p.constData(), u.constData(), w.constData(), "pgbouncer", nullptr };
        PGconn *conn = PQconnectdbParams(keys, values, 0);
        if (PQstatus(conn) != CONNECTION_OK)
            die(std::string("cannot reach PgBouncer's console: ") + PQerrorMessage(conn));
        consoles.push_back(conn);
    }
    return consoles;
}

// One of the console's answers, its columns found by name.
struct ConsoleRows
{
    PGresult *result = nullptr;
    explicit ConsoleRows(PGconn *console, const char *command)
        : result(PQexec(console, command))
    { }
    ~ConsoleRows() { PQclear(result); }
    ConsoleRows(const ConsoleRows &) = delete;
    ConsoleRows &operator=(const ConsoleRows &) = delete;
    int count() const { return PQresultStatus(result) == PGRES_TUPLES_OK ? PQntuples(result) : 0; }
    QByteArray text(int row, const char *column) const
    {
        const int at = PQfnumber(result, column);
        return at < 0 ? QByteArray() : QByteArray(PQgetvalue(result, row, at));
    }
    double number(int row, const char *column) const { return text(row, column).toDouble(); }
};

// What the pooler and the server have counted so far.
struct Counters
{
    double transactions = 0; // through the pooler, for the run's database
    double queries = 0;
    double sessionsMade = 0; // server sessions started on the run's database
    double poolerCpu = 0;
    double serverCpu = 0;
    double ownCpu = 0;
    double load = 0;
};

Counters countNow(const std::vector<PGconn *> &consoles, TestServerDatabase &database)
{
    Counters now;
    for (PGconn *console : consoles) {
        const ConsoleRows stats(console, "SHOW STATS");
        for (int r = 0; r < stats.count(); ++r)
            if (stats.text(r, "database") == database.name().toUtf8()) {
                now.transactions += stats.number(r, "total_xact_count");
                now.queries += stats.number(r, "total_query_count");
            }
    }
    for (const qint64 pid : TestServer::instance().poolerPids())
        now.poolerCpu += cpuSeconds(pid, false);
    PGresult *sessions = checked(database.admin(),
        PQexec(database.admin(), "SELECT sessions FROM pg_stat_database WHERE datname = current_database()"),
        "sessions");
    now.sessionsMade = PQntuples(sessions) > 0 ? std::atof(PQgetvalue(sessions, 0, 0)) : 0;
    PQclear(sessions);
    now.serverCpu = serverCpuSeconds();
    now.ownCpu = cpuSeconds(QCoreApplication::applicationPid(), false);
    now.load = loadAverage();
    return now;
}

// Samples of the pooler's queue: the clients waiting for a server session, the server sessions
// being made (logging in), the longest wait.
struct Queue
{
    std::vector<int> waiting;
    std::vector<int> loggingIn;
    double longestWait = 0;

    void sample(const std::vector<PGconn *> &consoles)
    {
        int clients = 0;
        int logins = 0;
        for (PGconn *console : consoles) {
            const ConsoleRows pools(console, "SHOW POOLS");
            for (int r = 0; r < pools.count(); ++r) {
                if (pools.text(r, "database") == "pgbouncer")
                    continue;
                clients += static_cast<int>(pools.number(r, "cl_waiting"));
                logins += static_cast<int>(pools.number(r, "sv_login"));
                longestWait = std::max(longestWait, pools.number(r, "maxwait") + pools.number(r, "maxwait_us") / 1e6);
            }
        }
        waiting.push_back(clients);
        loggingIn.push_back(logins);
    }
};

double averageOf(const std::vector<int> &values)
{
    double sum = 0;
    for (const int n : values)
        sum += n;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// Runs every user at once; prints the figures and checks the acknowledged writes. Returns
// whether every one of them is there.
bool runSide(const char *side, Setup setup, int users, void (*user)(const Setup &, int, Result &))
{
    setup.users = users;
    std::vector<Result> results(static_cast<std::size_t>(users));
    std::vector<std::thread> threads;
    // The server's client sessions while the side runs, counted on a connection of the
    // administrator's own (which is not counted).
    std::atomic<bool> running { true };
    std::vector<int> sessions;
    const std::vector<PGconn *> consoles = poolerConsoles();
    const bool pooled = !consoles.empty();
    Queue queue;
    const Counters before = countNow(consoles, *setup.database);
    std::thread counter([&] {
        PGconn *conn = TestServer::instance().connectAdmin();
        for (long tick = 0; running; ++tick) {
            PGresult *count = PQexec(conn,
                "SELECT count(*) FROM pg_stat_activity WHERE backend_type = 'client backend' AND pid <> "
                "pg_backend_pid()");
            if (PQresultStatus(count) == PGRES_TUPLES_OK)
                sessions.push_back(std::atoi(PQgetvalue(count, 0, 0)));
            PQclear(count);
            if (pooled && tick % 10 == 0)
                queue.sample(consoles);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        PQfinish(conn);
    });
    const auto started = Clock::now();
    setup.started = started;
    for (int u = 1; u <= users; ++u)
        threads.emplace_back(user, std::cref(setup), u, std::ref(results[static_cast<std::size_t>(u - 1)]));
    for (std::thread &thread : threads)
        thread.join();
    const double elapsed = secondsSince(started);
    running = false;
    counter.join();
    const Counters after = countNow(consoles, *setup.database);
    for (PGconn *console : consoles)
        PQfinish(console);

    Result all;
    long wrongVisibility = 0;
    long notConnected = 0;
    long unread = 0; // logged in, but the person table's read failed (its second session, say)
    std::string firstConnectFailure;
    for (const Result &result : results) {
        all.open.insert(all.open.end(), result.open.begin(), result.open.end());
        all.add.insert(all.add.end(), result.add.begin(), result.add.end());
        all.edit.insert(all.edit.end(), result.edit.begin(), result.edit.end());
        all.written.insert(result.written.begin(), result.written.end());
        all.failures += result.failures;
        if (!result.connected) {
            // Its one failure is the login; it saw nothing, so it says nothing of what others see.
            if (notConnected++ == 0)
                firstConnectFailure = result.firstFailure;
            continue;
        }
        if (all.firstFailure.empty())
            all.firstFailure = result.firstFailure;
        if (result.visiblePersons < 0)
            ++unread;
        else if (result.visiblePersons != PersonsEach)
            ++wrongVisibility;
    }

    // Every acknowledged write, as it was last written.
    std::map<qint64, std::string> stored;
    PGresult *rows = checked(setup.database->admin(),
        PQexec(setup.database->admin(),
            "SELECT contactEntryID, contactDescription FROM contactEntries WHERE contactDescription LIKE 'load %'"),
        "check");
    for (int r = 0; r < PQntuples(rows); ++r)
        stored[std::atoll(PQgetvalue(rows, r, 0))] = PQgetvalue(rows, r, 1);
    PQclear(rows);
    long missing = 0;
    for (const auto &[key, text] : all.written) {
        const auto found = stored.find(key);
        if (found == stored.end() || found->second != text)
            ++missing;
    }
    TestServer::exec(setup.database->admin(),
        QStringLiteral("DELETE FROM contactEntries WHERE contactDescription LIKE 'load %' AND contactDescription LIKE "
                       "'%added%'; UPDATE contactEntries SET contactDescription = 'Pocetni unos' WHERE "
                       "contactDescription LIKE 'load %'"));

    const double writes = static_cast<double>(all.add.size() + all.edit.size());
    std::printf("\n%s: %d users for %.1f s\n", side, users, elapsed);
    std::printf("  throughput: %.0f writes/s (%zu adds, %zu edits), %.0f log opens/s\n", writes / elapsed,
        all.add.size(), all.edit.size(), static_cast<double>(all.open.size()) / elapsed);
    std::printf("  %-34s %9s %9s %9s\n", "latency (ms)", "p50", "p95", "p99");
    auto line = [](const char *name, const std::vector<double> &times) {
        std::printf("  %-34s %9.2f %9.2f %9.2f\n", name, percentile(times, 0.50) * 1e3, percentile(times, 0.95) * 1e3,
            percentile(times, 0.99) * 1e3);
    };
    line("open a person's log, read 20 rows", all.open);
    line("add an entry", all.add);
    line("edit the newest entry", all.edit);
    if (!sessions.empty()) {
        const int most = *std::max_element(sessions.begin(), sessions.end());
        double sum = 0;
        for (const int n : sessions)
            sum += n;
        std::printf("  server sessions in use: %.0f on average, %d at most (counted %zu times)\n",
            sum / static_cast<double>(sessions.size()), most, sessions.size());
    }
    const double steps = static_cast<double>(std::max<std::size_t>(1, all.open.size()));
    std::printf("  server sessions made: %.0f, %.0f a second\n", after.sessionsMade - before.sessionsMade,
        (after.sessionsMade - before.sessionsMade) / elapsed);
    if (pooled) {
        std::printf("  through the pooler: %.0f transactions, %.2f a step (the logins' auth_query included), %.2f "
                    "queries a step\n",
            after.transactions - before.transactions, (after.transactions - before.transactions) / steps,
            (after.queries - before.queries) / steps);
        std::printf("  clients waiting for a server session: %.0f on average, %d at most; server sessions logging "
                    "in: %.0f on average, %d at most; the longest wait %.1f s\n",
            averageOf(queue.waiting),
            queue.waiting.empty() ? 0 : *std::max_element(queue.waiting.begin(), queue.waiting.end()),
            averageOf(queue.loggingIn),
            queue.loggingIn.empty() ? 0 : *std::max_element(queue.loggingIn.begin(), queue.loggingIn.end()),
            queue.longestWait);
    }
    std::printf("  CPU: %s the server %.2f cores, this process %.2f cores; the machine's load average %.0f at the "
                "start, %.0f at the end\n",
        pooled ? qPrintable(QStringLiteral("PgBouncer %1 % of a core,")
                                .arg((after.poolerCpu - before.poolerCpu) / elapsed * 100, 0, 'f', 0))
               : "",
        (after.serverCpu - before.serverCpu) / elapsed, (after.ownCpu - before.ownCpu) / elapsed, before.load,
        after.load);
    std::printf("  acknowledged writes: %zu rows, %ld missing or not as last written; %ld failures%s%s\n",
        all.written.size(), missing, all.failures,
        all.firstFailure.empty() ? "" : ", first: ", all.firstFailure.c_str());
    std::printf("  not connected: %ld of %d users could not log in%s%s\n", notConnected, users,
        firstConnectFailure.empty() ? "" : ", first: ", firstConnectFailure.c_str());
    std::printf("  row-level security: %ld of %ld users who read the person table saw other than their own %d "
                "persons (%ld logged in but could not read it)\n",
        wrongVisibility, users - notConnected - unread, PersonsEach, unread);
    // A user who could not log in or read is a failed run too, but not a leak.
    return missing == 0 && wrongVisibility == 0 && notConnected == 0 && unread == 0;
}

} // namespace

namespace {

bool runScript(const QString &script, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(TARNEL_SOURCE_DIR "/scripts/") + script, arguments);
    return process.waitForFinished(180000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

int runBenchmark(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int users = 50;
    Setup setup;
    QString side = QStringLiteral("both");
    bool pooler = false;
    int poolerProcesses = 1;
    int maxConnections = 0;
    const QStringList arguments = QCoreApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == QLatin1String("--users") && i + 1 < arguments.size())
            users = std::max(1, arguments.at(++i).toInt());
        else if (arg == QLatin1String("--seconds") && i + 1 < arguments.size())
            setup.seconds = std::max(1.0, arguments.at(++i).toDouble());
        else if (arg == QLatin1String("--side") && i + 1 < arguments.size())
            side = arguments.at(++i);
        else if (arg == QLatin1String("--pause") && i + 1 < arguments.size())
            setup.pause = std::max(0.0, arguments.at(++i).toDouble());
        else if (arg == QLatin1String("--ramp") && i + 1 < arguments.size())
            setup.ramp = std::max(0.0, arguments.at(++i).toDouble());
        else if (arg == QLatin1String("--pooler"))
            pooler = true;
        else if (arg == QLatin1String("--pooler-processes") && i + 1 < arguments.size())
            poolerProcesses = std::max(1, arguments.at(++i).toInt());
        else if (arg == QLatin1String("--max-connections") && i + 1 < arguments.size())
            maxConnections = std::max(20, arguments.at(++i).toInt());
        else
            die("usage: bench_load [--users N] [--seconds S] [--side tarnel|plain|both] [--pause S] [--ramp S] "
                "[--pooler] [--pooler-processes N] [--max-connections N]");
    }
    if (side != QLatin1String("tarnel") && side != QLatin1String("plain") && side != QLatin1String("both"))
        die("--side is one of tarnel, plain, both");

    if (maxConnections > 0 && QFileInfo::exists(qEnvironmentVariable("TARNEL_PG_ENV")))
        die("--max-connections sets the limit of the run's own server: unset TARNEL_PG_ENV");
    Cluster cluster;
    const QString clusterEnv = qEnvironmentVariable("TARNEL_PG_ENV");
    if (maxConnections > 0) {
        // The environment file is read by TestServer on first use, which comes after this.
        PGconn *admin = nullptr;
        {
            QFile file(clusterEnv);
            QMap<QString, QString> settings;
            if (file.open(QIODevice::ReadOnly))
                for (const QByteArray &line : file.readAll().split('\n')) {
                    const qsizetype at = line.indexOf('=');
                    if (at > 0)
                        settings.insert(QString::fromUtf8(line.left(at)), QString::fromUtf8(line.mid(at + 1)));
                }
            const QByteArray h = settings.value(QStringLiteral("TARNEL_PG_HOST")).toUtf8(),
                             p = settings.value(QStringLiteral("TARNEL_PG_PORT")).toUtf8(),
                             u = settings.value(QStringLiteral("TARNEL_PG_ADMIN")).toUtf8(),
                             w = settings.value(QStringLiteral("TARNEL_PG_ADMIN_PASSWORD")).toUtf8();
            const char *keys[] = { "host", "port", "user", "password", "dbname", nullptr };
            const char *values[] = { h.constData(), p.constData(), u.constData(), w.constData(), "postgres", nullptr };
            admin = PQconnectdbParams(keys, values, 0);
        }
        if (PQstatus(admin) != CONNECTION_OK)
            die(std::string("cannot reach the run's server: ") + PQerrorMessage(admin));
        PQclear(checked(admin,
            PQexec(admin, QStringLiteral("ALTER SYSTEM SET max_connections = %1").arg(maxConnections).toUtf8()),
            "max_connections"));
        PQfinish(admin);
        if (!runScript(QStringLiteral("pg-test-cluster"), { QStringLiteral("restart"), clusterEnv }))
            die("the run's server did not start again");
    }
    QString poolerEnv;
    if (pooler) {
        poolerEnv = clusterEnv + QStringLiteral(".pooler");
        // All server sessions within the server's limit: the sales persons' sessions may not take
        // the 3 the server keeps for superusers (superuser_reserved_connections), the run's own
        // administrator connections need 2, and a session PgBouncer has closed still counts on
        // the server until its process has ended (at the limit less 5, logins were refused for
        // that while PgBouncer made new sessions in place of closed ones). The pool size is
        // PgBouncer's default: it also bounds the administrator's pool that runs every login's
        // auth_query, and at 2 the logins of a thousand desktops queued behind it until they
        // timed out (a desktop itself holds two sessions at most).
        if (qEnvironmentVariableIsEmpty("TARNEL_POOLER_POOL_SIZE"))
            qputenv("TARNEL_POOLER_POOL_SIZE", "10");
        qputenv("TARNEL_POOLER_MAX_DB_CONNECTIONS",
            QByteArray::number(std::max(10, (maxConnections > 0 ? maxConnections : 100) - 10)));
        qputenv("TARNEL_POOLER_MAX_CLIENT_CONN", QByteArray::number(std::max(2000, 3 * users)));
        qputenv("TARNEL_POOLER_PROCESSES", QByteArray::number(poolerProcesses));
        // At that limit PgBouncer closes the longest idle session of another user's pool when a
        // pool needs one, so idle sessions are left open (the script's default of 600 s): closing
        // them sooner only makes a user who comes back within the second wait for a new one.
        if (!runScript(QStringLiteral("pg-test-pooler"), { QStringLiteral("start"), clusterEnv, poolerEnv }))
            die("pgbouncer did not start");
        qputenv("TARNEL_PG_ENV", poolerEnv.toLocal8Bit());
    }
    auto database = std::make_unique<TestServerDatabase>();
    setup.database = database.get();
    setup.password = QStringLiteral("load-%1").arg(QCoreApplication::applicationPid());
    fill(*database, users, setup.password);
    std::printf("%d CPU cores; each user on a connection of its own, as its own role\n",
        static_cast<int>(std::thread::hardware_concurrency()));

    if (pooler)
        std::printf("the engine's users through PgBouncer (transaction pooling, %d process(es), %s server sessions at "
                    "most)\n",
            poolerProcesses, qgetenv("TARNEL_POOLER_MAX_DB_CONNECTIONS").constData());
    if (maxConnections > 0)
        std::printf("the server takes %d connections\n", maxConnections);
    if (setup.pause > 0)
        std::printf("each user a step every %.1f s\n", setup.pause);
    if (setup.ramp > 0)
        std::printf("the users log in one after another over %.0f s\n", setup.ramp);

    bool ok = true;
    if (side != QLatin1String("plain"))
        ok = runSide(pooler ? "Tarnel dao through pgbouncer" : "Tarnel dao", setup, users, tarnelUser) && ok;
    if (side != QLatin1String("tarnel"))
        ok = runSide("plain libpq", setup, users, plainUser) && ok;
    database.reset();
    if (pooler)
        runScript(QStringLiteral("pg-test-pooler"), { QStringLiteral("stop"), poolerEnv });
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // A benchmark that cannot go on says why; nothing it measured is worth more than the reason.
    try {
        // Exceptions from the set-up, the checks and the clean-up arrive here; those inside a
        // user's steps are handled in its own thread.
        return runBenchmark(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
