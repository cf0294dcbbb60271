// The main window at scale: one user with 300,000 persons and 10,000, 1,000,000 or 10,000,000
// contact entries (or the demo database, for the memory baseline). Each run starts the window in a
// fresh process through a scripted login and times, to the painted grid: the start-up to the
// "<Sve>" log, scrolling to the last row and back, dropping the person selector down, choosing the
// busy customer, returning to "<Sve>", a New entry, the toolbar's Save, Delete and the pop-up
// menu's Save; and the process's peak memory, then again once every key of the log has arrived,
// and scrolling to the first and the last row then. The table gives the median of the runs.
//
// Usage: bench_mainwindow [--size 10k|1M|10M|demo] [--runs N] [--folder F] [--server [--routes]]
//   The database is made once with tarnel-admin in F/SIZE/tarnel.mdb (default F: /tmp/tarnel-bench-main)
//   and kept; making the 10M one takes several minutes.
//   --server: the same database made with tarnel-admin on a PostgreSQL server (the cluster of
//   TARNEL_PG_ENV, else a throwaway one for the run), named by F/server-SIZE/tarnel.ini; the
//   login is the server's.
//   --routes: the server's steps three times, each with a tarnel.ini of its own: to the server
//   directly (its Unix socket), through a delaying proxy on loopback (10 ms each way, as a
//   desktop 20 ms from the server) and through PgBouncer in transaction mode (scripts/
//   pg-test-pooler); beside each, plain libpq doing the same work the best way (one round trip
//   a step, the start-up's requests in one pipeline). One table of the medians.

#include "BenchProcess.h"
#include "BenchServer.h"
#include "DelayProxy.h"

#include "forms/frmMain.h"
#include "platform/dao/Dao.h"
#include "platform/ui/DataControl.h"
#include "platform/ui/DataGridView.h"
#include "records/Schema.h"
#include "support/ScriptedLogin.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>

