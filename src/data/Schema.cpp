#include "data/Schema.h"

#include "data/PersonFields.h"
#include "platform/dao/NameCollation.h"

#include <algorithm>
#include <string>

namespace schema {

namespace {

std::string buildCreateSql(int version)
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

)sql" + personTableSql("Person", version)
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

PRAGMA user_version = )sql"
        + std::to_string(version) + ";\n";
}

} // namespace

// The Person table: the key, the owner, then one column per field of PersonFields. Layout 1
// declared each text column as long as the windows' typing limit; layout 2 declares them TEXT,
// as values brought in from other address books are kept whole, however long.
std::string personTableSql(const std::string &name, int version)
{
    std::string sql = "CREATE TABLE " + name
        + " (\n"
          "    PersonID      INTEGER PRIMARY KEY AUTOINCREMENT,\n"
          "    SalesPersonID INTEGER";
    for (const PersonField &field : PersonFields) {
        std::string column = field.column;
        column.resize(std::max<std::size_t>(column.size(), 13), ' ');
        sql += ",\n    " + column
            + (version >= 2 ? std::string(" TEXT") : " VARCHAR(" + std::to_string(field.length) + ")");
        // Names compare and sort in the user's language; the index on them then gives the
        // persons in that order, and the person query's ORDER BY reads it as it stands.
        if (field.nameOrder)
            sql += std::string(" COLLATE ") + dao::NameCollation;
    }
    return sql + "\n);";
}

const char *createSql(int version)
{
    static const std::string layout1 = buildCreateSql(1);
    static const std::string layout2 = buildCreateSql(2);
    return version == 1 ? layout1.c_str() : layout2.c_str();
}

} // namespace schema
