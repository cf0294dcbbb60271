// The decisions of the CardDAV sync, from the two sides and the records of the last sync.

#include "sync/SyncPlan.h"

#include <QTest>

using namespace carddav;

namespace {

// The person that both sides agree on as of the last sync. ID 1 is the number the record in
// pairedPerson() points to, and city and phone are the two fields the tests alter, one for each
// side.
CPerson ana()
{
    CPerson p;
    p.setID(1);
    p.setFirstName(QStringLiteral("Ana"));
    p.setLastName(QStringLiteral("Jovanovic"));
    p.setCity(QStringLiteral("Beograd"));
    p.setPhone(QStringLiteral("011 111"));
    return p;
}

// Builds a card as the server would hold it: the person is written as vCard text, extra lines are
// slipped in before END:VCARD, and the result is parsed back so that data and card describe the
// same content. Text passed in extra must end with its own line break, or END:VCARD would land on
// the same line. Href and UID are fixed, so two cards made here differ only in person, ETag and
// extra.
ServerCard serverCard(const CPerson &person, const QString &etag, const QByteArray &extra = QByteArray())
{
    ServerCard card;
    card.href = QStringLiteral("/seller/book/u1.vcf");
    card.etag = etag;
    card.data = Card::fromPerson(person, QStringLiteral("u1"), QStringLiteral("3.0")).serialize();
    if (!extra.isEmpty())
        card.data.replace("END:VCARD", extra + "END:VCARD");
    // Parsing has to come after the insertion, otherwise the extra lines would be in the text but
    // not in the parsed card.
    Card::parse(card.data, card.card);
    return card;
}

// Turns a plan into one line of text, so that a single comparison checks which actions were
// chosen, how many and in what order. An empty plan gives an empty string, which is what the
// "nothing changed" row expects.
QString kinds(const QList<SyncAction> &actions)
{
    // Indexed directly by the action's kind, so the names must stand in the same order as the
    // enumerators of SyncAction; a new kind needs its name at the matching place.
    static const char *names[] = { "LocalInsert", "LocalUpdate", "LocalDelete", "Record", "DropRecord", "ServerCreate",
        "ServerUpdate", "ServerDelete", "Conflict" };
    QStringList out;
    for (const SyncAction &a : actions)
        out << QLatin1String(names[a.kind]);
    return out.join(QLatin1Char(' '));
}

// Any text other than the two known words, the empty one included, means that neither side wins;
// rows with an empty column therefore expect Conflict where the sides disagree.
Prefer prefer(const QString &text)
{
    return text == QLatin1String("tarnel") ? Prefer::Tarnel
        : text == QLatin1String("server")  ? Prefer::Server
                                           : Prefer::Neither;
}

} // namespace

