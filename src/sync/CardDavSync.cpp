/*
 * Brings the persons of one salesperson and the cards of one CardDAV collection into agreement.
 * run() drives a Pass whose steps share its fields and must keep their order: open the address
 * book and list it, read the cards in question, plan, write locally, upload, store the sync-token.
 * Cards are matched throughout by the decoded path that key() makes of an href, which is also what
 * a record stores. Trouble while opening, listing or reading throws an Error and ends the sync; a
 * refused upload or deletion becomes a warning and the rest goes on.
 */
#include "sync/CardDavSync.h"

#include "platform/Error.h"
#include "platform/dao/Transaction.h"
#include "sync/DavClient.h"
#include "sync/DavXml.h"

#include <QSet>
#include <QUuid>

namespace carddav {

namespace {

// Local writes are committed in groups: each person with its record, many per transaction.
constexpr int LocalBatch = 500;
// Cards read per addressbook-multiget, and requests in flight at once.
constexpr int MultigetBatch = 100;
constexpr int Parallel = 4;
// Uploads whose records are written around one round of requests.
constexpr int UploadBatch = 200;

// Callers count on this not returning: discover(), for one, dereferences self right after the
// check that ends here.
[[noreturn]] void fail(const QString &text)
{
    throw Error(1, QStringLiteral("tarnel-admin"), text);
}

QString statusText(const DavResponse &response)
{
    // Status 0 stands for a request that got no HTTP answer, so there is only the client's own
    // error text to show.
    if (response.status == 0)
        return response.error;
    return QStringLiteral("HTTP status %1").arg(response.status);
}

// A failed request that stops the sync: what the user can do about it.
[[noreturn]] void failRequest(const DavClient &client, const DavResponse &response, const QString &what)
{
    const QString where = client.collection().toDisplayString();
    if (response.status == 0)
        fail(QStringLiteral("cannot reach %1: %2").arg(where, response.error));
    if (response.status == 401)
        fail(QStringLiteral("%1 refused the login (wrong user name or password)").arg(where));
    if (response.status == 403)
        fail(QStringLiteral("%1 does not allow this login to %2").arg(where, what));
    if (response.status >= 300 && response.status < 400)
        fail(QStringLiteral("%1 answered %2 with a redirect, which sync does not follow (the password would go "
                            "along); give the address it redirects to")
                 .arg(where, what));
    // Also reached by a success code of the wrong kind: a 200 where the caller needs a 207 is
    // reported as "HTTP status 200".
    fail(QStringLiteral("%1 answered %2 to %3").arg(where, statusText(response), what));
}

// The answer to the PROPFIND of a collection that does not exist: 404, or (xandikos) a
// multistatus whose one response is a 404.
bool isMissing(const DavResponse &response)
{
    if (response.status == 404)
        return true;
    if (response.status != 207)
        return false;
    const MultiStatus status = davxml::parse(response.body);
    // A multistatus that cannot be read, has several entries, or has one with another status
    // counts as an existing collection, so that discover() does not send an MKCOL for it.
    return status.valid && status.entries.size() == 1 && status.entries.first().status == 404;
}

QByteArray utf8Card(const Card &card)
{
    return card.serialize();
}

} // namespace

QString personLabel(const CPerson &person)
{
    // The trim drops the blank left over when one of the two names is empty. With both empty it
    // leaves nothing, and the label falls through to the company and then the e-mail address.
    QString name = (person.FirstName() + QLatin1Char(' ') + person.LastName()).trimmed();
    if (!name.isEmpty())
        return name;
    if (!person.Company().isEmpty())
        return person.Company();
    if (!person.EMail().isEmpty())
        return person.EMail();
    return QStringLiteral("(a person without name)");
}

struct CardDavSync::Capabilities
{
    bool syncCollection = false;
    bool multiget = false;
    // The vCard version new cards are written in. Not empty once discover() has returned, since it
    // stops the sync when the server offers no usable version.
    QString version;
    QString path; // the collection's path, percent-decoded, ending in '/'
};

// What the server holds or what changed there. How to read a key that is not in present depends on
// full: in a full listing that card is gone from the server, in a delta it is merely unchanged,
// and deletions are named in removed.
struct CardDavSync::Listing
{
    bool full = true;
    QHash<QString, QString> present; // key -> ETag (full: every card; delta: those changed)
    QSet<QString> removed; // delta only
    // Stays empty when the server has no sync-collection, as the PROPFIND listing yields no token.
    QString token;
};

CardDavSync::CardDavSync(dao::Connection &db, qint64 salesPersonID, DavClient &client)
    : m_db(db)
    , m_salesPersonID(salesPersonID)
    , m_client(client)
{ }

// Makes the one form in which cards are compared and recorded: the path alone, percent-decoded, so
// that /book/a%20b.vcf and /book/a b.vcf are the same card. An href that does not resolve to a
// valid URL gives an empty key, which list() skips.
QString CardDavSync::key(const QString &href) const
{
    const QUrl resolved = m_client.resolve(href);
    return resolved.isValid() ? resolved.path(QUrl::FullyDecoded) : QString();
}

// The way back from key() to an address. DecodedMode takes a percent sign in the key as a plain
// character and encodes it again. Query and fragment of the configured URL are dropped, which also
// keeps them out of the string under which the store knows the address book.
QUrl CardDavSync::url(const QString &key) const
{
    QUrl result = m_client.collection();
    result.setPath(key, QUrl::DecodedMode);
    result.setQuery(QString());
    result.setFragment(QString());
    return result;
}

CardDavSync::Capabilities CardDavSync::discover(const SyncOptions &options, SyncReport &report)
{
    Capabilities caps;
    caps.path = m_client.collection().path(QUrl::FullyDecoded);
    // The closing slash matters to the prefix test in list(): /book alone would also match
    // /book2/x.vcf. New hrefs are built by appending the file name directly to this path, too.
    if (!caps.path.endsWith(QLatin1Char('/')))
        caps.path += QLatin1Char('/');
    const DavRequest propfind { "PROPFIND", url(caps.path), davxml::collectionPropfind(),
        "application/xml; charset=utf-8", { { "Depth", "0" } } };
    DavResponse response = m_client.run(propfind);
    if (isMissing(response)) {
        SyncStore store(m_db);
        // A book with recorded cards is not created anew: in the empty replacement planActions()
        // would find every recorded card Absent, as if each had been deleted on the server.
        if (store.hasCards(m_salesPersonID, url(caps.path).toString()))
            fail(QStringLiteral("%1 no longer exists, but it was synced before: nothing was changed. Check the URL; "
                                "to start afresh with a new address book, give its URL")
                     .arg(m_client.collection().toDisplayString()));
        const QString name = options.displayName.isEmpty() ? QStringLiteral("Tarnel") : options.displayName;
        const DavResponse made = m_client.run(
            { "MKCOL", url(caps.path), davxml::mkcolAddressBook(name), "application/xml; charset=utf-8", {} });
        if (made.status != 201)
            failRequest(m_client, made, QStringLiteral("creating the address book (MKCOL)"));
        report.createdBook = true;
        // Asked again after the MKCOL, so that the capabilities below come from the server's
        // answer about the new collection and not from the failed first one.
        response = m_client.run(propfind);
    }
    if (response.status != 207)
        failRequest(m_client, response, QStringLiteral("reading the address book (PROPFIND)"));
    const MultiStatus status = davxml::parse(response.body);
    if (!status.valid)
        fail(QStringLiteral("%1: the answer to PROPFIND could not be read: %2")
                 .arg(m_client.collection().toDisplayString(), status.error));
    const DavEntry *self = nullptr;
    for (const DavEntry &entry : status.entries) {
        // Servers name the collection with or without its closing slash; both spellings count as
        // the collection itself.
        if (key(entry.href) == caps.path || key(entry.href) + QLatin1Char('/') == caps.path)
            self = &entry;
    }
    // Depth 0 asks about one resource, so a lone entry must be the answer for it even if its href
    // is spelled differently from the URL that was asked.
    if (!self && status.entries.size() == 1)
        self = &status.entries.first();
    if (!self || !self->addressBook)
        fail(QStringLiteral("%1 is not a CardDAV address book (give the URL of the address book itself, "
                            "https://name@host/path/)")
                 .arg(m_client.collection().toDisplayString()));
    caps.syncCollection = self->syncCollection;
    caps.multiget = self->multiget;
    caps.version = davxml::cardVersion(*self);
    if (caps.version.isEmpty())
        fail(QStringLiteral("%1 takes neither vCard 3.0 nor 4.0 (it offers %2)")
                 .arg(m_client.collection().toDisplayString(), self->addressDataVersions.join(QStringLiteral(", "))));
    report.version = caps.version;
    return caps;
}

// Lists the collection in one of two ways. Without sync-collection a PROPFIND of Depth 1 returns
// every card and its ETag, and the token is ignored. With it, the REPORT starts from the token and
// returns the changes since; an empty token asks for everything and gives a full listing.
CardDavSync::Listing CardDavSync::list(const Capabilities &caps, const QString &token)
{
    Listing listing;
    if (!caps.syncCollection) {
        const DavResponse response = m_client.run({ "PROPFIND", url(caps.path), davxml::etagPropfind(),
            "application/xml; charset=utf-8", { { "Depth", "1" } } });
        if (response.status != 207)
            failRequest(m_client, response, QStringLiteral("listing the cards (PROPFIND)"));
        const MultiStatus status = davxml::parse(response.body);
        if (!status.valid)
            fail(QStringLiteral("the card list could not be read: %1").arg(status.error));
        for (const DavEntry &entry : status.entries) {
            const QString k = key(entry.href);
            // Leaves out the collection's own entry, sub-collections and anything outside the
            // path; a key kept here by mistake would be read as a new card.
            if (k.isEmpty() || entry.collection || !k.startsWith(caps.path) || k == caps.path)
                continue;
            listing.present.insert(k, entry.etag);
        }
        return listing;
    }

    QString from = token;
    listing.full = token.isEmpty();
    // One round per page. A server may cut its answer short, marking the collection's own entry
    // with 507, and the next round then goes on from the token of the page just read. The pages
    // add up in listing.
    for (;;) {
        const DavResponse response = m_client.run({ "REPORT", url(caps.path), davxml::syncCollection(from),
            "application/xml; charset=utf-8", { { "Depth", "0" } } });
        // Applies to a delta only. The inner call has an empty token, so its listing is full and
        // this branch cannot be taken a second time; pages collected so far are dropped. In a full
        // listing the same statuses end the sync, even on a later page.
        if (response.status != 207 && !from.isEmpty() && listing.full == false
            && (response.status == 403 || response.status == 409 || response.status == 400 || response.status == 500)) {
            // The server no longer knows the token (RFC 6578 answers 403; xandikos fails with
            // 500): compare every ETag instead.
            return list(caps, QString());
        }
        if (response.status != 207)
            failRequest(m_client, response, QStringLiteral("listing the changes (REPORT sync-collection)"));
        const MultiStatus status = davxml::parse(response.body);
        if (!status.valid)
            fail(QStringLiteral("the list of changes could not be read: %1").arg(status.error));
        bool truncated = false;
        for (const DavEntry &entry : status.entries) {
            const QString k = key(entry.href);
            if (k.isEmpty())
                continue;
            if (k == caps.path || k + QLatin1Char('/') == caps.path) {
                truncated = truncated || entry.status == 507;
                continue;
            }
            // Pages are applied in order, so the last word on a card wins: one listed on an
            // earlier page and deleted on a later one leaves present, and one that reappears
            // leaves removed again. A full listing needs no removed set, since absence from
            // present already says it.
            if (entry.status == 404) {
                listing.present.remove(k);
                if (!listing.full)
                    listing.removed.insert(k);
            } else if (!entry.collection && k.startsWith(caps.path)) {
                listing.present.insert(k, entry.etag);
                listing.removed.remove(k);
            }
        }
        listing.token = status.syncToken;
        // Without a new token there is no next page to ask for; repeating the request with the
        // same one could go on forever.
        if (!truncated || status.syncToken.isEmpty() || status.syncToken == from)
            break;
        from = status.syncToken;
    }
    return listing;
}

// Reads the given cards and finds the missing ones by elimination: wanted starts with every key,
// take() strikes out each card that was answered with data, and what remains goes into missing.
// With multiget the keys travel in batches, otherwise each gets a GET of its own.
QList<ServerCard> CardDavSync::fetch(
    const Capabilities &caps, const QStringList &keys, QStringList &missing, SyncReport &report, bool &unreadable)
{
    QList<ServerCard> cards;
    QList<DavRequest> requests;
    if (caps.multiget) {
        // For 250 keys this makes three requests, of 100, 100 and 50 hrefs; mid() stops at the end
        // of the list by itself.
        for (qsizetype i = 0; i < keys.size(); i += MultigetBatch) {
            QStringList hrefs;
            // The key is decoded, but the request body needs the encoded form, here as a path
            // without scheme and host.
            for (const QString &k : keys.mid(i, MultigetBatch))
                hrefs << QString::fromUtf8(url(k).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
            requests << DavRequest { "REPORT", url(caps.path), davxml::multiget(hrefs),
                "application/xml; charset=utf-8", { { "Depth", "1" } } };
        }
    } else {
        // One request per key and in the order of keys, because the loop over the responses below
        // finds the key of a GET by its position.
        for (const QString &k : keys)
            requests << DavRequest { "GET", url(k), {}, {}, {} };
    }
    const QList<DavResponse> responses = m_client.runAll(requests, Parallel);
    QSet<QString> wanted(keys.cbegin(), keys.cend());
    const auto take = [&](const QString &k, const QString &etag, const QByteArray &data) {
        ServerCard card;
        card.href = k;
        card.etag = etag;
        card.data = data;
        QString why;
        // An unreadable card is struck from wanted like a good one. It therefore does not land in
        // missing, and planActions() treats its record as Unchanged instead of Absent, so the
        // person in Tarnel is not taken for one deleted on the server.
        if (!Card::parse(data, card.card, &why)) {
            report.warnings << QStringLiteral("%1: the card could not be read (%2); it is left as it is").arg(k, why);
            unreadable = true;
        } else {
            cards << card;
            ++report.cardsRead;
        }
        wanted.remove(k);
    };
    for (qsizetype i = 0; i < responses.size(); ++i) {
        const DavResponse &response = responses.at(i);
        if (!caps.multiget) {
            const QString &k = keys.at(i);
            if (response.status == 404 || response.status == 410)
                continue; // stays in wanted: missing
            if (response.status != 200)
                failRequest(m_client, response, QStringLiteral("reading %1").arg(k));
            take(k, QString::fromUtf8(response.etag), response.body);
            continue;
        }
        if (response.status != 207)
            failRequest(m_client, response, QStringLiteral("reading the cards (REPORT addressbook-multiget)"));
        const MultiStatus status = davxml::parse(response.body);
        if (!status.valid)
            fail(QStringLiteral("the cards could not be read: %1").arg(status.error));
        for (const DavEntry &entry : status.entries) {
            const QString k = key(entry.href);
            // Answers are matched by key and not by position. An href that was not asked for is
            // ignored, and so is a second entry for the same card, since take() has already struck
            // the key.
            if (!wanted.contains(k) || entry.status == 404 || entry.addressData.isEmpty())
                continue;
            take(k, entry.etag, entry.addressData);
        }
    }
    missing = QStringList(wanted.cbegin(), wanted.cend());
    return cards;
}

// One sync, step by step: the address book and its changes, the cards to read, the plan, the
// local writes, the uploads, the sync-token for the next time.
struct CardDavSync::Pass
{
    CardDavSync &sync;
    const SyncOptions &options;
    SyncReport report;
    SyncStore store;
    Capabilities caps;
    // The store's ID of this address book, 0 until openBook() has run. The records and the
    // sync-token are filed under it.
    qint64 book = 0;
    Listing listing;
    // SyncAction::record is an index into this list, and so are the keys of PlanInput::states. Its
    // order and length must therefore not change between planActions() and the end of upload().
    QList<CardRecord> records;
    QList<CPerson> persons;
    // The persons as they were when the sync began. Local updates are not entered here, so a
    // merged person can still be compared with its earlier state.
    QHash<qint32, CPerson> personByID;
    bool unreadable = false; // a changed card could not be read
    // Set by recordAnswer() when a card was written or is gone after a deletion. saveSyncToken()
    // then has to tell the sync's own changes from those of others.
    bool wroteServer = false;

    Pass(CardDavSync &owner, const SyncOptions &syncOptions)
        : sync(owner)
        , options(syncOptions)
        , store(owner.m_db)
    { }

    // The address book (made where missing), the sync's record of it, and what changed on the
    // server since the last sync.
    void openBook()
    {
        caps = sync.discover(options, report);
        store.createTables();
        {
            auto transaction = store.begin();
            book = store.book(sync.m_salesPersonID, sync.url(caps.path).toString());
            transaction->commit();
        }
        // An empty token, as without sync-collection, makes list() return every card instead of
        // the changes.
        const QString oldToken = caps.syncCollection ? store.syncToken(book) : QString();
        listing = sync.list(caps, oldToken);
        // Taken from the listing and not from oldToken, because list() may have fallen back to a
        // full listing when the server refused the token.
        report.usedSyncToken = !listing.full;
        records = store.cards(book);
        persons = store.persons(sync.m_salesPersonID);
        for (const CPerson &p : persons)
            personByID.insert(p.ID(), p);
    }

    // The cards to read: new ones, changed ones, and those whose state a stopped sync left open.
    // The ones the server no longer has go into missing.
    QHash<QString, ServerCard> readCards(QSet<QString> &missing)
    {
        QSet<QString> known;
        QStringList toRead;
        for (const CardRecord &r : records) {
            known.insert(r.href);
            // Such a record does not say for certain what the server holds: pending is set before
            // a new card is sent and cleared when the upload is accepted, and an empty ETag is
            // left by a 412 or by an upload answered without one.
            const bool open = r.pending || r.etag.isEmpty();
            if (listing.present.contains(r.href)) {
                if (open || listing.present.value(r.href) != r.etag)
                    toRead << r.href;
            } else if (!listing.full && !listing.removed.contains(r.href) && open) {
                // A delta that does not mention a card says nothing about an open record, whose
                // upload may or may not have arrived, so the card is asked for by its href. A full
                // listing or an entry in removed already settles that it is absent.
                toRead << r.href;
            }
        }
        for (auto it = listing.present.cbegin(); it != listing.present.cend(); ++it) {
            if (!known.contains(it.key()))
                toRead << it.key();
        }
        // The order of a QHash can differ from run to run; sorting keeps requests and warnings in
        // the same order for the same input.
        std::sort(toRead.begin(), toRead.end());
        QHash<QString, ServerCard> read;
        QStringList gone;
        if (!toRead.isEmpty()) {
            for (const ServerCard &card : sync.fetch(caps, toRead, gone, report, unreadable))
                read.insert(card.href, card);
        }
        missing = QSet<QString>(gone.cbegin(), gone.cend());
        return read;
    }

    // What each side needs, from the state of every recorded card and the new ones; serverTotal
    // counts the cards the server holds.
    QList<SyncAction> planActions(
        const QHash<QString, ServerCard> &read, const QSet<QString> &missing, int &serverTotal)
    {
        PlanInput input;
        input.records = records;
        input.persons = persons;
        input.prefer = options.prefer;
        QSet<QString> known;
        serverTotal = 0;
        // Each record gets one of three states. A card that was read is Present. It is Absent when
        // fetch() did not find it, a delta reports it removed, or a full listing lacks it.
        // Everything else is Unchanged, which includes each card a delta does not mention.
        for (int i = 0; i < records.size(); ++i) {
            const CardRecord &r = records.at(i);
            known.insert(r.href);
            ServerState state;
            if (read.contains(r.href)) {
                state.kind = ServerState::Present;
                state.card = read.value(r.href);
            } else if (missing.contains(r.href) || listing.removed.contains(r.href)
                || (listing.full && !listing.present.contains(r.href))) {
                state.kind = ServerState::Absent;
            } else {
                state.kind = ServerState::Unchanged; // also a changed card that could not be read
            }
            // Together with the new cards below this gives the base for the mass-deletion check:
            // 10 records of which 3 are Absent, plus 2 new cards, make 9.
            if (state.kind != ServerState::Absent)
                ++serverTotal;
            input.states.insert(i, state);
        }
        for (auto it = read.cbegin(); it != read.cend(); ++it) {
            if (!known.contains(it.key())) {
                input.newCards << it.value();
                ++serverTotal;
            }
        }
        // Sorted by href because read is a hash; plan() then gets the same input in the same order
        // each time.
        std::sort(input.newCards.begin(), input.newCards.end(),
            [](const ServerCard &a, const ServerCard &b) { return a.href < b.href; });
        return plan(input);
    }

    // The guard against a wiped phone or a wrong address book: true (and nothing done) when the
    // sync would delete more than half of either side and that is not allowed.
    bool refusesMassDeletion(const QList<SyncAction> &actions, int serverTotal)
    {
        qsizetype localDeletes = 0;
        qsizetype serverDeletes = 0;
        for (const SyncAction &a : actions) {
            // The comparison is a bool and adds 1 or 0.
            localDeletes += a.kind == SyncAction::LocalDelete;
            serverDeletes += a.kind == SyncAction::ServerDelete;
        }
        // Doubling the count avoids the rounding of a division. Of 5 persons 2 may go (4 <= 5) but
        // not 3 (6 > 5), and exactly half is still allowed. Both sides must pass; a side with
        // nothing on it passes with 0 <= 0.
        if (options.allowMassDelete || (localDeletes * 2 <= persons.size() && serverDeletes * 2 <= serverTotal))
            return false;
        report.massDelete = QStringLiteral("this sync would delete %1 of %2 person(s) in Tarnel and %3 of %4 card(s) "
                                           "on the server; nothing was changed. If that is meant, run it again with "
                                           "--allow-mass-delete")
                                .arg(localDeletes)
                                .arg(persons.size())
                                .arg(serverDeletes)
                                .arg(serverTotal);
        return true;
    }

    // The record of a person and a card both sides now agree on, as the server holds the card.
    void recordAgreed(CardRecord &r, const CPerson &person, const ServerCard &server, const CPerson &hashed)
    {
        r.personID = person.ID();
        r.href = server.href;
        r.uid = server.card.uid();
        r.etag = server.etag;
        r.card = server.data;
        // The hash describes the fields as the server's card has them. It is made from the same
        // person as the record except in a first pairing with merged fields, where requestFor()
        // passes the server's version because the merged one has not been uploaded yet.
        r.fieldHash = SyncStore::fieldHash(hashed);
        r.pending = false;
        store.saveCard(book, r);
    }

    SyncConflict conflictOf(const SyncAction &a) const
    {
        SyncConflict c;
        c.reason = a.conflict;
        c.tarnelDeleted = a.tarnelDeleted;
        c.serverDeleted = a.serverDeleted;
        // The label has to come from the side that still has the person. Differences need both
        // sides; where one was deleted, the report gets the remaining person instead.
        c.label = personLabel(a.tarnelDeleted ? a.serverPerson : a.person);
        if (!a.tarnelDeleted && !a.serverDeleted)
            c.differences = SyncStore::differences(a.person, a.serverPerson);
        else
            c.remaining = a.tarnelDeleted ? a.serverPerson : a.person;
        return c;
    }

    // The local steps, each person with its record, many per transaction; what goes to the
    // server is returned.
    QList<const SyncAction *> applyLocally(const QList<SyncAction> &actions)
    {
        // These point into actions, so the caller must keep that list alive and unchanged until
        // upload() has finished, as run() does.
        QList<const SyncAction *> uploads;
        std::unique_ptr<dao::Transaction> transaction;
        int inBatch = 0;
        // Opened on the first local write, so a sync that has only conflicts or uploads starts no
        // transaction here.
        const auto begin = [&]() {
            if (!transaction)
                transaction = store.begin();
        };
        // Called once an action's writes are complete, so that a commit cannot fall between a
        // person and its record. With 1200 local steps it commits after 500 and after 1000, and
        // the last 200 are committed below the loop.
        const auto step = [&]() {
            begin();
            if (++inBatch >= LocalBatch) {
                transaction->commit();
                transaction.reset();
                inBatch = 0;
            }
        };
        for (const SyncAction &a : actions) {
            CardRecord fresh;
            // A negative index means that the pair has no record yet: the action fills a blank
            // one, which recordAgreed() then saves.
            CardRecord &r = a.record >= 0 ? records[a.record] : fresh;
            switch (a.kind) {
            case SyncAction::LocalInsert:
            case SyncAction::LocalUpdate:
            case SyncAction::Record: {
                begin();
                // A copy, because the ID the insert returns has to be set on it before
                // recordAgreed() stores it as the record's personID.
                CPerson person = a.person;
                if (a.kind == SyncAction::LocalInsert) {
                    person.setID(store.insertPerson(sync.m_salesPersonID, person));
                    ++report.addedInTarnel;
                } else if (a.kind == SyncAction::LocalUpdate) {
                    store.updatePerson(sync.m_salesPersonID, person);
                    ++report.changedInTarnel;
                }
                // No record, yet nothing was inserted: the person and the card both existed before
                // and are linked here for the first time.
                if (a.record < 0 && a.kind != SyncAction::LocalInsert)
                    ++report.paired;
                recordAgreed(r, person, a.server, person);
                step();
                break;
            }
            case SyncAction::LocalDelete:
                begin();
                store.deletePerson(sync.m_salesPersonID, a.person.ID());
                store.removeCard(r.cardID);
                ++report.deletedInTarnel;
                step();
                break;
            // Just the record goes; neither a person nor a card is touched.
            case SyncAction::DropRecord:
                begin();
                store.removeCard(r.cardID);
                step();
                break;
            // Nothing is written on either side. The entry in the report also keeps
            // saveSyncToken() from moving on, so the next sync comes across the same change again.
            case SyncAction::Conflict:
                report.conflicts << conflictOf(a);
                break;
            case SyncAction::ServerUpdate:
                if (a.record < 0 && a.hasUpload && SyncStore::sameFields(a.upload, a.serverPerson)) {
                    // A first pairing where only Tarnel takes something: no upload.
                    begin();
                    // personByID still has the person from before the merge, so one that gains
                    // nothing is neither written nor counted as changed.
                    if (!SyncStore::sameFields(personByID.value(a.person.ID()), a.person)) {
                        store.updatePerson(sync.m_salesPersonID, a.person);
                        ++report.changedInTarnel;
                    }
                    ++report.paired;
                    recordAgreed(r, a.person, a.server, a.person);
                    step();
                    break;
                }
                uploads << &a;
                break;
            case SyncAction::ServerCreate:
            case SyncAction::ServerDelete:
                uploads << &a;
                break;
            }
        }
        // Commits the last batch, which is usually not full; after an exact multiple of LocalBatch
        // there is none open.
        if (transaction)
            transaction->commit();
        return uploads;
    }

    // The request of one server step, its record stored first where it is a new card (pending),
    // so that a stopped sync finds the card again by its href.
    DavRequest requestFor(const SyncAction &a, CardRecord &r)
    {
        // Builds a DELETE, a PUT for a new card or a PUT over an existing one. It also writes to
        // the store, relying on the transaction that upload() holds open around it.
        DavRequest request;
        Card card;
        if (a.kind == SyncAction::ServerDelete) {
            request = { "DELETE", sync.url(r.href), {}, {}, {} };
            // With If-Match the server refuses the request with 412 if the card has changed since
            // it was read. Without an ETag no condition is added, and sendConditional() then holds
            // the request back.
            if (!a.server.etag.isEmpty())
                request.headers.append({ "If-Match", a.server.etag.toUtf8() });
        } else if (a.kind == SyncAction::ServerCreate) {
            // A record that already has a readable card, such as one left by a stopped sync, is
            // brought up to date and sent again under its old href and UID. Otherwise a new card
            // is built, and it too keeps a UID the record already has.
            if (r.cardID == 0 || !Card::parse(r.card, card)) {
                if (r.uid.isEmpty()) {
                    r.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
                    // The file name is the UID, so with the path /book/ the href is /book/, the
                    // UID and .vcf.
                    r.href = caps.path + r.uid + QStringLiteral(".vcf");
                }
                card = Card::fromPerson(a.person, r.uid, caps.version);
            } else {
                card.apply(a.person);
            }
            r.personID = a.person.ID();
            r.pending = true;
            r.etag.clear();
            r.card = utf8Card(card);
            r.fieldHash = SyncStore::fieldHash(a.person);
            store.saveCard(book, r);
            // If-None-Match with a star lets the PUT through only where nothing exists at that
            // href. A card that is already there is answered with 412 and not overwritten.
            request = { "PUT", sync.url(r.href), r.card, "text/vcard; charset=utf-8", { { "If-None-Match", "*" } } };
        } else {
            // The change goes into the card as it was read from the server and not into a new one,
            // so that properties Tarnel does not change are sent back.
            card = a.server.card;
            card.apply(a.hasUpload ? a.upload : a.person);
            if (a.record < 0) {
                // A first pairing whose fields were merged: Tarnel takes the merged person now, and
                // the record remembers the server's version until the upload is done.
                const CPerson local = personByID.value(a.person.ID());
                if (!SyncStore::sameFields(local, a.person)) {
                    store.updatePerson(sync.m_salesPersonID, a.person);
                    ++report.changedInTarnel;
                }
                ++report.paired;
                recordAgreed(r, a.person, a.server, a.server.card.person());
            }
            request = { "PUT", sync.url(a.server.href), utf8Card(card), "text/vcard; charset=utf-8", {} };
            if (!a.server.etag.isEmpty())
                request.headers.append({ "If-Match", a.server.etag.toUtf8() });
        }
        return request;
    }

    // Only conditional writes go out: one without an ETag to match is left for the next sync
    // (its answer's status is -1).
    QList<DavResponse> sendConditional(const QList<DavRequest> &requests)
    {
        // Sends the requests that carry a condition and puts the answers back in their old places.
        // If the second of three has none, index is 0, 2: the second answer goes to responses[2],
        // and responses[1] keeps -1. The result thus always has one entry per request, which
        // recordAnswer() relies on.
        QList<DavRequest> conditional;
        QList<int> index;
        for (int i = 0; i < requests.size(); ++i) {
            bool hasCondition = false;
            for (const auto &header : requests.at(i).headers)
                hasCondition = hasCondition || header.first == "If-Match" || header.first == "If-None-Match";
            if (hasCondition) {
                conditional << requests.at(i);
                index << i;
            }
        }
        const QList<DavResponse> answered = sync.m_client.runAll(conditional, Parallel);
        QList<DavResponse> responses(requests.size());
        for (int i = 0; i < requests.size(); ++i)
            responses[i].status = -1;
        for (int i = 0; i < index.size(); ++i)
            responses[index.at(i)] = answered.at(i);
        return responses;
    }

    // What the server's answer to one step means for its record and the report.
    void recordAnswer(const SyncAction &a, CardRecord &r, const QByteArray &sent, const DavResponse &response)
    {
        // For a deletion the name is taken from the card, since the person no longer exists in
        // Tarnel.
        const QString label = personLabel(a.kind == SyncAction::ServerDelete ? a.server.card.person() : a.person);
        if (response.status == -1) {
            report.warnings << QStringLiteral("%1: the server gave no ETag for the card, so it cannot be written "
                                              "safely; left as it is")
                                   .arg(label);
            return;
        }
        const bool ok = response.status >= 200 && response.status < 300;
        if (a.kind == SyncAction::ServerDelete) {
            // With 404 or 410 the card is already gone, which is what the deletion wanted, so it
            // counts as done and the record is removed.
            if (ok || response.status == 404 || response.status == 410) {
                store.removeCard(r.cardID);
                ++report.deletedOnServer;
                wroteServer = true;
                if (a.record >= 0)
                    records[a.record].cardID = -1;
                return;
            }
        } else if (ok) {
            wroteServer = true;
            ++report.cardsSent;
            if (a.kind == SyncAction::ServerCreate)
                ++report.addedOnServer;
            else
                ++report.changedOnServer;
            r.personID = a.person.ID();
            if (a.kind == SyncAction::ServerUpdate) {
                r.href = a.server.href;
                // A UID already on record is kept; a record without one takes that of the server's
                // card.
                if (r.uid.isEmpty())
                    r.uid = a.server.card.uid();
            }
            // If the answer has no ETag this is empty, and readCards() will read the card at the
            // next sync to learn the server's state.
            r.etag = QString::fromUtf8(response.etag);
            r.card = sent;
            r.fieldHash = SyncStore::fieldHash(a.person);
            r.pending = false;
            store.saveCard(book, r);
            if (a.record >= 0)
                records[a.record] = r;
            return;
        }
        if (response.status == 412) {
            report.warnings << QStringLiteral("%1: the card changed on the server during the sync; it is left for "
                                              "the next sync")
                                   .arg(label);
            // Whatever the changes since the last sync-token say, the next sync reads this card.
            if (a.kind != SyncAction::ServerCreate && r.cardID > 0) {
                // The empty ETag makes readCards() treat the record as open. A ServerCreate does
                // not need this, as requestFor() has already stored it as pending and without an
                // ETag.
                r.etag.clear();
                store.saveCard(book, r);
            }
        } else {
            // Like the other warnings here, this one also keeps the old sync-token in place, see
            // saveSyncToken().
            report.warnings << QStringLiteral("%1: the server refused the %2 (%3); it is left for the next sync")
                                   .arg(label,
                                       a.kind == SyncAction::ServerDelete ? QStringLiteral("deletion")
                                                                          : QStringLiteral("upload"),
                                       statusText(response));
        }
    }

    // The server steps, a round of conditional requests at a time.
    void upload(const QList<const SyncAction *> &uploads)
    {
        // With 450 uploads there are rounds of 200, 200 and 50. Each is recorded before the next
        // begins, so a stop loses the answers of one round at most.
        for (qsizetype start = 0; start < uploads.size(); start += UploadBatch) {
            const QList<const SyncAction *> round = uploads.mid(start, UploadBatch);
            // These three lists run parallel to round: the same index gives the action, its
            // record, the body sent and, later, the answer.
            QList<CardRecord> roundRecords;
            QList<QByteArray> sent;
            QList<DavRequest> requests;
            {
                // Committed before anything is sent, so that the record of a new card is stored by
                // the time its PUT can reach the server. No transaction stays open while the
                // requests run.
                auto transaction = store.begin();
                for (const SyncAction *a : round) {
                    // Works on a copy; the entry in records takes over the new state of an upload
                    // only when recordAnswer() sees that it was accepted.
                    CardRecord r = a->record >= 0 ? records.at(a->record) : CardRecord();
                    const DavRequest request = requestFor(*a, r);
                    roundRecords << r;
                    sent << request.body;
                    requests << request;
                }
                transaction->commit();
            }
            const QList<DavResponse> responses = sendConditional(requests);
            auto transaction = store.begin();
            for (int i = 0; i < round.size(); ++i)
                recordAnswer(*round.at(i), roundRecords[i], sent.at(i), responses.at(i));
            transaction->commit();
        }
    }

    // The sync-token to start from next time: the one after this sync's own writes, when the
    // changes since the first one are exactly those writes; else the first one, so that nothing
    // written by someone else meanwhile is missed. While a server change is not taken in (a
    // conflict, a refused write, a card that could not be read), the old one stays, so that the
    // next sync meets that change again.
    void saveSyncToken()
    {
        // Without sync-collection there is no token to keep. Any warning is enough to hold the old
        // one, even if all other cards went through.
        if (!caps.syncCollection || unreadable || !report.conflicts.isEmpty() || !report.warnings.isEmpty())
            return;
        QString token = listing.token;
        if (wroteServer && !token.isEmpty()) {
            // Asks what has changed since the listing this sync worked from. That answer contains
            // the sync's own uploads and deletions and whatever others did meanwhile.
            const Listing after = sync.list(caps, token);
            QHash<QString, QString> etags;
            // Read anew from the store, where recordAnswer() has put the ETags of the uploads and
            // removed the records of deleted cards.
            for (const CardRecord &r : store.cards(book))
                etags.insert(r.href, r.etag);
            // A full listing here means that the server refused the token, and then its entries do
            // not show what changed.
            bool onlyOurs = !after.full;
            // A change is the sync's own if the card is recorded with exactly the ETag listed. If
            // an upload was answered with ETag 5 and the list says 6, someone has written the card
            // since, and the earlier token is kept.
            for (auto it = after.present.cbegin(); onlyOurs && it != after.present.cend(); ++it)
                onlyOurs = etags.contains(it.key()) && !it.value().isEmpty() && etags.value(it.key()) == it.value();
            // The sync's own deletions have no record left, so a removed card that still has one
            // was deleted by someone else.
            for (const QString &k : after.removed)
                onlyOurs = onlyOurs && !etags.contains(k);
            if (onlyOurs)
                token = after.token;
        }
        auto transaction = store.begin();
        store.setSyncToken(book, token);
        transaction->commit();
    }
};

SyncReport CardDavSync::run(const SyncOptions &options)
{
    Pass pass(*this, options);
    pass.openBook();
    QSet<QString> missing;
    const QHash<QString, ServerCard> read = pass.readCards(missing);
    int serverTotal = 0;
    const QList<SyncAction> actions = pass.planActions(read, missing, serverTotal);
    // After a refusal neither persons nor cards are written and the sync-token stays as it was, so
    // a later run meets the same changes; the report carries the explanation.
    if (!pass.refusesMassDeletion(actions, serverTotal)) {
        // The inner call finishes first: all local steps are committed before the first upload is
        // sent.
        pass.upload(pass.applyLocally(actions));
        pass.saveSyncToken();
    }
    // Read last, so that the count includes the extra listing saveSyncToken() may have made.
    pass.report.requests = m_client.requestCount();
    return pass.report;
}

} // namespace carddav
