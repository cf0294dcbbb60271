#include "data/Schema.h"

#include "data/PersonFields.h"
#include "platform/dao/NameCollation.h"

#include <QStringList>
#include <algorithm>
#include <string>

namespace schema {

namespace {

std::string ownPersonCheck(const std::string &table, const std::string &event, const std::string &owner);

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
)sql" + (version >= 3 ? ownPersonRulesSql() : std::string())
        + "\nPRAGMA user_version = " + std::to_string(version) + ";\n";
}

// The file's rule for a row that names a person (PersonID) for a user (owner, an SQL expression of
// NEW): none (0, -1 or null), one of that user's persons, or a key that is no person's (a deleted
// person's entries stay, naming its key). A colleague's person is refused. Unlike the server, the
// file takes a key not given yet: whoever opens the file may write it as they like, so the rule
// guards the program's own writes, which name persons as they were read.
std::string ownPersonCheck(const std::string &table, const std::string &event, const std::string &owner)
{
    return "CREATE TRIGGER IF NOT EXISTS " + table + "_OwnPerson_" + event + " BEFORE " + event
        + (event == "Update" ? " OF PersonID, " + std::string(table == "contactEntries" ? "SalesPersonID" : "BookID")
                             : std::string())
        + " ON " + table
        + "\nWHEN NEW.PersonID > 0 AND NOT EXISTS (SELECT 1 FROM Person p WHERE p.PersonID = NEW.PersonID AND "
          "p.SalesPersonID IS "
        + owner
        + ")\n    AND EXISTS (SELECT 1 FROM Person p WHERE p.PersonID = NEW.PersonID)\n"
          "BEGIN SELECT RAISE(ABORT, 'the row names a person of another user'); END;\n";
}

} // namespace

std::string ownPersonRulesSql()
{
    return ownPersonCheck("contactEntries", "Insert", "NEW.SalesPersonID")
        + ownPersonCheck("contactEntries", "Update", "NEW.SalesPersonID");
}

std::string syncOwnPersonRulesSql()
{
    const std::string owner = "(SELECT b.SalesPersonID FROM CardDavBook b WHERE b.BookID = NEW.BookID)";
    return ownPersonCheck("CardDavCard", "Insert", owner) + ownPersonCheck("CardDavCard", "Update", owner);
}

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
        if (field.nameOrder) {
            sql += " COLLATE ";
            sql += dao::NameCollation;
        }
    }
    return sql + "\n);";
}

const char *createSql(int version)
{
    static const std::string layout1 = buildCreateSql(1);
    static const std::string layout2 = buildCreateSql(2);
    static const std::string layout3 = buildCreateSql(3);
    return version == 1 ? layout1.c_str() : version == 2 ? layout2.c_str() : layout3.c_str();
}

namespace {

// The server's Person table: the same columns as the file's, texts of any length.
QString serverPersonTable()
{
    QString sql = QStringLiteral("CREATE TABLE Person (\n"
                                 "    PersonID      BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,\n"
                                 "    SalesPersonID BIGINT");
    for (const PersonField &field : PersonFields) {
        // Names in the user's language's order, as on the file; other texts by their bytes.
        sql += QStringLiteral(",\n    %1 TEXT COLLATE %2")
                   .arg(QLatin1String(field.column),
                       field.nameOrder ? QStringLiteral("sr_latn_ci") : QStringLiteral("\"C\""));
    }
    return sql + QStringLiteral("\n);\n");
}

} // namespace

QString serverGroupRole(const QString &databaseName)
{
    QString name;
    for (const QChar c : databaseName.toLower()) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c.isDigit() || c == QLatin1Char('_'))
            name += c;
        else
            name += QLatin1Char('_');
    }
    return (QStringLiteral("tarnel_users_") + name).left(63);
}

