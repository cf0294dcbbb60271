// Cards as the programs people move from write them (fixtures written after the published
// formats of vCard 2.1, 3.0 and 4.0 and those programs' habits), each read into persons; and a
// card read, changed and written back whole, as a two-way sync needs it.

#include "exchange/VCard.h"
#include "exchange/VCardPerson.h"
#include "exchange/VCardReader.h"

#include <QBuffer>
#include <QFile>
#include <QTest>

namespace {

// Hands back the file's bytes unchanged: it is opened without QIODevice::Text, so line ends and
// character sets reach the parser as the programs wrote them. A missing file stops the whole run
// through qFatal, since QVERIFY returns without a value and cannot stand in a function that
// returns one.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(TARNEL_SOURCE_DIR "/tests/fixtures/vcard/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// Turns the field name in a row's check into the getter to call. Names are compared with their
// exact case, so "FAX" and "EMail" must be written so in the rows, and a field checked for the
// first time needs its branch here.
QString field(const CPerson &p, const QString &name)
{
    if (name == "FirstName")
        return p.FirstName();
    if (name == "LastName")
        return p.LastName();
    if (name == "Company")
        return p.Company();
    if (name == "Department")
        return p.Department();
    if (name == "Title")
        return p.Title();
    if (name == "Address")
        return p.Address();
    if (name == "City")
        return p.City();
    if (name == "State")
        return p.State();
    if (name == "ZipCode")
        return p.ZipCode();
    if (name == "Phone")
        return p.Phone();
    if (name == "FAX")
        return p.FAX();
    if (name == "EMail")
        return p.EMail();
    if (name == "Notes")
        return p.Notes();
    // Ends the run, so a misspelt name in a row cannot pass as an empty field. qFatal does not
    // return, which is why no value follows it.
    qFatal("unknown field %s", qPrintable(name));
}

} // namespace

class TestVCardFiles : public QObject
{
    Q_OBJECT

private slots:
    // Each row names a fixture, the zero-based place of a card in it, the checks on the person
    // made from it, and the properties left out. Fields that a row does not list are not checked,
    // so a new rule needs a check of its own.
    void programsCards_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("card");
        // "Field=value" for a field that must be exactly so, "Notes~text" for a line the notes hold.
        QTest::addColumn<QStringList>("expected");
        // Compared as a whole list, so it must name each property left out and in the order keys()
        // gives them; the rows have them alphabetically.
        QTest::addColumn<QStringList>("leftOut");

