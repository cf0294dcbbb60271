// The files of the address books people move from, imported by tarnel-admin as a user imports
// them: every card and row becomes the right person, field by field, and the report names what
// was left out. The fixtures under tests/fixtures are written after the published formats and
// those programs' habits (vCard 2.1 to 4.0; the CSV of Google Contacts in both layouts, Outlook,
// Thunderbird and spreadsheets).

#include "AdminRunner.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// The order matters twice: the SELECT lists the columns in it, and a value is then found by its
// column's index here. A check may only name a column from this list.
const QStringList Columns = { "LastName", "FirstName", "Address", "City", "State", "ZipCode", "Company", "Title",
    "Department", "Phone", "FAX", "EMail", "Notes" };

// TARNEL_SOURCE_DIR has to be a string literal, as it is joined to the rest at compile time. The
// fixtures are thus found whatever folder the test is started from.
QString fixture(const QString &name)
{
    return QStringLiteral(TARNEL_SOURCE_DIR "/tests/fixtures/") + name;
}

} // namespace

// One database with one user serves all files: initTestCase() makes it, init() empties its persons
// ahead of every row, and the table-driven test imports one fixture and reads the persons back
// with SQL, so the stored values are checked and not only the report.
class TestImportFiles : public QObject
{
    Q_OBJECT

private:
    // A member and not a local, so that the folder and the database in it last as long as the test
    // object.
    QTemporaryDir m_dir;
    QString m_db;
    // The user's key, kept as text because it is pasted into the SQL that reads the persons back.
    QString m_user;

private slots:
    // Runs once, before all tests. The user is made as "ana" but looked up as 'ANA', the form in
    // which the name is stored and in which the import's report gives it. An empty key would leave
    // the later SELECT with no value after its equals sign, hence the last check.
    void initTestCase()
    {
        m_db = m_dir.filePath("import.mdb");
        QVERIFY(makeDatabase(m_db, { "ana" }));
        m_user = queryValue(m_db, "SELECT salesPersonID FROM SalesPerson WHERE UserName = 'ANA'");
        QVERIFY(!m_user.isEmpty());
    }

