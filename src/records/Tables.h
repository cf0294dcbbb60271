#pragma once

// Every table of the contact database, described once, as PersonFields describes the person's
// fields: its columns in order (the key first) with their kinds, the indexes, whose rows they
// are and what the users of a server may do with them. Both engines' DDL (schema::createSql,
// schema::serverCreateSql and the CardDAV sync's tables), the upgrade's steps, and the column lists
// of tarnel-admin's copy, backup and check come from here. A new column is a row here (with the
// layout version that brings it, for a person's field a row of PersonFields) plus that layout's
// row in LayoutSteps; a new table is a Table with its columns.

#include "records/PersonFields.h"

#include <array>
#include <span>
#include <string_view>

namespace schema {

enum class ColumnKind {
    Counter, // the table's key, numbered by the database (a file's AUTOINCREMENT, a server's identity)
    GivenKey, // the table's key, given by whoever writes the row
    Whole, // a whole number
    Text, // a text: VARCHAR(fileLength) on a file when fileLength > 0, else TEXT
    PersonText, // a person's field: as long as the boxes' limit on layout 1, of any length from layout 2
    Date, // a day, ISO 8601 on a file
    Bytes, // kept byte for byte: a file's BLOB, a server's text (what it holds is UTF-8)
};

// Where a column or an index is: both engines, or a file only.
enum class Where { Both, FileOnly };

struct Column
{
    const char *name; // as the program writes it (a server folds it to lower case)
    ColumnKind kind;
    int fileLength = 0; // Text: the file's VARCHAR length (0: TEXT); PersonText: layout 1's length
    bool notNull = false;
    bool nameOrder = false; // compared and sorted in the user's language (the name collation)
    bool unique = false; // a server holds it unique (a file has an index of it, listed below)
    Where where = Where::Both;
    // The file layout that brought it: an upgrade adds it to a database of an earlier one. Such a
    // column comes last in its table (both engines add a column at the end) and takes nulls.
    int since = 1;
};

struct IndexColumn
{
    const char *name = nullptr;
    bool ordered = false; // an order the queries read: nulls first on a server, names in their collation
};

struct Index
{
    const char *name;
    std::array<IndexColumn, 3> columns;
    bool unique = false; // else a server's index holds the row's key last, as a file's its row id
    Where where = Where::Both;
};

// Whose a row is, for a server's row-level security.
enum class Owner {
    Everyone, // read by every user, written by none (no row-level security)
    Login, // the user whose login name it holds (UserName): read only
    User, // the user of its SalesPersonID
    Book, // the user whose address book (CardDavBook) it is in
};

struct Table
{
    const char *name;
    std::span<const Column> columns; // the key first
    std::span<const Index> indexes;
    Owner owner;
    bool usersWrite = false; // a server's users add, change and delete their own rows, every column but the key
    bool namesPerson = false; // its PersonID names a person of the row's own user only (or none)
    bool sync = false; // the CardDAV sync's: a file gets it with the first sync
    bool privateTexts = false; // a server keeps no per-value statistics of its texts (no user's estimate reads them)
    int since = 1; // the file layout that brought it: an upgrade makes it in a database of an earlier one
};

inline constexpr std::array SalesPersonColumns = {
    Column { "salesPersonID", ColumnKind::Counter },
    Column { "UserName", ColumnKind::Text, 50, true, false, true },
    // An Argon2id hash (libsodium crypto_pwhash_str), never the password; a server checks its
    // roles' passwords itself.
    Column { "PassWord", ColumnKind::Text, 255, true, false, false, Where::FileOnly },
    Column { "FirstName", ColumnKind::Text, 20 },
    Column { "LastName", ColumnKind::Text, 20 },
};
inline constexpr std::array SalesPersonIndexes = {
    Index { "SalesPerson_UserName", { { { "UserName" } } }, false, Where::FileOnly },
};

// The key, the owner, then one column per field of PersonFields, in its order.
constexpr std::array<Column, 2 + PersonFieldCount> personColumns()
{
    std::array<Column, 2 + PersonFieldCount> columns {};
    columns[0] = Column { "PersonID", ColumnKind::Counter };
    columns[1] = Column { "SalesPersonID", ColumnKind::Whole };
    for (std::size_t i = 0; i < PersonFields.size(); ++i)
        columns[i + 2] = Column { PersonFields[i].column, ColumnKind::PersonText, PersonFields[i].length, false,
            PersonFields[i].nameOrder, false, Where::Both, PersonFields[i].since };
    return columns;
}
inline constexpr std::array PersonColumns = personColumns();
// The persons of a user in name order come from the index alone.
inline constexpr std::array PersonIndexes = {
    Index { "Person_SalesPerson_Name", { { { "SalesPersonID" }, { "LastName", true }, { "FirstName", true } } } },
};

inline constexpr std::array ContactTypeColumns = {
    Column { "contactTypeID", ColumnKind::GivenKey },
    Column { "contactTypeDescription", ColumnKind::Text, 50 },
};

// contactDate at position 3 and contactDescription at 5: the grid addresses the contact query's
// columns by position.
inline constexpr std::array ContactEntryColumns = {
    Column { "contactEntryID", ColumnKind::Counter },
    Column { "SalesPersonID", ColumnKind::Whole },
    Column { "PersonID", ColumnKind::Whole },
    Column { "contactDate", ColumnKind::Date },
    Column { "contactType", ColumnKind::Whole },
    Column { "contactDescription", ColumnKind::Text },
};
inline constexpr std::array ContactEntryIndexes = {
    Index { "contactEntries_SalesPerson_Date", { { { "SalesPersonID" }, { "contactDate", true } } } },
    Index { "contactEntries_SalesPerson_Person_Date",
        { { { "SalesPersonID" }, { "PersonID" }, { "contactDate", true } } } },
};

// A user's CardDAV address book: the collection's URL without the login, and the sync-token
// (RFC 6578) of the last sync, null before the first.
inline constexpr std::array CardDavBookColumns = {
    Column { "BookID", ColumnKind::Counter },
    Column { "SalesPersonID", ColumnKind::Whole, 0, true },
    Column { "URL", ColumnKind::Text, 0, true },
    Column { "SyncToken", ColumnKind::Text },
};
inline constexpr std::array CardDavBookIndexes = {
    Index { "CardDavBook_User_URL", { { { "SalesPersonID" }, { "URL" } } }, true },
};

// Which card of which book is which person: the card's path on the server (percent-decoded), its
// ETag (null when the server gave none), SHA-256 of the person's fields when both sides last
// agreed, the card as the server holds it since then, and -1 in Pending while the upload of a new
// card is not confirmed.
inline constexpr std::array CardDavCardColumns = {
    Column { "CardID", ColumnKind::Counter },
    Column { "BookID", ColumnKind::Whole, 0, true },
    Column { "PersonID", ColumnKind::Whole, 0, true },
    Column { "UID", ColumnKind::Text, 0, true },
    Column { "Href", ColumnKind::Text, 0, true },
    Column { "ETag", ColumnKind::Text },
    Column { "FieldHash", ColumnKind::Text, 0, true },
    Column { "Card", ColumnKind::Bytes, 0, true },
    Column { "Pending", ColumnKind::Whole, 0, true },
};
inline constexpr std::array CardDavCardIndexes = {
    Index { "CardDavCard_Book_Href", { { { "BookID" }, { "Href" } } }, true },
};

// In the order they are made, copied and checked.
inline constexpr std::array Tables = {
    Table { "SalesPerson", SalesPersonColumns, SalesPersonIndexes, Owner::Login },
    Table { "Person", PersonColumns, PersonIndexes, Owner::User, true, false, false, true },
    Table { "contactTypes", ContactTypeColumns, {}, Owner::Everyone },
    Table { "contactEntries", ContactEntryColumns, ContactEntryIndexes, Owner::User, true, true, false, true },
    Table { "CardDavBook", CardDavBookColumns, CardDavBookIndexes, Owner::User, true, false, true, true },
    Table { "CardDavCard", CardDavCardColumns, CardDavCardIndexes, Owner::Book, true, true, true, true },
};

// The layouts of a file (PRAGMA user_version) after the first, each with what its upgrade does; an
// upgrade also adds the columns that came with it (since). A server database made by an earlier
// init gets the same columns, rights and rules from tarnel-admin upgrade.
struct LayoutStep
{
    int version;
    const char *what;
};
inline constexpr std::array LayoutSteps = {
    LayoutStep { 2, "the person's text columns are declared without a length" },
    LayoutStep { 3, "a contact entry or card names only its own user's persons" },
};

// The table of that name (as the program writes it), nullptr for none.
constexpr const Table *table(std::string_view name)
{
    for (const Table &t : Tables) {
        if (name == t.name)
            return &t;
    }
    return nullptr;
}

} // namespace schema
