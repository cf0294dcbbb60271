// Times the database engine beside the same work done the best way with the plain sqlite3 C API
// (a LIMIT for the first screen, prepared statements, covering indexes), on a database of one
// user with 300,000 persons and 10,000, 1,000,000 or 10,000,000 contact entries (plus other
// users' rows). Each step runs at least five times; the table gives the medians. The database is
// built once per size and kept in the folder given (default /tmp/tarnel-bench).
//
//   bench_dao [--size 10k|1M|10M] [--runs N] [folder] [--rebuild]

#include "BenchProcess.h"

#include "data/QueryTexts.h"
#include "platform/dao/Connection.h"
#include "platform/dao/Dao.h"
#include "records/Schema.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

// Generates a contact database, or reuses one, and runs each operation twice on it: through
// sqlite3 calls on one connection and through the dao classes on another. main sets Entries and
// Runs from the arguments before anything is built or timed, and hands each pair of medians to
// report, which keeps them in lines until the table is printed at the end. The memory steps start
// this program again with --memory and read the one figure it prints. Steps that write have to
// leave the row counts as built, because upToDate compares them on the next start.
constexpr int UserID = 7;
constexpr int Persons = 300000;
int Entries = 1000000; // set by --size
constexpr int HeavyPerson = 1; // the person with about 1,000 entries
constexpr int HeavyEntries = 1000;
constexpr int OtherUsers = 4;
constexpr int OtherPersonsEach = 5000;
constexpr int OtherEntriesEach = 50000;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Ends the whole program with exit code 1, so callers need no error path after it. In a --memory
// child that code is what tells peakInChild that the measurement failed.
[[noreturn]] void die(const std::string &what)
{
    std::fprintf(stderr, "bench_dao: %s\n", what.c_str());
    std::exit(1);
}

void exec(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK)
        die(std::string(sql) + ": " + (message ? message : "?"));
}

// Gives a statement that the caller has to finalize; a text that does not compile ends the program
// with the SQL and SQLite's message.
sqlite3_stmt *prepare(sqlite3 *db, const std::string &sql)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        die(sql + ": " + sqlite3_errmsg(db));
    return stmt;
}

// For statements that return no rows. The reset makes the statement ready for the next round of a
// loop, but keeps its bindings, so a parameter not bound again would repeat its last value.
void stepDone(sqlite3 *db, sqlite3_stmt *stmt)
{
    if (sqlite3_step(stmt) != SQLITE_DONE)
        die(std::string("step: ") + sqlite3_errmsg(db));
    sqlite3_reset(stmt);
}

