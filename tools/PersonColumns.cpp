#include "PersonColumns.h"

const std::array<PersonColumn, 13> &personColumns()
{
    static const std::array<PersonColumn, 13> columns = { {
        { "LastName", 20, &CPerson::LastName, &CPerson::setLastName },
        { "FirstName", 10, &CPerson::FirstName, &CPerson::setFirstName },
        { "Address", 32, &CPerson::Address, &CPerson::setAddress },
        { "City", 20, &CPerson::City, &CPerson::setCity },
        { "State", 2, &CPerson::State, &CPerson::setState },
        { "ZipCode", 10, &CPerson::ZipCode, &CPerson::setZipCode },
        { "Company", 20, &CPerson::Company, &CPerson::setCompany },
        { "Title", 20, &CPerson::Title, &CPerson::setTitle },
        { "Department", 20, &CPerson::Department, &CPerson::setDepartment },
        { "Phone", 20, &CPerson::Phone, &CPerson::setPhone },
        { "FAX", 20, &CPerson::FAX, &CPerson::setFAX },
        { "EMail", 20, &CPerson::EMail, &CPerson::setEMail },
        { "Notes", 255, &CPerson::Notes, &CPerson::setNotes },
    } };
    return columns;
}

QString personLabel(const CPerson &person)
{
    const QString name = (person.FirstName() + QLatin1Char(' ') + person.LastName()).trimmed();
    if (!name.isEmpty())
        return name;
    if (!person.Company().isEmpty())
        return person.Company();
    return QStringLiteral("(no name)");
}
