/*
 * Fills one sales person's address book with generated persons and contact entries, either as a
 * small demo or in amounts the caller gives. Both commands open the database, look up the sales
 * person, then hand a seeded SampleData to writeSample inside one transaction, which they commit
 * themselves. The writer chosen for the engine stores persons first and remembers their keys,
 * because entries refer to persons by position in that list. Closing the database and printing the
 * summary come after the commit.
 */
#include "AdminDatabase.h"
#include "BatchInsert.h"
#include "Commands.h"
#include "ServerDatabase.h"
#include "exchange/SampleData.h"
#include "platform/Error.h"
#include "platform/dao/Dialect.h"
#include "platform/dao/Statement.h"
#include "platform/dao/Transaction.h"
#include "records/PersonFields.h"

#include <QDate>
#include <QElapsedTimer>
#include <QTextStream>
#include <vector>

namespace {

constexpr int DemoPersons = 40;
constexpr int DemoEntries = 320;
// The seeds are constants, so between runs of one command only the current date passed to
// SampleData differs.
constexpr quint32 DemoSeed = 1;
constexpr quint32 GenerateSeed = 2;

// SalesPersonID and the person's texts, in the order of the field table.
QStringList personColumns()
{
    QStringList columns { QStringLiteral("SalesPersonID") };
    for (const PersonField &field : PersonFields)
        columns << QString::fromLatin1(field.column);
    return columns;
}

// Adds persons and entries for one sales person inside the caller's transaction.
class SampleWriter
{
public:
    // The field columns are spliced in without SalesPersonID, which the SQL already names, hence
    // mid(1). One "?" stands for it and one ", ?" follows per field: three fields would give
    // VALUES (?, ?, ?, ?).
    SampleWriter(dao::Connection &db, qint64 salesPersonID)
        : m_db(db)
        , m_salesPersonID(salesPersonID)
        , m_person(db,
              QStringLiteral("INSERT INTO Person (SalesPersonID, %1) VALUES (?%2)")
                  .arg(personColumns().mid(1).join(QStringLiteral(", ")),
                      QStringLiteral(", ?").repeated(PersonFieldCount)),
              admin::source())
        , m_entry(db,
              QStringLiteral("INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactType, "
                             "contactDescription) VALUES (?, ?, ?, ?, ?)"),
              admin::source())
    { }

    // Must run before addEntries, which picks its persons from the keys gathered here.
    void addPersons(SampleData &data, qint64 count)
    {
        m_personIDs.reserve(static_cast<size_t>(count));
        for (qint64 i = 0; i < count; ++i) {
            const SampleData::Person p = data.nextPerson();
            m_person.bindInt64(1, m_salesPersonID);
            // Parameter 1 is the sales person, so the texts start at 2; they have to come in the
            // order of PersonFields, as the column list does.
            int index = 2;
            for (const QString &text : p)
                m_person.bindText(index++, text);
            m_person.run();
            // Read straight after the insert, before another one changes the connection's last
            // key.
            m_personIDs.push_back(m_db.lastInsertId());
        }
    }

    void addEntries(SampleData &data, qint64 count)
    {
        const auto personCount = static_cast<qint64>(m_personIDs.size());
        for (qint64 i = 0; i < count; ++i) {
            const SampleData::Entry e = data.nextEntry(personCount);
            m_entry.bindInt64(1, m_salesPersonID);
            // A negative personIndex means an entry without a person and is stored as -1.
            // Otherwise it is a position in m_personIDs, so 0 gives the key of the first person
            // added.
            m_entry.bindInt64(2, e.personIndex < 0 ? qint64(-1) : m_personIDs[static_cast<size_t>(e.personIndex)]);
            m_entry.bindText(3, e.contactDate.toString(Qt::ISODate));
            m_entry.bindInt64(4, qint64(e.contactType));
            m_entry.bindText(5, e.contactDescription);
            m_entry.run();
        }
    }

private:
    dao::Connection &m_db;
    qint64 m_salesPersonID;
    dao::Statement m_person;
    dao::Statement m_entry;
    // Keys of the persons added so far, in the order they were generated.
    std::vector<qint64> m_personIDs;
};

// On a server the rows go in statements of many rows each, the person keys taken from the key
// counter up front: a million rows cost a few hundred round trips instead of two million.
class BatchSampleWriter
{
public:
    BatchSampleWriter(dao::Connection &db, qint64 salesPersonID)
        : m_db(db)
        , m_salesPersonID(salesPersonID)
    { }

    void addPersons(SampleData &data, qint64 count)
    {
        // This column order, PersonID, SalesPersonID, then the fields, must match the order in
        // which each row is built below.
        BatchInsert insert(m_db, QStringLiteral("Person"), QStringLiteral("PersonID"),
            QStringList { QStringLiteral("PersonID") } + personColumns());
        // generate_series yields one row per number, so each execution draws as many new keys from
        // the sequence as the bound parameter says.
        dao::Statement keys(m_db,
            QStringLiteral("SELECT nextval(pg_get_serial_sequence('person', 'personid')) FROM generate_series(1, ?)"),
            admin::source());
        m_personIDs.reserve(static_cast<size_t>(count));
        for (qint64 done = 0; done < count;) {
            // Keys are fetched at most 10000 at a time: 25000 persons take chunks of 10000, 10000
            // and 5000. A count of 0 skips the loop.
            const qint64 chunk = std::min<qint64>(count - done, 10000);
            keys.bindInt64(1, chunk);
            // Lives for one chunk, so it ends before the next chunk binds the statement again.
            dao::StatementScope scope(keys);
            while (keys.step()) {
                const qint64 key = keys.int64(0);
                m_personIDs.push_back(key);
                const SampleData::Person p = data.nextPerson();
                std::vector<QVariant> row { QVariant(key), QVariant(m_salesPersonID) };
                row.insert(row.end(), p.cbegin(), p.cend());
                insert.add(std::move(row));
            }
            done += chunk;
        }
        // Rows still waiting in the batch go out here, before addEntries writes entries that name
        // these persons.
        insert.flush();
    }

