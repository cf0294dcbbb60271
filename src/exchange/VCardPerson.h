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
    // A new card of the given version for the person, as CardWriter writes it (the UID when one
    // is given).
    static vcard::Card newCard(const CPerson &person, vcard::Version version, const QString &uid = QString());

    // Writes persons as new cards, one after another: PRODID, the UID when one is given, then FN,
    // N and the person's fields in the properties this mapping gives them (the ones apply writes a
    // field into when a card has none for it). The export's cards, newCard and toCard without an
    // original card are all written here.
    class CardWriter
    {
    public:
        explicit CardWriter(vcard::Version version)
            : m_version(version)
        { }
        // Appends the person's card to out.
        void write(QByteArray &out, const CPerson &person, const QString &uid = QString());

    private:
        vcard::Version m_version;
        QByteArray m_line; // the content line being written, before it is folded
    };

    // The person as one card of the given version. With an original card (the one the person
    // was read from), the person is written into it as apply does, and the rest of the card
    // stays: the middle name, prefix, suffix and country, and every property Tarnel has no field
    // for, each converted to the version asked for. Without one, a new card as CardWriter writes it.
    static QByteArray toCard(
        const CPerson &person, vcard::Version version = vcard::Version::V40, const vcard::Card *original = nullptr);

    // The FN of a contact: its names, else the first of nameStandIns, so that every card has one.
    static QString formattedName(const VCardContact &contact);
    static QString formattedName(const CPerson &person);
    // What stands in for the name of a contact without one, in this order: its FN, organisation,
    // phone, e-mail, fax, department, title, address parts and note (each its first line).
    static QStringList nameStandIns(const VCardContact &contact);
};
