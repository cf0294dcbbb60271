// tarnel-admin's vCard and CSV export and import, and the contact log export, run as a user
// runs them.

#include "AdminRunner.h"
#include "exchange/VCard.h"
#include "platform/dao/Connection.h"
#include "records/CPerson.h"
#include "sync/Card.h"
#include "sync/SyncStore.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <sys/stat.h>

namespace {

// The thirteen text columns of a person, in the order every row in these tests uses: index 0 is
// LastName, 9 is Phone, 11 is EMail. The string serves as SELECT list, ORDER BY list and INSERT
// column list, and csvLayouts() splits it at ", ", so the separator must stay a comma and one
// blank. exportWritesTheCardsTheSyncWrites() also uses these positions as CPerson field numbers,
// so a reordering here has to follow those.
const QString Columns = QStringLiteral(
    "LastName, FirstName, Address, City, State, ZipCode, Company, Title, Department, Phone, FAX, EMail, Notes");

// The key comes back as text, ready to be spliced into the SQL of the other helpers. The name goes
// into the statement as it is, so it must hold no apostrophe; the tests pass it in upper case, as
// tarnel-admin prints user names.
QString userKey(const QString &db, const QString &name)
{
    return queryValue(db, "SELECT salesPersonID FROM SalesPerson WHERE UserName = '" + name + "'");
}

// A user's persons as comparable rows, in a fixed order.
QList<QStringList> personsOf(const QString &db, const QString &name)
{
    // PersonID and SalesPersonID are left out of the rows, since the same person has other keys
    // under another user. Sorting by every column shown makes the order independent of the order
    // of insertion, so the lists of two users can be compared directly.
    return queryRows(
        db, "SELECT " + Columns + " FROM Person WHERE SalesPersonID = " + userKey(db, name) + " ORDER BY " + Columns);
}

// Adds a person with every column given, through the plain SQLite API.
bool addPerson(const QString &db, const QString &user, const QStringList &values)
{
    sqlite3 *handle = nullptr;
    if (sqlite3_open(db.toUtf8().constData(), &handle) != SQLITE_OK)
        return false;
    // The program's own collations exist only on connections where they were registered, and a
    // handle from a plain sqlite3_open has none of them.
    dao::Connection::registerCollations(handle);
    sqlite3_stmt *stmt = nullptr;
    // The owner's key is written into the statement and the thirteen texts are bound. With fewer
    // than thirteen values the remaining columns become NULL instead of empty text; a fourteenth
    // makes the bind fail, and with it the call.
    const QString sql = "INSERT INTO Person (SalesPersonID, " + Columns + ") VALUES (" + userKey(db, user)
        + ", ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    bool ok = sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK;
    QList<QByteArray> texts;
    for (const QString &v : values)
        texts << v.toUtf8();
    // SQLite numbers parameters from 1, so the value at index 0 goes to parameter 1. The length is
    // given in UTF-8 bytes, not characters. An empty string is bound as empty text, not as NULL,
    // because constData() of an empty QByteArray still points to a terminator.
    for (int i = 0; ok && i < texts.size(); ++i)
        ok = sqlite3_bind_text(
                 stmt, i + 1, texts.at(i).constData(), static_cast<int>(texts.at(i).size()), SQLITE_TRANSIENT)
            == SQLITE_OK;
    ok = ok && sqlite3_step(stmt) == SQLITE_DONE;
    // Reached on failure too: when the prepare failed, stmt is still null, which sqlite3_finalize
    // accepts. The statement has to go before the connection, since sqlite3_close refuses to close
    // one with statements left open.
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    return ok;
}

// Records that the sync keeps the person on a CardDAV server under this UID.
bool giveSyncUid(const QString &db, const QString &user, const QString &personID, const QString &uid)
{
    sqlite3 *handle = nullptr;
    if (sqlite3_open(db.toUtf8().constData(), &handle) != SQLITE_OK)
        return false;
    // sqlite3_exec runs all the statements of the string in turn and stops at the first that
    // fails, so a true result means that the tables, the book and the card are all there.
    const QString sql = QString::fromUtf8(carddav::SyncStore::createSql())
        + "INSERT INTO CardDavBook (SalesPersonID, URL) VALUES (" + userKey(db, user)
        + ", 'https://dav.example/ana/');"
          "INSERT INTO CardDavCard (BookID, PersonID, UID, Href, FieldHash, Card, Pending) VALUES (1, "
        + personID + ", '" + uid + "', '/ana/" + uid + ".vcf', '', '', 0);";
    const bool ok = sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(handle);
    return ok;
}

// The same names in the same order as in Columns, but as a line of a file: no blanks after the
// commas, and CRLF at the end. A row below it needs twelve commas; in "Jovic,Ana,,,,,,,,011 1,,,"
// the phone is the tenth field.
const char *const CsvHeader
    = "LastName,FirstName,Address,City,State,ZipCode,Company,Title,Department,Phone,FAX,EMail,Notes\r\n";

} // namespace

// Each test prepares a file or the database, runs tarnel-admin through runAdmin(), and checks the
// exit code, the messages and then the persons stored. The tests expect exit 0 when nothing was
// refused, 2 when some records were refused beside others that could be read or for a malformed
// --columns or unknown --version, and 1 when the command gave up. A slot ending in _data supplies
// the rows for the slot of the same name, and init() runs again before each row.
class TestTransfer : public QObject
{
    Q_OBJECT

private:
    // One folder for the whole run, removed when the test object is destroyed. Files of earlier
    // tests and rows stay in it, and an export refuses a file that exists, so every export into
    // this folder needs a name of its own.
    QTemporaryDir m_dir;
    // Path of the database of the test now running. init() sets it, and Qt Test calls a _data slot
    // before init(), so no _data slot may use it.
    QString m_db;

private slots:
    void init()
    {
        // A fresh database for every test: Petar with the demo data and some awkward persons,
        // Ana with an empty address book.
        m_db = m_dir.filePath(QString("t%1.mdb").arg(QTest::currentTestFunction()));
        // The name is the same for all data rows of one test function, so the database of the row
        // before is still there and would otherwise carry its persons over.
        QFile::remove(m_db);
        QVERIFY(makeDatabase(m_db, { "petar", "ana" }));
        QCOMPARE(runAdmin({ "demo", m_db, "petar" }).exitCode, 0);
        // This person holds the characters that the two formats use themselves: comma, semicolon,
        // double quote, backslash and line breaks, besides an apostrophe and a hyphen in the
        // names. With "1;2" as phone and an e-mail address, it counts as a duplicate when imported
        // again.
        QVERIFY(addPerson(m_db, "PETAR",
            { "O'neil", "Jean-paul", "Ulica 1\nStan 4", "Nis", "NI", "18000", "A, B; C", "Sef \"nabavke\"", "", "1;2",
                "", "a@b.rs", "red 1\nred 2, \\ kraj" }));
        // Letters past ASCII, with notes of 255 two-byte letters, 510 bytes, well over the 75
        // octets at which vCard lines are folded. The plain letters a and e are written \x61 and
        // \x65 because a hex escape takes in every hex digit after it: \xa0 followed by a would be
        // read as one number.
        QVERIFY(addPerson(m_db, "PETAR",
            { QString::fromUtf8("\xc5\xa0\x61\xc5\xa1i\xc4\x87"), QString::fromUtf8("\xc4\x90or\xc4\x91\x65"), "", "",
                "", "", "", "", "", "", "", "", QString::fromUtf8("\xc5\xbe").repeated(255) }));
        // Only a company. This person and the one before have neither phone nor e-mail, and
        // secondImportSkipsDuplicates() counts on exactly two such persons, so another one added
        // here changes the numbers there.
        QVERIFY(addPerson(m_db, "PETAR", { "", "", "", "", "", "", "Samo Firma", "", "", "", "", "", "" }));
    }

