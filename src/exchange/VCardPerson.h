#pragma once

#include "exchange/VCard.h"
#include "exchange/VCardContact.h"
#include "records/CPerson.h"

#include <QByteArray>

// Between a person of the address book and a vCard: last and first name as N, the company and
// department as ORG, the address, city, state and zip code as the work ADR, the phone and fax
// as work TELs, and the notes as NOTE. What a card holds for the person beyond those fields
// (middle name, country, further phones...) ends the notes, one "label: value" line each.
class VCardPerson
{
public:
    static VCardContact toContact(const CPerson &person);
    // Goes through CPerson's set procedures, so an imported person is normalised as a typed one.
    // A card without N takes its names from FN (the last word as the last name), unless FN merely
    // repeats the organisation, a phone or an e-mail.
    static CPerson fromContact(const VCardContact &contact);

    // A card as a person, with what Tarnel has no field for kept in contact.unmapped (verbatim)
    // so that the card can be written back. False with a reason when the card holds nothing a
    // person could keep.
    struct Read
    {
        CPerson person;
        VCardContact contact;
    };
    static bool fromCard(const vcard::Card &card, Read &read, QString &reason);

    // Writes the person into a card (one read by vcard::parse, or a new one): only the properties
    // whose fields differ from what the card holds for the person are written again, into the
    // property each was read from (its parameters and the components Tarnel has no field for
    // kept), added, or for a field emptied removed; every other property stays as it was. Notes
    // that end with the lines the card adds to them (its other numbers...) are written without
    // those lines. Afterwards the card's values are as read from its new text.
    static void apply(vcard::Card &card, const CPerson &person);
    // A new card of the given version ("3.0" or "4.0") for the person: PRODID, the UID when one is
    // given, and the person's fields as apply writes them.
    static vcard::Card newCard(const CPerson &person, const QString &version, const QString &uid = QString());

    // The person as one card of the given version. With an original card (the one the person
    // was read from), the person is written into it as apply does, and the rest of the card
    // stays: the middle name, prefix, suffix and country, and every property Tarnel has no field
    // for, each converted to the version asked for.
    static QByteArray toCard(
        const CPerson &person, vcard::Version version = vcard::Version::V40, const vcard::Card *original = nullptr);
};