namespace {

double paint(ui::DataGridView *grid)
{
    QElapsedTimer timer;
    timer.start();
    grid->viewport()->grab();
    return timer.nsecsElapsed() / 1e6;
}

// The steps in the order they run and are shown.
const char *const Steps[] = { "start-up after login to the painted \"<Sve>\" log", "scroll to the last row and paint",
    "scroll back to the first row and paint", "drop the person selector down (fill)",
    "choose the busy customer to painted page", "return to \"<Sve>\" to painted page", "New (toolbar) to painted page",
    "Save (toolbar) of the new entry", "Delete (toolbar) to painted page", "Save (pop-up menu)", "peak memory (MiB)",
    "peak memory once every key has arrived (MiB)", "then scroll to the first row and paint",
    "then scroll to the last row and paint" };

int once(const QString &folder)
{
    ScriptedLogin login(QStringLiteral("bench"), QStringLiteral("bench"));
    frmMain::setStartUp(folder, &login);
    QElapsedTimer timer;
    auto step = [&](int index, double value) { std::printf("%d\t%.3f\n", index, value); };
    timer.start();
    frmMain::Display();
    frmMain *window = frmMain::instance();
    if (!window)
        return 1;
    auto *grid = window->findChild<ui::DataGridView *>(QStringLiteral("grdContacts"));
    auto *selector = window->findChild<QComboBox *>(QStringLiteral("cboPerson"));
    auto *notes = window->findChild<QPlainTextEdit *>(QStringLiteral("txtContact(2)"));
    auto action = [&](const char *name) { return window->findChild<QAction *>(QString::fromLatin1(name)); };
    if (!grid || !selector || !notes || !action("Toolbar1.Buttons(2)") || !action("mnuContact(1)"))
        return 1;
    // The grid's scroll bar over the whole log, as the user drags it to an end.
    auto scrollTo = [grid](QAbstractSlider::SliderAction end) { grid->rowScrollBar()->triggerAction(end); };
    step(0, timer.nsecsElapsed() / 1e6 + paint(grid));
    // What follows starts right after the first paint, before the background work is done.
    timer.restart();
    scrollTo(QAbstractSlider::SliderToMaximum);
    step(1, timer.nsecsElapsed() / 1e6 + paint(grid));
    timer.restart();
    scrollTo(QAbstractSlider::SliderToMinimum);
    step(2, timer.nsecsElapsed() / 1e6 + paint(grid));

    timer.restart();
    selector->showPopup();
    selector->hidePopup();
    step(3, timer.nsecsElapsed() / 1e6);
    // tarnel-admin generate gives the busy customer the first new key.
    int busy = -1;
    for (int i = 1; i < selector->count(); ++i)
        if (busy < 0 || selector->itemData(i).toInt() < selector->itemData(busy).toInt())
            busy = i;
    auto choose = [&](int index) {
        selector->setCurrentIndex(index);
        emit selector->activated(index);
    };
    timer.restart();
    choose(busy);
    step(4, timer.nsecsElapsed() / 1e6 + paint(grid));
    timer.restart();
    choose(0);
    step(5, timer.nsecsElapsed() / 1e6 + paint(grid));

    timer.restart();
    action("Toolbar1.Buttons(9)")->trigger();
    step(6, timer.nsecsElapsed() / 1e6 + paint(grid));
    notes->setFocus();
    for (const QChar c : QStringLiteral("bench")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(notes, &press);
    }
    timer.restart();
    action("Toolbar1.Buttons(2)")->trigger();
    step(7, timer.nsecsElapsed() / 1e6 + paint(grid));
    timer.restart();
    action("Toolbar1.Buttons(10)")->trigger();
    step(8, timer.nsecsElapsed() / 1e6 + paint(grid));
    timer.restart();
    action("mnuContact(1)")->trigger();
    step(9, timer.nsecsElapsed() / 1e6 + paint(grid));
    step(10, peakKiB() / 1024.0);
    // The keys of the log go on arriving in the background; with all of them the grid's scroll
    // bar spans the whole log, which it then shows to its end.
    auto *contacts = window->findChild<ui::DataControl *>(QStringLiteral("datContact"));
    if (!contacts || !contacts->Recordset())
        return 1;
    while (!contacts->Recordset()->KeysComplete())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QApplication::processEvents();
    scrollTo(QAbstractSlider::SliderToMaximum);
    paint(grid);
    step(11, peakKiB() / 1024.0);
    // With every key, the grid's window moves across the whole log.
    timer.restart();
    scrollTo(QAbstractSlider::SliderToMinimum);
    step(12, timer.nsecsElapsed() / 1e6 + paint(grid));
    timer.restart();
    scrollTo(QAbstractSlider::SliderToMaximum);
    step(13, timer.nsecsElapsed() / 1e6 + paint(grid));
    std::fflush(stdout);
    window->close();
    return 0;
}

} // namespace

namespace {

// The same steps through plain libpq, done the best way: one round trip each (the start-up's
// three requests in one pipeline), statements unnamed so that a transaction-mode pooler carries
// them. Figures in milliseconds, keyed by the step's index in Steps.
struct PlainRoute
{
    QString host;
    QString port;
    QString database;
};

PGresult *plainQuery(PGconn *conn, const char *sql, const std::vector<std::string> &parameters)
{
    std::vector<const char *> values;
    values.reserve(parameters.size());
    for (const std::string &value : parameters)
        values.push_back(value.c_str());
    return bench::checked(conn,
        PQexecParams(conn, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0), sql);
}

const char *const PlainPage
    = "SELECT e.contactEntryID, e.SalesPersonID, e.PersonID, e.contactDate, e.contactType, e.contactDescription, "
      "t.contactTypeDescription FROM contactEntries e LEFT JOIN contactTypes t ON e.contactType = t.contactTypeID "
      "WHERE e.SalesPersonID = $1 AND ($2::bigint < 0 OR e.PersonID = $2) ORDER BY e.contactDate DESC NULLS LAST, "
      "e.contactEntryID DESC LIMIT 30";

std::map<int, double> plainOnce(const PlainRoute &route)
{
    std::map<int, double> figures;
    const auto started = bench::Clock::now();
    const QByteArray h = route.host.toUtf8(), p = route.port.toUtf8(), d = route.database.toUtf8();
    const char *keys[] = { "host", "port", "dbname", "user", "password", "sslmode", nullptr };
    const char *values[] = { h.constData(), p.constData(), d.constData(), "BENCH", "bench", "disable", nullptr };
    PGconn *conn = PQconnectdbParams(keys, values, 0);
    if (PQstatus(conn) != CONNECTION_OK)
        bench::die(std::string("plain libpq: ") + PQerrorMessage(conn));
    // Start-up: the user's key, the contact types and the first screen of the whole log.
    PQenterPipelineMode(conn);
    PQsendQueryParams(conn, "SELECT salesPersonID FROM SalesPerson WHERE UserName = current_user", 0, nullptr, nullptr,
        nullptr, nullptr, 0);
    PQsendQueryParams(conn, "SELECT contactTypeID, contactTypeDescription FROM contactTypes ORDER BY 1", 0, nullptr,
        nullptr, nullptr, nullptr, 0);
    PQsendQueryParams(conn,
        "SELECT e.contactEntryID, e.SalesPersonID, e.PersonID, e.contactDate, e.contactType, e.contactDescription, "
        "t.contactTypeDescription FROM contactEntries e LEFT JOIN contactTypes t ON e.contactType = t.contactTypeID "
        "WHERE e.SalesPersonID = (SELECT salesPersonID FROM SalesPerson WHERE UserName = current_user) ORDER BY "
        "e.contactDate DESC NULLS LAST, e.contactEntryID DESC LIMIT 30",
        0, nullptr, nullptr, nullptr, nullptr, 0);
    PQpipelineSync(conn);
    std::string user;
    for (int answers = 0; answers < 4;) {
        PGresult *result = PQgetResult(conn);
        if (!result)
            continue;
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_PIPELINE_SYNC || status == PGRES_TUPLES_OK) {
            if (answers == 0 && status == PGRES_TUPLES_OK)
                user = PQgetvalue(result, 0, 0);
            bench::readAll(result);
            ++answers;
        } else {
            bench::die(std::string("plain libpq start-up: ") + PQresultErrorMessage(result));
        }
        PQclear(result);
    }
    PQexitPipelineMode(conn);
    figures[0] = bench::secondsSince(started) * 1e3;