void bindText(sqlite3_stmt *stmt, int index, const std::string &text)
{
    // SQLITE_TRANSIENT makes SQLite take its own copy: callers pass temporaries such as "USER" +
    // std::to_string(7), which are gone before the statement is stepped.
    sqlite3_bind_text(stmt, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

sqlite3 *openPlain(const QString &path)
{
    sqlite3 *db = nullptr;
    // Opened as the engine opens its connections: one thread, no per-call mutex.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK)
        die("cannot open " + path.toStdString());
    // SQLite keeps collations per connection and not in the file, so each connection registers
    // them before its first statement.
    dao::Connection::registerCollations(db);
    // The dao connection has the same file open, so a lock met here is waited for, up to 5
    // seconds, instead of failing the step at once.
    sqlite3_busy_timeout(db, 5000);
    return db;
}

// Tells whether the file holds the rows that build would make for this size. It compares counts,
// not contents: a run broken off among its added entries leaves too many, and the next start
// builds anew. A change to the schema or to the generated values does not show here and needs
// --rebuild.
bool upToDate(const QString &path)
{
    if (!QFileInfo::exists(path))
        return false;
    sqlite3 *db = openPlain(path);
    // The 7 and the 1 are UserID and HeavyPerson written out, as in the other SQL texts of this
    // program; changing the constants means changing the texts too.
    sqlite3_stmt *stmt = prepare(db,
        "SELECT (SELECT count(*) FROM Person WHERE SalesPersonID = 7), "
        "(SELECT count(*) FROM contactEntries WHERE SalesPersonID = 7), "
        "(SELECT count(*) FROM contactEntries WHERE SalesPersonID = 7 AND PersonID = 1)");
    // The first two counts have to match exactly. The busy person's may be higher, and the smaller
    // of the two constants keeps the test valid for sizes below HeavyEntries.
    bool ok = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) == Persons
        && sqlite3_column_int(stmt, 1) == Entries && sqlite3_column_int(stmt, 2) >= std::min(HeavyEntries, Entries);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return ok;
}

// Fills a new database in a fixed order that the keys depend on: the measured user's persons come
// first and get keys 1 to 300,000, then 5,000 for each other user. Entries refer to persons by
// these computed keys, so the person loops cannot be reordered without changing the arithmetic of
// the entry loops.
void build(const QString &path)
{
    QFile::remove(path);
    // The write-ahead log and its index belong to the file just removed; left behind, they would
    // lie beside a new database they do not match.
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    const auto started = Clock::now();
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK)
        die("cannot create " + path.toStdString());
    dao::Connection::registerCollations(db);
    exec(db, schema::createSql());
    // The journal mode cannot be changed to WAL inside a transaction, so this comes before BEGIN.
    // It is stored in the file and holds for later connections too.
    exec(db, "PRAGMA journal_mode=WAL");
    // One transaction around all the inserts; otherwise each row would be a commit of its own, and
    // a million of them would take far longer.
    exec(db, "BEGIN");
    // The fixed seed makes a rebuild by the same program give the same rows, so figures before and
    // after it can be compared.
    std::mt19937 random(20261221);
    const char *lastNames[] = { "Jovanovic", "Petrovic", "Nikolic", "Markovic", "Djordjevic", "Stojanovic", "Ilic",
        "Stankovic", "Pavlovic", "Milosevic", "Popovic", "Todorovic" };
    const char *firstNames[]
        = { "Ana", "Marko", "Jelena", "Nikola", "Milica", "Stefan", "Ivana", "Luka", "Maja", "Petar" };
    const char *cities[] = { "Beograd", "Novi Sad", "Nis", "Kragujevac", "Subotica", "Cacak", "Kraljevo" };

    sqlite3_stmt *user = prepare(db, "INSERT INTO SalesPerson (salesPersonID, UserName, PassWord) VALUES (?, ?, 'x')");
    // Runs from 0 to OtherUsers inclusive: the measured user, key 7, and four others, keys 8 to
    // 11.
    for (int u = 0; u <= OtherUsers; ++u) {
        sqlite3_bind_int(user, 1, UserID + u);
        bindText(user, 2, "USER" + std::to_string(UserID + u));
        stepDone(db, user);
    }
    sqlite3_finalize(user);

    sqlite3_stmt *person = prepare(db,
        "INSERT INTO Person (SalesPersonID, LastName, FirstName, Address, City, Phone) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    auto addPerson = [&](int owner) {
        sqlite3_bind_int(person, 1, owner);
        // Twelve names with 1,000 numbers give at most 12,000 surnames, about 25 persons to each
        // among 300,000, so the order by surname and first name has many ties on its first column.
        bindText(person, 2, std::string(lastNames[random() % 12]) + std::to_string(random() % 1000));
        bindText(person, 3, firstNames[random() % 10]);
        bindText(person, 4, "Ulica " + std::to_string(random() % 200 + 1));
        bindText(person, 5, cities[random() % 7]);
        bindText(person, 6, "011/" + std::to_string(1000000 + random() % 9000000));
        stepDone(db, person);
    };
    for (int i = 0; i < Persons; ++i)
        addPerson(UserID); // keys 1..Persons
    for (int u = 1; u <= OtherUsers; ++u)
        for (int i = 0; i < OtherPersonsEach; ++i)
            addPerson(UserID + u);
    sqlite3_finalize(person);

    sqlite3_stmt *entry = prepare(db,
        "INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactType, "
        "contactDescription) VALUES (?, ?, ?, ?, ?)");
    const QDate first(2015, 1, 1);
    auto addEntry = [&](int owner, int personKey) {
        sqlite3_bind_int(entry, 1, owner);
        sqlite3_bind_int(entry, 2, personKey);
        // Days 0 to 3999 after the first date, so the last possible date is 2025-12-13. The
        // entries that main adds later, dated 2026 and 2099, are therefore newer than all of
        // these.
        bindText(entry, 3, first.addDays(static_cast<qint64>(random() % 4000)).toString(Qt::ISODate).toStdString());
        sqlite3_bind_int(entry, 4, static_cast<int>(random() % 7)); // 0 has no type: the outer join's null
        bindText(entry, 5,
            "Razgovor o ponudi broj " + std::to_string(random() % 100000)
                + ", dogovoren sledeci sastanak i slanje cenovnika.");
        stepDone(db, entry);
    };
    for (int i = 0; i < HeavyEntries; ++i)
        addEntry(UserID, HeavyPerson);
    // The entries beyond the first 1,000 go to persons 2 to 300,000: the remainder is at most
    // 299,998, and 2 is added. The busy person's count thus stays exactly HeavyEntries.
    for (int i = HeavyEntries; i < Entries; ++i)
        addEntry(UserID, 2 + static_cast<int>(random() % (Persons - 1)));
    for (int u = 1; u <= OtherUsers; ++u)
        for (int i = 0; i < OtherEntriesEach; ++i)
            addEntry(
                UserID + u, Persons + (u - 1) * OtherPersonsEach + 1 + static_cast<int>(random() % OtherPersonsEach));
    // Example of the key above: for u = 2 it starts at 300,000 + 5,000 + 1 = 305,001 and ends at
    // 310,000, the persons inserted for the second other user.
    sqlite3_finalize(entry);
    exec(db, "COMMIT");
    // Gathers the planner's statistics once the rows are there; run on empty tables it would have
    // nothing to count.
    exec(db, "ANALYZE");
    // Moves the log's contents into the database file and empties the log, so the first timed step
    // does not read through the log of the whole build.
    exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
    std::printf("built %s in %.1f s\n", qPrintable(path), secondsSince(started));
}

