#pragma once

#include "records/CPerson.h"
#include "sync/SyncPlan.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace dao {
class Connection;
}

namespace carddav {

class DavClient;

struct SyncOptions
{
    Prefer prefer = Prefer::Neither; // who wins a conflict; by default nobody
    bool allowMassDelete = false; // may delete more than half of either side
    QString displayName; // of an address book that sync creates
};

struct SyncConflict
{
    QString label; // the person, as the windows name it
    QString reason;
    QList<SyncStore::Difference> differences; // field, Tarnel's value, the server's value
    bool tarnelDeleted = false;
    bool serverDeleted = false;
    CPerson remaining; // the version of the side that did not delete it
};

struct SyncReport
{
    int addedInTarnel = 0;
    int changedInTarnel = 0;
    int deletedInTarnel = 0;
    int addedOnServer = 0;
    int changedOnServer = 0;
    int deletedOnServer = 0;
    int paired = 0; // persons and cards found to be the same person at their first meeting
    QList<SyncConflict> conflicts;
    QStringList warnings; // writes the server refused, cards that could not be read: left for the next sync
    QString massDelete; // when not empty, nothing was done, and this says why
    bool createdBook = false;
    bool usedSyncToken = false; // the changes since the last sync came by sync-token
    QString version; // vCard version of new cards
    int cardsRead = 0;
    int cardsSent = 0;
    int requests = 0;

    bool clean() const { return conflicts.isEmpty() && warnings.isEmpty() && massDelete.isEmpty(); }
};

// Brings a sales person's persons and one CardDAV address book to the same state, both ways
// (RFC 6352, changes found by sync-token (RFC 6578) or else by ETag, the collection made by
// extended MKCOL (RFC 5689) when missing). Every write to the server is conditional; every local
// write of a person goes with its record in one transaction, so that a sync stopped at any point
// and run again ends as an uninterrupted one would. Throws Error when the server cannot be
// reached or refuses the login, or the URL is no address book.
class CardDavSync
{
public:
    CardDavSync(dao::Connection &db, qint64 salesPersonID, DavClient &client);
    SyncReport run(const SyncOptions &options);

private:
    struct Capabilities;
    struct Listing;
    struct Pass;
    Capabilities discover(const SyncOptions &options, SyncReport &report);
    Listing list(const Capabilities &caps, const QString &token);
    QList<ServerCard> fetch(
        const Capabilities &caps, const QStringList &hrefs, QStringList &missing, SyncReport &report, bool &unreadable);
    QString key(const QString &href) const;
    QUrl url(const QString &key) const;

    dao::Connection &m_db;
    qint64 m_salesPersonID;
    DavClient &m_client;
};

QString personLabel(const CPerson &person);

} // namespace carddav
