/*
 * Builds the query texts as strings and runs none of them; the only values put into a text are
 * qint32 keys, so no typed text reaches the wording.
 */
#include "data/QueryTexts.h"

namespace queries {

QString loginSource()
{
    return QStringLiteral("SELECT * FROM SalesPerson");
}

QString serverLoginKey()
{
    // The column order matters: LoginOnServer takes the key from index 0 and compares the name at
    // index 1.
    return QStringLiteral("SELECT salesPersonID, UserName FROM SalesPerson");
}

QStringList startUpTables()
{
    return { contactTypes(), QStringLiteral("contactEntries"), QStringLiteral("Person") };
}

QString personsOfUser(qint32 lUserID)
{
    return QStringLiteral("select * from Person ") + QStringLiteral("where SalesPersonID = ") + QString::number(lUserID)
        + QStringLiteral(" order by LastName,FirstName");
}

QString personCriterion(qint32 lID)
{
    return QStringLiteral("personID = ") + QString::number(lID);
}

QString ownPerson(qint32 lUserID, qint32 lPersonID)
{
    // Both keys must match, so another user's person gives no row.
    return QStringLiteral("select PersonID from Person where SalesPersonID = %1 and PersonID = %2")
        .arg(lUserID)
        .arg(lPersonID);
}

QString contactEntries(qint32 lUserID, qint32 lPersonID)
{
    // The left join keeps entries whose contactType matches no contactTypes row, with a null
    // description.
    QString text = QStringLiteral("select contactEntries.*,contactTypes.contactTypeDescription ")
        + QStringLiteral("from contactEntries left join contactTypes ")
        + QStringLiteral("on contactEntries.contactType = contactTypes.contactTypeID ")
        + QStringLiteral("where contactEntries.SalesPersonID = ") + QString::number(lUserID) + QStringLiteral(" ");
    // A person key of 0 or -1 adds no filter; 12 adds "and contactEntries.PersonID = 12 ", whose
    // last blank keeps "order" apart.
    if (lPersonID > 0)
        text += QStringLiteral("and contactEntries.PersonID = ") + QString::number(lPersonID) + QStringLiteral(" ");
    return text + QStringLiteral("order by contactDate DESC");
}

QString contactTypes()
{
    return QStringLiteral("ContactTypes");
}

} // namespace queries