// The median of several runs, in seconds per call.
int Runs = 5;
// Despite its name this gives the median. With 5 runs it is the third of the sorted times, with 6
// the mean of the third and fourth. callsPerRun divides each time: a run of 200 writes that takes
// 0.1 s counts as 500 us a write.
double best(int repeats, int callsPerRun, const std::function<void()> &run)
{
    std::vector<double> times;
    for (int r = 0; r < std::max(repeats, Runs); ++r) {
        const auto started = Clock::now();
        run();
        times.push_back(secondsSince(started) / callsPerRun);
    }
    std::sort(times.begin(), times.end());
    return times.size() % 2 ? times[times.size() / 2] : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
}

struct Line
{
    std::string name;
    double plain;
    double tarnel;
    std::string unit;
};

std::vector<Line> lines;

// One line of the table.
void report(const std::string &name, double plain, double tarnel, const std::string &unit)
{
    // A name reported again replaces its figures in place and keeps its position and its unit, so
    // the table has one line for each name.
    for (Line &line : lines) {
        if (line.name == name) {
            line.plain = plain;
            line.tarnel = tarnel;
            return;
        }
    }
    lines.push_back({ name, plain, tarnel, unit });
}

// Times come in as seconds and are scaled here, 0.0025 with "ms" giving "2.50 ms"; any other unit
// is taken as MiB and printed unscaled.
std::string show(double value, const std::string &unit)
{
    char text[64];
    if (unit == "us")
        std::snprintf(text, sizeof text, "%.2f us", value * 1e6);
    else if (unit == "ms")
        std::snprintf(text, sizeof text, "%.2f ms", value * 1e3);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", value);
    return text;
}

