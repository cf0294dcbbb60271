/*
 * Derives the table of person columns from PersonFields and picks the label that stands for a
 * person in messages.
 */
#include "PersonColumns.h"

const std::array<PersonColumn, PersonFieldCount> &personColumns()
{
    // Filled on the first call and shared by later ones, so the returned reference stays valid.
    static const std::array<PersonColumn, PersonFieldCount> columns = [] {
        std::array<PersonColumn, PersonFieldCount> all {};
        for (int i = 0; i < PersonFieldCount; ++i) {
            const PersonField &field = PersonFields[static_cast<std::size_t>(i)];
            all[static_cast<std::size_t>(i)] = PersonColumn { field.column, field.length, i };
        }
        return all;
    }();
    return columns;
}

QString personLabel(const CPerson &person)
{
    // trimmed() drops the joining blank when one name is missing.
    QString name = (person.FirstName() + QLatin1Char(' ') + person.LastName()).trimmed();
    if (!name.isEmpty())
        return name;
    if (!person.Company().isEmpty())
        return person.Company();
    return QStringLiteral("(no name)");
}
