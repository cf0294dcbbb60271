/*
 * Decides the steps of a sync by comparing Tarnel's persons, the server's cards and the records
 * that link them. plan() first goes through the records: a field hash shows whether the person
 * changed, and the card text kept in the record shows whether the server's fields did. Persons and
 * cards that no record links are then matched by samePerson(). Cards left over become local
 * inserts, and after them the persons left over become uploads.
 */
#include "sync/SyncPlan.h"

#include <QSet>

#include <string_view>

namespace carddav {

namespace {

// Names as the windows store them, compared without regard to case; for an entry without
// names, its company. Empty when neither: such an entry is never the same as another.
QString nameKey(const CPerson &person)
{
    // The prefixes keep a company from matching a person's name. The null character marks where
    // the first name ends, so "Jo" with "Ann" and "Joa" with "nn" give different keys.
    if (!person.FirstName().isEmpty() || !person.LastName().isEmpty())
        return QStringLiteral("n:") + person.FirstName().toCaseFolded() + QChar(0) + person.LastName().toCaseFolded();
    if (!person.Company().trimmed().isEmpty())
        return QStringLiteral("c:") + person.Company().trimmed().toCaseFolded();
    return QString();
}

// A phone number by its digits only: "+381 11 123-45" and "+38111 12345" are one number.
QString phoneKey(const QString &phone)
{
    QString digits;
    for (const QChar c : phone) {
        if (c.isDigit())
            digits += c;
    }
    return digits;
}

// Entries without a digit are left out; otherwise two blank phone fields would count as a shared
// number in samePerson().
QSet<QString> phoneKeys(const QStringList &phones)
{
    QSet<QString> keys;
    for (const QString &phone : phones) {
        if (const QString key = phoneKey(phone); !key.isEmpty())
            keys.insert(key);
    }
    return keys;
}

// Blank addresses are left out for the same reason as blank phones.
QSet<QString> emailKeys(const QStringList &emails)
{
    QSet<QString> keys;
    for (const QString &email : emails) {
        if (const QString key = email.trimmed().toCaseFolded(); !key.isEmpty())
            keys.insert(key);
    }
    return keys;
}

// The fields of the two, where only one side has a value; false when they hold two different values
// of one field.
bool merged(const CPerson &a, const CPerson &b, CPerson &result)
{
    // Starting from a, result keeps a's spelling where the two agree and a's value where they
    // clash, so the argument order decides which side wins. The loop runs to the end even after a
    // clash, so result is complete when false is returned; plan() relies on both.
    result = a;
    bool ok = true;
    for (int field = 0; field < PersonFieldCount; ++field) {
        const QString &x = a.text(field);
        const QString &y = b.text(field);
        // The same number written otherwise, or an address in other letter case, is no difference.
        const std::string_view card = PersonFields[static_cast<std::size_t>(field)].vcard
            ? PersonFields[static_cast<std::size_t>(field)].vcard
            : "";
        // Two phone texts without digits have equal, empty keys, so they are the same only when
        // the texts are identical.
        const bool same = x == y
            || (card.starts_with("TEL") ? phoneKey(x) == phoneKey(y) && !phoneKey(x).isEmpty()
                    : card == "EMAIL"   ? x.trimmed().toCaseFolded() == y.trimmed().toCaseFolded()
                                        : false);
        if (same || y.isEmpty())
            continue;
        if (x.isEmpty())
            result.setText(field, y);
        else
            ok = false;
    }
    return ok;
}

SyncAction action(SyncAction::Kind kind, int record, const CPerson &person, const ServerCard &server = ServerCard())
{
    SyncAction a;
    a.kind = kind;
    a.record = record;
    a.person = person;
    a.server = server;
    return a;
}

CPerson withID(CPerson person, qint32 id)
{
    person.setID(id);
    return person;
}

} // namespace

// An equal name is not enough; a number or e-mail must be shared too. Phone and fax are pooled, so
// a person's fax may match any phone the card lists.
bool samePerson(const CPerson &person, const Card &card)
{
    const CPerson other = card.person();
    const QString key = nameKey(person);
    if (key.isEmpty() || key != nameKey(other))
        return false;
    return phoneKeys({ person.Phone(), person.FAX() }).intersects(phoneKeys(card.phones()))
        || emailKeys({ person.EMail() }).intersects(emailKeys(card.emails()));
}

QList<SyncAction> plan(const PlanInput &input)
{
    QList<SyncAction> actions;
    // The pointers here and in the lists further down refer into input.persons, which must stay
    // unchanged while plan() runs.
    QHash<qint32, const CPerson *> byID;
    for (const CPerson &p : input.persons)
        byID.insert(p.ID(), &p);
    QSet<qint32> linked;

    for (int i = 0; i < input.records.size(); ++i) {
        const CardRecord &r = input.records.at(i);
        const CPerson *p = byID.value(r.personID);
        // Keeps this person out of the first-meeting match below, whatever the record leads to.
        if (p)
            linked.insert(r.personID);
        // An index missing from states gives a default ServerState, which means Unchanged.
        const ServerState s = input.states.value(i);
        const bool localChanged = p && SyncStore::fieldHash(*p) != r.fieldHash;

        if (s.kind == ServerState::Absent) {
            if (!p) {
                actions << action(SyncAction::DropRecord, i, CPerson());
            } else if (r.pending || (localChanged && input.prefer == Prefer::Tarnel)) {
                // Never sent yet, or changed here and Tarnel's side wins: the card goes up again.
                actions << action(SyncAction::ServerCreate, i, *p);
            } else if (!localChanged || input.prefer == Prefer::Server) {
                // The deletion is followed when the person is still as last synced, or when the
                // server's side wins.
                actions << action(SyncAction::LocalDelete, i, *p);
            } else {
                SyncAction c = action(SyncAction::Conflict, i, *p);
                c.serverDeleted = true;
                c.conflict = QStringLiteral("changed in Tarnel, deleted on the server");
                actions << c;
            }
            continue;
        }

        // A card rewritten only in what Tarnel has no field for (a photo added on the phone) is
        // no change of the person; its new ETag and text still go into the record.
        bool serverChanged = false;
        CPerson serverPerson;
        if (s.kind == ServerState::Present) {
            serverPerson = s.card.card.person();
            Card before;
            // A stored card that is empty or cannot be parsed leaves nothing to compare with, so
            // the server counts as changed. That leads to the field comparison below instead of an
            // upload over unseen changes.
            serverChanged = r.card.isEmpty() || !Card::parse(r.card, before)
                || !SyncStore::sameFields(before.person(), serverPerson);
        }
        // Later server steps need an ETag to be conditional on. For Present it is the one just
        // reported, for Unchanged the one in the record.
        ServerCard base = s.card;
        if (s.kind == ServerState::Unchanged) {
            base.href = r.href;
            base.etag = r.etag;
            base.data = r.card;
            Card::parse(r.card, base.card);
        }

        // Here only Tarnel's side can have changed. A pair with no change, no new ETag and no
        // pending flag gets no action at all.
        if (!serverChanged) {
            if (!p)
                actions << action(SyncAction::ServerDelete, i, CPerson(), base);
            else if (localChanged)
                actions << action(SyncAction::ServerUpdate, i, *p, base);
            else if (s.kind == ServerState::Present || r.pending)
                actions << action(SyncAction::Record, i, *p, base);
            continue;
        }

        if (!p) {
            if (input.prefer == Prefer::Tarnel) {
                actions << action(SyncAction::ServerDelete, i, CPerson(), s.card);
            } else if (input.prefer == Prefer::Server) {
                // The person comes back as an insert, still tied to the existing record through i.
                actions << action(SyncAction::LocalInsert, i, serverPerson, s.card);
            } else {
                SyncAction c = action(SyncAction::Conflict, i, CPerson(), s.card);
                c.tarnelDeleted = true;
                c.serverPerson = serverPerson;
                c.conflict = QStringLiteral("deleted in Tarnel, changed on the server");
                actions << c;
            }
        } else if (SyncStore::sameFields(*p, serverPerson)) {
            // Tested before the conflict cases: when both sides were changed to the same fields,
            // only the record needs updating.
            actions << action(SyncAction::Record, i, *p, s.card);
        } else if (!localChanged || input.prefer == Prefer::Server) {
            // A person read from a card does not bring the local ID, so it is set to make this an
            // update of the existing person.
            actions << action(SyncAction::LocalUpdate, i, withID(serverPerson, p->ID()), s.card);
        } else if (input.prefer == Prefer::Tarnel) {
            actions << action(SyncAction::ServerUpdate, i, *p, s.card);
        } else {
            SyncAction c = action(SyncAction::Conflict, i, *p, s.card);
            c.serverPerson = serverPerson;
            c.conflict = QStringLiteral("changed in Tarnel and on the server");
            actions << c;
        }
    }

    // Persons and cards that no record pairs yet: the same person on both sides becomes one pair.
    QHash<QString, QList<const CPerson *>> unlinked;
    // Holds the unlinked persons in input order, including those with an empty name key, which can
    // match no card but still have to be uploaded.
    QList<const CPerson *> order;
    for (const CPerson &p : input.persons) {
        if (linked.contains(p.ID()))
            continue;
        order << &p;
        if (const QString key = nameKey(p); !key.isEmpty())
            unlinked[key] << &p;
    }
    QSet<qint32> paired;
    for (const ServerCard &card : input.newCards) {
        const CPerson serverPerson = card.card.person();
        const CPerson *match = nullptr;
        // An empty key finds no list, so such a card becomes a new person. The first fitting
        // person is taken, and paired keeps a second card from claiming the same one.
        for (const CPerson *p : unlinked.value(nameKey(serverPerson))) {
            if (!paired.contains(p->ID()) && samePerson(*p, card.card)) {
                match = p;
                break;
            }
        }
        if (!match) {
            actions << action(SyncAction::LocalInsert, -1, serverPerson, card);
            continue;
        }
        paired.insert(match->ID());
        CPerson both;
        if (SyncStore::sameFields(*match, serverPerson)) {
            // merged() stands first in the condition so that it always runs: both then holds
            // Tarnel's values wherever the two clash, which is what Prefer::Tarnel needs.
            actions << action(SyncAction::Record, -1, *match, card);
        } else if (merged(*match, serverPerson, both) || input.prefer != Prefer::Neither) {
            // Fields only one side has go to the other; where both have one, --prefer decides.
            CPerson upload;
            // Swapping the arguments makes the server's value win a clash; fields only Tarnel has
            // are still filled in.
            if (input.prefer == Prefer::Server)
                merged(serverPerson, *match, both);
            // Without a preference merged() has returned true, so filled fields differ in spelling
            // at most. If Tarnel has "+381 11 123-45" and the server "+38111 12345", both keeps
            // the first for the person and upload the second for the card.
            if (input.prefer == Prefer::Neither)
                merged(serverPerson, *match, upload);
            else
                upload = both;
            both.setID(match->ID());
            SyncAction a = action(SyncAction::ServerUpdate, -1, both, card);
            a.serverPerson = serverPerson;
            a.hasUpload = true;
            a.upload = upload;
            actions << a;
        } else {
            SyncAction c = action(SyncAction::Conflict, -1, *match, card);
            c.serverPerson = serverPerson;
            c.conflict = QStringLiteral("in Tarnel and on the server with different fields");
            actions << c;
        }
    }
    // Has to follow the loop over the cards, because paired is complete only then; earlier, a
    // matched person would also be uploaded as a new card.
    for (const CPerson *p : order) {
        if (!paired.contains(p->ID()))
            actions << action(SyncAction::ServerCreate, -1, *p);
    }
    return actions;
}

} // namespace carddav
