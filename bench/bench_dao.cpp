// Times the database engine beside the same work done with the plain sqlite3 C API, on a
// database of 100,000 persons and 1,000,000 contact entries of one user (plus other users'
// rows). The database is built once and kept in the folder given as the first argument
// (default /tmp/tarnel-bench).
//
//   bench_dao [folder] [--rebuild]

#include "data/QueryTexts.h"
#include "data/Schema.h"
#include "platform/dao/Connection.h"
#include "platform/dao/Dao.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

constexpr int UserID = 7;
constexpr int Persons = 100000;
constexpr int Entries = 1000000;
constexpr int HeavyPerson = 1; // the person with about 1,000 entries
constexpr int HeavyEntries = 1000;
constexpr int OtherUsers = 4;
constexpr int OtherPersonsEach = 5000;
constexpr int OtherPersons = OtherUsers * OtherPersonsEach;
constexpr int OtherEntriesEach = 50000;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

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

sqlite3_stmt *prepare(sqlite3 *db, const std::string &sql)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        die(sql + ": " + sqlite3_errmsg(db));
    return stmt;
}

void stepDone(sqlite3 *db, sqlite3_stmt *stmt)
{
    if (sqlite3_step(stmt) != SQLITE_DONE)
        die(std::string("step: ") + sqlite3_errmsg(db));
    sqlite3_reset(stmt);
}

void bindText(sqlite3_stmt *stmt, int index, const std::string &text)
{
    sqlite3_bind_text(stmt, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

sqlite3 *openPlain(const QString &path)
{
    sqlite3 *db = nullptr;
    // Opened as the engine opens its connections: one thread, no per-call mutex.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK)
        die("cannot open " + path.toStdString());
    dao::Connection::registerCollations(db);
    sqlite3_busy_timeout(db, 5000);
    return db;
}

bool upToDate(const QString &path)
{
    if (!QFileInfo::exists(path))
        return false;
    sqlite3 *db = openPlain(path);
    sqlite3_stmt *stmt = prepare(db,
        "SELECT (SELECT count(*) FROM Person WHERE SalesPersonID = 7), "
        "(SELECT count(*) FROM contactEntries WHERE SalesPersonID = 7), "
        "(SELECT count(*) FROM contactEntries WHERE SalesPersonID = 7 AND PersonID = 1)");
    bool ok = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) == Persons
        && sqlite3_column_int(stmt, 1) == Entries && sqlite3_column_int(stmt, 2) >= HeavyEntries;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return ok;
}

void build(const QString &path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    const auto started = Clock::now();
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK)
        die("cannot create " + path.toStdString());
    dao::Connection::registerCollations(db);
    exec(db, schema::createSql());
    exec(db, "PRAGMA journal_mode=WAL");
    exec(db, "BEGIN");
    std::mt19937 random(20261221);
    const char *lastNames[] = { "Jovanovic", "Petrovic", "Nikolic", "Markovic", "Djordjevic", "Stojanovic", "Ilic",
        "Stankovic", "Pavlovic", "Milosevic", "Popovic", "Todorovic" };
    const char *firstNames[]
        = { "Ana", "Marko", "Jelena", "Nikola", "Milica", "Stefan", "Ivana", "Luka", "Maja", "Petar" };
    const char *cities[] = { "Beograd", "Novi Sad", "Nis", "Kragujevac", "Subotica", "Cacak", "Kraljevo" };

    sqlite3_stmt *user = prepare(db, "INSERT INTO SalesPerson (salesPersonID, UserName, PassWord) VALUES (?, ?, 'x')");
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
        bindText(entry, 3, first.addDays(static_cast<qint64>(random() % 4000)).toString(Qt::ISODate).toStdString());
        sqlite3_bind_int(entry, 4, static_cast<int>(random() % 7)); // 0 has no type: the outer join's null
        bindText(entry, 5,
            "Razgovor o ponudi broj " + std::to_string(random() % 100000)
                + ", dogovoren sledeci sastanak i slanje cenovnika.");
        stepDone(db, entry);
    };
    for (int i = 0; i < HeavyEntries; ++i)
        addEntry(UserID, HeavyPerson);
    for (int i = HeavyEntries; i < Entries; ++i)
        addEntry(UserID, 2 + static_cast<int>(random() % (Persons - 1)));
    for (int u = 1; u <= OtherUsers; ++u)
        for (int i = 0; i < OtherEntriesEach; ++i)
            addEntry(UserID + u, Persons + 1 + static_cast<int>(random() % OtherPersons));
    sqlite3_finalize(entry);
    exec(db, "COMMIT");
    exec(db, "ANALYZE");
    exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
    std::printf("built %s in %.1f s\n", qPrintable(path), secondsSince(started));
}