    // Qt Test calls this before every row of the table, not just once per slot. Persons left from
    // the file before would upset the expected count and shift the numbers by which the checks
    // name a person.
    void init()
    {
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(m_db.toUtf8().constData(), &db), SQLITE_OK);
        // Deleting rows also updates the table's indexes, and SQLite cannot do that for an index
        // whose collation this connection does not know.
        dao::Connection::registerCollations(db);
        QCOMPARE(sqlite3_exec(db, "DELETE FROM Person", nullptr, nullptr, nullptr), SQLITE_OK);
        // Closed before the test starts tarnel-admin, so no handle of the test's own holds the
        // database during the import.
        sqlite3_close(db);
    }

    // Each row names a fixture, the number of persons in it and the checks on them. A "=" check
    // with nothing after it, such as "2.Notes=", demands an empty field; that is how a row shows
    // that nothing strayed into it.
    void importsEveryPersonIntoItsFields_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("persons");
        // "N.Field=value": the Nth person of the file (from 1) has exactly that value;
        // "N.Field~line": its field holds that line (or text); "report~text": the output says so;
        // "report!text": it does not.
        QTest::addColumn<QStringList>("checks");

        // The sentence with its blank is 45 characters, so 18 copies make 810, cut to 778: 17
        // whole sentences and the first 13 characters of another. The length shows that a note
        // folded over many lines comes back in one piece.
        const QString note778 = QString("Kupac iz Splita, narucuje dva puta godisnje. ").repeated(18).left(778);
        // What has no column of its own (prefix, country, further phone numbers) is expected in
        // Notes as labelled lines, so those checks use "~". LABEL is reported as left out here,
        // where the address comes in parts; the card that has only a label is a row further down.
        QTest::newRow("Outlook 2003 vCard")
            << "vcard/outlook2003.vcf" << 1
            << QStringList { "1.FirstName=Jean Claude", "1.LastName=Šimić", "1.Company=Jadran Trgovina D.o.o.",
                   "1.Department=Prodaja", "1.Title=Komercijalista", "1.Address=Obala Kneza Domagoja 12\nKat 3",
                   "1.City=Split", "1.State=DALMACIJA", "1.ZipCode=21000", "1.Phone=+385 21 555 010",
                   "1.FAX=+385 21 555 013", "1.EMail=jean.claude.simic@jadran-trgovina.hr", "1.Notes~" + note778,
                   "1.Notes~Prefix: Dr.", "1.Notes~Country: Hrvatska", "1.Notes~Phone (home): +385 21 555 011",
                   "1.Notes~Phone (cell): +385 91 555 012", "report~LABEL (1)" };
        // Of two e-mail addresses one fills EMail and the other goes to Notes. The report check is
        // one text, so it fixes the order of the names and their counts together.
        QTest::newRow("Outlook 2007 vCard")
            << "vcard/outlook2007.vcf" << 1
            << QStringList { "1.FirstName=Margaret", "1.LastName=Walker", "1.Company=Harbor Freight Lines",
                   "1.Title=Purchasing Manager", "1.Address=1250 Broadway, Suite 400", "1.City=New York",
                   "1.State=NEW YORK", "1.ZipCode=10001", "1.Phone=(212) 555-0175", "1.FAX=(212) 555-0176",
                   "1.EMail=margaret.walker@harborfreight.example", "1.Notes~Middle name: Anne", "1.Notes~Prefix: Mrs.",
                   "1.Notes~Country: United States of America", "1.Notes~E-mail: mwalker@home.example",
                   "report~BDAY (1), PHOTO (1), X-MS-OL-DEFAULT-POSTAL-ADDRESS (1)" };
        // The second card has a company and no name. Its empty names and empty Notes show that
        // nothing was made up for it and nothing carried over from the first card.
        QTest::newRow("Android vCard") << "vcard/android.vcf" << 2
                                       << QStringList { "1.FirstName=Miloš", "1.LastName=Đorđević",
                                              "1.Phone=+381641234567", "1.EMail=milos.djordjevic@example.rs",
                                              "1.Notes~Voli da se čuje ujutru.", "1.Notes~Phone (work): 011 3345 678",
                                              "2.FirstName=", "2.LastName=", "2.Company=Vodoinstalater Brzi",
                                              "2.Phone=021 444 555", "2.Notes=", "report~X-ANDROID-CUSTOM (1)" };
        // With "report!ignored" the word may not appear anywhere in the output: every property of
        // this card has to find a place, the pager number and the country in Notes.
        QTest::newRow("BlackBerry vCard")
            << "vcard/blackberry.vcf" << 1
            << QStringList { "1.FirstName=Ivana", "1.LastName=Novak", "1.Company=Sava Osiguranje", "1.Title=Agent",
                   "1.Address=Celovska 25", "1.City=Ljubljana", "1.ZipCode=1000", "1.Phone=+386 1 555 2020",
                   "1.EMail=ivana.novak@sava-osiguranje.example", "1.Notes~Phone (pager): +386 1 555 2021",
                   "1.Notes~Country: Slovenija", "report!ignored" };
        // The work number is the one that goes to Notes here, while in the first row of the table
        // the home and cell numbers do; being a work number is thus not enough to get the Phone
        // column. Labels the program keeps in properties of its own are counted in the report.
        QTest::newRow("iPhone vCard") << "vcard/iphone.vcf" << 1
                                      << QStringList { "1.FirstName=Jelena", "1.LastName=Marković",
                                             "1.Company=Pekara Zlatni Klas", "1.Address=Bulevar Oslobođenja 7",
                                             "1.City=Novi Sad", "1.ZipCode=21000", "1.Phone=+381 63 111 2222",
                                             "1.FAX=+381 11 222 3334", "1.EMail=jelena@zlatniklas.example",
                                             "1.Notes~Phone (work): +381 11 222 3333",
                                             "1.Notes~E-mail (home): jelena.m@mail.example",
                                             "1.Notes~Web: https://zlatniklas.example",
                                             "report~PHOTO (1), X-ABADR (1), X-ABLABEL (2)" };
        // Neither card has a person's name and both have the same company. They still have to
        // become two persons, since the test expects two imported and 0 skipped.
        QTest::newRow("macOS vCard, two cards of one company")
            << "vcard/macos.vcf" << 2
            << QStringList { "1.FirstName=", "1.LastName=", "1.Company=Morava Gradnja", "1.Phone=034 300 400",
                   "1.EMail=office@moravagradnja.example", "1.Address=Kneza Miloša 3", "1.City=Kragujevac",
                   "1.ZipCode=34000", "2.Company=Morava Gradnja", "2.Department=Servis", "2.Phone=034 300 401",
                   "report~X-ABSHOWAS (2)" };
        // The first note holds a line break, commas and a semicolon, all of which have to come
        // through as plain characters. The second card's Notes is compared whole, so the further
        // e-mail address is the only thing allowed in it.
        QTest::newRow("Gmail vCard")
            << "vcard/gmail.vcf" << 2
            << QStringList { "1.FirstName=Stefan", "1.LastName=Kovačević",
                   "1.EMail=stefan.kovacevic@gradjevina-sever.example", "1.Phone=+381 65 987 6543",
                   "1.Address=Trg Slobode 1", "1.City=Subotica", "1.State=SEVERNOBAČKI OKRUG", "1.ZipCode=24000",
                   "1.Notes~Upoznali smo se na sajmu.\nZanima ga ponuda za 2027, posebno alati; javiti se u martu.",
                   "2.FirstName=Lena", "2.LastName=Fischer", "2.Company=Werkzeug Müller Gmbh", "2.Title=Einkauf",
                   "2.EMail=l.fischer@werkzeug-mueller.example", "2.Phone=+49 89 1234 567",
                   "2.Notes=E-mail (home): lena.fischer@example.de", "report~BDAY (1), CATEGORIES (1)" };
        // Notes is compared whole, which also fixes its order: the card's own note first, then the
        // labelled lines, middle name before country. The address is expected as three lines in
        // one field.
        QTest::newRow("Evolution vCard") << "vcard/evolution.vcf" << 1
                                         << QStringList { "1.FirstName=Ana", "1.LastName=Petrović",
                                                "1.Company=Dunav Promet", "1.Department=Nabavka",
                                                "1.Title=Direktorka nabavke",
                                                "1.Address=Knez Mihailova 12\nZgrada B\nPp 45", "1.City=Beograd",
                                                "1.State=BG", "1.ZipCode=11000", "1.Phone=011 123 4567",
                                                "1.FAX=011 123 4568", "1.EMail=ana.petrovic@dunav-promet.example",
                                                "1.Notes=Zove petkom.\nMiddle name: Marija\nCountry: Srbija",
                                                "report~X-EVOLUTION-FILE-AS (1)" };
        QTest::newRow("Lotus Notes vCard")
            << "vcard/lotusnotes.vcf" << 1
            << QStringList { "1.FirstName=Tomislav", "1.LastName=Šimunović", "1.Company=Istra Vina",
                   "1.Phone=+385 52 555 100", "1.EMail=tomislav.simunovic@istra-vina.example",
                   "1.Notes=Šalje uzorke u maju.", "report!ignored" };
        QTest::newRow("Thunderbird vCard")
            << "vcard/thunderbird.vcf" << 1
            << QStringList { "1.FirstName=Marko", "1.LastName=Horvat", "1.EMail=marko.horvat@drvo-dom.example",
                   "1.Phone=01 4444 222", "1.Address=Ilica 100", "1.City=Zagreb", "1.ZipCode=10000",
                   "1.Notes~Prvi kontakt preko sajta.", "1.Notes~E-mail: marko@horvat-home.example",
                   "1.Notes~Phone (home): 01 4444 111", "1.Notes~Country: Hrvatska" };
        // The extension stays part of the phone number, and a number of several types lists them
        // all in its label, in the order "work, cell, video". LANG (2) shows that the report
        // counts a repeated property instead of naming it twice.
        QTest::newRow("RFC 6350 vCard") << "vcard/rfc6350.vcf" << 1
                                        << QStringList { "1.FirstName=Simon", "1.LastName=Perreault",
                                               "1.Company=Viagenie", "1.Address=2875 Laurier\nSuite D2-630",
                                               "1.City=Quebec", "1.State=QC", "1.ZipCode=G1V 2M2",
                                               "1.Phone=+1-418-656-9254;ext=102",
                                               "1.EMail=simon.perreault@viagenie.example",
                                               "1.Notes~Suffix: ing. jr, M.Sc.",
                                               "1.Notes~Phone (work, cell, video): +1-418-262-6501",
                                               "1.Notes~Web (home): http://nomis80.example", "1.Notes~Country: Canada",
                                               "report~BDAY (1), GENDER (1), GEO (1), KEY (1), LANG (2), TZ (1)" };

        // Line ends of each kind: some iPhone exports end every line in CR CR LF.
        QTest::newRow("iPhone vCard, CR CR LF line ends")
            << "vcard/iphone-crcrlf.vcf" << 2
            << QStringList { "1.FirstName=Nikola", "1.LastName=Babić", "1.Company=Fabrika Boja Sombor",
                   "1.Department=Nabavka", "1.Title=Referent nabavke", "1.Address=Apatinski Put 14", "1.City=Sombor",
                   "1.ZipCode=25000", "1.Phone=+381 64 222 3344", "1.FAX=+381 25 411 201",
                   "1.EMail=nikola.babic@boje-sombor.example",
                   "1.Notes=Porudžbine sredom.\nPlaća odmah.\nCountry: Srbija\nPhone (work): +381 25 411 200",
                   "2.LastName=Lukić", "2.EMail=vesna@lukic.example", "2.Phone=+381 21 600 700",
                   "2.Notes=", "report~PHOTO (1), X-ABADR (1), X-ABLABEL (2), X-ABUID (1)" };
        // The escaped comma belongs to the company's name. Splitting there would cut the name
        // after its first word, and an unremoved backslash would fail the exact comparison as
        // well.
        QTest::newRow("Evolution vCard, an escaped comma")
            << "vcard/evolution-escapes.vcf" << 1
            << QStringList { "1.FirstName=Nat", "1.LastName=Friedrich", "1.Company=Ximian, Inc.",
                   "1.Department=Engineering", "1.EMail=nat@ximian.example", "1.Phone=+1 617 555 0101", "1.Notes=" };
        // The blanks ahead of the parts have to be trimmed: with "=" a city or postal code that
        // kept its leading blank would not match.
        QTest::newRow("Google vCard, blanks ahead of the address's parts")
            << "vcard/google-blanks.vcf" << 1
            << QStringList { "1.Address=Bulevar Mihajla Pupina 10", "1.City=Novi Beograd", "1.State=BG",
                   "1.ZipCode=11070", "1.Company=Tehnomarket, D.o.o.", "1.Notes=Country: Srbija" };
        // The one bad byte becomes U+FFFD and the text on both sides of it survives. The card
        // still counts as read, because the test expects 0 unreadable for every file.
        QTest::newRow("Android vCard, a byte that is no UTF-8 in a quoted-printable note")
            << "vcard/android-badbyte.vcf" << 1
            << QStringList { "1.FirstName=Dušan", "1.LastName=Šarić", "1.Phone=+381637778899",
                   "1.Notes=Dostava četvrtkom, plaćanje \uFFFD gotovinom; šef želi račun." };
        // With no address in parts, the label's lines go to Address as they are, country included,
        // so the first card's Notes stays empty. As the label is used, the report may not list it
        // among what was left out, unlike in the first row of the table.
        QTest::newRow("Outlook vCard, an address only as a label")
            << "vcard/outlook-label.vcf" << 2
            << QStringList { "1.FirstName=Goran", "1.LastName=Tomic",
                   "1.Address=Trg Republike 3\n11000 Beograd\nSrbija",
                   "1.Notes=", "2.LastName=", "2.Address=Bulevar Nemanjića 1\n18000 Niš", "report!LABEL" };

        // For CSV the report also names the layout and the encoding it recognised. Columns without
        // a field are listed by their header names, where the vCard rows list property names with
        // counts.
        QTest::newRow("Google Contacts CSV")
            << "csv/google.csv" << 3
            << QStringList { "report~read as Google Contacts CSV, UTF-8", "1.FirstName=Ana", "1.LastName=Jović",
                   "1.Company=Dunav Promet", "1.Title=Direktor nabavke", "1.Department=Nabavka",
                   "1.Address=Knez Mihailova 12\nZgrada B", "1.City=Beograd", "1.State=", "1.ZipCode=11000",
                   "1.Phone=+381 64 111 2222", "1.FAX=011 222 3334", "1.EMail=ana.jovic@dunav-promet.example",
                   "1.Notes~Zove petkom.\nVoli kafu bez šećera.", "1.Notes~Middle name: Marija",
                   "1.Notes~E-mail (home): ana@kuca.example", "1.Notes~Country: Srbija",
                   "2.FirstName=", "2.LastName=", "2.Company=Morava Gradnja", "2.Phone=034 300 400",
                   "2.EMail=office@morava-gradnja.example", "2.Notes=", "3.FirstName=Stefan", "3.LastName=Kovačević",
                   "3.Phone=+381 65 987 6543", "3.EMail=stefan.kovacevic@gradjevina-sever.example",
                   "3.Notes~Phone (mobile): +381 65 111 0000", "3.Notes~Web (profile): https://sever.example/stefan",
                   "report~left out, as Tarnel has no field for them: Birthday, Labels" };
        // Header names differ from the row above, so the layout has to be recognised as one of its
        // own. In UTF-16LE every character takes at least two bytes, and reading it as a one-byte
        // encoding would put zero bytes between the letters.
        QTest::newRow("Google Contacts CSV, older layout, UTF-16")
            << "csv/google-older.csv" << 3
            << QStringList { "report~read as Google Contacts (older layout) CSV, UTF-16LE", "1.FirstName=Petar",
                   "1.LastName=Petrović", "1.Company=Sava Osiguranje", "1.Title=Agent", "1.Department=Prodaja",
                   "1.Address=Bulevar Oslobođenja 7\nP.o. Box 12", "1.City=Novi Sad", "1.State=VOJVODINA",
                   "1.ZipCode=21000", "1.Phone=011 333 4444", "1.FAX=011 333 4445",
                   "1.EMail=petar.petrovic@sava-osiguranje.example", "1.Notes~Prvi poziv u martu.",
                   "1.Notes~Prefix: Ing.", "1.Notes~E-mail (home): p@kuca.example", "1.Notes~Country: Srbija",
                   "2.FirstName=Vesna", "2.LastName=Ilić", "2.Phone=+381 63 555 1212",
                   "3.LastName=", "3.Company=Pekara Zlatni Klas", "3.EMail=info@zlatniklas.example",
                   "report~left out, as Tarnel has no field for them: Group Membership" };
        // The note keeps the CR LF inside its quoted field, while the parts of the street are
        // joined by a plain line feed. The home address, a second one, goes to Notes as a single
        // line. The line end after "Birthday" closes the list, so one more column named there
        // would fail the check.
        QTest::newRow("Outlook CSV, Windows-1252")
            << "csv/outlook.csv" << 3
            << QStringList { "report~read as Outlook CSV, Windows-1252", "1.FirstName=John", "1.LastName=Smith",
                   "1.Company=Contoso Ltd.", "1.Department=Sales", "1.Title=Sales Manager",
                   "1.Address=1 Main St.\nSuite 200", "1.City=Seattle", "1.State=WA", "1.ZipCode=98101",
                   "1.Phone=(206) 555-0100", "1.FAX=(206) 555-0101", "1.EMail=john.smith@contoso.example",
                   "1.Notes~Met at the trade fair.\r\nCall in May.", "1.Notes~Prefix: Mr.",
                   "1.Notes~Middle name: Michael", "1.Notes~Suffix: Jr.", "1.Notes~Web: http://www.contoso.example/",
                   "1.Notes~Phone (mobile): (206) 555-0199", "1.Notes~Country: United States of America",
                   "1.Notes~Address (home): 22 Lake Rd., Redmond, WA, 98052", "2.FirstName=François",
                   "2.LastName=Müller", "2.Company=Bäckerei Müller Gmbh", "2.Address=Hauptstraße 5", "2.City=München",
                   "2.ZipCode=80331", "2.Phone=+49 89 555 010", "2.EMail=f.mueller@baeckerei.example",
                   "2.Notes=Country: Deutschland", "3.FirstName=", "3.LastName=", "3.Company=Northwind Traders",
                   "3.Address=P.o. Box 4711", "3.City=Kirkland", "3.State=WA", "3.Phone=(425) 555-0150",
                   "3.FAX=(425) 555-0151",
                   // Outlook's "no birthday" and "unspecified" are nothing left out; a real birthday is.
                   "report~left out, as Tarnel has no field for them: Birthday\n" };
        // The separator at the end of a row makes one more, empty field; it may not be reported as
        // an ignored column. The three birthday columns are left out by name, and the line end
        // after them shows that the list stops there.
        QTest::newRow("Thunderbird CSV, a separator ending every row")
            << "csv/thunderbird.csv" << 2
            << QStringList { "report~read as Thunderbird CSV, UTF-8", "1.FirstName=Marko", "1.LastName=Horvat",
                   "1.Company=Drvo Dom", "1.Title=Prodavac", "1.Department=Prodaja", "1.Address=Ilica 100\nKat 2",
                   "1.City=Zagreb", "1.ZipCode=10000", "1.Phone=01 4444 222", "1.FAX=01 4444 333",
                   "1.EMail=marko.horvat@drvo-dom.example", "1.Notes~Prvi kontakt preko sajta.\nZove utorkom.",
                   "1.Notes~Nickname: Mare", "1.Notes~E-mail: marko@horvat-home.example",
                   "1.Notes~Phone (home): 01 4444 111", "1.Notes~Phone (mobile): 091 555 6666",
                   "1.Notes~Country: Hrvatska", "1.Notes~Web: https://drvo-dom.example", "2.FirstName=Ivana",
                   "2.LastName=Novak", "2.Address=Celovška 25", "2.City=Ljubljana", "2.ZipCode=1000",
                   "2.EMail=ivana.novak@sava.example", "2.Notes=Country: Slovenija",
                   "report~left out, as Tarnel has no field for them: Birth Year, Birth Month, Birth Day\n",
                   "report!ignored columns" };
        // Outlook names its columns in the language it runs in.
        QTest::newRow("Outlook CSV in German, Windows-1252")
            << "csv/outlook-de.csv" << 2
            << QStringList { "report~read as Outlook (German) CSV, Windows-1252", "1.FirstName=Jürgen",
                   "1.LastName=Müßig", "1.Company=Beispiel Handel Gmbh", "1.Department=Einkauf",
                   "1.Title=Leiter Einkauf", "1.Address=Hauptstraße 5\nHinterhaus", "1.City=München", "1.State=BAYERN",
                   "1.ZipCode=80331", "1.Phone=089 1234567", "1.FAX=089 1234560",
                   "1.EMail=juergen.muessig@beispiel-handel.example",
                   "1.Notes~Ruft montags an.\r\nBestellt quartalsweise.", "1.Notes~Prefix: Herr",
                   "1.Notes~Phone (mobile): 0151 23456789", "1.Notes~Country: Deutschland",
                   "2.FirstName=", "2.LastName=", "2.Company=Bäckerei Schön Kg", "2.City=Köln", "2.Phone=0221 987654",
                   "2.EMail=info@baeckerei-schoen.example",
                   // Outlook's empty date and what it fills in for every contact are nothing left out.
                   "report~left out, as Tarnel has no field for them: Geburtstag, Kategorien\n", "report!ignored" };
        // Two columns share one header, so the name alone cannot tell them apart: the one before
        // the name has to become the prefix in Notes, the other the Title. The second person's
        // empty Title shows that the two are not mixed up when there is no job title.
        QTest::newRow("Outlook CSV in French, a title before the name and a job title both \"Titre\"")
            << "csv/outlook-fr.csv" << 2
            << QStringList { "report~read as Outlook (French) CSV, Windows-1252", "1.FirstName=François",
                   "1.LastName=Lefèvre", "1.Company=Maison Lefèvre Sarl", "1.Department=Ventes",
                   "1.Title=Directeur commercial", "1.Address=12 Rue De La Paix", "1.City=Paris", "1.ZipCode=75002",
                   "1.Phone=01 23 45 67 89", "1.FAX=01 23 45 67 80", "1.EMail=francois@maison-lefevre.example",
                   "1.Notes~Préfère le téléphone.", "1.Notes~Prefix: M.", "1.Notes~Phone (mobile): 06 12 34 56 78",
                   "1.Notes~Country: France", "2.FirstName=Élodie", "2.LastName=Garnier",
                   "2.Title=", "2.Address=3 Place Bellecour", "2.City=Lyon", "2.ZipCode=69002",
                   "2.Phone=04 72 00 00 01", "2.EMail=elodie.garnier@exemple.example",
                   "report~left out, as Tarnel has no field for them: Anniversaire\n", "report!ignored" };
        // Letters such as č, ć and đ exist in Windows-1250 but not in Windows-1252, so taking this
        // file for the encoding of the German and French ones would turn them into other
        // characters and fail the names and the cities.
        QTest::newRow("Outlook CSV in Serbian, Windows-1250")
            << "csv/outlook-sr.csv" << 2
            << QStringList { "report~read as Outlook (Serbian (Latin)) CSV, Windows-1250", "1.FirstName=Dragan",
                   "1.LastName=Petrović", "1.Company=Dunav Promet D.o.o.", "1.Department=Prodaja",
                   "1.Title=Komercijalista", "1.Address=Bulevar Mihajla Pupina 10", "1.City=Novi Sad",
                   "1.ZipCode=21000", "1.Phone=021 555 123", "1.FAX=021 555 124",
                   "1.EMail=dragan.petrovic@dunav-promet.example", "1.Notes~Zove ujutru; voli ponude u dinarima.",
                   "1.Notes~Phone (mobile): 063 555 125", "1.Notes~Country: Srbija", "2.FirstName=Jelena",
                   "2.LastName=Đurić", "2.Address=Njegoševa 4", "2.City=Čačak", "2.ZipCode=32000",
                   "2.Phone=032 555 200", "2.EMail=jelena.djuric@example.rs",
                   "report~left out, as Tarnel has no field for them: Rođendan\n", "report!ignored" };
        // Thunderbird's own export: every row ends with a comma the header does not have.
        QTest::newRow("Thunderbird CSV export, one field more than the header")
            << "csv/thunderbird-export.csv" << 2
            << QStringList { "report~read as Thunderbird CSV, UTF-8", "1.FirstName=Nikola", "1.LastName=Babić",
                   "1.Company=Jadran Vino", "1.Title=Nabavljač", "1.Address=Riva 4", "1.City=Split", "1.ZipCode=21000",
                   "1.Phone=021 555 300", "1.EMail=nikola.babic@jadran-vino.example",
                   "1.Notes~Naručuje u rujnu.\nPreferira e-poštu.", "1.Notes~Phone (mobile): 098 555 301",
                   "1.Notes~Country: Hrvatska", "2.FirstName=", "2.LastName=", "2.Company=Servis Lipa",
                   "2.Phone=01 555 400", "2.EMail=servis@lipa.example", "report!row not read", "report!ignored",
                   "report!left out" };
        // With ";" as the separator, the commas in the address, the company and the price are
        // plain text and may not split a field. The byte-order mark has to be taken off, or it
        // would stick to the first header's name and that column would not be known.
        QTest::newRow("semicolons and a byte-order mark, as a spreadsheet saves them")
            << "csv/semicolon.csv" << 2
            << QStringList { "report~read as Tarnel CSV, UTF-8, separated by \";\"", "1.LastName=Jović",
                   "1.FirstName=Ana", "1.Address=Knez Mihailova 12, Stan 4", "1.City=Beograd", "1.State=BG",
                   "1.ZipCode=11000", "1.Company=Dunav Promet, D.o.o.", "1.Title=Direktor", "1.Department=Nabavka",
                   "1.Phone=011 123 4567", "1.FAX=011 123 4568", "1.EMail=ana.jovic@dunav-promet.example",
                   "1.Notes=Cena 1,5 EUR po komadu; rabat 3%", "2.LastName=Ilić", "2.FirstName=Milan",
                   "2.Address=Bulevar Nemanjića 1\nUlaz B", "2.City=Niš", "2.ZipCode=18000", "2.Phone=018 555 111",
                   "report!left out" };
        // The same separator in a one-byte encoding. The report has to name both, and the names
        // with Š, Đ, Č and Ž show that the bytes were really read that way.
        QTest::newRow("Windows-1250") << "csv/windows-1250.csv" << 2
                                      << QStringList { "report~read as Tarnel CSV, Windows-1250, separated by \";\"",
                                             "1.LastName=Šimić", "1.FirstName=Đorđe", "1.Company=Šumarstvo Čačak",
                                             "1.City=Čačak", "1.Phone=032 555 100", "1.EMail=djordje@sumarstvo.example",
                                             "1.Notes=Isporuka četvrtkom, ulaz iz dvorišta", "2.LastName=Živković",
                                             "2.FirstName=Ljiljana", "2.City=Niš", "2.Phone=018 555 200",
                                             "2.Notes=Žali se na kašnjenje." };
    }

    // Imports one fixture through the command line, compares the summary, then reads the persons
    // from the database and applies the row's checks to them one after the other.
    void importsEveryPersonIntoItsFields()
    {
        QFETCH(QString, file);
        QFETCH(int, persons);
        QFETCH(QStringList, checks);
        // The file's ending picks the command, so a vCard fixture has to end in .vcf; any other
        // name is imported as CSV.
        const QString command = file.endsWith(".vcf") ? "import-vcard" : "import-csv";
        const AdminRun run = runAdmin({ command, m_db, "ana", fixture(file) });
        // Both outputs are joined, so a check on the report does not depend on which of the two a
        // line was written to.
        const QString report = run.out + run.err;
        QCOMPARE(run.exitCode, 0);
        // arg() replaces both %1 with the same number: for 2 persons the text is "read 2
        // person(s): 2 imported for ANA, 0 skipped, 0 unreadable". A file whose cards are only
        // partly taken thus fails here, before any field is looked at.
        QVERIFY2(
            report.contains(QString("read %1 person(s): %1 imported for ANA, 0 skipped, 0 unreadable").arg(persons)),
            qPrintable(report));
        // The columns are selected in the order of Columns, so a column's index there is its index
        // in a row. Sorting by PersonID puts the persons in the order they were added, which the
        // checks take to be the order of the file.
        const QList<QStringList> rows = queryRows(m_db,
            "SELECT " + Columns.join(", ") + " FROM Person WHERE SalesPersonID = " + m_user + " ORDER BY PersonID");
        // Also guards the lookup below: with the count right, any person number from 1 to persons
        // has a row.
        QCOMPARE(rows.size(), persons);
        for (const QString &check : checks) {
            // Handled first, as these checks name no person and their text may hold "=" or "~"
            // itself. Both prefixes are 7 characters with the mark at index 6: "report!LABEL"
            // looks for "LABEL" and passes when it is absent, "report~LABEL (1)" passes when that
            // text is there.
            if (check.startsWith("report~") || check.startsWith("report!")) {
                QVERIFY2(
                    report.contains(check.mid(7)) == (check.at(6) == '~'), qPrintable(check + "\n  in: " + report));
                continue;
            }
            const qsizetype exact = check.indexOf('=');
            const qsizetype part = check.indexOf('~');
            // Whichever mark comes first decides, so the other may appear in the expected text.
            // "1.City=Split" has "=" at 6 and no "~", so the whole value is compared; in
            // "1.Notes~a=b" the "~" at 7 comes before the "=" at 9, so it is a search for "a=b".
            const bool whole = exact > 0 && (part < 0 || exact < part);
            const qsizetype split = whole ? exact : part;
            const int person = check.section('.', 0, 0).toInt();
            // Only the part ahead of the mark is split at the dot, so dots in the expected value
            // do no harm: "1.City=Split" gives person 1 and column "City".
            const QString column = check.left(split).section('.', 1);
            // Catches a mistyped check with a message that shows it. Without this test a wrong
            // number or column name would index outside the lists in the next line.
            QVERIFY2(person >= 1 && person <= persons && Columns.contains(column), qPrintable(check));
            const QString value = rows.at(person - 1).at(Columns.indexOf(column));
            // A whole comparison with nothing after the mark asks for an empty field. The search
            // passes with the text anywhere in the value, so several "~" checks on one Notes say
            // nothing about the order of its lines.
            if (whole)
                QCOMPARE(value, check.mid(split + 1));
            else
                QVERIFY2(value.contains(check.mid(split + 1)), qPrintable(check + "\n  in: " + value));
        }
    }
};

// Gives the test a main() without a GUI, as the imports run through the command-line program.
QTEST_GUILESS_MAIN(TestImportFiles)
#include "test_importfiles.moc"