namespace {

QString quotedRole(const QString &groupRole)
{
    QString role = groupRole;
    role.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + role + QLatin1Char('"');
}

// The tables the users write, each with its key and the columns they may write. The key is the
// server's alone: a key a user chose could stand ahead of the counter, and every colleague's next
// new row would then fail on it.
struct UserTable
{
    const char *table;
    const char *key;
    QStringList columns;
};

QList<UserTable> userTables()
{
    QStringList person { QStringLiteral("SalesPersonID") };
    for (const PersonField &field : PersonFields)
        person << QString::fromLatin1(field.column);
    return {
        { "Person", "PersonID", person },
        { "contactEntries", "contactEntryID",
            { QStringLiteral("SalesPersonID"), QStringLiteral("PersonID"), QStringLiteral("contactDate"),
                QStringLiteral("contactType"), QStringLiteral("contactDescription") } },
        { "CardDavBook", "BookID",
            { QStringLiteral("SalesPersonID"), QStringLiteral("URL"), QStringLiteral("SyncToken") } },
        { "CardDavCard", "CardID",
            { QStringLiteral("BookID"), QStringLiteral("PersonID"), QStringLiteral("UID"), QStringLiteral("Href"),
                QStringLiteral("ETag"), QStringLiteral("FieldHash"), QStringLiteral("Card"),
                QStringLiteral("Pending") } },
    };
}

// Whether a row of the session's user may name a person: none (0, -1 or null), one of that user's
// own persons, or a key given once whose person is deleted since (its entries stay, naming it).
// A colleague's person, or a key not given yet (a colleague's next person would get it), is not.
// The policies' checks call it with the user's rights; it reads who owns the person with its
// owner's, which row-level security does not narrow, and finds its tables in its own schema only.
QString ownPersonFunctionSql(const QString &role)
{
    return QStringLiteral(R"sql(
CREATE OR REPLACE FUNCTION tarnel_own_person(person BIGINT) RETURNS BOOLEAN
LANGUAGE sql STABLE SECURITY DEFINER AS $$
SELECT person IS NULL OR person <= 0
    OR EXISTS (SELECT 1 FROM Person p JOIN SalesPerson s ON s.salesPersonID = p.SalesPersonID
        WHERE p.PersonID = person AND s.UserName = session_user)
    OR (NOT EXISTS (SELECT 1 FROM Person p WHERE p.PersonID = person)
        AND person <= COALESCE(pg_sequence_last_value(pg_get_serial_sequence('person', 'personid')), 0))
$$;
DO $$BEGIN EXECUTE format('ALTER FUNCTION tarnel_own_person(BIGINT) SET search_path = %I, pg_temp', current_schema());
END$$;
REVOKE ALL ON FUNCTION tarnel_own_person(BIGINT) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION tarnel_own_person(BIGINT) TO @ROLE@;
)sql")
        .replace(QLatin1String("@ROLE@"), role);
}

// The policy of the users' entries, and of their CardDAV cards: their own rows, naming their own
// persons.
QString entriesPolicySql(const QString &role)
{
    return QStringLiteral(R"sql(
CREATE POLICY own_rows ON contactEntries TO @ROLE@
    USING (SalesPersonID = (SELECT s.salesPersonID FROM SalesPerson s WHERE s.UserName = current_user))
    WITH CHECK (SalesPersonID = (SELECT s.salesPersonID FROM SalesPerson s WHERE s.UserName = current_user)
        AND tarnel_own_person(PersonID));
)sql")
        .replace(QLatin1String("@ROLE@"), role);
}

QString cardsPolicySql(const QString &role)
{
    return QStringLiteral(R"sql(
CREATE POLICY own_rows ON CardDavCard TO @ROLE@
    USING (BookID IN (SELECT b.BookID FROM CardDavBook b WHERE b.SalesPersonID
        = (SELECT s.salesPersonID FROM SalesPerson s WHERE s.UserName = current_user)))
    WITH CHECK (BookID IN (SELECT b.BookID FROM CardDavBook b WHERE b.SalesPersonID
        = (SELECT s.salesPersonID FROM SalesPerson s WHERE s.UserName = current_user))
        AND tarnel_own_person(PersonID));
)sql")
        .replace(QLatin1String("@ROLE@"), role);
}

// The text columns of the persons, entries and sync rows, with their collations. The planner keeps
// no per-value statistics of them (most common values, histograms): a user's estimates would
// otherwise read a colleague's values, which row-level security hides from the rows. Tarnel's
// queries find rows by key, user and date, whose indexes need none of them.
struct TextColumn
{
    QString table;
    QString column;
    QString collation;
};

QList<TextColumn> privateTextColumns()
{
    QList<TextColumn> columns;
    for (const PersonField &field : PersonFields)
        columns.append({ QStringLiteral("Person"), QString::fromLatin1(field.column),
            field.nameOrder ? QStringLiteral("sr_latn_ci") : QStringLiteral("\"C\"") });
    const QString c = QStringLiteral("\"C\"");
    columns.append({ QStringLiteral("contactEntries"), QStringLiteral("contactDescription"), c });
    for (const char *column : { "URL", "SyncToken" })
        columns.append({ QStringLiteral("CardDavBook"), QString::fromLatin1(column), c });
    for (const char *column : { "UID", "Href", "ETag", "FieldHash", "Card" })
        columns.append({ QStringLiteral("CardDavCard"), QString::fromLatin1(column), c });
    return columns;
}

QString statisticsOffSql(bool sync)
{
    QString sql;
    for (const TextColumn &text : privateTextColumns()) {
        if (text.table.startsWith(QLatin1String("CardDav")) == sync)
            sql += QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 SET STATISTICS 0;\n").arg(text.table, text.column);
    }
    return sql;
}

// The users' rights on the tables they write: read and delete rows, add and change every column
// but the key.
QString userWriteGrants(const QString &role, bool sync)
{
    QString sql;
    for (const UserTable &table : userTables()) {
        const bool syncTable = QLatin1String(table.table).startsWith(QLatin1String("CardDav"));
        if (syncTable != sync)
            continue;
        const QString columns = table.columns.join(QStringLiteral(", "));
        sql += QStringLiteral("GRANT SELECT, DELETE ON %1 TO %2;\nGRANT INSERT (%3), UPDATE (%3) ON %1 TO %2;\n")
                   .arg(QLatin1String(table.table), role, columns);
    }
    return sql;
}

} // namespace

