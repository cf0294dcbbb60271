#include "exchange/VCardPerson.h"

#include "exchange/VCardReader.h"
#include "exchange/VCardWriter.h"

#include <algorithm>
#include <cstring>

namespace {

// Where a VCardContact keeps each vCard property (with component) that PersonFields names.
struct VCardSlot
{
    const char *key;
    QString VCardContact::*member;
};

const VCardSlot VCardSlots[] = {
    { "N.family", &VCardContact::familyName },
    { "N.given", &VCardContact::givenName },
    { "ORG.name", &VCardContact::organization },
    { "ORG.unit", &VCardContact::unit },
    { "TITLE", &VCardContact::title },
    { "ADR.street", &VCardContact::street },
    { "ADR.locality", &VCardContact::locality },
    { "ADR.region", &VCardContact::region },
    { "ADR.code", &VCardContact::postalCode },
    { "TEL.work", &VCardContact::phone },
    { "TEL.fax", &VCardContact::fax },
    { "EMAIL", &VCardContact::email },
    { "NOTE", &VCardContact::note },
};

// The member of a contact that holds a field, nullptr for a field no vCard property carries.
QString VCardContact::*slotOf(const PersonField &field)
{
    if (!field.vcard)
        return nullptr;
    for (const VCardSlot &slot : VCardSlots) {
        if (std::strcmp(slot.key, field.vcard) == 0)
            return slot.member;
    }
    return nullptr;
}

} // namespace

VCardContact VCardPerson::toContact(const CPerson &person)
{
    VCardContact contact;
    for (int i = 0; i < PersonFieldCount; ++i) {
        if (QString VCardContact::*member = slotOf(PersonFields[static_cast<std::size_t>(i)]))
            contact.*member = person.text(i);
    }
    contact.formattedName = VCardWriter::formattedName(contact);
    return contact;
}

CPerson VCardPerson::fromContact(const VCardContact &contact)
{
    VCardContact card = contact;
    const QString fn = contact.formattedName.trimmed();
    // An FN that merely repeats another value of the card (a company's card, or one that a
    // writer gave the phone as its name) is no name.
    VCardContact others = contact;
    others.formattedName.clear();
    const QStringList standIns = VCardWriter::nameStandIns(others);
    const bool repeats = std::any_of(standIns.cbegin(), standIns.cend(),
        [&fn](const QString &other) { return fn.compare(other, Qt::CaseInsensitive) == 0; });
    if (card.familyName.trimmed().isEmpty() && card.givenName.trimmed().isEmpty() && !fn.isEmpty() && !repeats) {
        const qsizetype blank = fn.lastIndexOf(QLatin1Char(' '));
        card.familyName = blank < 0 ? fn : fn.mid(blank + 1);
        card.givenName = blank < 0 ? QString() : fn.left(blank);
    }
    // What the card holds beyond the fields ends the notes.
    if (!contact.extras.isEmpty())
        card.note += (card.note.isEmpty() ? QString() : QStringLiteral("\n")) + contact.extrasText();

    CPerson person;
    for (int i = 0; i < PersonFieldCount; ++i) {
        if (QString VCardContact::*member = slotOf(PersonFields[static_cast<std::size_t>(i)]))
            person.setText(i, card.*member);
    }
    return person;
}

bool VCardPerson::fromCard(const vcard::Card &card, Read &read, QString &reason)
{
    if (!VCardReader::toContact(card, read.contact, reason))
        return false;
    read.person = fromContact(read.contact);
    return true;
}

QByteArray VCardPerson::toCard(const CPerson &person, vcard::Version version, const vcard::Card *original)
{
    VCardContact contact = toContact(person);
    if (original) {
        VCardContact before;
        QString reason;
        VCardReader::toContact(*original, before, reason);
        contact.additionalNames = before.additionalNames;
        contact.prefixes = before.prefixes;
        contact.suffixes = before.suffixes;
        contact.country = before.country;
        contact.version = before.version;
        for (const vcard::Property &p : before.unmapped) {
            // Tarnel writes its own product and the card changes now.
            if (p.name != QLatin1String("PRODID") && p.name != QLatin1String("REV"))
                contact.unmapped << p;
        }
        const QString extras = before.extrasText();
        if (!extras.isEmpty() && contact.note.endsWith(extras)) {
            contact.note.chop(extras.size());
            if (contact.note.endsWith(QLatin1Char('\n')))
                contact.note.chop(1);
        }
    }
    return VCardWriter::writeCard(contact, version);
}
