#pragma once

#include "records/CPerson.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

namespace dao {
class Connection;
class Transaction;
} // namespace dao

namespace carddav {

// What a sync keeps of one card of an address book, beside (never inside) the person tables.
struct CardRecord
{
    qint64 cardID = 0; // 0: not stored yet
    qint32 personID = 0;
    QString uid;
    QString href; // the card's path, percent-decoded
    QString etag; // empty when not known (the server gave none)
    QString fieldHash; // the person's fields when the two sides last agreed (fieldHash())
    QByteArray card; // the card as the server holds it since then
    bool pending = false; // created in Tarnel, its upload not yet confirmed
};

// The sync's own tables: CardDavBook (one row per sales person and address book, with the last
// sync-token) and CardDavCard (one row per paired person and card). The contact tables and the
// program's queries are untouched; the persons are read and written as tarnel-admin's import
// does, each text column set, an empty field as a zero-length text.
class SyncStore
{
public:
    explicit SyncStore(dao::Connection &db);

    // The statements that create the sync's tables in a file where they are missing (a server's
    // are schema::serverSyncSql).
    static const char *createSql();
    // Creates the tables on either engine where they are missing.
    void createTables();
    bool hasTables();

    // The book of the user and URL (the URL without its login), made when missing.
    qint64 book(qint64 salesPersonID, const QString &url);
    QString syncToken(qint64 book);
    void setSyncToken(qint64 book, const QString &token);
    // Whether the user has ever synced with the URL (the book has cards).
    bool hasCards(qint64 salesPersonID, const QString &url);

    QList<CardRecord> cards(qint64 book);
    void saveCard(qint64 book, CardRecord &record); // inserts (cardID 0) or updates
    void removeCard(qint64 cardID);

    // The user's persons in key order, each loaded through CPerson's set procedures.
    QList<CPerson> persons(qint64 salesPersonID);
    qint32 insertPerson(qint64 salesPersonID, const CPerson &person);
    void updatePerson(qint64 salesPersonID, const CPerson &person);
    // The person's contact entries stay, as when the Address Book deletes a person.
    void deletePerson(qint64 salesPersonID, qint32 personID);

    // A write transaction (BEGIN IMMEDIATE); rolled back unless committed.
    std::unique_ptr<dao::Transaction> begin();

    // SHA-256 of the person's thirteen text fields, hex: a person changed since the last sync
    // is found without reading any card.
    static QString fieldHash(const CPerson &person);
    static bool sameFields(const CPerson &a, const CPerson &b);
    struct Difference
    {
        QString field;
        QString a;
        QString b;
    };
    static QList<Difference> differences(const CPerson &a, const CPerson &b);

private:
    dao::Connection &m_db;
};

} // namespace carddav