    auto timed = [&](int step, const char *sql, const std::vector<std::string> &parameters) {
        const auto at = bench::Clock::now();
        PGresult *result = plainQuery(conn, sql, parameters);
        bench::readAll(result);
        figures[step] = bench::secondsSince(at) * 1e3;
        std::string first = PQntuples(result) > 0 ? PQgetvalue(result, 0, 0) : "";
        PQclear(result);
        return first;
    };
    timed(3,
        "SELECT PersonID, LastName, FirstName FROM Person WHERE SalesPersonID = $1 ORDER BY LastName NULLS FIRST, "
        "FirstName NULLS FIRST, PersonID",
        { user });
    PGresult *smallest = plainQuery(conn, "SELECT min(PersonID) FROM Person WHERE SalesPersonID = $1", { user });
    const std::string busyPerson = PQgetvalue(smallest, 0, 0);
    PQclear(smallest);
    timed(4, PlainPage, { user, busyPerson });
    timed(5, PlainPage, { user, "-1" });
    const std::string key = timed(7,
        "INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactType, contactDescription) VALUES "
        "($1, NULL, CURRENT_DATE, NULL, 'bench') RETURNING contactEntryID",
        { user });
    PQclear(plainQuery(conn, "DELETE FROM contactEntries WHERE contactEntryID = $1", { key }));
    PQfinish(conn);
    return figures;
}

// Reads the assignments of an environment file that the test scripts write.
QMap<QString, QString> readEnvFile(const QString &path)
{
    QMap<QString, QString> settings;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray &line : file.readAll().split('\n')) {
            const qsizetype at = line.indexOf('=');
            if (at > 0)
                settings.insert(QString::fromUtf8(line.left(at)), QString::fromUtf8(line.mid(at + 1)));
        }
    return settings;
}

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values.size() % 2 ? values[values.size() / 2]
                             : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
}

} // namespace

