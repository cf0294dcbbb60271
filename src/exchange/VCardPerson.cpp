#include "exchange/VCardPerson.h"

VCardContact VCardPerson::toContact(const CPerson &person)
{
    VCardContact contact;
    contact.familyName = person.LastName();
    contact.givenName = person.FirstName();
    contact.formattedName = (person.FirstName() + QLatin1Char(' ') + person.LastName()).trimmed();
    contact.organization = person.Company();
    contact.unit = person.Department();
    contact.title = person.Title();
    contact.street = person.Address();
    contact.locality = person.City();
    contact.region = person.State();
    contact.postalCode = person.ZipCode();
    contact.phone = person.Phone();
    contact.fax = person.FAX();
    contact.email = person.EMail();
    contact.note = person.Notes();
    return contact;
}

CPerson VCardPerson::fromContact(const VCardContact &contact)
{
    QString lastName = contact.familyName;
    QString firstName = contact.givenName;
    const QString fn = contact.formattedName.trimmed();
    if (lastName.trimmed().isEmpty() && firstName.trimmed().isEmpty() && !fn.isEmpty()
        && fn.compare(contact.organization.trimmed(), Qt::CaseInsensitive) != 0) {
        const qsizetype blank = fn.lastIndexOf(QLatin1Char(' '));
        lastName = blank < 0 ? fn : fn.mid(blank + 1);
        firstName = blank < 0 ? QString() : fn.left(blank);
    }

    // The order of the Address Book window: first name first, notes last.
    CPerson person;
    person.setFirstName(firstName);
    person.setLastName(lastName);
    person.setAddress(contact.street);
    person.setCity(contact.locality);
    person.setState(contact.region);
    person.setZipCode(contact.postalCode);
    person.setCompany(contact.organization);
    person.setTitle(contact.title);
    person.setDepartment(contact.unit);
    person.setPhone(contact.phone);
    person.setFAX(contact.fax);
    person.setEMail(contact.email);
    person.setNotes(contact.note);
    return person;
}