// The two table-driven tests pair a _data() slot, which fills the rows, with the slot of the same
// name, which Qt Test runs once for each row. The split follows PlanInput: pairedPerson() feeds
// records and states, the others feed new cards without any record.
class TestSyncPlan : public QObject
{
    Q_OBJECT

private slots:
    // One person paired with one card by the last sync.
    void pairedPerson_data()
    {
        QTest::addColumn<QString>("local"); // same, changed, deleted
        QTest::addColumn<QString>(
            "server"); // unchanged, photo (a change Tarnel holds no field of), changed, like-local, absent
        QTest::addColumn<bool>("pending"); // the card was a new one whose upload was not confirmed
        QTest::addColumn<QString>("prefer");
        QTest::addColumn<QString>("expected");

        QTest::newRow("nothing changed") << "same"
                                         << "unchanged" << false << ""
                                         << "";
        QTest::newRow("changed in Tarnel") << "changed"
                                           << "unchanged" << false << ""
                                           << "ServerUpdate";
        QTest::newRow("deleted in Tarnel") << "deleted"
                                           << "unchanged" << false << ""
                                           << "ServerDelete";
        QTest::newRow("changed on the server") << "same"
                                               << "changed" << false << ""
                                               << "LocalUpdate";
        // The card has a new ETag but the same name, city and phone, so there is nothing to write
        // to the person; only the record has to catch up with the card.
        QTest::newRow("photo added on the phone") << "same"
                                                  << "photo" << false << ""
                                                  << "Record";
        // Both sides moved, yet this is no conflict, because the photo touches no field that
        // Tarnel could disagree about.
        QTest::newRow("photo added, Tarnel changed") << "changed"
                                                     << "photo" << false << ""
                                                     << "ServerUpdate";
        QTest::newRow("deleted on the server") << "same"
                                               << "absent" << false << ""
                                               << "LocalDelete";
        QTest::newRow("deleted on both") << "deleted"
                                         << "absent" << false << ""
                                         << "DropRecord";
        // Both sides arrived at the city Nis on their own, so neither needs a write and the record
        // alone is renewed.
        QTest::newRow("the same change on both") << "changed"
                                                 << "like-local" << false << ""
                                                 << "Record";
        // The local edit is to the city and the server edit to the phone. Although the two do not
        // overlap, the expected result is a conflict and not a field-by-field merge.
        QTest::newRow("changed on both") << "changed"
                                         << "changed" << false << ""
                                         << "Conflict";
        QTest::newRow("changed on both, Tarnel wins") << "changed"
                                                      << "changed" << false << "tarnel"
                                                      << "ServerUpdate";
        QTest::newRow("changed on both, server wins") << "changed"
                                                      << "changed" << false << "server"
                                                      << "LocalUpdate";
        QTest::newRow("deleted in Tarnel, changed on the server") << "deleted"
                                                                  << "changed" << false << ""
                                                                  << "Conflict";
        QTest::newRow("... Tarnel wins") << "deleted"
                                         << "changed" << false << "tarnel"
                                         << "ServerDelete";
        // The person is already gone from Tarnel, so letting the server win means inserting it
        // again, not updating it.
        QTest::newRow("... server wins") << "deleted"
                                         << "changed" << false << "server"
                                         << "LocalInsert";
        QTest::newRow("changed in Tarnel, deleted on the server") << "changed"
                                                                  << "absent" << false << ""
                                                                  << "Conflict";
        // With no card left on the server there is nothing to update, so Tarnel's version is
        // created anew. The trailing space in the row name keeps it distinct from the "... Tarnel
        // wins" row above.
        QTest::newRow("... Tarnel wins ") << "changed"
                                          << "absent" << false << "tarnel"
                                          << "ServerCreate";
        QTest::newRow("... server wins ") << "changed"
                                          << "absent" << false << "server"
                                          << "LocalDelete";
        // A sync stopped around the upload of a new card.
        QTest::newRow("upload never arrived") << "same"
                                              << "absent" << true << ""
                                              << "ServerCreate";
        // The record is still pending and has no ETag, but a card with the person's fields is
        // there. Uploading again would be wrong; completing the record is enough.
        QTest::newRow("upload arrived, answer lost") << "same"
                                                     << "photo" << true << ""
                                                     << "Record";
        // The delete needs an ETag and the pending record has none, so the check in pairedPerson()
        // expects the one of the card found on the server, "e2".
        QTest::newRow("upload arrived, person deleted since") << "deleted"
                                                              << "photo" << true << ""
                                                              << "ServerDelete";
    }