// Ends inside its WHERE clause with a space, so that callers can append "and ..." or "order by
// ..." directly.
const std::string contactSelect = "SELECT contactEntries.*,contactTypes.contactTypeDescription FROM contactEntries "
                                  "left join contactTypes on contactEntries.contactType = contactTypes.contactTypeID "
                                  "where contactEntries.SalesPersonID = 7 ";

// The first (or last) screen of the log, as a skilled engineer reads it: one query with a LIMIT.
std::size_t plainScreen(sqlite3 *db, const std::string &order)
{
    sqlite3_stmt *stmt = prepare(db, contactSelect + order + " LIMIT 50");
    // Volatile, so the compiler cannot drop the sum and the loop's work with it. Preparing the
    // statement is part of the measured call, as opening the recordset is on the other side.
    volatile std::size_t bytes = 0;
    std::size_t rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            // Asked for before the length: the call converts numbers to text, and
            // sqlite3_column_bytes then gives the size of that text.
            sqlite3_column_text(stmt, c);
            bytes = bytes + static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
        }
    }
    sqlite3_finalize(stmt);
    return rows;
}

// The same through a dynaset: open it, go to the first (or last) row, read 50 rows' values.
std::size_t tarnelScreen(dao::Database &db, bool last, std::unique_ptr<dao::Recordset> *keep = nullptr)
{
    auto rs = db.OpenRecordset(queries::contactEntries(UserID, -1), dao::dbOpenDynaset);
    if (last)
        rs->MoveLast();
    volatile int filled = 0;
    // The rows known so far, as a grid counts them: after MoveLast the last page is among them.
    const int count = rs->knownCount();
    // With 120 rows known, the last screen is rows 70 to 119; with 30 known, it starts at 0 and
    // ends at 30.
    const int from = last ? std::max(0, count - 50) : 0;
    const int to = std::min(count, from + 50);
    for (int p = from; p < to; ++p)
        for (int c = 0; c < rs->FieldCount(); ++c)
            filled = filled + (rs->valueAt(p, c).isNull() ? 0 : 1);
    // Hands the open recordset to a caller that wants to go on with it; otherwise it is closed on
    // return, and closing is part of the time.
    if (keep)
        *keep = std::move(rs);
    return static_cast<std::size_t>(to - from);
}

// The growth of the peak resident size while the contact log of all persons is opened and its
// first (or, with "tarnel-last", its last) rows read (and with "tarnel-last" every key), in this process, in MiB.
double measurePeak(const QString &side, const QString &path)
{
    // Runs in the child process. The peak is reset after the database is open, so opening it is
    // not counted; the result is the later peak less the resident size at that moment. From 20,480
    // KiB to a peak of 22,528 KiB gives 2 MiB.
    if (side == QLatin1String("plain")) {
        sqlite3 *db = openPlain(path);
        resetPeak();
        const long before = statusKiB("VmRSS");
        plainScreen(db, "order by contactDate DESC");
        return (statusKiB("VmHWM") - before) / 1024.0;
    }
    auto db = dao::DBEngine::Workspaces(0).OpenDatabase(path);
    resetPeak();
    const long before = statusKiB("VmRSS");
    std::unique_ptr<dao::Recordset> rs;
    tarnelScreen(*db, side == QLatin1String("tarnel-last"), &rs);
    // Comes after the last screen has been read, on the same recordset, so the peak covers both
    // the screen and the full set of keys.
    if (side == QLatin1String("tarnel-last"))
        rs->ReadAllKeys();
    return (statusKiB("VmHWM") - before) / 1024.0;
}