    void addEntries(SampleData &data, qint64 count)
    {
        BatchInsert insert(m_db, QStringLiteral("contactEntries"), QStringLiteral("SalesPersonID"),
            { QStringLiteral("SalesPersonID"), QStringLiteral("PersonID"), QStringLiteral("contactDate"),
                QStringLiteral("contactType"), QStringLiteral("contactDescription") });
        const auto personCount = static_cast<qint64>(m_personIDs.size());
        for (qint64 i = 0; i < count; ++i) {
            const SampleData::Entry e = data.nextEntry(personCount);
            insert.add({ QVariant(m_salesPersonID),
                QVariant(e.personIndex < 0 ? qint64(-1) : m_personIDs[static_cast<size_t>(e.personIndex)]),
                QVariant(e.contactDate.toString(Qt::ISODate)), QVariant(qint64(e.contactType)),
                QVariant(e.contactDescription) });
        }
        insert.flush();
    }

private:
    dao::Connection &m_db;
    qint64 m_salesPersonID;
    std::vector<qint64> m_personIDs;
};

// Fills the sample with the writer that suits the engine.
void writeSample(dao::Connection &db, qint64 user, SampleData &data, qint64 persons, qint64 entries)
{
    if (db.engine() == dao::Engine::Postgres) {
        BatchSampleWriter writer(db, user);
        writer.addPersons(data, persons);
        writer.addEntries(data, entries);
    } else {
        SampleWriter writer(db, user);
        writer.addPersons(data, persons);
        writer.addEntries(data, entries);
    }
}

// The SQL must take the sales person as its only parameter and return the number in its first
// column; no row counts as 0.
qint64 countOf(dao::Connection &db, const QString &sql, qint64 salesPersonID)
{
    dao::Statement statement(db, sql, admin::source());
    dao::StatementScope scope(statement);
    statement.bindInt64(1, salesPersonID);
    return statement.step() ? statement.int64(0) : 0;
}

} // namespace

namespace commands {

int demo(const CommandArguments &arguments)
{
    const QString &path = arguments.at(0);
    auto db = admin::openContactDatabase(path);
    const qint64 user = admin::findSalesPerson(*db, arguments.at(1));
    const QString userName = arguments.at(1).toUpper();
    {
        // The emptiness check and the inserts share this transaction; the throw below leaves
        // before anything is written or committed.
        dao::Transaction transaction(*db, admin::source());
        // A second demo would mix two samples; the sample is meant for an empty address book.
        const qint64 persons
            = countOf(*db, QStringLiteral("SELECT count(*) FROM Person WHERE SalesPersonID = ?"), user);
        const qint64 entries
            = countOf(*db, QStringLiteral("SELECT count(*) FROM contactEntries WHERE SalesPersonID = ?"), user);
        // Either kind of row is enough to refuse, so an address book with entries but no persons
        // is left alone too.
        if (persons > 0 || entries > 0)
            throw Error(1, QStringLiteral("tarnel-admin"),
                QStringLiteral("%1 already has %2 persons and %3 contact entries; demo fills an empty "
                               "address book only. Nothing was changed.")
                    .arg(userName, QString::number(persons), QString::number(entries)));
        SampleData data(DemoSeed, QDate::currentDate());
        writeSample(*db, user, data, DemoPersons, DemoEntries);
        transaction.commit();
    }
    admin::close(*db);
    QTextStream(stdout) << QStringLiteral("Added %1 persons and %2 contact entries for %3 to %4.\n")
                               .arg(QString::number(DemoPersons), QString::number(DemoEntries), userName, path);
    return 0;
}

// Unlike demo, this does not ask for an empty address book: a second run adds its rows to those
// already there.
int generate(const CommandArguments &arguments)
{
    const QString &path = arguments.at(0);
    const qint64 persons = arguments.count(QStringLiteral("persons"), 100'000'000);
    const qint64 entries = arguments.count(QStringLiteral("entries"), 1'000'000'000);
    auto db = admin::openContactDatabase(path);
    const qint64 user = admin::findSalesPerson(*db, arguments.at(1));
    QElapsedTimer timer;
    // Started after the database is open and the sales person found; the time printed covers the
    // inserts, the statistics and the closing.
    timer.start();
    // A large page cache keeps the index updates of a million rows in memory.
    if (const QString cache = db->dialect().largeCacheSql(); !cache.isEmpty())
        db->execute(cache, admin::source());
    {
        dao::Transaction transaction(*db, admin::source());
        SampleData data(GenerateSeed, QDate::currentDate());
        writeSample(*db, user, data, persons, entries);
        transaction.commit();
    }
    // Runs after the commit, so that the statistics take in the new rows.
    admin::refreshStatistics(*db);
    admin::close(*db);
    QTextStream(stdout) << QStringLiteral("Added %1 persons and %2 contact entries for %3 to %4 in %5 s.\n")
                               .arg(QString::number(persons), QString::number(entries), arguments.at(1).toUpper(), path,
                                   QString::number(static_cast<double>(timer.elapsed()) / 1000.0, 'f', 1));
    return 0;
}

} // namespace commands
