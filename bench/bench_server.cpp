// Times the database engine on a PostgreSQL server beside the same work done the best way with
// plain libpq (statements prepared once, a LIMIT for the first screen, the schema's indexes, one
// statement per write in autocommit), in the same run, on a database of one user with 300,000
// persons and 10,000 or 1,000,000 contact entries plus other users' rows, loaded with COPY. Both
// sides log in as the sales person's own role, so that row-level security is in force. Each step
// runs at least five times; the table gives the medians. The cluster is the one TARNEL_PG_ENV
// names, else a throwaway one (scripts/pg-test-cluster) for the run.
//
//   bench_server [--size 10k|1M] [--runs N]

#include "BenchProcess.h"
#include "BenchServer.h"

#include "data/QueryTexts.h"
#include "platform/dao/Dao.h"
#include "platform/dao/PgEngine.h"

#include <QCoreApplication>
#include <QDate>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <malloc.h>
#include <random>

using namespace bench;

namespace {

constexpr int UserID = 7;
constexpr int Persons = 300000;
int Entries = 1000000; // set by --size
constexpr int HeavyPerson = 1; // the person with about 1,000 entries
constexpr int HeavyEntries = 1000;
constexpr int OtherUsers = 4;
constexpr int OtherPersonsEach = 5000;
constexpr int OtherPersons = OtherUsers * OtherPersonsEach;
constexpr int OtherEntriesEach = 50000;
int Runs = 5;

void fill(TestServerDatabase &db)
{
    const auto started = Clock::now();
    PGconn *conn = db.admin();
    std::mt19937 random(20261221);
    const char *lastNames[] = { "Jovanovic", "Petrovic", "Nikolic", "Markovic", "Djordjevic", "Stojanovic", "Ilic",
        "Stankovic", "Pavlovic", "Milosevic", "Popovic", "Todorovic" };
    const char *firstNames[]
        = { "Ana", "Marko", "Jelena", "Nikola", "Milica", "Stefan", "Ivana", "Luka", "Maja", "Petar" };
    const char *cities[] = { "Beograd", "Novi Sad", "Nis", "Kragujevac", "Subotica", "Cacak", "Kraljevo" };

    // Keys 1..Persons are the user's, in the order of the COPY.
    copyRows(conn, "COPY Person (SalesPersonID, LastName, FirstName, Address, City, Phone) FROM STDIN",
        [&](long i, std::string &line) {
            if (i >= Persons + OtherPersons)
                return false;
            const int owner = i < Persons ? UserID : UserID + 1 + static_cast<int>((i - Persons) / OtherPersonsEach);
            line += std::to_string(owner) + '\t' + lastNames[random() % 12] + std::to_string(random() % 1000) + '\t'
                + firstNames[random() % 10] + "\tUlica " + std::to_string(random() % 200 + 1) + '\t'
                + cities[random() % 7] + "\t011/" + std::to_string(1000000 + random() % 9000000);
            return true;
        });
    const QDate first(2015, 1, 1);
    const long total = Entries + static_cast<long>(OtherUsers) * OtherEntriesEach;
    copyRows(conn,
        "COPY contactEntries (SalesPersonID, PersonID, contactDate, contactType, contactDescription) FROM STDIN",
        [&](long i, std::string &line) {
            if (i >= total)
                return false;
            int owner = UserID;
            long person = HeavyPerson;
            if (i >= Entries) {
                owner = UserID + 1 + static_cast<int>((i - Entries) / OtherEntriesEach);
                person = Persons + 1 + static_cast<long>(random() % OtherPersons);
            } else if (i >= HeavyEntries) {
                person = 2 + static_cast<long>(random() % (Persons - 1));
            }
            line += std::to_string(owner) + '\t' + std::to_string(person) + '\t'
                + first.addDays(static_cast<qint64>(random() % 4000)).toString(Qt::ISODate).toStdString()
                + '\t'
                // 0 has no type: the outer join's null
                + std::to_string(random() % 7) + "\tRazgovor o ponudi broj " + std::to_string(random() % 100000)
                + ", dogovoren sledeci sastanak i slanje cenovnika.";
            return true;
        });
    TestServer::exec(conn, QStringLiteral("VACUUM ANALYZE"));
    std::printf(
        "loaded %d persons and %ld contact entries in %.1f s\n", Persons + OtherPersons, total, secondsSince(started));
}

struct Line
{
    std::string name;
    double plain;
    double tarnel;
    std::string unit;
};
std::vector<Line> lines;

void report(const std::string &name, double plain, double tarnel, const std::string &unit)
{
    lines.push_back({ name, plain, tarnel, unit });
    std::fflush(stdout);
}

std::string show(double value, const std::string &unit)
{
    char text[64];
    if (unit == "us")
        std::snprintf(text, sizeof text, "%.1f us", value * 1e6);
    else if (unit == "MiB")
        std::snprintf(text, sizeof text, "%.1f MiB", value);
    else
        std::snprintf(text, sizeof text, "%.2f ms", value * 1e3);
    return text;
}

const std::string contactSelect = "SELECT contactEntries.*, contactTypes.contactTypeDescription FROM contactEntries "
                                  "LEFT JOIN contactTypes ON contactEntries.contactType = contactTypes.contactTypeID "
                                  "WHERE contactEntries.SalesPersonID = 7 ";

// The first (or last) screen of the log through a dynaset: open it, go to the first (or last)
// row, read 50 rows' values.
int tarnelScreen(dao::Database &db, bool last)
{
    auto rs = db.OpenRecordset(queries::contactEntries(UserID, -1), dao::dbOpenDynaset);
    if (last)
        rs->MoveLast();
    volatile int filled = 0;
    // The rows known so far, as a grid counts them: after MoveLast the last page is among them.
    const int count = rs->knownCount();
    const int from = last ? std::max(0, count - 50) : 0;
    const int to = std::min(count, from + 50);
    for (int p = from; p < to; ++p)
        for (int c = 0; c < rs->FieldCount(); ++c)
            filled = filled + (rs->valueAt(p, c).isNull() ? 0 : 1);
    return to - from;
}

void plainRows(PGconn *conn, const char *statement, const std::vector<std::string> &parameters = {})
{
    PGresult *result = run(conn, statement, parameters);
    readAll(result);
    PQclear(result);
}

} // namespace