// The best of several runs, in seconds per call.
double best(int repeats, int callsPerRun, const std::function<void()> &run)
{
    double fastest = 1e30;
    for (int r = 0; r < repeats; ++r) {
        const auto started = Clock::now();
        run();
        fastest = std::min(fastest, secondsSince(started) / callsPerRun);
    }
    return fastest;
}

long statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
    }
    return -1;
}

void resetPeak()
{
    // Writing 5 to clear_refs resets VmHWM to the current resident size (Linux 4.0 and later).
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

struct Line
{
    std::string name;
    double plain;
    double tarnel;
    std::string unit;
};

std::vector<Line> lines;
double firstFindFirst = 0;

// Keeps the best figure of each side over the rounds.
void report(const std::string &name, double plain, double tarnel, const std::string &unit)
{
    for (Line &line : lines) {
        if (line.name == name) {
            line.plain = std::min(line.plain, plain);
            line.tarnel = std::min(line.tarnel, tarnel);
            return;
        }
    }
    lines.push_back({ name, plain, tarnel, unit });
}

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

// What the grid needs: every key in query order and the first 50 rows' values.
void plainKeysAndFirstRows(sqlite3 *db, const std::string &keySql, const std::string &rowSql, std::size_t *count)
{
    std::vector<qint64> keys;
    sqlite3_stmt *keyStmt = prepare(db, keySql);
    while (sqlite3_step(keyStmt) == SQLITE_ROW)
        keys.push_back(sqlite3_column_int64(keyStmt, 0));
    sqlite3_finalize(keyStmt);
    sqlite3_stmt *rowStmt = prepare(db, rowSql);
    volatile std::size_t bytes = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(50, keys.size()); ++i) {
        sqlite3_bind_int64(rowStmt, 1, keys[i]);
        if (sqlite3_step(rowStmt) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(rowStmt); ++c) {
                sqlite3_column_text(rowStmt, c);
                bytes = bytes + static_cast<std::size_t>(sqlite3_column_bytes(rowStmt, c));
            }
        }
        sqlite3_reset(rowStmt);
    }
    sqlite3_finalize(rowStmt);
    *count = keys.size();
}

void tarnelKeysAndFirstRows(dao::Database &db, const QString &sql, std::size_t *count)
{
    auto rs = db.OpenRecordset(sql, dao::dbOpenDynaset);
    volatile int filled = 0;
    const int rows = std::min(50, rs->RecordCount());
    for (int p = 0; p < rows; ++p)
        for (int c = 0; c < rs->FieldCount(); ++c)
            filled = filled + (rs->valueAt(p, c).isNull() ? 0 : 1);
    *count = static_cast<std::size_t>(rs->RecordCount());
}

const std::string contactKeys = "SELECT contactEntries.rowid FROM contactEntries left join contactTypes on "
                                "contactEntries.contactType = contactTypes.contactTypeID where "
                                "contactEntries.SalesPersonID = 7 ";
const std::string contactRow = "SELECT contactEntries.*,contactTypes.contactTypeDescription FROM contactEntries left "
                               "join contactTypes on contactEntries.contactType = contactTypes.contactTypeID WHERE "
                               "contactEntries.rowid = ?";

// The growth of the peak resident size while the contact log of all persons is opened and its
// first rows read, in this process (`--memory plain|tarnel PATH`), in MiB.
double measurePeak(const QString &side, const QString &path)
{
    std::size_t n = 0;
    if (side == QLatin1String("plain")) {
        sqlite3 *db = openPlain(path);
        resetPeak();
        const long before = statusKiB("VmRSS");
        plainKeysAndFirstRows(db, contactKeys + "order by contactDate DESC", contactRow, &n);
        return (statusKiB("VmHWM") - before) / 1024.0;
    }
    auto db = dao::DBEngine::Workspaces(0).OpenDatabase(path);
    resetPeak();
    const long before = statusKiB("VmRSS");
    tarnelKeysAndFirstRows(*db, queries::contactEntries(UserID, -1), &n);
    return (statusKiB("VmHWM") - before) / 1024.0;
}

