#include "data/Schema.h"

#include "data/PersonFields.h"
#include "platform/dao/NameCollation.h"

#include <algorithm>
#include <string>

namespace schema {

namespace {

// The Person table: the key, the owner, then one column per field of PersonFields, each declaring
// the longest text the windows accept.
std::string personTable()
{
    std::string sql = "CREATE TABLE Person (\n"
                      "    PersonID      INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                      "    SalesPersonID INTEGER";
    for (const PersonField &field : PersonFields) {
        std::string name = field.column;
        name.resize(std::max<std::size_t>(name.size(), 13), ' ');
        sql += ",\n    " + name + " VARCHAR(" + std::to_string(field.length) + ")";
        // Names compare and sort in the user's language; the index on them then gives the
        // persons in that order, and the person query's ORDER BY reads it as it stands.
        if (field.nameOrder)
            sql += std::string(" COLLATE ") + dao::NameCollation;
    }
    return sql + "\n);";
}

std::string buildCreateSql()
{
    return R"sql(
CREATE TABLE SalesPerson (
    salesPersonID INTEGER PRIMARY KEY AUTOINCREMENT,
    UserName      VARCHAR(50) NOT NULL,
    PassWord      VARCHAR(255) NOT NULL,  -- an Argon2id hash (libsodium crypto_pwhash_str), never the password
    FirstName     VARCHAR(20),
    LastName      VARCHAR(20)
);
CREATE INDEX SalesPerson_UserName ON SalesPerson (UserName);

)sql" + personTable()
        + R"sql(
CREATE INDEX Person_SalesPerson_Name ON Person (SalesPersonID, LastName COLLATE sr_Latn_ci, FirstName COLLATE sr_Latn_ci);

CREATE TABLE contactTypes (
    contactTypeID          INTEGER PRIMARY KEY,
    contactTypeDescription VARCHAR(50)
);

CREATE TABLE contactEntries (
    contactEntryID     INTEGER PRIMARY KEY AUTOINCREMENT,
    SalesPersonID      INTEGER,
    PersonID           INTEGER,
    contactDate        DATE,
    contactType        INTEGER,
    contactDescription TEXT
);
CREATE INDEX contactEntries_SalesPerson_Date ON contactEntries (SalesPersonID, contactDate);
CREATE INDEX contactEntries_SalesPerson_Person_Date ON contactEntries (SalesPersonID, PersonID, contactDate);

INSERT INTO contactTypes (contactTypeID, contactTypeDescription) VALUES
    (1, 'Telefon'), (2, 'Sastanak'), (3, 'EPosta'), (4, 'Pismo'), (5, 'FAX'), (6, 'Ostalo');

PRAGMA user_version = 1;
)sql";
}

} // namespace

const char *createSql()
{
    static const std::string sql = buildCreateSql();
    return sql.c_str();
}

} // namespace schema