        // The sentence with its closing space is 45 characters, so 18 repeats give 810 and the cut
        // to 778 leaves 17 whole sentences (765) and 13 characters more, ending in "Spli". A long
        // note that is cut short or loses a character at a line join fails the check.
        const QString note778 = QString("Kupac iz Splita, narucuje dva puta godisnje. ").repeated(18).left(778);
        QTest::newRow("Outlook 2003: 2.1, Windows-1250 quoted-printable")
            << "outlook2003.vcf" << 0
            << QStringList { "FirstName=Jean Claude", QString::fromUtf8("LastName=Šimić"),
                   "Company=Jadran Trgovina D.o.o.", "Department=Prodaja", "Title=Komercijalista",
                   "Address=Obala Kneza Domagoja 12\nKat 3", "City=Split", "State=DALMACIJA", "ZipCode=21000",
                   "Phone=+385 21 555 010", "FAX=+385 21 555 013", "EMail=jean.claude.simic@jadran-trgovina.hr",
                   "Notes~" + note778, "Notes~Prefix: Dr.", "Notes~Country: Hrvatska",
                   "Notes~Phone (home): +385 21 555 011", "Notes~Phone (cell): +385 91 555 012" }
            << QStringList { "LABEL" };
        QTest::newRow("Outlook 2007: 2.1 UTF-8, preferred address, photo")
            << "outlook2007.vcf" << 0
            << QStringList { "FirstName=Margaret", "LastName=Walker", "Company=Harbor Freight Lines",
                   "Title=Purchasing Manager", "Address=1250 Broadway, Suite 400", "City=New York", "State=NEW YORK",
                   "ZipCode=10001", "Phone=(212) 555-0175", "FAX=(212) 555-0176",
                   "EMail=margaret.walker@harborfreight.example", "Notes~Middle name: Anne", "Notes~Prefix: Mrs.",
                   "Notes~Country: United States of America", "Notes~E-mail: mwalker@home.example" }
            << QStringList { "BDAY", "PHOTO", "X-MS-OL-DEFAULT-POSTAL-ADDRESS" };
        QTest::newRow("Android: 2.1 quoted-printable soft line break, PREF")
            << "android.vcf" << 0
            << QStringList { QString::fromUtf8("FirstName=Miloš"), QString::fromUtf8("LastName=Đorđević"),
                   "Phone=+381641234567", "EMail=milos.djordjevic@example.rs",
                   QString::fromUtf8("Notes~Voli da se čuje ujutru."), "Notes~Phone (work): 011 3345 678" }
            << QStringList { "X-ANDROID-CUSTOM" };
        // Nothing after the "=" means that the field must be empty. "Notes=" therefore also proves
        // that no extra line was added to the notes of this card.
        QTest::newRow("Android: a company without a name")
            << "android.vcf" << 1
            << QStringList { "FirstName=", "LastName=", "Company=Vodoinstalater Brzi", "Phone=021 444 555", "Notes=" }
            << QStringList {};
        QTest::newRow("BlackBerry: 2.1 N of two parts, home address, pager")
            << "blackberry.vcf" << 0
            << QStringList { "FirstName=Ivana", "LastName=Novak", "Company=Sava Osiguranje", "Title=Agent",
                   "Address=Celovska 25", "City=Ljubljana", "ZipCode=1000", "Phone=+386 1 555 2020",
                   "Notes~Phone (pager): +386 1 555 2021", "Notes~Country: Slovenija" }
            << QStringList {};
        QTest::newRow("iPhone: 3.0 groups and TYPE=pref")
            << "iphone.vcf" << 0
            << QStringList { "FirstName=Jelena", QString::fromUtf8("LastName=Marković"), "Company=Pekara Zlatni Klas",
                   "Department=", QString::fromUtf8("Address=Bulevar Oslobođenja 7"), "City=Novi Sad", "ZipCode=21000",
                   "Phone=+381 63 111 2222", "FAX=+381 11 222 3334", "EMail=jelena@zlatniklas.example",
                   "Notes~Phone (work): +381 11 222 3333", "Notes~E-mail (home): jelena.m@mail.example",
                   "Notes~Web: https://zlatniklas.example" }
            << QStringList { "PHOTO", "X-ABADR", "X-ABLABEL" };
        QTest::newRow("macOS: a company card")
            << "macos.vcf" << 0
            << QStringList { "FirstName=", "LastName=", "Company=Morava Gradnja", "Phone=034 300 400",
                   "EMail=office@moravagradnja.example", QString::fromUtf8("Address=Kneza Miloša 3") }
            << QStringList { "X-ABSHOWAS" };
        QTest::newRow("macOS: a second card of the same company")
            << "macos.vcf" << 1 << QStringList { "Company=Morava Gradnja", "Department=Servis", "Phone=034 300 401" }
            << QStringList { "X-ABSHOWAS" };
        // The note runs over two lines, so its check holds a line break and cannot equal a single
        // line of the notes; the looser comparisons in programsCards are there for such texts.
        QTest::newRow("Gmail: 3.0 long e-mail, escaped note, state spelled out")
            << "gmail.vcf" << 0
            << QStringList { "FirstName=Stefan", QString::fromUtf8("LastName=Kovačević"),
                   "EMail=stefan.kovacevic@gradjevina-sever.example", "Phone=+381 65 987 6543",
                   QString::fromUtf8("State=SEVERNOBAČKI OKRUG"),
                   "Notes~Upoznali smo se na sajmu.\nZanima ga ponuda za 2027, posebno alati; javiti se u martu." }
            << QStringList { "BDAY", "CATEGORIES" };
        QTest::newRow("Gmail: the work e-mail of two")
            << "gmail.vcf" << 1
            << QStringList { "FirstName=Lena", "LastName=Fischer", "EMail=l.fischer@werkzeug-mueller.example",
                   QString::fromUtf8("Company=Werkzeug Müller Gmbh"), "Title=Einkauf",
                   "Notes=E-mail (home): lena.fischer@example.de" }
            << QStringList {};
        // With "Notes=" the full text is compared, which fixes the order too: the card's own note
        // first, then the lines for the middle name and the country.
        QTest::newRow("Evolution: post office box and extended address")
            << "evolution.vcf" << 0
            << QStringList { "FirstName=Ana", QString::fromUtf8("LastName=Petrović"),
                   "Address=Knez Mihailova 12\nZgrada B\nPp 45", "City=Beograd", "State=BG", "ZipCode=11000",
                   "Phone=011 123 4567", "FAX=011 123 4568", "EMail=ana.petrovic@dunav-promet.example",
                   "Notes=Zove petkom.\nMiddle name: Marija\nCountry: Srbija" }
            << QStringList { "X-EVOLUTION-FILE-AS" };
        QTest::newRow("Lotus Notes: quoted-printable in 3.0")
            << "lotusnotes.vcf" << 0
            << QStringList { "FirstName=Tomislav", QString::fromUtf8("LastName=Šimunović"), "Company=Istra Vina",
                   QString::fromUtf8("Notes=Šalje uzorke u maju.") }
            << QStringList {};
        QTest::newRow("Thunderbird: 4.0 PREF=1 wins over the first")
            << "thunderbird.vcf" << 0
            << QStringList { "FirstName=Marko", "LastName=Horvat", "EMail=marko.horvat@drvo-dom.example",
                   "Phone=01 4444 222", "Address=Ilica 100", "City=Zagreb", "Notes~E-mail: marko@horvat-home.example",
                   "Notes~Phone (home): 01 4444 111" }
            << QStringList {};
        // The phone's value has an "=" of its own. The check is split at the first one, giving
        // "Phone" and "+1-418-656-9254;ext=102".
        QTest::newRow("RFC 6350 style: tel URIs and properties without a field")
            << "rfc6350.vcf" << 0
            << QStringList { "FirstName=Simon", "LastName=Perreault", "Company=Viagenie",
                   "Address=2875 Laurier\nSuite D2-630", "City=Quebec", "State=QC", "ZipCode=G1V 2M2",
                   "Phone=+1-418-656-9254;ext=102", "EMail=simon.perreault@viagenie.example",
                   "Notes~Suffix: ing. jr, M.Sc.", "Notes~Phone (work, cell, video): +1-418-262-6501",
                   "Notes~Web (home): http://nomis80.example" }
            << QStringList { "BDAY", "GENDER", "GEO", "KEY", "LANG", "TZ" };
    }

    void programsCards()
    {
        QFETCH(QString, file);
        QFETCH(int, card);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, leftOut);
        const VCardReadResult read = VCardReader::read(fixture(file));
        QCOMPARE(read.skipped.size(), 0);
        QVERIFY(card < read.contacts.size());
        // A reference into read, which has to stay alive until the last check. The index is tested
        // just above because at() asserts when it is out of range.
        const VCardContact &contact = read.contacts.at(card);
        const CPerson person = VCardPerson::fromContact(contact);
        for (const QString &check : expected) {
            const qsizetype exact = check.indexOf('=');
            const qsizetype part = check.indexOf('~');
            if (part > 0 && (exact < 0 || part < exact)) {
                const QString value = field(person, check.left(part));
                // The text matches as one whole line, before a line break, or at the end of the
                // field. The last two let a text of several lines match, and they fix where it
                // ends, not where it starts.
                QVERIFY2(value.split('\n').contains(check.mid(part + 1)) || value.contains(check.mid(part + 1) + "\n")
                        || value.endsWith(check.mid(part + 1)),
                    qPrintable(check + "\n  in: " + value));
            } else {
                QCOMPARE(field(person, check.left(exact)), check.mid(exact + 1));
            }
        }
        // A property that starts or stops being left out fails here, even when the person's fields
        // come out right.
        QCOMPARE(contact.leftOut.keys(), leftOut);
    }

    // Compares the number of contacts with a plain count of "BEGIN:VCARD" in the bytes, which does
    // not depend on the parser. The count is case-sensitive, so the fixtures must write the line
    // in capitals.
    void everyCardOfEveryFileBecomesAPerson()
    {
        const QStringList files = { "outlook2003.vcf", "outlook2007.vcf", "android.vcf", "blackberry.vcf", "iphone.vcf",
            "macos.vcf", "gmail.vcf", "evolution.vcf", "lotusnotes.vcf", "thunderbird.vcf", "rfc6350.vcf" };
        int cards = 0;
        for (const QString &file : files) {
            const QByteArray data = fixture(file);
            const VCardReadResult read = VCardReader::read(data);
            QVERIFY2(read.skipped.isEmpty(), qPrintable(file));
            QCOMPARE(read.contacts.size(), int(data.count("BEGIN:VCARD")));
            cards += int(read.contacts.size());
        }
        // Android, macOS and Gmail have two cards each and the other eight files one, which makes
        // 14. A card lost from a fixture would lower both counts in the loop alike; this total
        // shows it. A new fixture needs its name in the list and its cards added here.
        QCOMPARE(cards, 14);
    }

    // A file read a card at a time gives what reading it whole gives, also where a line end
    // (CR CR LF, CR LF, CR) or a fold falls across the reader's blocks of a MiB.
    void readingCardByCardReadsAsTheWholeFile()
    {
        // A UTF-8 byte order mark and a line outside any card come first, so both ways of reading
        // have to get past them alike. The "s" after \xBF also ends the escape; a hex digit there
        // would be taken into it.
        QByteArray data = "\xEF\xBB\xBFstray text before the first card\r\n";
        const QByteArray ends[] = { "\r\r\n", "\r\n", "\n", "\r" };
        // Grows the data past three MiB so that several block borders fall inside it. The line end
        // changes with i % 4 and the note's length, 60 to 156, with i % 97, so the pair repeats
        // after 388 cards and the borders do not keep meeting the same byte of a card.
        for (int i = 0; data.size() < 3 * 1024 * 1024 + 500; ++i) {
            const QByteArray &end = ends[i % 4];
            // The line that starts with a space continues NOTE. Cards 7, 57, 107 and so on lack
            // their END:VCARD, so the next BEGIN follows an open card and the two ways of reading
            // must agree on that as well.
            data += "BEGIN:VCARD" + end + "VERSION:3.0" + end + "N:Jovi\xc4\x87;Ana " + QByteArray::number(i) + ";;;"
                + end + "NOTE:" + QByteArray(60 + i % 97, 'x') + end + " folded" + end + "TEL;TYPE=WORK:011 "
                + QByteArray::number(i) + end + (i % 50 == 7 ? QByteArray() : "END:VCARD" + end);
        }
        data += fixture("android.vcf");
        const vcard::ParseResult whole = vcard::parse(data);
        // QBuffer reads from data itself without a copy, so data must not change or go away while
        // the reader is at work.
        QBuffer buffer(&data);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        vcard::CardReader reader(buffer);
        QList<vcard::Card> cards;
        QList<vcard::Skipped> skipped;
        vcard::Card card;
        while (reader.next(card, skipped))
            cards << card;
        // Keeps the comparison from passing on nearly nothing: at roughly 200 bytes a card, three
        // MiB hold about 15000 cards.
        QVERIFY(whole.cards.size() > 10000);
        // The sizes are compared first, so that at(i) stays in range in the loop below.
        QCOMPARE(cards.size(), whole.cards.size());
        for (qsizetype i = 0; i < cards.size(); ++i)
            QCOMPARE(cards.at(i), whole.cards.at(i));
        QCOMPARE(skipped.size(), whole.skipped.size());
        for (qsizetype i = 0; i < skipped.size(); ++i) {
            // The line is compared too, so a line end split between two blocks must be counted
            // once, as it is when the whole file is parsed.
            QCOMPARE(skipped.at(i).line, whole.skipped.at(i).line);
            QCOMPARE(skipped.at(i).reason, whole.skipped.at(i).reason);
        }
    }

    void cardWrittenBackKeepsWhatTarnelHasNoFieldFor_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("4.0") << int(vcard::Version::V40);
        QTest::newRow("3.0") << int(vcard::Version::V30);
    }

    // Reads a card, changes the phone and the notes, writes it with the original at hand, and
    // reads the result again. The fixture is a 3.0 card, so one row keeps its version and the
    // other converts it.
    void cardWrittenBackKeepsWhatTarnelHasNoFieldFor()
    {
        QFETCH(int, version);
        const vcard::ParseResult parsed = vcard::parse(fixture("iphone.vcf"));
        QCOMPARE(parsed.cards.size(), 1);
        const vcard::Card &original = parsed.cards.first();
        VCardPerson::Read read;
        QString reason;
        QVERIFY(VCardPerson::fromCard(original, read, reason));
        CPerson person = read.person;
        person.setPhone(QStringLiteral("+381 63 999 0000"));
        // The new line goes before the notes made on reading, which already hold lines for
        // properties without a field, such as the web address. Writing has to tell these lines
        // from the user's own text.
        person.setNotes(QStringLiteral("Nova napomena\n") + person.Notes());

        const QByteArray written = VCardPerson::toCard(person, vcard::Version(version), &original);
        const vcard::ParseResult again = vcard::parse(written);
        QCOMPARE(again.cards.size(), 1);
        const vcard::Card &card = again.cards.first();
        QCOMPARE(card.version, vcard::versionText(vcard::Version(version)));
        // Every property Tarnel has no field for is there as it was: photo, labels, the other phones.
        // A photo moves into a data: URI in 4.0; its data stays.
        const auto data
            = [](const vcard::Property &p) { return p.value.startsWith("data:") ? p.value.section(',', 1) : p.value; };
        for (const vcard::Property &p : read.contact.unmapped) {
            if (p.name == "PRODID" || p.name == "REV") // the writer's own, and the time of the change
                continue;
            bool found = false;
            // Name, group and data must agree; the parameters are not compared. For a value such
            // as "data:image/jpeg;base64,AB12" the text after the first comma, "AB12", is what
            // counts, so a photo matches whichever form it is written in.
            for (const vcard::Property &q : card.properties)
                found = found || (q.name == p.name && q.group == p.group && data(q) == data(p));
            QVERIFY2(found, qPrintable(QString::fromUtf8(p.raw)));
        }
        // The changed field is written, the extras are not written into NOTE again.
        VCardPerson::Read back;
        QVERIFY(VCardPerson::fromCard(card, back, reason));
        QCOMPARE(back.person.Phone(), QStringLiteral("+381 63 999 0000"));
        // Were the extra lines written into NOTE, reading would add them once more from their own
        // properties, and these notes would be longer than the person's.
        QCOMPARE(back.person.Notes(), person.Notes());
        QCOMPARE(back.person.EMail(), read.person.EMail());
        QCOMPARE(back.person.FAX(), read.person.FAX());
        QCOMPARE(back.contact.leftOut, read.contact.leftOut);
    }
};

// Starts a QCoreApplication without a GUI, so the test runs where there is no display.
QTEST_GUILESS_MAIN(TestVCardFiles)
#include "test_vcardfiles.moc"
