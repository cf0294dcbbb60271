#pragma once

#include "records/CPerson.h"
#include "sync/Card.h"
#include "sync/SyncStore.h"

#include <QHash>
#include <QList>
#include <QString>

namespace carddav {

// A card as the server holds it now.
struct ServerCard
{
    QString href; // percent-decoded path
    QString etag;
    QByteArray data;
    Card card;
};

// What the server says about the card of a record.
struct ServerState
{
    enum Kind {
        Unchanged, // the ETag is the record's
        Present, // another ETag, or none known: card holds what is there now
        Absent // gone
    };
    Kind kind = Unchanged;
    ServerCard card;
};

enum class Prefer { Neither, Tarnel, Server };

// One step of a sync. Local steps write the person and its record in one transaction; server
// steps are conditional requests (If-Match the ETag, If-None-Match * for a new card).
struct SyncAction
{
    enum Kind {
        LocalInsert, // a new person from server.card
        LocalUpdate, // person takes server.card's fields
        LocalDelete, // the person goes (its card went)
        Record, // both sides agree already: only the record changes (new ETag, new card)
        DropRecord, // gone on both sides
        ServerCreate, // upload person as a new card
        ServerUpdate, // upload person into server.card (or the record's card), If-Match
        ServerDelete, // delete the record's card, If-Match
        Conflict // changed on both sides: nothing is written
    };
    Kind kind = Record;
    int record = -1; // index in the records, -1 for a new pairing
    CPerson person; // Tarnel's person (or, for a local write, what it becomes)
    ServerCard server; // the card now on the server, where one matters
    QString conflict; // why, for a conflict
    bool tarnelDeleted = false; // conflict: deleted in Tarnel, changed on the server
    bool serverDeleted = false; // conflict: changed in Tarnel, deleted on the server
    CPerson serverPerson; // conflict, or a first pairing: the server's version
    // A first pairing: what the card is to hold, when that is not person (the same phone number
    // written otherwise on each side stays as each side writes it).
    bool hasUpload = false;
    CPerson upload;
};

struct PlanInput
{
    QList<CardRecord> records;
    QHash<qint64, ServerState> states; // by record index
    QList<ServerCard> newCards; // on the server, in no record
    QList<CPerson> persons; // every person of the user
    Prefer prefer = Prefer::Neither;
};

// Decides every step from the two sides and the records of the last sync; writes nothing. Persons
// and cards met for the first time are paired when they are the same person (the same normalised
// names and a shared phone or e-mail; for entries without names, the same company and a shared
// phone or e-mail).
QList<SyncAction> plan(const PlanInput &input);

// Whether a person and a card are the same person by that rule.
bool samePerson(const CPerson &person, const Card &card);

} // namespace carddav