namespace {

int runBenchmark(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString size = QStringLiteral("1M");
    const QStringList arguments = QCoreApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == QLatin1String("--size") && i + 1 < arguments.size())
            size = arguments.at(++i);
        else if (arg == QLatin1String("--runs") && i + 1 < arguments.size())
            Runs = std::max(5, arguments.at(++i).toInt());
        else
            die("usage: bench_server [--size 10k|1M] [--runs N]");
    }
    if (size == QLatin1String("10k"))
        Entries = 10000;
    else if (size == QLatin1String("1M"))
        Entries = 1000000;
    else
        die("--size is one of 10k, 1M");

    Cluster cluster;
    auto database = std::make_unique<TestServerDatabase>();
    const QString password = QStringLiteral("bench-%1").arg(QCoreApplication::applicationPid());
    for (int u = 0; u <= OtherUsers; ++u)
        addSalesPerson(*database, UserID + u, QStringLiteral("USER%1").arg(UserID + u), password);
    fill(*database);

    const QString user = QStringLiteral("USER%1").arg(UserID);
    PGconn *plain = TestServer::instance().connect(database->name(), user, password);
    auto db = dao::DBEngine::Workspaces(0).OpenDatabase(TestServer::instance().uri(database->name()), user, password);
    const QString personsSql = queries::personsOfUser(UserID);

    prepare(plain, "first", contactSelect + "ORDER BY contactEntries.contactDate DESC NULLS LAST LIMIT 50");
    prepare(plain, "last", contactSelect + "ORDER BY contactEntries.contactDate ASC NULLS FIRST LIMIT 50");
    prepare(plain, "heavy",
        contactSelect + "AND contactEntries.PersonID = 1 ORDER BY contactEntries.contactDate DESC NULLS LAST LIMIT 50");
    prepare(plain, "firstKey",
        "SELECT contactEntryID FROM contactEntries WHERE SalesPersonID = 7 ORDER BY contactDate DESC NULLS LAST "
        "LIMIT 1");
    prepare(plain, "entry", contactSelect + "AND contactEntries.contactEntryID = $1");
    prepare(plain, "update", "UPDATE contactEntries SET contactDescription = $1 WHERE contactEntryID = $2");
    prepare(plain, "insert",
        "INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactType, contactDescription) VALUES "
        "($1, $2, $3, $4, $5)");
    prepare(plain, "addNewest",
        "INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactType, contactDescription) VALUES "
        "(7, 2, '2099-01-01', 1, 'za brisanje') RETURNING contactEntryID");
    prepare(plain, "delete", "DELETE FROM contactEntries WHERE contactEntryID = $1");
    prepare(plain, "firstPerson",
        "SELECT * FROM Person WHERE SalesPersonID = 7 ORDER BY LastName NULLS FIRST, FirstName NULLS FIRST LIMIT 1");
    prepare(plain, "person", "SELECT * FROM Person WHERE PersonID = $1 AND SalesPersonID = 7");
    prepare(plain, "personByPhone",
        "SELECT * FROM Person WHERE SalesPersonID = 7 AND lower(Phone) = lower($1) ORDER BY LastName NULLS FIRST, "
        "FirstName NULLS "
        "FIRST, PersonID LIMIT 1");
    prepare(plain, "selector",
        "SELECT FirstName, LastName, PersonID FROM Person WHERE SalesPersonID = 7 ORDER BY LastName NULLS FIRST, "
        "FirstName NULLS FIRST");

    // The memory every key of the log takes once read (the growth of the process's peak, first
    // of all steps, so that no memory freed before is used again): the dynaset opened, MoveLast,
    // every key read; the plain side reads the keys from a cursor a chunk at a time into one
    // array.
    {
        auto growth = [](const std::function<void()> &work) {
            malloc_trim(0);
            resetPeak();
            const long before = statusKiB("VmRSS");
            work();
            return static_cast<double>(statusKiB("VmHWM") - before) / 1024.0;
        };
        const double t = growth([&] {
            auto rs = db->OpenRecordset(queries::contactEntries(UserID, -1), dao::dbOpenDynaset);
            rs->MoveLast();
            rs->ReadAllKeys();
        });
        const double p = growth([&] {
            std::vector<qint64> keys;
            PQclear(PQexec(plain, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
            PQclear(PQexec(plain,
                "DECLARE keys NO SCROLL CURSOR FOR SELECT contactEntryID FROM contactEntries WHERE SalesPersonID = 7 "
                "ORDER BY contactDate DESC NULLS LAST, contactEntryID DESC"));
            for (;;) {
                PGresult *chunk = PQexec(plain, "FETCH FORWARD 16384 FROM keys");
                const int rows = PQntuples(chunk);
                for (int r = 0; r < rows; ++r)
                    keys.push_back(std::strtoll(PQgetvalue(chunk, r, 0), nullptr, 10));
                PQclear(chunk);
                if (rows < 16384)
                    break;
            }
            PQclear(PQexec(plain, "COMMIT"));
            if (keys.size() != static_cast<std::size_t>(Entries))
                die("the plain side read the wrong number of keys");
        });
        report("peak memory: open, MoveLast, then every key read", p, t, "MiB");
    }

    // The first screen of the log of all persons: what start-up and every return to it cost.
    {
        const double p = median(Runs, 1, [&] { plainRows(plain, "first"); });
        const double t = median(Runs, 1, [&] { tarnelScreen(*db, false); });
        report("contact log, all persons: open, first 50 rows", p, t, "ms");
    }
    // Its last screen: the dynaset's MoveLast goes to the last page read when it opened; the
    // plain side reads backwards.
    {
        const double p = median(Runs, 1, [&] { plainRows(plain, "last"); });
        int rows = 0;
        const double t = median(Runs, 1, [&] { rows = tarnelScreen(*db, true); });
        if (rows != 50)
            die("the last screen has no 50 rows");
        report("contact log, all persons: open, MoveLast, last 50", p, t, "ms");
    }
    // The busy customer's log (about 1,000 entries).
    {
        const double p = median(Runs, 1, [&] { plainRows(plain, "heavy"); });
        const double t = median(Runs, 1, [&] {
            auto rs = db->OpenRecordset(queries::contactEntries(UserID, HeavyPerson), dao::dbOpenDynaset);
            for (int row = 0; row < std::min(50, rs->RecordCount()); ++row)
                for (int c = 0; c < rs->FieldCount(); ++c)
                    rs->valueAt(row, c);
        });
        report("contact log, one person: open, first 50 rows", p, t, "ms");
    }

    // Writing back the current entry right after the log opened, and deleting it.
    {
        int flip = 0;
        const double p = median(Runs, 1, [&] {
            PGresult *first = run(plain, "firstKey");
            const std::string key = PQgetvalue(first, 0, 0);
            PQclear(first);
            plainRows(plain, "entry", { key });
            PQclear(run(plain, "update", { ++flip % 2 ? "Izmenjen opis" : "Izmenjen opis.", key }));
        });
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
            PGresult *added = run(plain, "addNewest");
            std::string key = PQgetvalue(added, 0, 0);
            PQclear(added);
            return key;
        };
        std::vector<double> plainTimes;
        std::vector<double> tarnelTimes;
        for (int r = 0; r < Runs; ++r) {
            const std::string key = addNewest();
            auto started = Clock::now();
            PQclear(run(plain, "delete", { key }));
            plainTimes.push_back(secondsSince(started));
            addNewest();
            auto rs = db->OpenRecordset(queries::contactEntries(UserID, -1), dao::dbOpenDynaset);
            started = Clock::now();
            rs->Delete();
            rs->MoveFirst();
            tarnelTimes.push_back(secondsSince(started));
        }
        std::sort(plainTimes.begin(), plainTimes.end());
        std::sort(tarnelTimes.begin(), tarnelTimes.end());
        report("Delete of the first entry, just opened", plainTimes[plainTimes.size() / 2],
            tarnelTimes[tarnelTimes.size() / 2], "ms");
    }

    // AddNew/Update of one contact entry.
    {
        constexpr int Writes = 200;
        const double p = median(Runs, Writes, [&] {
            for (int i = 0; i < Writes; ++i)
                PQclear(run(plain, "insert", { "7", "1", "2026-12-21", "1", "Novi unos iz benchmark-a" }));
        });
        auto contacts = db->OpenRecordset(queries::contactEntries(UserID, HeavyPerson), dao::dbOpenDynaset);
        const double t = median(Runs, Writes, [&] {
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
        TestServer::exec(database->admin(),
            QStringLiteral("DELETE FROM contactEntries WHERE contactDescription = 'Novi unos iz "
                           "benchmark-a'"));
    }

    // The persons: opening the dynaset, FindFirst on the key and on another column, and filling
    // a selector.
    {
        const double p = median(Runs, 1, [&] { plainRows(plain, "firstPerson"); });
        const double t = median(Runs, 1, [&] {
            auto rs = db->OpenRecordset(personsSql, dao::dbOpenDynaset);
            for (int c = 0; c < rs->FieldCount(); ++c)
                rs->Collect(rs->FieldName(c));
        });
        report("persons (300,000): open, first row", p, t, "ms");

        auto rs = db->OpenRecordset(personsSql, dao::dbOpenDynaset);
        std::mt19937 random(7);
        std::vector<qint64> wanted(500);
        for (auto &key : wanted)
            key = 1 + static_cast<qint64>(random() % Persons);
        const double pf = median(Runs, static_cast<int>(wanted.size()), [&] {
            for (qint64 key : wanted)
                plainRows(plain, "person", { std::to_string(key) });
        });
        const double tf = median(Runs, static_cast<int>(wanted.size()), [&] {
            for (qint64 key : wanted) {
                rs->FindFirst(dao::Criterion { QStringLiteral("personID"), key });
                rs->Collect(QStringLiteral("LastName"));
            }
        });
        report("persons: FindFirst personID = k, read the row", pf, tf, "us");

        // A column without an index of its own, without regard to case: both sides look at every
        // person of the user.
        std::vector<std::string> phones;
        for (int i = 0; i < 5; ++i) {
            PGresult *result = checked(database->admin(),
                PQexec(database->admin(),
                    QStringLiteral("SELECT Phone FROM Person WHERE PersonID = %1")
                        .arg(1 + random() % Persons)
                        .toUtf8()
                        .constData()),
                "phone");
            phones.push_back(PQgetvalue(result, 0, 0));
            PQclear(result);
        }
        const double pp = median(Runs, static_cast<int>(phones.size()), [&] {
            for (const std::string &phone : phones)
                plainRows(plain, "personByPhone", { phone });
        });
        const double tp = median(Runs, static_cast<int>(phones.size()), [&] {
            for (const std::string &phone : phones) {
                rs->FindFirst(dao::Criterion { QStringLiteral("Phone"), QString::fromStdString(phone) });
                if (rs->NoMatch())
                    die("FindFirst on the phone found nothing");
                rs->Collect(QStringLiteral("LastName"));
            }
        });
        report("persons: FindFirst Phone = text, read the row", pp, tp, "ms");

        // A selector's items: " First Last" and the key, in the query's order.
        const double pl = median(Runs, 1, [&] {
            QStringList items;
            std::vector<qint64> keys;
            PGresult *result = run(plain, "selector");
            for (int r = 0; r < PQntuples(result); ++r) {
                QString text = QStringLiteral(" ");
                text += QString::fromUtf8(PQgetvalue(result, r, 0));
                text += QLatin1Char(' ');
                text += QString::fromUtf8(PQgetvalue(result, r, 1));
                items << text;
                keys.push_back(QByteArray(PQgetvalue(result, r, 2)).toLongLong());
            }
            PQclear(result);
        });
        const std::vector<int> columns { rs->FieldIndex(QStringLiteral("FirstName")),
            rs->FieldIndex(QStringLiteral("LastName")), rs->FieldIndex(QStringLiteral("personID")) };
        const double tl = median(Runs, 1, [&] {
            QStringList items;
            std::vector<qint64> keys;
            rs->scanRows(columns, [&](int, const std::vector<QVariant> &values) {
                items << QLatin1Char(' ') + values[0].toString() + QLatin1Char(' ') + values[1].toString();
                keys.push_back(values[2].toLongLong());
            });
        });
        report("persons: fill a selector (one pass)", pl, tl, "ms");
    }

    PQfinish(plain);
    db.reset();
    std::printf("\nPostgreSQL %d, Unix socket: %d entries of one user, 300,000 persons; medians of %d runs\n",
        PQlibVersion(), Entries, Runs);
    std::printf("%-52s %14s %14s %7s\n", "operation", "plain libpq", "Tarnel dao", "ratio");
    for (const Line &line : lines)
        std::printf("%-52s %14s %14s %6.2fx\n", line.name.c_str(), show(line.plain, line.unit).c_str(),
            show(line.tarnel, line.unit).c_str(), line.tarnel / line.plain);
    database.reset();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // A benchmark that cannot go on says why; nothing it measured is worth more than the reason.
    try {
        return runBenchmark(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
