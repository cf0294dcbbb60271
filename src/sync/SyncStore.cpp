/*
 * Keeps the CardDAV sync's own state in the database and gives the sync access to the person rows
 * it pairs with cards. A book row, found or made from sales person and URL, gives the BookID under
 * which the sync token and the cards are stored. Person SQL, hashing and comparison all walk the
 * same PersonFields table, so a column's position there decides its parameter number, its result
 * column and its place in the hash. Methods other than createTables open no transaction
 * themselves; a caller that needs several writes to succeed or fail together holds the one from
 * begin and commits it.
 */
#include "sync/SyncStore.h"

#include "platform/dao/Connection.h"
#include "platform/dao/Statement.h"
#include "platform/dao/Transaction.h"
#include "records/Schema.h"

#include <QCryptographicHash>
#include <QStringList>
#include <array>

namespace carddav {

namespace {

const QString Source = QStringLiteral("CardDavSync");

// Builds the person column list for the SQL below from PersonFields, in table order. With the
// suffix " = ?" two columns A and B become "A = ?, B = ?", ready for an UPDATE; without it they
// become "A, B".
QString columnList(const QString &separator, const QString &suffix = QString())
{
    QStringList names;
    for (const PersonField &field : PersonFields)
        names << QLatin1String(field.column) + suffix;
    return names.join(separator);
}

} // namespace

SyncStore::SyncStore(dao::Connection &db)
    : m_db(db)
{ }

const char *SyncStore::createSql()
{
    return schema::syncCreateSql();
}

bool SyncStore::hasTables()
{
    return m_db.table(m_db.defaultSchema(), QStringLiteral("CardDavCard")).has_value();
}

// Both engines run their script inside one transaction, so a failure halfway leaves no partial set
// of tables once the transaction object goes out of scope without a commit.
void SyncStore::createTables()
{
    // A server database has them from init on; one made before the sync knew servers gets them
    // here, with the users' rights and row-level security init gives them.
    if (m_db.engine() == dao::Engine::Postgres && hasTables())
        return;
    auto transaction = begin();
    // The Postgres script needs the name of the group role, which is derived from the name of the
    // connected database, so that is asked first. The inner block ends the query's statement
    // before the script runs.
    if (m_db.engine() == dao::Engine::Postgres) {
        QString database;
        {
            dao::Statement name(m_db, QStringLiteral("SELECT current_database()"), Source);
            if (name.step())
                database = name.text(0);
        }
        m_db.execute(schema::serverSyncSql(schema::serverGroupRole(database)), Source);
    } else {
        m_db.execute(QString::fromLatin1(createSql()), Source);
    }
    transaction->commit();
}

// Looks the pair up first and inserts only when no row matches, so repeated calls with the same
// sales person and URL give the same BookID. The URL is compared as exact text: any difference in
// spelling makes another book.
qint64 SyncStore::book(qint64 salesPersonID, const QString &url)
{
    {
        dao::Statement select(
            m_db, QStringLiteral("SELECT BookID FROM CardDavBook WHERE SalesPersonID = ? AND URL = ?"), Source);
        select.bindInt64(1, salesPersonID);
        select.bindText(2, url);
        if (select.step())
            return select.int64(0);
    }
    dao::Statement insert(m_db, QStringLiteral("INSERT INTO CardDavBook (SalesPersonID, URL) VALUES (?, ?)"), Source);
    insert.bindInt64(1, salesPersonID);
    insert.bindText(2, url);
    insert.step();
    return m_db.lastInsertId();
}

// Unlike book, this makes no row, so asking leaves the database unchanged. The table check comes
// first because the query cannot run where the sync's tables do not exist.
bool SyncStore::hasCards(qint64 salesPersonID, const QString &url)
{
    if (!hasTables())
        return false;
    dao::Statement select(m_db,
        QStringLiteral("SELECT COUNT(*) FROM CardDavCard c JOIN CardDavBook b ON b.BookID = c.BookID "
                       "WHERE b.SalesPersonID = ? AND b.URL = ?"),
        Source);
    select.bindInt64(1, salesPersonID);
    select.bindText(2, url);
    return select.step() && select.int64(0) > 0;
}

// An empty result means either that no token is stored or that the book does not exist; the two
// are not told apart.
QString SyncStore::syncToken(qint64 book)
{
    dao::Statement select(m_db, QStringLiteral("SELECT SyncToken FROM CardDavBook WHERE BookID = ?"), Source);
    select.bindInt64(1, book);
    return select.step() && !select.isNull(0) ? select.text(0) : QString();
}

// An empty token is stored as NULL, which syncToken turns back into an empty string. Passing an
// empty token is therefore the way to forget the old one.
void SyncStore::setSyncToken(qint64 book, const QString &token)
{
    dao::Statement update(m_db, QStringLiteral("UPDATE CardDavBook SET SyncToken = ? WHERE BookID = ?"), Source);
    if (token.isEmpty())
        update.bindNull(1);
    else
        update.bindText(1, token);
    update.bindInt64(2, book);
    update.step();
}

QList<CardRecord> SyncStore::cards(qint64 book)
{
    dao::Statement select(m_db,
        QStringLiteral("SELECT CardID, PersonID, UID, Href, ETag, FieldHash, Card, Pending FROM CardDavCard "
                       "WHERE BookID = ? ORDER BY CardID"),
        Source);
    select.bindInt64(1, book);
    QList<CardRecord> records;
    while (select.step()) {
        CardRecord r;
        r.cardID = select.int64(0);
        r.personID = static_cast<qint32>(select.int64(1));
        r.uid = select.text(2);
        r.href = select.text(3);
        // NULL stands for an unknown ETag, mirroring the bindNull in saveCard.
        r.etag = select.isNull(4) ? QString() : select.text(4);
        r.fieldHash = select.text(5);
        r.card = select.text(6).toUtf8();
        r.pending = select.int64(7) != 0;
        records << r;
    }
    return records;
}

// Both statements take their first eight parameters in the same order, with BookID last of them,
// so one set of binds serves both; only the UPDATE has a ninth, the CardID. An UPDATE whose card
// lies in another book matches no row.
void SyncStore::saveCard(qint64 book, CardRecord &r)
{
    const bool insert = r.cardID == 0;
    dao::Statement statement(m_db,
        insert ? QStringLiteral("INSERT INTO CardDavCard (PersonID, UID, Href, ETag, FieldHash, Card, Pending, BookID) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
               : QStringLiteral("UPDATE CardDavCard SET PersonID = ?, UID = ?, Href = ?, ETag = ?, FieldHash = ?, "
                                "Card = ?, Pending = ? WHERE BookID = ? AND CardID = ?"),
        Source);
    statement.bindInt64(1, r.personID);
    statement.bindText(2, r.uid);
    statement.bindText(3, r.href);
    if (r.etag.isEmpty())
        statement.bindNull(4);
    else
        statement.bindText(4, r.etag);
    statement.bindText(5, r.fieldHash);
    statement.bindText(6, QString::fromUtf8(r.card));
    // True is stored as -1; cards reads any value other than 0 as true.
    statement.bindInt64(7, r.pending ? -1 : 0);
    statement.bindInt64(8, book);
    if (!insert)
        statement.bindInt64(9, r.cardID);
    statement.step();
    if (insert) {
        // The new key goes back into the caller's record, so that saving the same record again
        // updates the row instead of inserting a second one.
        r.cardID = m_db.lastInsertId();
    }
}

void SyncStore::removeCard(qint64 cardID)
{
    dao::Statement statement(m_db, QStringLiteral("DELETE FROM CardDavCard WHERE CardID = ?"), Source);
    statement.bindInt64(1, cardID);
    statement.step();
}

QList<CPerson> SyncStore::persons(qint64 salesPersonID)
{
    dao::Statement select(m_db,
        QStringLiteral("SELECT PersonID, %1 FROM Person WHERE SalesPersonID = ? ORDER BY PersonID")
            .arg(columnList(QStringLiteral(", "))),
        Source);
    select.bindInt64(1, salesPersonID);
    QList<CPerson> persons;
    while (select.step()) {
        CPerson person;
        person.setID(static_cast<qint32>(select.int64(0)));
        // Result column 0 is the PersonID, so field n is read from column n + 1. A NULL becomes an
        // empty text, which compares and hashes like a stored zero-length one.
        for (int field = 0; field < PersonFieldCount; ++field)
            person.setText(field, select.isNull(field + 1) ? QString() : select.text(field + 1));
        persons << person;
    }
    return persons;
}

qint32 SyncStore::insertPerson(qint64 salesPersonID, const CPerson &person)
{
    QStringList marks;
    for (int i = 0; i < PersonFieldCount; ++i)
        marks << QStringLiteral("?");
    dao::Statement insert(m_db,
        QStringLiteral("INSERT INTO Person (SalesPersonID, %1) VALUES (?, %2)")
            .arg(columnList(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
        Source);
    insert.bindInt64(1, salesPersonID);
    // Parameters count from 1 and the first is the sales person, so field 0 goes to parameter 2.
    for (int field = 0; field < PersonFieldCount; ++field)
        insert.bindText(field + 2, person.text(field));
    insert.step();
    return static_cast<qint32>(m_db.lastInsertId());
}

void SyncStore::updatePerson(qint64 salesPersonID, const CPerson &person)
{
    dao::Statement update(m_db,
        QStringLiteral("UPDATE Person SET %1 WHERE PersonID = ? AND SalesPersonID = ?")
            .arg(columnList(QStringLiteral(", "), QStringLiteral(" = ?"))),
        Source);
    for (int field = 0; field < PersonFieldCount; ++field)
        update.bindText(field + 1, person.text(field));
    // The two keys follow the fields: with thirteen fields these are parameters 14 and 15. Naming
    // the sales person as well keeps an ID that belongs to another user from matching.
    update.bindInt64(PersonFieldCount + 1, person.ID());
    update.bindInt64(PersonFieldCount + 2, salesPersonID);
    update.step();
}

void SyncStore::deletePerson(qint64 salesPersonID, qint32 personID)
{
    dao::Statement statement(
        m_db, QStringLiteral("DELETE FROM Person WHERE PersonID = ? AND SalesPersonID = ?"), Source);
    statement.bindInt64(1, personID);
    statement.bindInt64(2, salesPersonID);
    statement.step();
}

std::unique_ptr<dao::Transaction> SyncStore::begin()
{
    return std::make_unique<dao::Transaction>(m_db, Source);
}

QString SyncStore::fieldHash(const CPerson &person)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (int field = 0; field < PersonFieldCount; ++field) {
        const QByteArray value = person.text(field).toUtf8();
        // Each value is preceded by its length in UTF-8 bytes, so that text moved between
        // neighbouring fields changes the hash: "ab", "c" feeds "2:ab1:c", while "a", "bc" feeds
        // "1:a2:bc". Changing this form or the field order makes stored hashes disagree with
        // unchanged persons.
        const QByteArray size = QByteArray::number(value.size()) + ':';
        hash.addData(size);
        hash.addData(value);
    }
    return QString::fromLatin1(hash.result().toHex());
}

bool SyncStore::sameFields(const CPerson &a, const CPerson &b)
{
    for (int field = 0; field < PersonFieldCount; ++field) {
        if (a.text(field) != b.text(field))
            return false;
    }
    return true;
}

// Uses the same comparison as sameFields, so the list is empty exactly when that returns true.
// Entries follow the PersonFields order and carry the database column name.
QList<SyncStore::Difference> SyncStore::differences(const CPerson &a, const CPerson &b)
{
    QList<Difference> result;
    for (int field = 0; field < PersonFieldCount; ++field) {
        if (a.text(field) != b.text(field))
            result.append(
                { QLatin1String(PersonFields[static_cast<std::size_t>(field)].column), a.text(field), b.text(field) });
    }
    return result;
}

} // namespace carddav