QString serverCreateSql(const QString &groupRole)
{
    const QString role = quotedRole(groupRole);
    // Texts sort by their bytes, as on the file; nulls sort first in the indexes, as the
    // queries order them.
    QString sql = QStringLiteral(R"sql(
-- Serbian in Latin script, letter case not counted, as the file's sr_Latn_ci.
CREATE COLLATION sr_latn_ci (provider = icu, locale = 'sr-Latn-u-ks-level2', deterministic = false);

CREATE TABLE SalesPerson (
    salesPersonID BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    UserName      TEXT COLLATE "C" NOT NULL UNIQUE,
    FirstName     TEXT COLLATE "C",
    LastName      TEXT COLLATE "C"
);

)sql") + serverPersonTable()
        + QStringLiteral(R"sql(
-- Each index holds the row's key last, as a file's index holds the row id: the dynasets' key
-- order (ties broken by the key) comes from the index alone, and so do the keys themselves.
CREATE INDEX Person_SalesPerson_Name ON Person (SalesPersonID, LastName NULLS FIRST, FirstName NULLS FIRST, PersonID);

CREATE TABLE contactTypes (
    contactTypeID          BIGINT PRIMARY KEY,
    contactTypeDescription TEXT COLLATE "C"
);

CREATE TABLE contactEntries (
    contactEntryID     BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    SalesPersonID      BIGINT,
    PersonID           BIGINT,
    contactDate        DATE,
    contactType        BIGINT,
    contactDescription TEXT COLLATE "C"
);
CREATE INDEX contactEntries_SalesPerson_Date ON contactEntries (SalesPersonID, contactDate NULLS FIRST, contactEntryID);
CREATE INDEX contactEntries_SalesPerson_Person_Date ON contactEntries (SalesPersonID, PersonID, contactDate NULLS FIRST,
    contactEntryID);

INSERT INTO contactTypes (contactTypeID, contactTypeDescription) VALUES
    (1, 'Telefon'), (2, 'Sastanak'), (3, 'EPosta'), (4, 'Pismo'), (5, 'FAX'), (6, 'Ostalo');

-- The users: each reads its own SalesPerson row, and reads and changes the persons and contact
-- entries of that row only; the contact types are read-only.
REVOKE ALL ON SalesPerson, Person, contactTypes, contactEntries FROM PUBLIC;
GRANT SELECT ON SalesPerson, contactTypes TO @ROLE@;
ALTER TABLE SalesPerson ENABLE ROW LEVEL SECURITY;
ALTER TABLE Person ENABLE ROW LEVEL SECURITY;
ALTER TABLE contactEntries ENABLE ROW LEVEL SECURITY;
CREATE POLICY own_row ON SalesPerson FOR SELECT TO @ROLE@ USING (UserName = current_user);
CREATE POLICY own_rows ON Person TO @ROLE@
    USING (SalesPersonID = (SELECT s.salesPersonID FROM SalesPerson s WHERE s.UserName = current_user))
    WITH CHECK (SalesPersonID = (SELECT s.salesPersonID FROM SalesPerson s WHERE s.UserName = current_user));
)sql");
    sql.replace(QLatin1String("@ROLE@"), role);
    sql += ownPersonFunctionSql(role) + entriesPolicySql(role) + userWriteGrants(role, false) + statisticsOffSql(false);

    // The names as the program writes them; the server keeps them folded to lower case.
    const char *const tables[][18] = {
        { "SalesPerson", "salesPersonID", "UserName", "FirstName", "LastName" },
        { "contactTypes", "contactTypeID", "contactTypeDescription" },
        { "contactEntries", "contactEntryID", "SalesPersonID", "PersonID", "contactDate", "contactType",
            "contactDescription" },
    };
    QStringList personColumns { QStringLiteral("PersonID"), QStringLiteral("SalesPersonID") };
    for (const PersonField &field : PersonFields)
        personColumns << QString::fromLatin1(field.column);
    for (const QString &column : personColumns)
        sql += QStringLiteral("COMMENT ON COLUMN Person.%1 IS '%1';\n").arg(column);
    for (const auto &table : tables) {
        for (int c = 1; c < 18 && table[c]; ++c)
            sql += QStringLiteral("COMMENT ON COLUMN %1.%2 IS '%2';\n")
                       .arg(QLatin1String(table[0]), QLatin1String(table[c]));
    }
    return sql + serverSyncSql(groupRole);
}