double peakInChild(const QString &path, const QString &side)
{
    // Starts this same program in its --memory mode. The child's standard output has to be the
    // figure alone, since it is parsed as one number; anything else printed there would end the
    // benchmark below.
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--memory"), side, path });
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        die("the memory measurement failed");
    bool ok = false;
    const double grown = child.readAllStandardOutput().trimmed().toDouble(&ok);
    if (!ok)
        die("the memory measurement gave no figure");
    return grown;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Checked before the options are read, because the loop below would take an unknown argument
    // such as --memory for the folder. This path needs neither Entries nor Runs, so the parent
    // does not pass them.
    if (argc == 4 && QByteArray(argv[1]) == "--memory") {
        std::printf("%.2f\n", measurePeak(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])));
        return 0;
    }
    QString folder = QStringLiteral("/tmp/tarnel-bench");
    QString size = QStringLiteral("1M");
    bool rebuild = false;
    const QStringList arguments = QCoreApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == QLatin1String("--rebuild"))
            rebuild = true;
        else if (arg == QLatin1String("--size") && i + 1 < arguments.size())
            size = arguments.at(++i);
        else if (arg == QLatin1String("--runs") && i + 1 < arguments.size())
            Runs = std::max(5, arguments.at(++i).toInt());
        else
            folder = arg;
    }
    if (size == QLatin1String("10k"))
        Entries = 10000;
    else if (size == QLatin1String("1M"))
        Entries = 1000000;
    else if (size == QLatin1String("10M"))
        Entries = 10000000;
    else
        die("--size is one of 10k, 1M, 10M");
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("bench-%1.mdb").arg(size));
    // With --rebuild the check is skipped. Entries has to be set by now, because both upToDate and
    // build read it.
    if (rebuild || !upToDate(path))
        build(path);
    else
        std::printf("using %s\n", qPrintable(path));

    // Both connections stay open on the same file to the end of the steps, so what one side
    // commits the other finds there.
    sqlite3 *plain = openPlain(path);
    auto db = dao::DBEngine::Workspaces(0).OpenDatabase(path);
    const QString personsSql = queries::personsOfUser(UserID);

    // The first screen of the log of all persons: what start-up and every return to it cost.
    {
        // Descending order puts the newest entry first. Each run prepares, reads and finalizes
        // anew, so no run profits from a statement left open.
        const double p = best(Runs, 1, [&] { plainScreen(plain, "order by contactDate DESC"); });
        const double t = best(Runs, 1, [&] { tarnelScreen(*db, false); });
        report("contact log, all persons: open, first 50 rows", p, t, "ms");
    }
    // Its last screen: the dynaset's MoveLast goes to the last page read when it opened; the
    // plain side reads backwards.
    {
        const double p = best(Runs, 1, [&] { plainScreen(plain, "order by contactDate ASC"); });
        std::size_t rows = 0;
        const double t = best(Runs, 1, [&] { rows = tarnelScreen(*db, true); });
        // Guards the comparison: a dynaset that knew fewer rows after MoveLast would do less work
        // than the plain side and look faster.
        if (rows != 50 && Entries >= 50)
            die("the last screen has no 50 rows");
        report("contact log, all persons: open, MoveLast, last 50", p, t, "ms");
    }
    // The busy customer's log (about 1,000 entries).
    {
        const double p
            = best(Runs, 1, [&] { plainScreen(plain, "and contactEntries.PersonID = 1 order by contactDate DESC"); });
        const double t = best(Runs, 1, [&] {
            auto rs = db->OpenRecordset(queries::contactEntries(UserID, HeavyPerson), dao::dbOpenDynaset);
            for (int row = 0; row < std::min(50, rs->RecordCount()); ++row)
                rs->valueAt(row, 0);
        });
        report("contact log, one person: open, first 50 rows", p, t, "ms");
    }

    // Writing back the current entry right after the log opened, and deleting it.
    {
        sqlite3_stmt *read = prepare(plain, contactSelect + "and contactEntries.rowid = ?");
        sqlite3_stmt *update = prepare(plain, "UPDATE contactEntries SET contactDescription = ? WHERE rowid = ?");
        sqlite3_stmt *first = prepare(plain,
            "SELECT contactEntries.rowid FROM contactEntries WHERE SalesPersonID = 7 "
            "ORDER BY contactDate DESC LIMIT 1");
        // Shared by both sides and raised before each write, so consecutive runs write different
        // texts: the first without the full stop, the second with it. No run after the first just
        // writes back what the run before it wrote.
        int flip = 0;
        const double p = best(Runs, 1, [&] {
            sqlite3_step(first);
            const qint64 key = sqlite3_column_int64(first, 0);
            // This statement and the next are reset before BEGIN IMMEDIATE, so no read of this
            // connection is still open when the write begins.
            sqlite3_reset(first);
            sqlite3_bind_int64(read, 1, key);
            if (sqlite3_step(read) == SQLITE_ROW)
                sqlite3_column_text(read, 5);
            sqlite3_reset(read);
            exec(plain, "BEGIN IMMEDIATE");
            bindText(update, 1, ++flip % 2 ? "Izmenjen opis" : "Izmenjen opis.");
            sqlite3_bind_int64(update, 2, key);
            stepDone(plain, update);
            exec(plain, "COMMIT");
        });
        sqlite3_finalize(first);
        sqlite3_finalize(update);
        sqlite3_finalize(read);
        // Timed by hand and not with best, because the recordset has to be opened anew for each
        // run while its opening stays out of the figure.
        std::vector<double> times;
        for (int r = 0; r < Runs; ++r) {
            auto rs = db->OpenRecordset(queries::contactEntries(UserID, -1), dao::dbOpenDynaset);
            const auto started = Clock::now();
            rs->Edit();
            rs->setCollect(QStringLiteral("contactDescription"),
                ++flip % 2 ? QStringLiteral("Izmenjen opis") : QStringLiteral("Izmenjen opis."));
            rs->Update();
            times.push_back(secondsSince(started));
        }
        std::sort(times.begin(), times.end());
        report("Edit/Update of the first entry, just opened", p, times[times.size() / 2], "ms");

        // Delete: rows added for the purpose, the newest of the log, so the log stays as built.
        auto addNewest = [&] {
            // The year 2099 is later than any date built, so in descending order the row comes
            // first.
            exec(plain,
                "INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactType, "
                "contactDescription) VALUES (7, 2, '2099-01-01', 1, 'za brisanje')");
            return sqlite3_last_insert_rowid(plain);
        };
        sqlite3_stmt *remove = prepare(plain, "DELETE FROM contactEntries WHERE rowid = ?");
        std::vector<double> plainTimes;
        std::vector<double> tarnelTimes;
        // Each round adds two rows and deletes two: the plain side removes its row by key, then
        // the dynaset opens on a new one and deletes its first. The clock starts after the insert
        // and the opening, so neither is in the figures.
        for (int r = 0; r < Runs; ++r) {
            const qint64 key = addNewest();
            auto started = Clock::now();
            exec(plain, "BEGIN IMMEDIATE");
            sqlite3_bind_int64(remove, 1, key);
            stepDone(plain, remove);
            exec(plain, "COMMIT");
            plainTimes.push_back(secondsSince(started));
            addNewest();
            auto rs = db->OpenRecordset(queries::contactEntries(UserID, -1), dao::dbOpenDynaset);
            started = Clock::now();
            rs->Delete();
            // Inside the timed span, so the figure covers the delete and the return to a first
            // row.
            rs->MoveFirst();
            tarnelTimes.push_back(secondsSince(started));
        }
        sqlite3_finalize(remove);
        std::sort(plainTimes.begin(), plainTimes.end());
        std::sort(tarnelTimes.begin(), tarnelTimes.end());
        report("Delete of the first entry, just opened", plainTimes[plainTimes.size() / 2],
            tarnelTimes[tarnelTimes.size() / 2], "ms");
    }

    // AddNew/Update of one contact entry.
    {
        // Each of the 200 inserts is a transaction of its own, as a user saves one entry at a
        // time. Five runs leave 1,000 rows on each side, which the DELETE after the report
        // removes.
        constexpr int Writes = 200;
        sqlite3_stmt *insert = prepare(plain,
            "INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, "
            "contactType, contactDescription) VALUES (?, ?, ?, ?, ?)");
        const double p = best(Runs, Writes, [&] {
            for (int i = 0; i < Writes; ++i) {
                exec(plain, "BEGIN IMMEDIATE");
                sqlite3_bind_int(insert, 1, UserID);
                sqlite3_bind_int(insert, 2, HeavyPerson);
                bindText(insert, 3, "2026-12-21");
                sqlite3_bind_int(insert, 4, 1);
                bindText(insert, 5, "Novi unos iz benchmark-a");
                stepDone(plain, insert);
                exec(plain, "COMMIT");
            }
        });
        sqlite3_finalize(insert);
        // Opened once outside the timing, so the figure is that of adding to a log already open.
        auto contacts = db->OpenRecordset(queries::contactEntries(UserID, HeavyPerson), dao::dbOpenDynaset);
        const double t = best(Runs, Writes, [&] {
            for (int i = 0; i < Writes; ++i) {
                contacts->AddNew();
                contacts->setCollect(QStringLiteral("SalesPersonID"), UserID);
                contacts->setCollect(QStringLiteral("PersonID"), HeavyPerson);
                contacts->setCollect(QStringLiteral("contactDate"), QDate(2026, 12, 21));
                contacts->setCollect(QStringLiteral("contactType"), 1);
                contacts->setCollect(QStringLiteral("contactDescription"), QStringLiteral("Novi unos iz benchmark-a"));
                contacts->Update();
            }
        });
        contacts.reset();
        report("AddNew/Update of one contact entry", p, t, "us");
        // Finds the rows of both sides by their text, which no built entry has. Left in place they
        // would change the count that upToDate checks, and the next start would rebuild the
        // database.
        exec(plain, "DELETE FROM contactEntries WHERE contactDescription = 'Novi unos iz benchmark-a'");
    }

    // The persons: opening the dynaset, FindFirst on the key, and filling a selector.
    {
        const double p = best(Runs, 1, [&] {
            sqlite3_stmt *stmt = prepare(plain,
                "SELECT * FROM Person where SalesPersonID = 7 order by "
                "LastName,FirstName LIMIT 1");
            sqlite3_step(stmt);
            sqlite3_column_text(stmt, 2);
            sqlite3_finalize(stmt);
        });
        const double t = best(Runs, 1, [&] {
            auto rs = db->OpenRecordset(personsSql, dao::dbOpenDynaset);
            rs->Collect(QStringLiteral("LastName"));
        });
        report("persons (300,000): open, first row", p, t, "ms");

        auto rs = db->OpenRecordset(personsSql, dao::dbOpenDynaset);
        // The keys are drawn once and both sides look up the same 2,000 in the same order. They
        // run from 1 to 300,000, all of them persons of the measured user, so each lookup has a
        // row to find.
        std::mt19937 random(7);
        std::vector<qint64> wanted(2000);
        for (auto &key : wanted)
            key = 1 + static_cast<qint64>(random() % Persons);
        sqlite3_stmt *find = prepare(plain, "SELECT * FROM Person WHERE PersonID = ? AND SalesPersonID = 7");
        const double pf = best(Runs, static_cast<int>(wanted.size()), [&] {
            for (qint64 key : wanted) {
                sqlite3_bind_int64(find, 1, key);
                if (sqlite3_step(find) == SQLITE_ROW)
                    sqlite3_column_text(find, 2);
                sqlite3_reset(find);
            }
        });
        sqlite3_finalize(find);
        const double tf = best(Runs, static_cast<int>(wanted.size()), [&] {
            for (qint64 key : wanted) {
                rs->FindFirst(dao::Criterion { QStringLiteral("personID"), key });
                rs->Collect(QStringLiteral("LastName"));
            }
        });
        report("persons: FindFirst personID = k, read the row", pf, tf, "us");

        // A selector's items: " First Last" and the key, in the query's order; each text decoded
        // straight into its own storage, on both sides.
        sqlite3_stmt *names = prepare(plain,
            "SELECT FirstName, LastName, PersonID FROM Person WHERE SalesPersonID = 7 ORDER BY LastName, FirstName");
        // The query is prepared above and the recordset of the other side is already open, so both
        // figures are of the pass over the rows alone.
        const double pl = best(Runs, 1, [&] {
            std::vector<std::pair<QString, qint32>> items;
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            while (sqlite3_step(names) == SQLITE_ROW) {
                const auto *first = reinterpret_cast<const char *>(sqlite3_column_text(names, 0));
                const int firstSize = sqlite3_column_bytes(names, 0);
                const auto *last = reinterpret_cast<const char *>(sqlite3_column_text(names, 1));
                const int lastSize = sqlite3_column_bytes(names, 1);
                // Room for the worst case: UTF-8 never has fewer bytes than the text has UTF-16
                // units. "Ana" and "Ilic12" need 2 + 3 + 6 = 11 characters and fill them; a letter
                // of two bytes leaves one over, which truncate cuts off.
                QString text(2 + firstSize + lastSize, Qt::Uninitialized);
                QChar *out = text.data();
                *out++ = u' ';
                out = utf8.appendToBuffer(out, QByteArrayView(first, firstSize));
                *out++ = u' ';
                out = utf8.appendToBuffer(out, QByteArrayView(last, lastSize));
                text.truncate(out - text.constData());
                items.emplace_back(std::move(text), static_cast<qint32>(sqlite3_column_int64(names, 2)));
            }
            // Sets the statement back to its start, so the next run reads all the rows again.
            sqlite3_reset(names);
        });
        sqlite3_finalize(names);
        // The row calls below count by position in this list, not by field number: 0 is the first
        // name, 1 the last name, 2 the key.
        const std::vector<int> columns { rs->FieldIndex(QStringLiteral("FirstName")),
            rs->FieldIndex(QStringLiteral("LastName")), rs->FieldIndex(QStringLiteral("personID")) };
        const double tl = best(Runs, 1, [&] {
            std::vector<std::pair<QString, qint32>> items;
            rs->scanRows(columns, [&](int, const dao::ScanRow &row) {
                // As the person list makes its items: one allocation, no QVariant.
                QString text(2 + row.textSizeBound(0) + row.textSizeBound(1), Qt::Uninitialized);
                QChar *out = text.data();
                *out++ = QLatin1Char(' ');
                out = row.writeText(0, out);
                *out++ = QLatin1Char(' ');
                out = row.writeText(1, out);
                text.truncate(out - text.constData());
                qint64 key = 0;
                row.wholeNumber(2, key);
                items.emplace_back(std::move(text), static_cast<qint32>(key));
            });
        });
        report("persons: fill a selector (one pass)", pl, tl, "ms");
    }

    // Memory: each side in a fresh process of its own, so that neither reuses memory made
    // resident before.
    report("peak memory: open, first 50 rows", peakInChild(path, QStringLiteral("plain")),
        peakInChild(path, QStringLiteral("tarnel")), "MiB");
    // The plain figure is measured again in a new child and is still the first screen, while the
    // dynaset's covers the last screen and all keys.
    report("peak memory: open, MoveLast, then every key read", peakInChild(path, QStringLiteral("plain")),
        peakInChild(path, QStringLiteral("tarnel-last")), "MiB");
    sqlite3_close(plain);

    std::printf("\n%s: %d entries of one user, 300,000 persons; medians of %d runs\n", qPrintable(path), Entries, Runs);
    std::printf("%-52s %14s %14s %7s\n", "operation", "plain sqlite3", "Tarnel dao", "ratio");
    for (const Line &line : lines) {
        // Without a plain figure above zero there is no ratio to divide by, so dashes are printed;
        // a growth in memory can come out as zero.
        if (line.plain > 0)
            std::printf("%-52s %14s %14s %6.2fx\n", line.name.c_str(), show(line.plain, line.unit).c_str(),
                show(line.tarnel, line.unit).c_str(), line.tarnel / line.plain);
        else
            std::printf("%-52s %14s %14s %7s\n", line.name.c_str(), "-", show(line.tarnel, line.unit).c_str(), "-");
    }
    return 0;
}
