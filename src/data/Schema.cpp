#include "data/Schema.h"

namespace schema {

const char *createSql()
{
    // contactEntries keeps its column order: the main window's grid addresses the contact
    // query's columns by position (date at 3, description at 5, the others hidden).
    // Text columns declare the longest text the Address Book accepts.
    return R"sql(
CREATE TABLE SalesPerson (
    salesPersonID INTEGER PRIMARY KEY AUTOINCREMENT,
    UserName      VARCHAR(50) NOT NULL,
    PassWord      VARCHAR(255) NOT NULL,  -- an Argon2id hash (libsodium crypto_pwhash_str), never the password
    FirstName     VARCHAR(20),
    LastName      VARCHAR(20)
);
CREATE INDEX SalesPerson_UserName ON SalesPerson (UserName);

CREATE TABLE Person (
    PersonID      INTEGER PRIMARY KEY AUTOINCREMENT,
    SalesPersonID INTEGER,
    LastName      VARCHAR(20),
    FirstName     VARCHAR(10),
    Address       VARCHAR(32),
    City          VARCHAR(20),
    State         VARCHAR(2),
    ZipCode       VARCHAR(10),
    Company       VARCHAR(20),
    Title         VARCHAR(20),
    Department    VARCHAR(20),
    Phone         VARCHAR(20),
    FAX           VARCHAR(20),
    EMail         VARCHAR(20),
    Notes         VARCHAR(255)
);
CREATE INDEX Person_SalesPerson_Name ON Person (SalesPersonID, LastName, FirstName);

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

} // namespace schema