    // The first word is the format, which completes the command names export- and import-; the
    // words after it are passed to the export as options.
    void roundTripIntoAnEmptyUser_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("vCard") << "vcard";
        QTest::newRow("vCard 3.0") << "vcard --version 3.0";
        QTest::newRow("CSV") << "csv";
        QTest::newRow("CSV with a byte-order mark") << "csv --bom";
    }

    // Exports Petar's persons, checks the bytes of the file, imports it for Ana and expects her
    // address book to equal his. The texts added below already have the capitals an import would
    // give them, as importNormalisesAsTyping() shows; a name such as "jovic" would come back as
    // "Jovic" and break the comparison.
    void roundTripIntoAnEmptyUser()
    {
        QFETCH(QString, format);
        // Values a spreadsheet would run, values longer than the boxes, an apostrophe of its own.
        QVERIFY(addPerson(m_db, "PETAR",
            { "=hyperlink(\"x\")", "+sum", "-1 Red\nDrugi", "@grad", "NEW YORK", "\t1", "'=firma", "''+", "Ana",
                "+381 64 123", "-", "ana.jovic@veoma-duga-adresa-firme.example", QString(900, 'n') + "\nkraj" }));
        // Line breaks of every kind in every field (3.0 and 4.0 have but one escape for them).
        QStringList breaks;
        for (int i = 0; i < 13; ++i)
            breaks << QString("Red %1\r\nDrugi\rTreci\nKraj").arg(i);
        // The import turns the state into upper case, so the mixed-case text of the loop would not
        // survive the round trip in this column.
        breaks[4] = "NI\rS"; // the state, upper case
        QVERIFY(addPerson(m_db, "PETAR", breaks));
        // Persons with neither a name, a company, a phone nor an e-mail, and blanks kept as stored.
        QVERIFY(addPerson(m_db, "PETAR", { "", "", "", "Novi Sad", "", "", "", "", "", "", "", "", "" }));
        QVERIFY(addPerson(m_db, "PETAR", { "", "", "", "", "", "", "", "", "", "", "", "", "samo napomena\r\n" }));
        QVERIFY(addPerson(m_db, "PETAR", { "", "", "", "", "", " 11000 ", "", "", "", " ", "", "", "" }));
        // For example "vcard --version 3.0" gives the format "vcard" and passes "--version" and
        // "3.0" on, while "csv" passes nothing on.
        const QStringList options = format.split(' ');
        format = options.first();
        // The name is made from the row's tag, "vCard 3.0" giving "export-vCard-3.0", so that no
        // row meets the file of another, which the export would refuse to overwrite.
        const QString file = m_dir.filePath("export-" + QString(QTest::currentDataTag()).replace(' ', '-'));
        const AdminRun exported = runAdmin(QStringList { "export-" + format, m_db, "petar", file } + options.mid(1));
        QCOMPARE(exported.exitCode, 0);
        const QList<QStringList> petar = personsOf(m_db, "PETAR");
        // Makes sure that the demo data is there: with only the few persons added by hand, the
        // comparisons below would pass while covering little.
        QVERIFY(petar.size() > 40);
        QVERIFY2(
            exported.out.contains(QString("Wrote %1 persons of PETAR").arg(petar.size())), qPrintable(exported.out));
        struct stat info;
        QCOMPARE(::stat(file.toUtf8().constData(), &info), 0);
        // The file holds personal data, so only its owner may read and write it. The mask leaves
        // the nine permission bits and drops the file type that st_mode also carries.
        QCOMPARE(info.st_mode & 0777, 0600u);
        const QByteArray written = fileBytes(file);
        if (format == "vcard") {
            // The version asked for, and an FN for every card, also of a person without a name.
            const QByteArray version = options.contains("3.0") ? "VERSION:3.0\r\n" : "VERSION:4.0\r\n";
            // The first count shows that the version asked for occurs once for each person, the
            // second that there are no more VERSION lines than persons. Together they rule out a
            // card of another version and a card with two such lines.
            QCOMPARE(written.count(version), petar.size());
            QCOMPARE(written.count("\r\nVERSION:"), petar.size());
            // What stands in for a missing name: the company, the city when there is no company,
            // and the postal code, here without the blanks stored around it.
            for (const char *fn : { "\r\nFN:Samo Firma\r\n", "\r\nFN:Novi Sad\r\n", "\r\nFN:11000\r\n" })
                QVERIFY2(written.contains(fn), fn);
            QVERIFY(!written.contains("\r\nFN:\r\n"));
            QCOMPARE(written.contains("TEL;TYPE=work,voice;VALUE=text:"), !options.contains("3.0"));
        } else {
            // Cells a spreadsheet would run come with an apostrophe first; a BOM only when asked.
            QCOMPARE(written.startsWith("\xef\xbb\xbf"), options.contains("--bom"));
            // The guard comes first and the CSV quoting after it: =hyperlink("x") becomes
            // '=hyperlink("x"), and then the whole cell is quoted with its inner quotes doubled.
            // The separators around each cell are part of the search, so a match inside a longer
            // value does not count.
            for (const char *cell : { "\r\n\"'=hyperlink(\"\"x\"\")\",'+sum,", ",\"'-1 Red\nDrugi\",", ",'@grad,",
                     ",\"'\t1\",", ",''=firma,", ",'''+,", ",'+381 64 123,", ",'-," })
                QVERIFY2(written.contains(cell), cell);
        }

        const AdminRun imported = runAdmin({ "import-" + format, m_db, "Ana", file });
        QCOMPARE(imported.exitCode, 0);
        // Not one is skipped, though some of these persons have no name, phone or e-mail: such
        // entries must not be taken for duplicates of each other. The user was given as "Ana" and
        // is reported as ANA.
        QVERIFY2(imported.out.contains(QString("%1 imported for ANA, 0 skipped").arg(petar.size())),
            qPrintable(imported.out + imported.err));
        QCOMPARE(personsOf(m_db, "ANA"), petar);
        // The same in the sqlite3 shell's terms: no row of one that the other lacks.
        const QString petarRows = "SELECT " + Columns + " FROM Person WHERE SalesPersonID = " + userKey(m_db, "PETAR");
        const QString anaRows = "SELECT " + Columns + " FROM Person WHERE SalesPersonID = " + userKey(m_db, "ANA");
        // EXCEPT works on sets, so it would miss a row stored twice; the comparison of the sorted
        // lists above covers that. Both directions are needed, since each one finds only the rows
        // that the right-hand side lacks.
        QCOMPARE(queryRows(m_db, petarRows + " EXCEPT " + anaRows), QList<QStringList>());
        QCOMPARE(queryRows(m_db, anaRows + " EXCEPT " + petarRows), QList<QStringList>());
        // Petar's own address book is as it was.
        QCOMPARE(personsOf(m_db, "PETAR"), petar);
    }

    // Every exported card carries a UID, the same for the same person from one export to the
    // next (programs that keep a card per file name the files by it); a person the sync keeps on
    // a CardDAV server has the sync's UID.
    void exportsAUidThatStays_data()
    {
        QTest::addColumn<QString>("version");
        QTest::newRow("vCard 4.0") << "4.0";
        QTest::newRow("vCard 3.0") << "3.0";
    }

    // Exports the same database twice, collects the UID lines of each file in order and compares
    // the two lists, then checks where each UID comes from: the sync's record for one person, the
    // person's key for the others.
    void exportsAUidThatStays()
    {
        QFETCH(QString, version);
        const QString petar = userKey(m_db, "PETAR");
        // The person with the lowest key gets the sync's UID. The check near the end needs this to
        // be some other person than the one with key 2.
        const QString synced = queryValue(m_db, "SELECT MIN(PersonID) FROM Person WHERE SalesPersonID = " + petar);
        QVERIFY(giveSyncUid(m_db, "PETAR", synced, "sync-uid-7"));

        QList<QStringList> uids;
        for (const QString name : { "first.vcf", "second.vcf" }) {
            // The version is part of the name because m_dir outlives the data row: "4.0first.vcf"
            // and "3.0first.vcf" can lie side by side.
            const QString file = m_dir.filePath(version + name);
            QCOMPARE(runAdmin({ "export-vcard", m_db, "petar", file, "--version", version }).exitCode, 0);
            QStringList cards;
            for (const QByteArray &card : fileBytes(file).split('\n')) {
                // Splitting at the line feed leaves the carriage return at the end of each line,
                // which trimmed() takes off. Reading single lines is enough here: "UID:" and a
                // UUID of 36 characters make 40, too short to be folded.
                if (card.startsWith("UID:"))
                    cards << QString::fromUtf8(card.mid(4).trimmed());
            }
            uids << cards;
        }
        const int persons = int(personsOf(m_db, "PETAR").size());
        // As many UIDs as persons and as many different ones, so no card lacks a UID and no two
        // share one. The second export must then give the same list in the same order.
        QCOMPARE(uids.first().size(), persons);
        QCOMPARE(QSet<QString>(uids.first().cbegin(), uids.first().cend()).size(), persons);
        QCOMPARE(uids.last(), uids.first());
        QVERIFY(uids.first().contains("sync-uid-7"));
        // The others are what earlier exports wrote, so that a folder of cards made by one is
        // updated, not doubled: a name-based UUID (version 5) of "Person/<key>" in Tarnel's namespace.
        const QUuid tarnel(QStringLiteral("6f1c3a52-8d0e-4b7a-9c55-2e4f7d1b9a30"));
        for (const QStringList &row : queryRows(
                 m_db, "SELECT PersonID FROM Person WHERE SalesPersonID = " + petar + " AND PersonID <> " + synced)) {
            // A version 5 UUID is computed from the namespace and the name alone, so the person
            // with key 5, as "Person/5", gets the same UID in every export without its being
            // stored. Changing the namespace or the prefix would give every person a new UID.
            const QString uid
                = QUuid::createUuidV5(tarnel, QString("Person/" + row.first())).toString(QUuid::WithoutBraces);
            QVERIFY2(uids.first().contains(uid), qPrintable(row.first() + ": " + uid));
        }
        // Key 2, as other programs work the UUID out.
        QCOMPARE(queryValue(m_db, "SELECT SalesPersonID FROM Person WHERE PersonID = 2"), petar);
        // The person with key 2 must not be the one the sync keeps, or its card would carry
        // "sync-uid-7" and the check below could not hold.
        QVERIFY(synced != "2");
        QVERIFY(uids.first().contains("07e57e38-9b2d-50b6-b5bd-bf05f667cd07"));
    }

    // The export writes each person's card as the sync writes a new card for it: the same
    // properties, with the same heads and values, in the same order.
    void exportWritesTheCardsTheSyncWrites_data()
    {
        QTest::addColumn<QString>("version");
        QTest::newRow("vCard 4.0") << "4.0";
        QTest::newRow("vCard 3.0") << "3.0";
    }

    // Parses the exported file and, for each person, builds the sync's card from the same fields,
    // then compares the two property by property and as whole serialised cards.
    void exportWritesTheCardsTheSyncWrites()
    {
        QFETCH(QString, version);
        QStringList breaks;
        // Unlike in roundTripIntoAnEmptyUser(), the state keeps its mixed case here: nothing is
        // imported, so no text is changed on the way.
        for (int i = 0; i < 13; ++i)
            breaks << QString("Red %1\r\nDrugi\rTreci\nKraj").arg(i);
        QVERIFY(addPerson(m_db, "PETAR", breaks));
        // A person with only a title and a department, and below it one with no text at all. Cards
        // for such persons have little to write, and export and sync have to agree on what they
        // put in them.
        QVERIFY(addPerson(m_db, "PETAR", { "", "", "", "", "", "", "", "Direktor", "Nabavka", "", "", "", "" }));
        QVERIFY(addPerson(m_db, "PETAR", { "", "", "", "", "", "", "", "", "", "", "", "", "" }));
        const QString petar = userKey(m_db, "PETAR");
        // The highest key this time, so that one of the compared cards carries the sync's UID.
        QVERIFY(giveSyncUid(m_db, "PETAR",
            queryValue(m_db, "SELECT MAX(PersonID) FROM Person WHERE SalesPersonID = " + petar), "sync-uid-8"));
        const QString file = m_dir.filePath("cards-" + version + ".vcf");
        QCOMPARE(runAdmin({ "export-vcard", m_db, "petar", file, "--version", version }).exitCode, 0);
        const vcard::ParseResult exported = vcard::parse(fileBytes(file));
        QVERIFY(exported.skipped.isEmpty());
        // The persons in the export's order, each as the program loads it.
        const QList<QStringList> rows = queryRows(m_db,
            "SELECT " + Columns + " FROM Person WHERE SalesPersonID = " + petar
                + " ORDER BY LastName, FirstName, PersonID");
        QCOMPARE(exported.cards.size(), rows.size());
        QVERIFY(rows.size() > 40);
        // Takes the raw text of the properties, so that a difference in a parameter or in the
        // escaping shows up, not only one in the decoded value.
        const auto lines = [](const QList<vcard::Property> &properties) {
            QList<QByteArray> raw;
            for (const vcard::Property &p : properties)
                raw << p.raw;
            return raw;
        };
        bool sawSynced = false;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            CPerson person;
            // Works because the columns were selected in the order of the CPerson field numbers.
            // Each row holds thirteen texts, so PersonFieldCount must not be greater than that.
            for (int field = 0; field < PersonFieldCount; ++field)
                person.setText(field, rows.at(i).at(field));
            const vcard::Card &card = exported.cards.at(i);
            QCOMPARE(card.version, version);
            const QList<const vcard::Property *> uids = card.all("UID");
            QCOMPARE(uids.size(), 1);
            sawSynced = sawSynced || uids.first()->value == "sync-uid-8";
            // The UID and the version are handed over from the exported card, so any difference
            // that remains lies in how the person's fields are written. Where the UID comes from
            // is tested by exportsAUidThatStays().
            const carddav::Card synced = carddav::Card::fromPerson(person, uids.first()->value, version);
            // The property lists come first because a failure there points at the property that
            // differs; the serialised text then covers the card as a whole.
            QCOMPARE(lines(card.properties), lines(synced.properties()));
            QCOMPARE(vcard::serialize(card), synced.serialize());
        }
        // Without this the loop could pass with the sync's UID missing from the file, as each card
        // is compared using whatever UID it has.
        QVERIFY(sawSynced);
    }

    void secondImportSkipsDuplicates_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("vCard") << "vcard";
        QTest::newRow("CSV") << "csv";
    }

    // Imports Petar's own export back into his address book, first with the check for duplicates
    // and then without it.
    void secondImportSkipsDuplicates()
    {
        QFETCH(QString, format);
        const QString file = m_dir.filePath("dup-" + format);
        QCOMPARE(runAdmin({ "export-" + format, m_db, "petar", file }).exitCode, 0);
        const qsizetype count = personsOf(m_db, "PETAR").size();
        // Only a shared phone or e-mail makes the same person: the two without either come in again.
        const int reachable = queryValue(m_db,
            "SELECT count(*) FROM Person WHERE SalesPersonID = " + userKey(m_db, "PETAR")
                + " AND (Phone <> '' OR EMail <> '')")
                                  .toInt();
        // Ties the demo data to this test: every person except the two from init() must have a
        // phone or an e-mail, or the counts below are off.
        QCOMPARE(reachable, count - 2);

        const AdminRun again = runAdmin({ "import-" + format, m_db, "petar", file });
        QCOMPARE(again.exitCode, 0);
        QVERIFY2(again.err.contains(QString("warning: %1 duplicate(s) skipped").arg(reachable)), qPrintable(again.err));
        QVERIFY2(again.err.contains("a person with the same name and phone"), qPrintable(again.err));
        QVERIFY2(again.out.contains(QString("2 imported for PETAR, %1 skipped").arg(reachable)), qPrintable(again.out));
        // With 50 persons, for example, 48 would be skipped and the two without phone and e-mail
        // added again, which makes 52.
        QCOMPARE(personsOf(m_db, "PETAR").size(), count + 2);

        const AdminRun forced = runAdmin({ "import-" + format, m_db, "petar", file, "--allow-duplicates" });
        QCOMPARE(forced.exitCode, 0);
        // Now all the persons of the file come in on top: with 50 in the file and 52 stored, 102,
        // which is twice 50 plus 2.
        QCOMPARE(personsOf(m_db, "PETAR").size(), 2 * count + 2);
    }

    void duplicatesInsideOneFileAreFound()
    {
        const QString file = m_dir.filePath("twice.csv");
        // The second row is the first in another case, the third has another phone. Two persons
        // remain, so entries are also compared with those accepted earlier from the same file. The
        // header is made a QByteArray first because two character pointers cannot be added.
        QVERIFY(writeBytes(file,
            QByteArray(CsvHeader) + "Jovic,Ana,,,,,,,,011 1,,,\r\n" + "JOVIC,ana,,,,,,,,011 1,,,\r\n"
                + "Jovic,Ana,,,,,,,,011 2,,,\r\n"));
        const AdminRun run = runAdmin({ "import-csv", m_db, "ana", file });
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains("twice.csv:3: Ana Jovic (phone \"011 1\") not imported"), qPrintable(run.err));
        QCOMPARE(personsOf(m_db, "ANA").size(), 2);

        // The same file again: every person is there already, nothing is refused, so exit 0.
        const AdminRun again = runAdmin({ "import-csv", m_db, "ana", file });
        QCOMPARE(again.exitCode, 0);
        // All three rows are skipped this time: the first and third match their own stored
        // persons, and the second matches the person stored from the first.
        QVERIFY2(again.out.contains("0 imported for ANA, 3 skipped, 0 unreadable"), qPrintable(again.out));
        QCOMPARE(personsOf(m_db, "ANA").size(), 2);
    }

    // A duplicate is not an error but a short row is: "Ilic,Milan" has two fields under a header
    // of three. The exit code stays 2 on the second run, although that run imports nobody.
    void refusedRowsBesideDuplicatesExitTwo()
    {
        const QString file = m_dir.filePath("half.csv");
        QVERIFY(writeBytes(file, "LastName,FirstName,Phone\r\nJovic,Ana,011 1\r\nIlic,Milan\r\n"));
        QCOMPARE(runAdmin({ "import-csv", m_db, "ana", file }).exitCode, 2);
        // Again: the one person is there already, the short row still refused.
        const AdminRun again = runAdmin({ "import-csv", m_db, "ana", file });
        QCOMPARE(again.exitCode, 2);
        QVERIFY2(again.out.contains("0 imported for ANA, 1 skipped, 1 unreadable"), qPrintable(again.out));
        QCOMPARE(personsOf(m_db, "ANA").size(), 1);
    }

    // Two entries are one person when the names match and they share a phone or an e-mail; without
    // names, when the company matches and they share one; never for lacking a name and a phone.
    void duplicatesByWhatMakesAPerson_data()
    {
        QTest::addColumn<QByteArray>("rows"); // LastName,FirstName,Company,Phone,EMail
        QTest::addColumn<int>("imported");
        // Names are compared without regard to case and to blanks around them, and phones without
        // regard to separators, so "011/123" and "011 123" are one number.
        QTest::newRow("names and phone, written differently") << QByteArray("Jovic,Ana,,011/123,\r\n"
                                                                            " jovic , ANA ,,011 123,\r\n")
                                                              << 1;
        // The first entry has no phone and the second has one. That does not keep them apart,
        // since the shared e-mail is enough.
        QTest::newRow("names and e-mail in another case") << QByteArray("Jovic,Ana,,,ana@x.rs\r\n"
                                                                        "Jovic,Ana,,064 1,ANA@X.RS\r\n")
                                                          << 1;
        // Case is ignored for letters past ASCII too, and a run of blanks and tabs inside a name
        // counts as one blank. The literals are broken before e and E because these are hex digits
        // and would be taken into the escape before them.
        QTest::newRow("names past ASCII in another case, blanks inside") << QByteArray("Jovi\xC4\x87,\xC4\x90or\xC4\x91"
                                                                                       "e Ana,,011 1,\r\n"
                                                                                       "JOVI\xC4\x86,\xC4\x90OR\xC4\x90"
                                                                                       "E \t ANA,,011-1,\r\n")
                                                                         << 1;
        QTest::newRow("e-mail with blanks and tabs around it") << QByteArray("Jovic,Ana,,,ana@x.rs\r\n"
                                                                             "Jovic,Ana,,, \tAna@X.rs  \r\n")
                                                               << 1;
        QTest::newRow("the same names, nothing shared") << QByteArray("Jovic,Ana,,011 1,a@x.rs\r\n"
                                                                      "Jovic,Ana,,011 2,b@x.rs\r\n")
                                                        << 2;
        QTest::newRow("the same phone, other names") << QByteArray("Jovic,Ana,,011 1,\r\nJovic,Vesna,,011 1,\r\n") << 2;
        QTest::newRow("the same names, neither phone nor e-mail") << QByteArray("Jovic,Ana,Dunav,,\r\n"
                                                                                "Jovic,Ana,Dunav,,\r\n")
                                                                  << 2;
        QTest::newRow("companies without names, one phone") << QByteArray(",,Dunav Promet,011 1,\r\n"
                                                                          ",,DUNAV PROMET,011 1,\r\n")
                                                            << 1;
        QTest::newRow("companies without names, one e-mail") << QByteArray(",,Dunav,,office@dunav.rs\r\n"
                                                                           ",,Dunav,011 9,office@dunav.rs\r\n")
                                                             << 1;
        QTest::newRow("other companies, one phone") << QByteArray(",,Dunav,011 1,\r\n,,Sava,011 1,\r\n") << 2;
        QTest::newRow("no name, no company, one e-mail") << QByteArray(",,,,info@x.rs\r\n,,,,info@x.rs\r\n") << 2;
        // One entry has a name and the other only the company. They share the company and the
        // phone and are still two entries, as a person is not the firm he works for.
        QTest::newRow("a company and a person of it")
            << QByteArray(",,Dunav,011 1,\r\nJovic,Ana,Dunav,011 1,\r\n") << 2;
    }

    void duplicatesByWhatMakesAPerson()
    {
        QFETCH(QByteArray, rows);
        QFETCH(int, imported);
        const QString file = m_dir.filePath("pair.csv");
        QVERIFY(writeBytes(file, "LastName,FirstName,Company,Phone,EMail\r\n" + rows));
        const AdminRun run = runAdmin({ "import-csv", m_db, "ana", file });
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(personsOf(m_db, "ANA").size(), imported);
        QCOMPARE(run.err.contains("pair.csv:3: "), imported == 1);
    }

    // The column names of the header may come in any case and order. The import gives names, city
    // and address a capital at the start of each word, also after a line break, puts the state in
    // upper case and trims these fields.
    void importNormalisesAsTyping()
    {
        const QString file = m_dir.filePath("cases.csv");
        QVERIFY(writeBytes(file,
            "firstname,LASTNAME,City,State,Address,Phone,Notes\r\n"
            "  petar ,PETROVIC,NOVI SAD, ns ,\"knez mihailova 1\nstan 2\", 011 1 , Napomena \r\n"));
        QCOMPARE(runAdmin({ "import-csv", m_db, "ana", file }).exitCode, 0);
        const auto rows = queryRows(m_db,
            "SELECT FirstName, LastName, City, State, Address, Phone, Notes, Company, "
            "SalesPersonID FROM Person WHERE SalesPersonID = "
                + userKey(m_db, "ANA"));
        QCOMPARE(rows.size(), 1);
        // Phone and notes keep their blanks, " 011 1 " staying as it is, and the Company column
        // that the file lacks is stored as empty text, not left out.
        QCOMPARE(rows.first(),
            (QStringList { "Petar", "Petrovic", "Novi Sad", "NS", "Knez Mihailova 1\nStan 2", " 011 1 ", " Napomena ",
                "", userKey(m_db, "ANA") }));
    }

    void longValuesAreKeptWhole_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("CSV") << "csv"
                             << QByteArray(CsvHeader) + "Jovic,Ana,,,,,,,,1,,ana.jovic@veoma-duga-adresa.rs,\r\n"
                + "Ilic,Milan,,,,,,,,2,,m@i.rs,\r\n";
        // The two cards give TEL and EMAIL in opposite order, so the result must not depend on
        // which comes first.
        QTest::newRow("vCard") << "vcard"
                               << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nN:Jovic;Ana;;;\r\nTEL:1\r\n"
                                             "EMAIL:ana.jovic@veoma-duga-adresa.rs\r\nEND:VCARD\r\n"
                                             "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Ilic;Milan;;;\r\nEMAIL:m@i.rs\r\n"
                                             "TEL:2\r\nEND:VCARD\r\n");
    }

    void longValuesAreKeptWhole()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, file);
        const QString path = m_dir.filePath("long." + format);
        QVERIFY(writeBytes(path, file));
        const AdminRun run = runAdmin({ "import-" + format, m_db, "ana", path });
        QCOMPARE(run.exitCode, 0);
        // Nothing on the error output, so the long address is taken without a warning as well as
        // without being cut.
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        const auto rows = personsOf(m_db, "ANA");
        QCOMPARE(rows.size(), 2);
        // personsOf() sorts by last name first, so Ilic is row 0 and Jovic row 1, whatever the
        // order in the file. Column 11 is the e-mail.
        QCOMPARE(rows.at(1).at(0), QString("Jovic"));
        QCOMPARE(rows.at(1).at(11), QString("ana.jovic@veoma-duga-adresa.rs"));
    }

    void csvLayouts_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QStringList>("expected"); // "Column=value", or "Notes~line" for a line the notes hold
        // One e-mail cell can hold several addresses separated by ":::"; the first becomes the
        // e-mail and the second goes to the notes. The post office box is added to the street as a
        // line of its own. Middle name and country have no column and are kept in the notes with a
        // label, while the birthday is only reported as left out.
        QTest::newRow("Google Contacts") << QByteArray(
            "First Name,Middle Name,Last Name,Organization Name,Organization Title,E-mail 1 - Label,"
            "E-mail 1 - Value,Phone 1 - Label,Phone 1 - Value,Phone 2 - Label,Phone 2 - Value,Address 1 - "
            "Label,Address 1 - Street,Address 1 - City,Address 1 - PO Box,Address 1 - Postal Code,Address "
            "1 - Country,Notes,Birthday\r\n"
            "Ana,Marija,Jovic,Dunav,Direktor,* Work,ana@dunav.rs ::: ana2@x.rs,Mobile,064 111,Work Fax,"
            "011 222,Work,Knez Mihailova 1,Beograd,45,11000,Srbija,Napomena,1990-01-01\r\n")
                                         << "Google Contacts"
                                         << QStringList { "FirstName=Ana", "LastName=Jovic", "Company=Dunav",
                                                "Title=Direktor", "EMail=ana@dunav.rs", "Phone=064 111", "FAX=011 222",
                                                "Address=Knez Mihailova 1\nP.o. Box 45", "City=Beograd",
                                                "ZipCode=11000", "Notes~Napomena", "Notes~Middle name: Marija",
                                                "Notes~Country: Srbija", "Notes~E-mail (work): ana2@x.rs",
                                                "left out~Birthday" };
        // The work address is preferred to the home address that stands before it in the file, and
        // the home address moves to the notes. The notes are compared exactly here, so nothing
        // else may be written into them.
        QTest::newRow("Google Contacts, older layout")
            << QByteArray("Name,Given Name,Family Name,E-mail 1 - Type,E-mail 1 - Value,E-mail 2 - Type,E-mail 2 - "
                          "Value,Phone 1 - Type,Phone 1 - Value,Organization 1 - Name,Organization 1 - Title\r\n"
                          "Petar Petrovic,Petar,Petrovic,Home,p@kuca.rs,* Work,p@sava.rs,Work,011 333,Sava,Agent\r\n")
            << "Google Contacts (older layout)"
            << QStringList { "FirstName=Petar", "LastName=Petrovic", "EMail=p@sava.rs", "Phone=011 333", "Company=Sava",
                   "Title=Agent", "Notes=E-mail (home): p@kuca.rs" };
        // The column Title holds the form of address, "Mr.", which goes to the notes as a prefix;
        // the person's title comes from Job Title. The business phone becomes the phone, the
        // mobile one a line in the notes.
        QTest::newRow("Outlook") << QByteArray(
            "Title,First Name,Middle Name,Last Name,Suffix,Company,Department,Job Title,Business Street,"
            "Business City,Business State,Business Postal Code,Business Country/Region,Business Fax,"
            "Business Phone,Mobile Phone,E-mail Address,E-mail Type,Notes,Birthday\r\n"
            "Mr.,John,,Smith,Jr.,Contoso,Sales,Manager,1 Main St,Seattle,WA,98101,USA,555-0101,555-0100,"
            "555-0199,john@contoso.example,SMTP,Met at the fair,0/0/00\r\n")
                                 << "Outlook"
                                 << QStringList { "FirstName=John", "LastName=Smith", "Company=Contoso",
                                        "Department=Sales", "Title=Manager", "Address=1 Main St", "City=Seattle",
                                        "State=WA", "ZipCode=98101", "Phone=555-0100", "FAX=555-0101",
                                        "EMail=john@contoso.example", "Notes~Met at the fair", "Notes~Prefix: Mr.",
                                        "Notes~Suffix: Jr.", "Notes~Country: USA", "Notes~Phone (mobile): 555-0199" };
        // The first and last name are empty in this row, so both are taken from the display name,
        // "Marko Horvat".
        QTest::newRow("Thunderbird") << QByteArray(
            "First Name,Last Name,Display Name,Nickname,Primary Email,Secondary Email,Work Phone,Home "
            "Phone,Fax Number,Mobile Number,Work Address,Work City,Work State,Work ZipCode,Work Country,"
            "Job Title,Department,Organization,Notes\r\n"
            ",,Marko Horvat,Mare,marko@drvo.hr,m@kuca.hr,01 222,01 333,01 444,091 555,Ilica 1,Zagreb,,"
            "10000,Hrvatska,Prodavac,Prodaja,Drvo Dom,\r\n")
                                     << "Thunderbird"
                                     << QStringList { "FirstName=Marko", "LastName=Horvat", "EMail=marko@drvo.hr",
                                            "Phone=01 222", "FAX=01 444", "Company=Drvo Dom", "Address=Ilica 1",
                                            "City=Zagreb", "Notes~Nickname: Mare", "Notes~E-mail: m@kuca.hr",
                                            "Notes~Phone (home): 01 333", "Notes~Phone (mobile): 091 555" };
        // These bytes are not valid UTF-8, and no option names an encoding, so the import has to
        // settle on Windows-1250 and on the semicolon by itself and say so in its output. The
        // layout is still recognised by the column names.
        QTest::newRow("semicolons and Windows-1250, as a spreadsheet writes them")
            << QByteArray("First Name;Last Name;Company;Business Phone;E-mail Address\r\n"
                          "\xd0or\xf0"
                          "e;Petrovi\xe6;\x8aumarstvo;011 1;d@s.rs\r\n")
            << "Outlook"
            << QStringList { QString::fromUtf8("FirstName=Đorđe"), QString::fromUtf8("LastName=Petrović"),
                   QString::fromUtf8("Company=Šumarstvo"), "Phone=011 1", "EMail=d@s.rs", "read~Windows-1250",
                   "read~separated by \";\"" };
        // The lambda puts the bytes together because the text contains zero bytes, at which a
        // plain literal would end. Each UTF-16 unit takes two bytes, hence size() * 2. They are
        // copied in the machine's own byte order, which the mark FF FE declares to be
        // little-endian.
        QTest::newRow("UTF-16 with a byte-order mark") << [] {
            QByteArray bytes("\xff\xfe");
            const QString text = QString::fromUtf8("LastName\tFirstName\tPhone\r\nŠimić\tAna\t1\r\n");
            bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
            return bytes;
        }() << "Tarnel" << QStringList { QString::fromUtf8("LastName=Šimić"), "FirstName=Ana", "read~UTF-16LE" };
    }

    void csvLayouts()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, layout);
        QFETCH(QStringList, expected);
        const QString path = m_dir.filePath("layout.csv");
        QVERIFY(writeBytes(path, file));
        const AdminRun run = runAdmin({ "import-csv", m_db, "ana", path });
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains("read as " + layout + " CSV"), qPrintable(run.out));
        const auto rows
            = queryRows(m_db, "SELECT " + Columns + " FROM Person WHERE SalesPersonID = " + userKey(m_db, "ANA"));
        QCOMPARE(rows.size(), 1);
        const QStringList names = Columns.split(", ");
        for (const QString &check : expected) {
            const qsizetype exact = check.indexOf('=');
            const qsizetype part = check.indexOf('~');
            if (part > 0 && (exact < 0 || part < exact)) {
                const QString where = check.left(part);
                // Two words in place of a column name choose the program's output: "left out"
                // searches the error output and "read" the standard output. Anything else has to
                // be a name from Columns, since indexOf() gives -1 for an unknown one and at()
                // must not be called with that.
                const QString text = where == "left out" ? run.err
                    : where == "read"                    ? run.out
                                                         : rows.first().at(names.indexOf(where));
                QVERIFY2(text.contains(check.mid(part + 1)), qPrintable(check + "\n  in: " + text));
            } else {
                QCOMPARE(rows.first().at(names.indexOf(check.left(exact))), check.mid(exact + 1));
            }
        }
    }

    void companiesWithoutNamesAreNotOnePerson()
    {
        const QString path = m_dir.filePath("firms.csv");
        QVERIFY(writeBytes(path,
            "Company,Phone,EMail\r\nMorava Gradnja,034 1,\r\nDunav Promet,011 2,\r\nMorava Gradnja,034 3,\r\n"
            "MORAVA GRADNJA,034 1,\r\n"));
        const AdminRun run = runAdmin({ "import-csv", m_db, "ana", path });
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains("firms.csv:5: Morava Gradnja (phone \"034 1\") not imported: a person with the same "
                                  "company and phone"),
            qPrintable(run.err));
        QCOMPARE(personsOf(m_db, "ANA").size(), 3);
    }

    // A header without a single known column stops the import, and the message has to tell the
    // user what would be accepted: Tarnel's own columns and the names of the known layouts.
    void unknownHeaderIsRefusedNamingTheColumns()
    {
        const QString path = m_dir.filePath("other.csv");
        QVERIFY(writeBytes(path, "Ime,Prezime\r\nAna,Jovic\r\n"));
        const AdminRun run = runAdmin({ "import-csv", m_db, "ana", path });
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("LastName,FirstName,Address")
                && run.err.contains("Google Contacts, Outlook or "
                                    "Thunderbird"),
            qPrintable(run.err));
        QCOMPARE(personsOf(m_db, "ANA").size(), 0);
    }

    void csvProblems_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("imported");
        QTest::addColumn<QString>("message");
        QTest::newRow("a missing header") << QByteArray("Jovic,Ana,Beograd\r\nIlic,Milan,Nis\r\n") << 1 << 0
                                          << "the first row is not a header of person columns";
        QTest::newRow("a column named twice")
            << QByteArray("LastName,lastname\r\nA,B\r\n") << 1 << 0 << "names the column LastName twice";
        QTest::newRow("a short row") << QByteArray("LastName,FirstName,Phone\r\nJovic,Ana,1\r\nIlic,Milan\r\n"
                                                   "Simic,Vesna,3\r\n")
                                     << 2 << 2 << "x.csv:3: row not read: it has 2 field(s), the header has 3";
        QTest::newRow("a long row") << QByteArray("LastName,FirstName\r\nJovic,Ana,1\r\nIlic,Milan\r\n") << 2 << 1
                                    << "x.csv:2: row not read: it has 3 field(s), the header has 2";
        // Thunderbird ends every row of its export with a comma the header lacks: an empty field
        // past the header is read, a filled one is not.
        QTest::newRow("a row one field longer, the extra one empty")
            << QByteArray("LastName,FirstName\r\nJovic,Ana,\r\nIlic,Milan, \r\nSimic,Vesna,3\r\n") << 2 << 2
            << "x.csv:4: row not read: it has 3 field(s), the header has 2";
        QTest::newRow("an unknown column") << QByteArray("LastName,Mobile\r\nJovic,064 1\r\n") << 0 << 1
                                           << "ignored columns that Tarnel does not keep: Mobile";
        QTest::newRow("an empty row") << QByteArray("LastName,FirstName\r\n,\r\nJovic,Ana\r\n") << 2 << 1
                                      << "x.csv:2: row not read: it has no text in any person column";
        QTest::newRow("a quote that never closes") << QByteArray("LastName\r\n\"Jovic\r\n") << 1 << 0 << "never ends";
        // The rows are stored as they are read, in one transaction: a fault further on undoes them.
        QTest::newRow("rows before a quote that never closes")
            << QByteArray("LastName\r\nJovic\r\nIlic\r\n\"Simic\r\n") << 1 << 0 << "never ends";
        // The expected message does double duty: csvProblems() recognises the words "is not known"
        // in it and then adds the --encoding option with the unknown name.
        QTest::newRow("not named by its encoding")
            << QByteArray("LastName\r\nJovi\xe6\r\n") << 1 << 0 << "Windows-1250x\" is not known";
        QTest::newRow("only a title") << QByteArray("LastName,Title\r\n,Direktor\r\n") << 1 << 0
                                      << "x.csv:2: row not stored: it has no name, company, phone or e-mail";
        QTest::newRow("an empty file") << QByteArray() << 1 << 0 << "is empty";
        // An escape sequence from the file is shown, never sent to the terminal as it stands.
        QTest::newRow("a column named with an escape sequence") << QByteArray(
            "LastName,\x1b[2J\x07\xc2\x9b"
            "1A\r\nJovic,x\r\n") << 0 << 1 << "ignored columns that Tarnel does not keep: \\x1B[2J\\x07\\x9B1A";
    }

    void csvProblems()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, exitCode);
        QFETCH(int, imported);
        QFETCH(QString, message);
        const QString path = m_dir.filePath("x.csv");
        QVERIFY(writeBytes(path, file));
        QStringList arguments = { "import-csv", m_db, "ana", path };
        // Only one data row needs an option, so it is picked out by its message instead of by a
        // column of its own.
        if (message.contains("is not known"))
            arguments << "--encoding"
                      << "Windows-1250x";
        const AdminRun run = runAdmin(arguments);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        // Every row is held to this, not only the one with the escape sequence: apart from line
        // feed and tab, no control character may reach the terminal, neither below the blank nor
        // DEL nor U+0080 to U+009F. A failure prints the code of the character in hex.
        for (const QString &output : { run.out, run.err }) {
            for (const QChar c : output)
                QVERIFY2(
                    c == '\n' || c == '\t' || (c >= ' ' && c != QChar(0x7f) && (c < QChar(0x80) || c > QChar(0x9f))),
                    qPrintable(QString::number(c.unicode(), 16)));
        }
        QCOMPARE(personsOf(m_db, "ANA").size(), imported);
    }

    void vcardProblems_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("imported");
        QTest::addColumn<QString>("message");
        // The byte E6 is followed by a semicolon, which cannot continue a UTF-8 sequence. Here the
        // CSV import's switch to Windows-1250 has no counterpart: the file is refused as a whole,
        // with the line named.
        QTest::newRow("not UTF-8") << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Jovi\xe6;Ana\r\nEND:VCARD\r\n") << 1
                                   << 0 << "x.vcf: not UTF-8 text (line 3); save the file as UTF-8";
        QTest::newRow("not a vCard file") << QByteArray("LastName\r\nJovic\r\n") << 1 << 0 << "no vCard in the file";
        // A card of an unknown version is skipped with the line on which it begins, and the card
        // after it is still imported, so the exit code is 2 and not 1.
        QTest::newRow("skipped cards and ignored properties")
            << QByteArray("BEGIN:VCARD\r\nVERSION:5.0\r\nN:New;Card\r\nEND:VCARD\r\n"
                          "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Jovic;Ana\r\nPHOTO:x\r\nEND:VCARD\r\n")
            << 2 << 1 << "x.vcf:1: card not read: vCard version 5.0 is not supported";
        QTest::newRow("nothing to import") << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nBDAY:1990\r\nEND:VCARD\r\n")
                                           << 1 << 0 << "x.vcf:1: card not read: nothing to keep";
        // The list is sorted by name and not by position, BDAY before PHOTO, with the number of
        // times each occurs. Ignored properties leave the exit code at 0.
        QTest::newRow("ignored properties are listed")
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Jovic;Ana\r\nPHOTO:x\r\nBDAY:1990-01-01\r\nEND:VCARD\r\n")
            << 0 << 1 << "ignored vCard properties that Tarnel does not keep: BDAY (1), PHOTO (1)";
        QTest::newRow("a property named with an escape sequence")
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Jovic;Ana\r\nX-\x1b[2J\x1b[1A\bA:1\r\nEND:VCARD\r\n") << 0
            << 1 << "ignored vCard properties that Tarnel does not keep: X-\\x1B[2J\\x1B[1A\\x08A (1)";
    }

    void vcardProblems()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, exitCode);
        QFETCH(int, imported);
        QFETCH(QString, message);
        const QString path = m_dir.filePath("x.vcf");
        QVERIFY(writeBytes(path, file));
        const AdminRun run = runAdmin({ "import-vcard", m_db, "ana", path });
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        // The same check of every character as in csvProblems(), because names of properties come
        // from the file and are repeated in the messages.
        for (const QString &output : { run.out, run.err }) {
            for (const QChar c : output)
                QVERIFY2(
                    c == '\n' || c == '\t' || (c >= ' ' && c != QChar(0x7f) && (c < QChar(0x80) || c > QChar(0x9f))),
                    qPrintable(QString::number(c.unicode(), 16)));
        }
        QCOMPARE(personsOf(m_db, "ANA").size(), imported);
    }

    void inputsTooLargeOrEndlessAreRefused_data()
    {
        QTest::addColumn<QString>("command");
        // "sparse": a file of 600 MiB that takes no disk; "pipe": 600 MiB of zeros through a
        // FIFO; otherwise the path itself.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        // A CSV file is read row by row, whatever its size: a row beyond any person's is refused.
        QTest::newRow("import-csv, a file over the bound of a vCard file")
            << "import-csv"
            << "sparse"
            << "holds more than 64 million characters, more than a row of persons";
        for (const QString command : { "import-vcard", "import-csv" }) {
            const QByteArray kind = command.toUtf8();
            // The vCard import reads a file of any size a card at a time; a line longer than any
            // card (here 600 MiB of zeros after BEGIN:VCARD) is no vCard. The CSV import reads a
            // pipe whole first (it reads its file twice), within the bound.
            const bool vcard = command == "import-vcard";
            if (vcard)
                QTest::newRow(kind + ", a file over the bound")
                    << command << "sparse"
                    << "big: line 2 is longer than 64 MiB, more than a card holds; nothing was imported";
            QTest::newRow(kind + ", a pipe that goes on")
                << command << "pipe"
                << (vcard ? "fifo: line 1 is longer than 64 MiB, more than a card holds; nothing was imported"
                          : "is larger than 512 MiB");
            // Refused for what it is, before its content matters, since reading it to the end
            // would never finish.
            QTest::newRow(kind + ", a device that never ends") << command << "/dev/zero"
                                                               << "/dev/zero is a device, not a file";
        }
    }

    void inputsTooLargeOrEndlessAreRefused()
    {
        QFETCH(QString, command);
        QFETCH(QString, file);
        QFETCH(QString, message);
        QTemporaryDir work;
        QProcess writer;
        if (file == "sparse") {
            file = work.filePath("big");
            QFile big(file);
            QVERIFY(big.open(QIODevice::WriteOnly));
            // A proper first line lets the command accept the beginning, so it is the endless line
            // after it that gets refused.
            QVERIFY(big.write(command == "import-csv" ? "LastName,FirstName\r\n" : "BEGIN:VCARD\r\n") > 0);
            // Growing the file past its written end stores nothing; the gap reads as zeros. 600
            // MiB is more than both the 64 MiB allowed for a line and the 512 MiB allowed for a
            // pipe.
            QVERIFY(big.resize(qint64(600) << 20));
        } else if (file == "pipe") {
            file = work.filePath("fifo");
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
            // dd has to be started first, but it waits when opening the FIFO until tarnel-admin
            // opens the other end, so nothing is written before there is a reader.
            writer.start("dd", { "if=/dev/zero", "of=" + file, "bs=1M", "count=600", "status=none" });
            QVERIFY(writer.waitForStarted());
        }
        const AdminRun run = runAdmin({ command, m_db, "ana", file });
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QCOMPARE(personsOf(m_db, "ANA").size(), 0);
        // Only the pipe rows start a process; for the others the state is NotRunning from the
        // beginning. dd has to be gone before the temporary folder with its FIFO is removed.
        if (writer.state() != QProcess::NotRunning) {
            writer.kill(); // the reader stopped early: dd waits on a pipe nobody reads
            writer.waitForFinished();
        }
    }

    void importReadsAPipe()
    {
        // Standard input as the file: a pipe is read to its end, and only a device is refused.
        const AdminRun run = runAdmin({ "import-vcard", m_db, "ana", "/dev/stdin" },
            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Jovic;Ana\r\nEND:VCARD\r\n");
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(personsOf(m_db, "ANA").size(), 1);
    }

    // "DB" stands for the database path, which is not set yet while the rows are built; the test
    // puts it in. The other names are relative to the test's working folder.
    void wrongTargetsChangeNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("export over an existing file")
            << QStringList { "export-csv", "DB", "petar", "existing" } << "already exists";
        QTest::newRow("log export over an existing file")
            << QStringList { "export-log-csv", "DB", "petar", "existing" } << "already exists";
        QTest::newRow("export into a missing folder")
            << QStringList { "export-vcard", "DB", "petar", "no/such/x.vcf" } << "does not exist";
        QTest::newRow("export of an unknown user")
            << QStringList { "export-vcard", "DB", "marko", "new.vcf" } << "has no user MARKO";
        QTest::newRow("import for an unknown user")
            << QStringList { "import-csv", "DB", "marko", "existing" } << "has no user MARKO";
        QTest::newRow("import of a missing file")
            << QStringList { "import-vcard", "DB", "ana", "missing.vcf" } << "cannot read";
        QTest::newRow("a missing database")
            << QStringList { "export-csv", "missing.mdb", "ana", "new.csv" } << "no such file";
    }

    // Runs each command in a folder with a single file and compares the folder, the content of
    // that file and all persons before and after.
    void wrongTargetsChangeNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QTemporaryDir work;
        QVERIFY(writeBytes(work.filePath("existing"), "somebody's file\n"));
        for (QString &argument : arguments) {
            if (argument == "DB")
                argument = m_db;
        }
        const QList<QStringList> persons = queryRows(m_db, "SELECT * FROM Person ORDER BY PersonID");
        const AdminRun run = runAdmin(arguments, {}, work.path());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QCOMPARE(fileBytes(work.filePath("existing")), QByteArray("somebody's file\n"));
        // No new file may remain, not even an empty or half-written one from an export that
        // failed.
        QCOMPARE(folderEntries(work.path()), QStringList { "existing" });
        QCOMPARE(queryRows(m_db, "SELECT * FROM Person ORDER BY PersonID"), persons);
    }

    void contactLogExport()
    {
        // An entry of Ana's must not appear in Petar's log.
        QCOMPARE(runAdmin({ "generate", m_db, "ana", "--persons", "2", "--entries", "5" }).exitCode, 0);
        // Petar's entries come from the demo data of init(); Ana's are made just above so that the
        // export has something it must leave out.
        const QString file = m_dir.filePath("log.csv");
        const AdminRun run = runAdmin({ "export-log-csv", m_db, "petar", file });
        QCOMPARE(run.exitCode, 0);
        const QString text = QString::fromUtf8(fileBytes(file));
        QVERIFY(text.startsWith("Date,Person,Type,Notes\r\n"));

        // Builds from the tables what the file should contain. The left joins keep entries without
        // a person or a known type, with empty text in their place, and trim() removes the blank
        // that remains when only one of the two names is there. The export must sort in the same
        // way, newest first and, on the same date, the later row first.
        const auto expected = queryRows(m_db,
            "SELECT e.contactDate, trim(coalesce(p.FirstName, '') || ' ' || coalesce(p.LastName, '')), "
            "coalesce(t.contactTypeDescription, ''), e.contactDescription FROM contactEntries e "
            "LEFT JOIN Person p ON p.PersonID = e.PersonID LEFT JOIN contactTypes t ON "
            "t.contactTypeID = e.contactType WHERE e.SalesPersonID = "
                + userKey(m_db, "PETAR") + " ORDER BY e.contactDate DESC, e.rowid DESC");
        QVERIFY(expected.size() >= 200);
        QVERIFY2(
            run.out.contains(QString("Wrote %1 contact entries of PETAR").arg(expected.size())), qPrintable(run.out));

        // Read back with the sqlite3-independent parser of the tests: split rows by CRLF outside quotes.
        QList<QStringList> rows;
        QStringList row;
        QString field;
        bool quoted = false;
        // Starts just behind the header line. Outside quotes a comma ends a field and CRLF a row;
        // inside quotes both are plain text. A last row without CRLF would not be added to the
        // list, so the comparison would then fail.
        for (qsizetype i = QString("Date,Person,Type,Notes\r\n").size(); i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (quoted) {
                // A doubled quote inside a quoted field stands for one quote, so "a""b" is read as
                // a"b. It has to be looked for before the single quote, which ends the quoted
                // part, and the extra step forward keeps the second quote from being read again.
                if (c == '"' && i + 1 < text.size() && text.at(i + 1) == '"') {
                    field += '"';
                    ++i;
                } else if (c == '"') {
                    quoted = false;
                } else {
                    field += c;
                }
            } else if (c == '"') {
                quoted = true;
            } else if (c == ',') {
                row << field;
                // The step forward passes the line feed of the pair. A carriage return or line
                // feed by itself outside quotes would become part of the field.
                field.clear();
            } else if (c == '\r' && text.mid(i, 2) == "\r\n") {
                row << field;
                field.clear();
                rows << row;
                row.clear();
                ++i;
            } else {
                field += c;
            }
        }
        // The texts are compared as stored, which works as long as no demo entry begins with a
        // character that the export guards with an apostrophe;
        // contactLogExportGuardsFormulaCells() covers those.
        QCOMPARE(rows, expected);
        // Entries begun while all persons were shown have no person.
        QVERIFY(std::any_of(rows.cbegin(), rows.cend(), [](const QStringList &r) { return r.at(1).isEmpty(); }));
    }
    // The log's notes are free text: what a spreadsheet would run gets an apostrophe first.
    void contactLogExportGuardsFormulaCells()
    {
        const QString person = queryValue(
            m_db, "SELECT PersonID FROM Person WHERE SalesPersonID = " + userKey(m_db, "PETAR") + " LIMIT 1");
        sqlite3 *handle = nullptr;
        QCOMPARE(sqlite3_open(m_db.toUtf8().constData(), &handle), SQLITE_OK);
        dao::Connection::registerCollations(handle);
        // The date is completed from the bound number, 1 giving 2099-01-01 and 8 giving
        // 2099-01-08. The fixed zero before it leaves room for nine notes at most.
        const QString sql = "INSERT INTO contactEntries (SalesPersonID, PersonID, contactDate, contactType, "
                            "contactDescription) VALUES ("
            + userKey(m_db, "PETAR") + ", " + person + ", '2099-01-0' || ?1, 1, ?2)";
        // Six notes that begin with a character to be guarded, one ordinary word that must stay
        // unchanged, and one with the formula after a semicolon, where an apostrophe at the front
        // would not help.
        const QStringList notes = { "=HYPERLINK(\"http://x.example\",\"klik\")", "+sum(A1)", "-2+3", "@SUM(1)", "\tx",
            "\rx", "obican", "x;=1+1" };
        for (int i = 0; i < notes.size(); ++i) {
            sqlite3_stmt *stmt = nullptr;
            QCOMPARE(sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &stmt, nullptr), SQLITE_OK);
            sqlite3_bind_int(stmt, 1, i + 1);
            const QByteArray text = notes.at(i).toUtf8();
            sqlite3_bind_text(stmt, 2, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            QCOMPARE(sqlite3_step(stmt), SQLITE_DONE);
            sqlite3_finalize(stmt);
        }
        sqlite3_close(handle);

        const QString file = m_dir.filePath("guarded-log.csv");
        const AdminRun run = runAdmin({ "export-log-csv", m_db, "petar", file, "--bom" });
        QCOMPARE(run.exitCode, 0);
        const QByteArray text = fileBytes(file);
        QVERIFY(text.startsWith("\xef\xbb\xbf"
                                "Date,Person,Type,Notes\r\n"));
        // Notes is the last column, so each cell is looked for between a comma and CRLF. The note
        // with a semicolon gets quotes instead of an apostrophe, which keeps a program that splits
        // at semicolons from making a cell of "=1+1".
        for (const char *cell : { ",\"'=HYPERLINK(\"\"http://x.example\"\",\"\"klik\"\")\"\r\n", ",'+sum(A1)\r\n",
                 ",'-2+3\r\n", ",'@SUM(1)\r\n", ",\"'\tx\"\r\n", ",\"'\rx\"\r\n", ",obican\r\n", ",\"x;=1+1\"\r\n" })
            QVERIFY2(text.contains(cell), cell);
    }

    // --columns names the columns of a layout Tarnel does not know; wrong use is refused before
    // anything is read, a column the file lacks with the file's columns.
    void namedColumns_data()
    {
        QTest::addColumn<QString>("columns");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("imported");
        QTest::addColumn<QString>("message");
        // Blanks after the comma and the case of a field name do not matter. The separator is
        // found in the file, a semicolon here, independently of the commas between the pairs.
        QTest::newRow("read") << "Vorname=FirstName, Name=lastname,Mobil=Phone" << 0 << 2
                              << "read in the columns named by --columns, UTF-8, separated by \";\"";
        QTest::newRow("not a field") << "Vorname=Vorname" << 2 << 0
                                     << "\"Vorname\" is not one of Tarnel's fields: LastName, FirstName, Address";
        QTest::newRow("a field named twice")
            << "Vorname=FirstName,Name=FirstName" << 2 << 0 << "names the field FirstName twice";
        // A pair that makes no sense whatever the file contains gives exit 2. Only the row below,
        // where the pair is well formed but the file has no such column, gives exit 1.
        QTest::newRow("no field") << "Vorname" << 2 << 0 << "--columns takes COLUMN=FIELD pairs";
        QTest::newRow("a column the file lacks")
            << "Nachname=LastName" << 1 << 0 << "no column \"Nachname\"; its columns are Vorname, Name, Mobil, Ort";
    }

    void namedColumns()
    {
        QFETCH(QString, columns);
        QFETCH(int, exitCode);
        QFETCH(int, imported);
        QFETCH(QString, message);
        const QString path = m_dir.filePath("named.csv");
        QVERIFY(writeBytes(path, "Vorname;Name;Mobil;Ort\r\nAna;Jović;064 1;Beograd\r\nMilan;Ilić;064 2;Niš\r\n"));
        const AdminRun run = runAdmin({ "import-csv", m_db, "ana", path, "--columns", columns });
        QCOMPARE(run.exitCode, exitCode);
        // The rows differ in where their message appears: the success is told on one output and
        // the refusals on the other, so both are searched together.
        QVERIFY2((run.out + run.err).contains(message), qPrintable(run.out + run.err));
        const QList<QStringList> persons = personsOf(m_db, "ANA");
        QCOMPARE(persons.size(), imported);
        if (imported > 0) {
            // "Ort" was not named in --columns, so it is reported as ignored and not matched to a
            // field by guessing.
            QVERIFY2(run.err.contains("ignored columns that Tarnel does not keep: Ort"), qPrintable(run.err));
            QVERIFY2(
                queryValue(m_db, "SELECT Phone FROM Person WHERE FirstName = 'Milan' AND LastName = 'Ilić'") == "064 2",
                "the named columns' fields");
        }
    }

    // The version is checked before the export begins, so no file may be left behind.
    void vcardVersionMustBeKnown()
    {
        const QString file = m_dir.filePath("v21.vcf");
        const AdminRun run = runAdmin({ "export-vcard", m_db, "petar", file, "--version", "2.1" });
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains("--version takes 3.0 or 4.0, not \"2.1\""), qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(file));
    }
};

// Makes a main() with a QCoreApplication, so the tests run without a display. The .moc file
// included after it holds the generated code for the Q_OBJECT class, which is needed here because
// the class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestTransfer)
#include "test_transfer.moc"