double peakInChild(const QString &path, const QString &side)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--memory"), side, path });
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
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
    if (argc == 4 && QByteArray(argv[1]) == "--memory") {
        std::printf("%.2f\n", measurePeak(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])));
        return 0;
    }
    QString folder = QStringLiteral("/tmp/tarnel-bench");
    bool rebuild = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--rebuild"))
            rebuild = true;
        else
            folder = arg;
    }
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("bench.mdb"));
    if (rebuild || !upToDate(path))
        build(path);
    else
        std::printf("using %s\n", qPrintable(path));

    // Several rounds, each timing both sides close together, so that a burst of load on the
    // machine does not decide a ratio.
    constexpr int Rounds = 3;
    for (int round = 0; round < Rounds; ++round) {
        sqlite3 *plain = openPlain(path);
        auto db = dao::DBEngine::Workspaces(0).OpenDatabase(path);
        const QString personsSql = queries::personsOfUser(UserID);
        const std::string personsKeys
            = "SELECT Person.rowid FROM Person where SalesPersonID = 7 order by LastName,FirstName";
        const std::string personRow = "SELECT * FROM Person WHERE rowid = ?";
        std::size_t count = 0;

        // Opening the persons dynaset: every key, then the first row.
        {
            const double p = best(5, 1, [&] {
                std::vector<qint64> keys;
                sqlite3_stmt *stmt = prepare(plain, personsKeys);
                while (sqlite3_step(stmt) == SQLITE_ROW)
                    keys.push_back(sqlite3_column_int64(stmt, 0));
                sqlite3_finalize(stmt);
                sqlite3_stmt *row = prepare(plain, personRow);
                sqlite3_bind_int64(row, 1, keys.front());
                sqlite3_step(row);
                sqlite3_column_text(row, 2);
                sqlite3_finalize(row);
            });
            const double t = best(5, 1, [&] {
                auto rs = db->OpenRecordset(personsSql, dao::dbOpenDynaset);
                rs->Collect(QStringLiteral("LastName"));
            });
            report("open persons dynaset (100,000 rows)", p, t, "ms");
        }

        // FindFirst on the key, as the person list does: find, then read the row.
        {
            std::mt19937 random(7);
            std::vector<qint64> wanted(20000);
            for (auto &key : wanted)
                key = 1 + static_cast<qint64>(random() % Persons);
            auto rs = db->OpenRecordset(personsSql, dao::dbOpenDynaset);
            const auto firstCall = Clock::now();
            rs->FindFirst(dao::Criterion { QStringLiteral("personID"), wanted.front() });
            const double first = secondsSince(firstCall);
            sqlite3_stmt *find = prepare(plain, "SELECT * FROM Person WHERE PersonID = ? AND SalesPersonID = 7");
            const double p = best(3, static_cast<int>(wanted.size()), [&] {
                for (qint64 key : wanted) {
                    sqlite3_bind_int64(find, 1, key);
                    if (sqlite3_step(find) == SQLITE_ROW)
                        sqlite3_column_text(find, 2);
                    sqlite3_reset(find);
                }
            });
            const double alone = best(3, static_cast<int>(wanted.size()), [&] {
                for (qint64 key : wanted)
                    rs->FindFirst(dao::Criterion { QStringLiteral("personID"), key });
            });
            const double t = best(3, static_cast<int>(wanted.size()), [&] {
                for (qint64 key : wanted) {
                    rs->FindFirst(dao::Criterion { QStringLiteral("personID"), key });
                    rs->Collect(QStringLiteral("LastName"));
                }
            });
            sqlite3_finalize(find);
            report("FindFirst personID = k, then read the row", p, t, "us");
            report("FindFirst personID = k alone (no row read)", 0, alone, "us");
            firstFindFirst = round == 0 ? first : std::min(firstFindFirst, first);
        }

        // The contact log: every key in query order and the first 50 rows' values.
        {
            std::size_t plainCount = 0;
            const double p = best(3, 1, [&] {
                plainKeysAndFirstRows(plain, contactKeys + "order by contactDate DESC", contactRow, &plainCount);
            });
            const double t
                = best(3, 1, [&] { tarnelKeysAndFirstRows(*db, queries::contactEntries(UserID, -1), &count); });
            if (count != plainCount)
                die("the contact query gave different row counts");
            report("contact log, all persons (" + std::to_string(count) + " rows)", p, t, "ms");

            const double p1 = best(5, 1, [&] {
                plainKeysAndFirstRows(plain, contactKeys + "and contactEntries.PersonID = 1 order by contactDate DESC",
                    contactRow, &plainCount);
            });
            const double t1 = best(
                5, 1, [&] { tarnelKeysAndFirstRows(*db, queries::contactEntries(UserID, HeavyPerson), &count); });
            if (count != plainCount)
                die("the contact query gave different row counts");
            report("contact log, one person (" + std::to_string(count) + " rows)", p1, t1, "ms");
        }

        // Writing: a new contact entry, and a changed person.
        {
            constexpr int Writes = 200;
            sqlite3_stmt *insert = prepare(plain,
                "INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, "
                "contactType, contactDescription) VALUES (?, ?, ?, ?, ?)");
            const double p = best(3, Writes, [&] {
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
            auto contacts = db->OpenRecordset(queries::contactEntries(UserID, HeavyPerson), dao::dbOpenDynaset);
            const double t = best(3, Writes, [&] {
                for (int i = 0; i < Writes; ++i) {
                    contacts->AddNew();
                    contacts->setCollect(QStringLiteral("SalesPersonID"), UserID);
                    contacts->setCollect(QStringLiteral("PersonID"), HeavyPerson);
                    contacts->setCollect(QStringLiteral("contactDate"), QDate(2026, 12, 21));
                    contacts->setCollect(QStringLiteral("contactType"), 1);
                    contacts->setCollect(
                        QStringLiteral("contactDescription"), QStringLiteral("Novi unos iz benchmark-a"));
                    contacts->Update();
                }
            });
            report("AddNew/Update of one contact entry", p, t, "us");
            exec(plain, "DELETE FROM contactEntries WHERE contactDescription = 'Novi unos iz benchmark-a'");

            sqlite3_stmt *update = prepare(plain, "UPDATE Person SET City = ? WHERE PersonID = ?");
            sqlite3_stmt *read = prepare(plain, personRow);
            std::mt19937 random(11);
            const double pe = best(3, Writes, [&] {
                for (int i = 0; i < Writes; ++i) {
                    // Editing starts from the row's values, as Edit does.
                    const qint64 key = 1 + static_cast<qint64>(random() % Persons);
                    sqlite3_bind_int64(read, 1, key);
                    if (sqlite3_step(read) == SQLITE_ROW)
                        for (int c = 0; c < sqlite3_column_count(read); ++c)
                            sqlite3_column_text(read, c);
                    sqlite3_reset(read);
                    exec(plain, "BEGIN IMMEDIATE");
                    bindText(update, 1, i % 2 ? "Beograd" : "Novi Sad");
                    sqlite3_bind_int64(update, 2, key);
                    stepDone(plain, update);
                    exec(plain, "COMMIT");
                }
            });
            sqlite3_finalize(update);
            sqlite3_finalize(read);
            auto persons = db->OpenRecordset(personsSql, dao::dbOpenDynaset);
            const double te = best(3, Writes, [&] {
                for (int i = 0; i < Writes; ++i) {
                    persons->setAbsolutePosition(static_cast<int>(random() % Persons));
                    persons->Edit();
                    persons->setCollect(
                        QStringLiteral("City"), i % 2 ? QStringLiteral("Beograd") : QStringLiteral("Novi Sad"));
                    persons->Update();
                }
            });
            report("Edit/Update of one person", pe, te, "us");
        }

        // Memory of the 1,000,000-row keyset: each side in a fresh process of its own, so that
        // neither reuses memory made resident before.
        report("peak memory of the 1,000,000-row keyset", peakInChild(path, QStringLiteral("plain")),
            peakInChild(path, QStringLiteral("tarnel")), "MiB");
        sqlite3_close(plain);
    }

    std::printf("\n%-48s %14s %14s %7s\n", "operation", "plain sqlite3", "Tarnel dao", "ratio");
    for (const Line &line : lines) {
        if (line.plain > 0)
            std::printf("%-48s %14s %14s %6.2fx\n", line.name.c_str(), show(line.plain, line.unit).c_str(),
                show(line.tarnel, line.unit).c_str(), line.tarnel / line.plain);
        else
            std::printf("%-48s %14s %14s %7s\n", line.name.c_str(), "-", show(line.tarnel, line.unit).c_str(), "-");
    }
    std::printf("\nthe first FindFirst on the key also sorts the key index once: %.2f ms\n", firstFindFirst * 1e3);
    std::printf("targets: each ratio <= 2, FindFirst on the key < 20 us, the keyset < 64 MiB\n");
    return 0;
}