namespace {

int runBenchmark(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString size = QStringLiteral("1M");
    QString folder = QStringLiteral("/tmp/tarnel-bench-main");
    int runs = 5;
    bool child = false;
    bool server = false;
    bool routes = false;
    const QStringList arguments = QCoreApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == QLatin1String("--once"))
            child = true;
        else if (i + 1 < arguments.size() && arg == QLatin1String("--size"))
            size = arguments.at(++i);
        else if (i + 1 < arguments.size() && arg == QLatin1String("--runs"))
            runs = std::max(1, arguments.at(++i).toInt());
        else if (i + 1 < arguments.size() && arg == QLatin1String("--folder"))
            folder = arguments.at(++i);
        else if (arg == QLatin1String("--server"))
            server = true;
        else if (arg == QLatin1String("--routes"))
            routes = true;
    }
    if (child)
        return once(folder);

    const QMap<QString, QString> entries { { QStringLiteral("10k"), QStringLiteral("10000") },
        { QStringLiteral("1M"), QStringLiteral("1000000") }, { QStringLiteral("10M"), QStringLiteral("10000000") },
        { QStringLiteral("demo"), QString() } };
    if (!entries.contains(size)) {
        std::fprintf(stderr, "bench_mainwindow: --size is one of 10k, 1M, 10M, demo\n");
        return 2;
    }
    const QString admin = QStringLiteral(TARNEL_PROGRAM_DIR "/tarnel-admin");
    const QString place = folder + QLatin1Char('/') + (server ? QStringLiteral("server-") : QString()) + size;
    QString database = place + QStringLiteral("/tarnel.mdb");
    std::unique_ptr<bench::Cluster> cluster;
    QString serverDatabase;
    if (server) {
        // A new database each time: the cluster may be thrown away at the end.
        cluster = std::make_unique<bench::Cluster>();
        const TestServer &pg = TestServer::instance();
        serverDatabase = pg.createDatabase();
        database = pg.uri(serverDatabase);
        const QString asAdmin = pg.uri(serverDatabase, pg.admin());
        QDir().mkpath(place);
        QFile ini(place + QStringLiteral("/tarnel.ini"));
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || ini.write(QStringLiteral("[Database]\nConnection=%1\n").arg(database).toUtf8()) < 0)
            return 1;
        ini.close();
        QFile::remove(place + QStringLiteral("/tarnel.mdb"));
        std::printf("Making %s ...\n", qPrintable(database));
        std::fflush(stdout);
        qputenv("PGPASSWORD", pg.adminPassword().toUtf8());
        const auto started = bench::Clock::now();
        const bool made = run(admin, { QStringLiteral("init"), asAdmin })
            && run(admin, { QStringLiteral("add-user"), asAdmin, QStringLiteral("bench") }, "bench\n")
            && (size == QLatin1String("demo")
                    ? run(admin, { QStringLiteral("demo"), asAdmin, QStringLiteral("bench") })
                    : run(admin,
                        { QStringLiteral("generate"), asAdmin, QStringLiteral("bench"), QStringLiteral("--persons"),
                            QStringLiteral("300000"), QStringLiteral("--entries"), entries.value(size) }));
        qunsetenv("PGPASSWORD");
        if (!made)
            return 1;
        std::printf("made in %.1f s\n", bench::secondsSince(started));
    }
    if (!server && !QFile::exists(database)) {
        QDir().mkpath(place);
        std::printf("Making %s ...\n", qPrintable(database));
        std::fflush(stdout);
        const bool made = run(admin, { QStringLiteral("init"), database })
            && run(admin, { QStringLiteral("add-user"), database, QStringLiteral("bench") }, "bench\n")
            && (size == QLatin1String("demo")
                    ? run(admin, { QStringLiteral("demo"), database, QStringLiteral("bench") })
                    : run(admin,
                        { QStringLiteral("generate"), database, QStringLiteral("bench"), QStringLiteral("--persons"),
                            QStringLiteral("300000"), QStringLiteral("--entries"), entries.value(size) }));
        if (!made) {
            QFile::remove(database);
            return 1;
        }
    }

    // Each run in a process of its own, so that every start-up is a first one.
    auto runAll = [&](const QString &runPlace, std::vector<std::vector<double>> &figures) {
        for (int r = 0; r < runs; ++r) {
            QProcess process;
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), runPlace + QStringLiteral("/config"));
            process.setProcessEnvironment(environment);
            process.start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("--once"), QStringLiteral("--folder"), runPlace });
            process.waitForFinished(-1);
            if (process.exitCode() != 0) {
                std::fprintf(stderr, "bench_mainwindow: run %d in %s failed\n", r + 1, qPrintable(runPlace));
                return false;
            }
            takeFigures(process.readAllStandardOutput(), figures);
        }
        return true;
    };
    if (server && routes) {
        const TestServer &pg = TestServer::instance();
        const QString pooled = place + QStringLiteral("-pooler.env");
        if (!run(QStringLiteral(TARNEL_SOURCE_DIR "/scripts/pg-test-pooler"),
                { QStringLiteral("start"), pg.envFile(), pooled }))
            return 1;
        const QMap<QString, QString> pooler = readEnvFile(pooled);
        bench::DelayProxy proxy(
            (pg.host() + QStringLiteral("/.s.PGSQL.") + pg.port()).toStdString(), std::chrono::milliseconds(10));
        struct Way
        {
            const char *name;
            PlainRoute plain;
        };
        const Way ways[] = {
            { "direct", { pg.host(), pg.port(), serverDatabase } },
            { "20 ms", { QStringLiteral("127.0.0.1"), QString::number(proxy.port()), serverDatabase } },
            { "pgbouncer",
                { pooler.value(QStringLiteral("TARNEL_PG_POOLER_HOST")),
                    pooler.value(QStringLiteral("TARNEL_PG_POOLER_PORT")), serverDatabase } },
        };
        std::vector<std::vector<std::vector<double>>> tarnel;
        std::vector<std::map<int, std::vector<double>>> plain;
        bool ok = true;
        for (const Way &way : ways) {
            const QString wayPlace = place + QLatin1Char('-') + QString::fromLatin1(way.name).remove(QLatin1Char(' '));
            QDir().mkpath(wayPlace);
            QFile ini(wayPlace + QStringLiteral("/tarnel.ini"));
            if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate)
                || ini.write(QStringLiteral("[Database]\nConnection=postgresql:///%1?host=%2&port=%3&sslmode=disable\n")
                                 .arg(serverDatabase, way.plain.host, way.plain.port)
                                 .toUtf8())
                    < 0)
                return 1;
            ini.close();
            tarnel.emplace_back(std::size(Steps));
            ok = runAll(wayPlace, tarnel.back()) && ok;
            plain.emplace_back();
            for (int r = 0; r < runs; ++r)
                for (const auto &[step, ms] : plainOnce(way.plain))
                    plain.back()[step].push_back(ms);
        }
        run(QStringLiteral(TARNEL_SOURCE_DIR "/scripts/pg-test-pooler"), { QStringLiteral("stop"), pooled });
        if (!ok)
            return 1;
        std::printf("%s, %d runs each, medians in ms (Tarnel | plain libpq)\n", qPrintable(size), runs);
        std::printf("%-52s", "step");
        for (const Way &way : ways)
            std::printf(" %10s", way.name);
        for (const Way &way : ways)
            std::printf(" %10s", way.name);
        std::printf("\n");
        for (std::size_t step = 0; step < std::size(Steps); ++step) {
            std::printf("%-52s", Steps[step]);
            for (const auto &figures : tarnel)
                std::printf(" %10.1f", medianOf(figures[step]));
            for (const auto &figures : plain) {
                const auto found = figures.find(static_cast<int>(step));
                if (found == figures.end())
                    std::printf(" %10s", "");
                else
                    std::printf(" %10.1f", medianOf(found->second));
            }
            std::printf("\n");
        }
    }
    std::vector<std::vector<double>> figures(std::size(Steps));
    for (int r = 0; !(server && routes) && r < runs; ++r) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Only the benchmark's folder chooses the database, never a tarnel.ini of the user's.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), place + QStringLiteral("/config"));
        process.setProcessEnvironment(environment);
        process.start(
            QCoreApplication::applicationFilePath(), { QStringLiteral("--once"), QStringLiteral("--folder"), place });
        process.waitForFinished(-1);
        if (process.exitCode() != 0) {
            std::fprintf(stderr, "bench_mainwindow: run %d failed\n", r + 1);
            return 1;
        }
        takeFigures(process.readAllStandardOutput(), figures);
    }
    if (!(server && routes))
        printMedians(database, runs, Steps, figures);
    if (server) {
        const TestServer &pg = TestServer::instance();
        pg.dropDatabase(serverDatabase);
        PGconn *conn = pg.connectAdmin();
        PQclear(PQexec(conn, "DROP ROLE IF EXISTS \"BENCH\""));
        PQclear(PQexec(conn,
            QStringLiteral("DROP ROLE IF EXISTS %1")
                .arg(schema::serverGroupRole(serverDatabase))
                .toUtf8()
                .constData()));
        PQfinish(conn);
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // A benchmark that cannot go on says why; nothing it measured is worth more than the reason.
    try {
        return runBenchmark(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