QString serverSyncSql(const QString &groupRole)
{
    QString sql = QStringLiteral(R"sql(
CREATE TABLE CardDavBook (
    BookID        BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    SalesPersonID BIGINT NOT NULL,
    URL           TEXT COLLATE "C" NOT NULL,
    SyncToken     TEXT COLLATE "C"
);
CREATE UNIQUE INDEX CardDavBook_User_URL ON CardDavBook (SalesPersonID, URL);
CREATE TABLE CardDavCard (
    CardID    BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    BookID    BIGINT NOT NULL,
    PersonID  BIGINT NOT NULL,
    UID       TEXT COLLATE "C" NOT NULL,
    Href      TEXT COLLATE "C" NOT NULL,
    ETag      TEXT COLLATE "C",
    FieldHash TEXT COLLATE "C" NOT NULL,
    Card      TEXT COLLATE "C" NOT NULL,
    Pending   BIGINT NOT NULL
);
CREATE UNIQUE INDEX CardDavCard_Book_Href ON CardDavCard (BookID, Href);

-- A user's books and the cards in them are theirs only.
REVOKE ALL ON CardDavBook, CardDavCard FROM PUBLIC;
ALTER TABLE CardDavBook ENABLE ROW LEVEL SECURITY;
ALTER TABLE CardDavCard ENABLE ROW LEVEL SECURITY;
CREATE POLICY own_rows ON CardDavBook TO @ROLE@
    USING (SalesPersonID = (SELECT s.salesPersonID FROM SalesPerson s WHERE s.UserName = current_user))
    WITH CHECK (SalesPersonID = (SELECT s.salesPersonID FROM SalesPerson s WHERE s.UserName = current_user));
)sql");
    const QString role = quotedRole(groupRole);
    sql.replace(QLatin1String("@ROLE@"), role);
    sql += ownPersonFunctionSql(role) + cardsPolicySql(role) + userWriteGrants(role, true) + statisticsOffSql(true);
    const char *const tables[][10] = {
        { "CardDavBook", "BookID", "SalesPersonID", "URL", "SyncToken" },
        { "CardDavCard", "CardID", "BookID", "PersonID", "UID", "Href", "ETag", "FieldHash", "Card", "Pending" },
    };
    for (const auto &table : tables) {
        for (int c = 1; c < 10 && table[c]; ++c)
            sql += QStringLiteral("COMMENT ON COLUMN %1.%2 IS '%2';\n")
                       .arg(QLatin1String(table[0]), QLatin1String(table[c]));
    }
    return sql;
}

