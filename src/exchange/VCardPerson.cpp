#include "exchange/VCardPerson.h"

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
    contact.formattedName = (person.FirstName() + QLatin1Char(' ') + person.LastName()).trimmed();
    return contact;
}

CPerson VCardPerson::fromContact(const VCardContact &contact)
{
    VCardContact card = contact;
    const QString fn = contact.formattedName.trimmed();
    if (card.familyName.trimmed().isEmpty() && card.givenName.trimmed().isEmpty() && !fn.isEmpty()
        && fn.compare(contact.organization.trimmed(), Qt::CaseInsensitive) != 0) {
        const qsizetype blank = fn.lastIndexOf(QLatin1Char(' '));
        card.familyName = blank < 0 ? fn : fn.mid(blank + 1);
        card.givenName = blank < 0 ? QString() : fn.left(blank);
    }

    CPerson person;
    for (int i = 0; i < PersonFieldCount; ++i) {
        if (QString VCardContact::*member = slotOf(PersonFields[static_cast<std::size_t>(i)]))
            person.setText(i, card.*member);
    }
    return person;
}