    void pairedPerson()
    {
        QFETCH(QString, local);
        QFETCH(QString, server);
        QFETCH(bool, pending);
        QFETCH(QString, prefer);
        QFETCH(QString, expected);

        // The two edits touch different fields, city for Tarnel and phone for the server, so the
        // checks at the end can tell whose version an action carries.
        const CPerson base = ana();
        CPerson changed = base;
        changed.setCity(QStringLiteral("Nis"));
        CPerson otherChange = base;
        otherChange.setPhone(QStringLiteral("011 222"));

        PlanInput input;
        // The fetched string named prefer hides the helper function of that name, hence the
        // leading colons.
        input.prefer = ::prefer(prefer);
        CardRecord r;
        r.cardID = 1;
        r.personID = 1;
        r.uid = QStringLiteral("u1");
        r.href = QStringLiteral("/seller/book/u1.vcf");
        // A pending upload has no confirmed answer, and so no ETag to remember.
        r.etag = pending ? QString() : QStringLiteral("\"e1\"");
        r.pending = pending;
        r.card = serverCard(base, r.etag).data;
        // Card text and hash are both taken from base in every row, even when the person given to
        // the plan has changed since; the record must describe the last sync, not the present.
        r.fieldHash = SyncStore::fieldHash(base);
        input.records << r;
        // For "deleted" no person is added at all: the record still names person 1, and its
        // absence from the list is what tells the plan of the deletion.
        if (local == QLatin1String("same"))
            input.persons << base;
        else if (local == QLatin1String("changed"))
            input.persons << changed;

        ServerState state;
        if (server == QLatin1String("unchanged")) {
            state.kind = ServerState::Unchanged;
        } else if (server == QLatin1String("absent")) {
            state.kind = ServerState::Absent;
        } else {
            state.kind = ServerState::Present;
            // All three cards carry the ETag "e2" against the record's "e1". The last branch
            // serves "like-local": the server holds the very edit made in Tarnel.
            state.card = server == QLatin1String("photo")
                ? serverCard(base, "\"e2\"", "PHOTO;VALUE=uri:http://x/p.jpg\r\n")
                : server == QLatin1String("changed") ? serverCard(otherChange, "\"e2\"")
                                                     : serverCard(changed, "\"e2\"");
        }
        // The key is 0 while cardID and personID are both 1: it matches the position of the record
        // in input.records.
        input.states.insert(0, state);

        const QList<SyncAction> actions = plan(input);
        QCOMPARE(kinds(actions), expected);
        for (const SyncAction &a : actions) {
            if (a.kind == SyncAction::ServerUpdate || a.kind == SyncAction::ServerDelete) {
                // Conditional on the ETag of the card it was decided on.
                QCOMPARE(a.server.etag, state.kind == ServerState::Present ? state.card.etag : r.etag);
            }
            // LocalUpdate is expected only in rows where the server side is "changed", so the
            // person to store must bring the server's phone.
            if (a.kind == SyncAction::LocalUpdate)
                QCOMPARE(a.person.Phone(), QStringLiteral("011 222"));
            // Only with an edit on both sides does a conflict have two full versions to show; in
            // the other conflict rows one side is deleted or absent.
            if (a.kind == SyncAction::Conflict && local == QLatin1String("changed")
                && server == QLatin1String("changed")) {
                QCOMPARE(a.person.City(), QStringLiteral("Nis"));
                QCOMPARE(a.serverPerson.Phone(), QStringLiteral("011 222"));
            }
        }
    }