QStringList serverKeys()
{
    return { QStringLiteral("SalesPerson.salesPersonID"), QStringLiteral("Person.PersonID"),
        QStringLiteral("contactEntries.contactEntryID"), QStringLiteral("CardDavBook.BookID"),
        QStringLiteral("CardDavCard.CardID") };
}

QStringList serverPrivateTexts()
{
    QStringList names;
    for (const TextColumn &text : privateTextColumns())
        names << text.table + QLatin1Char('.') + text.column;
    return names;
}

QStringList serverUpgradeSql(const QString &groupRole)
{
    const QString role = quotedRole(groupRole);
    QStringList sql;
    // The rights of a database made before the keys were the server's alone: the whole table's
    // INSERT and UPDATE, the key among them. Revoking them takes the columns' rights too.
    QStringList tables;
    for (const UserTable &table : userTables())
        tables << QString::fromLatin1(table.table);
    sql << QStringLiteral("REVOKE INSERT, UPDATE ON %1 FROM %2").arg(tables.join(QStringLiteral(", ")), role)
        << userWriteGrants(role, false) + userWriteGrants(role, true);
    // An entry or card names its own user's persons only.
    sql << ownPersonFunctionSql(role)
        << QStringLiteral("DROP POLICY IF EXISTS own_rows ON contactEntries;") + entriesPolicySql(role)
        << QStringLiteral("DROP POLICY IF EXISTS own_rows ON CardDavCard;") + cardsPolicySql(role);
    // No per-value statistics of the texts; those gathered before go (a change of the column to
    // its own type drops them, and rebuilds its indexes, but rewrites no row).
    for (const TextColumn &text : privateTextColumns()) {
        const QString table = text.table.toLower(), column = text.column.toLower();
        sql << QStringLiteral("DO $$BEGIN IF EXISTS (SELECT 1 FROM pg_stats WHERE schemaname = current_schema() AND "
                              "tablename = '%1' AND attname = '%2') OR (SELECT attstattarget FROM pg_attribute WHERE "
                              "attrelid = '%1'::regclass AND attname = '%2') <> 0 THEN ALTER TABLE %1 ALTER COLUMN %2 "
                              "SET STATISTICS 0, ALTER COLUMN %2 TYPE TEXT COLLATE %3; END IF; END$$")
                   .arg(table, column, text.collation);
    }
    return sql;
}

} // namespace schema