    // Persons and cards meeting for the first time.
    void firstMeeting_data()
    {
        // make() in firstMeeting() reads the values by position, so each list needs all six, with
        // empty strings for the missing ones.
        QTest::addColumn<QStringList>("tarnel"); // first, last, company, phone, e-mail, city
        QTest::addColumn<QStringList>("server");
        QTest::addColumn<QString>("prefer");
        QTest::addColumn<QString>("expected");

        // Letter case does not keep names apart, nor does it count as a difference worth writing.
        QTest::newRow("same person, same fields") << QStringList { "Ana", "Jovanovic", "", "011 111", "", "" }
                                                  << QStringList { "ana", "JOVANOVIC", "", "011 111", "", "" } << ""
                                                  << "Record";
        // The phones differ only in brackets, so they count as shared and the two pair up. The
        // city is empty on one side, which is a gap to fill and not a conflict.
        QTest::newRow("same person, phone written otherwise, city only on the server")
            << QStringList { "Ana", "Jovanovic", "", "+381 11 111", "", "" }
            << QStringList { "Ana", "Jovanovic", "", "+381 (11) 111", "", "Beograd" } << ""
            << "ServerUpdate";
        // The shared e-mail, compared without regard to case, makes the pair; both cities are
        // filled and differ, so neither may silently replace the other.
        QTest::newRow("same person by e-mail, cities differ")
            << QStringList { "Ana", "Jovanovic", "", "", "ana@x.rs", "Nis" }
            << QStringList { "Ana", "Jovanovic", "", "", "ANA@x.rs", "Beograd" } << ""
            << "Conflict";
        QTest::newRow("... Tarnel wins") << QStringList { "Ana", "Jovanovic", "", "", "ana@x.rs", "Nis" }
                                         << QStringList { "Ana", "Jovanovic", "", "", "ana@x.rs", "Beograd" }
                                         << "tarnel"
                                         << "ServerUpdate";
        // Equal names alone do not pair: with phones 011 111 and 011 999 they stay two people, and
        // each is copied to the other side.
        QTest::newRow("same names, nothing shared") << QStringList { "Ana", "Jovanovic", "", "011 111", "", "" }
                                                    << QStringList { "Ana", "Jovanovic", "", "011 999", "", "" } << ""
                                                    << "LocalInsert ServerCreate";
        // An equal city is no evidence of identity when names, company, phone and e-mail are all
        // empty.
        QTest::newRow("no names and no phone are not one person")
            << QStringList { "", "", "", "", "", "Nis" } << QStringList { "", "", "", "", "", "Nis" } << ""
            << "LocalInsert ServerCreate";
        QTest::newRow("companies without names, shared phone")
            << QStringList { "", "", "Tisa Plast", "011 555", "", "" }
            << QStringList { "", "", "TISA PLAST", "011 555", "", "" } << ""
            << "Record";
        // A shared phone is not enough either; the company stands in for the missing names and has
        // to match.
        QTest::newRow("different companies, shared phone") << QStringList { "", "", "Tisa Plast", "011 555", "", "" }
                                                           << QStringList { "", "", "Drina", "011 555", "", "" } << ""
                                                           << "LocalInsert ServerCreate";
    }

    void firstMeeting()
    {
        QFETCH(QStringList, tarnel);
        QFETCH(QStringList, server);
        QFETCH(QString, prefer);
        QFETCH(QString, expected);
        const auto make = [](const QStringList &v, qint32 id) {
            CPerson p;
            p.setID(id);
            p.setFirstName(v.at(0));
            p.setLastName(v.at(1));
            p.setCompany(v.at(2));
            p.setPhone(v.at(3));
            p.setEMail(v.at(4));
            p.setCity(v.at(5));
            return p;
        };
        // No records are given, which is what makes this a first meeting: the card arrives in
        // newCards and can only be matched by its content.
        PlanInput input;
        input.prefer = ::prefer(prefer);
        input.persons << make(tarnel, 7);
        input.newCards << serverCard(make(server, 0), "\"e1\"");
        const QList<SyncAction> actions = plan(input);
        // A mismatch ends the test here, so the calls to first() below run only on a plan that has
        // the expected actions.
        QCOMPARE(kinds(actions), expected);
        if (expected == QLatin1String("ServerUpdate") && prefer.isEmpty()) {
            // Fields only one side has travel to the other.
            QCOMPARE(actions.first().person.City(), QStringLiteral("Beograd"));
            QCOMPARE(actions.first().person.Phone(), QStringLiteral("+381 11 111"));
            // The server's person was made with ID 0, so 7 shows that the merged person keeps its
            // identity in Tarnel.
            QCOMPARE(actions.first().person.ID(), 7);
        }
        if (prefer == QLatin1String("tarnel"))
            QCOMPARE(actions.first().person.City(), QStringLiteral("Nis"));
    }

    // Two cards of one person on the phone pair with one person in Tarnel at most once.
    void onePersonPairsOnce()
    {
        PlanInput input;
        CPerson p = ana();
        input.persons << p;
        CPerson q = ana();
        q.setID(0);
        input.newCards << serverCard(q, "\"e1\"") << serverCard(q, "\"e2\"");
        // Both cards fit the person equally well; the first takes it and needs only a record, the
        // second becomes a new person.
        QCOMPARE(kinds(plan(input)), QStringLiteral("Record LocalInsert"));
    }
};

// The plan works on plain data, so no GUI application is started. The .moc include after it is
// needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSyncPlan)
#include "test_syncplan.moc"
