// One card, two ways into Tarnel: imported from a file by tarnel-admin import-vcard, and put on a
// real CardDAV server (Debian's radicale, started by the test fixture) as a phone would and
// brought in by tarnel-admin sync. Both give the same person, field by field: the preferred
// number in Phone, the other numbers at the end of the notes, the same left out.

#include "sync/DavClient.h"
#include "tools/AdminRunner.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using carddav::DavClient;
using carddav::DavRequest;

namespace {

// The list serves twice: joined, it is the select list of the query, and its positions find a
// field's value in a row. A field named in an expected check must stand here, or indexOf gives -1
// and the lookup is out of range.
const QStringList Columns = { "LastName", "FirstName", "Address", "City", "State", "ZipCode", "Company", "Title",
    "Department", "Phone", "FAX", "EMail", "Notes" };

// A file that cannot be opened gives an empty string, which initTestCase relies on to notice a
// server that did not start. Trimming drops a final newline, which would otherwise become part of
// the URL or password.
QString fixtureFile(const QString &name)
{
    return QString::fromUtf8(fileBytes(qEnvironmentVariable("TARNEL_RADICALE") + QLatin1Char('/') + name)).trimmed();
}

// Lines arrive already folded: a line that starts with a space, as in the photo below, continues
// the one before it.
QByteArray card(const QStringList &lines)
{
    return ("BEGIN:VCARD\r\n" + lines.join(QStringLiteral("\r\n")) + "\r\nEND:VCARD\r\n").toUtf8();
}

} // namespace

// Each data row gets its own two databases and its own address book on the server, so no row sees
// another's person. Only the temporary folder and the server's details are shared.
class TestCardPaths : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QUrl m_base;
    QString m_user;
    QString m_password;

private slots:
    // Qt Test runs this once before the rows, and a failure here keeps them from running.
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("TARNEL_RADICALE"),
            "run through CTest: the radicale fixture starts the server");
        m_base = QUrl(fixtureFile(QStringLiteral("url")));
        m_user = fixtureFile(QStringLiteral("user"));
        m_password = fixtureFile(QStringLiteral("password"));
        // An empty URL is not valid, so this also catches a missing url file.
        QVERIFY2(m_base.isValid() && !m_password.isEmpty(), "the radicale fixture did not start");
        QVERIFY(m_dir.isValid());
    }

    void importAndSyncReachTheSameFields_data()
    {
        QTest::addColumn<QByteArray>("card");
        // Fields a row does not list are still compared between the two paths. "Notes=" asks for
        // an empty text, not null, which queryRows would show as "<null>".
        QTest::addColumn<QStringList>("expected"); // "Field=value" that both paths must give

        // Notes is compared whole, so this row also shows that the fax number, the photo and the
        // labels add nothing to it.
        QTest::newRow("iPhone: a preferred mobile with its label, a work number, a photo")
            << card({ "VERSION:3.0", "PRODID:-//Apple Inc.//iPhone OS 17.2//EN", "N:Babić;Nikola;;;", "FN:Nikola Babić",
                   "ORG:Fabrika Boja Sombor;Nabavka", "item1.TEL;type=CELL;type=VOICE;type=pref:+381 64 222 3344",
                   "item1.X-ABLabel:_$!<Mobile>!$_", "TEL;type=WORK;type=VOICE:+381 25 411 200",
                   "TEL;type=WORK;type=FAX:+381 25 411 201",
                   "item2.EMAIL;type=INTERNET;type=pref:nikola@boje-sombor.example", "item2.X-ABLabel:_$!<Other>!$_",
                   "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDB",
                   " kSEhMPFB0aHx4dGhwcICQuJyAiLCMcHCg3KSwwMTQ0NB8nOT04MjwuMzQy",
                   "X-ABUID:5B1E6A3C-2F4D-4C8B-9E0A-7D3F1B2C4A5E:ABPerson",
                   "UID:5B1E6A3C-2F4D-4C8B-9E0A-7D3F1B2C4A5E" })
            << QStringList { "LastName=Babić", "FirstName=Nikola", "Company=Fabrika Boja Sombor", "Department=Nabavka",
                   "Phone=+381 64 222 3344", "FAX=+381 25 411 201", "EMail=nikola@boje-sombor.example",
                   "Notes=Phone (work): +381 25 411 200" };
        // The preferred address and number both come second, so taking the first of each would
        // fail. The notes keep a fixed order: the card's own note, the country, the other e-mail,
        // the other number.
        QTest::newRow("Thunderbird 4.0: PREF=1 over the first, tel: URIs")
            << card({ "VERSION:4.0", "FN:Marko Horvat", "N:Horvat;Marko;;;", "EMAIL:marko@horvat-home.example",
                   "EMAIL;PREF=1:marko.horvat@drvo-dom.example", "TEL;TYPE=home;VALUE=uri:tel:+385-1-4444-111",
                   "TEL;TYPE=work;PREF=1;VALUE=uri:tel:+385-1-4444-222",
                   "ADR;TYPE=work:;;Ilica 100;Zagreb;;10000;Hrvatska", "NOTE:Prvi kontakt preko sajta.",
                   "UID:urn:uuid:1f0c6a52-4d6e-4a55-9a1b-2b8e0c7d9e11" })
            << QStringList { "EMail=marko.horvat@drvo-dom.example", "Phone=+385-1-4444-222", "Address=Ilica 100",
                   "City=Zagreb", "ZipCode=10000",
                   QStringLiteral("Notes=Prvi kontakt preko sajta.\nCountry: Hrvatska\nE-mail: "
                                  "marko@horvat-home.example\nPhone (home): +385-1-4444-111") };
        // The extended address, Zgrada B, precedes the street in the card but goes on the line
        // below it in Address.
        QTest::newRow("3.0: an escaped comma, blanks before the parts, an extended address")
            << card({ "VERSION:3.0", "FN:Nat Friedrich", "N:Friedrich;Nat;;;", "ORG:Ximian\\, Inc.",
                   "ADR;TYPE=WORK:;Zgrada B; Knez Mihailova 12; Beograd;; 11000;", "TEL;TYPE=WORK:+1 617 555 0101",
                   "UID:pas-id-4A1B2C3D00000002" })
            << QStringList { "Company=Ximian, Inc.", "Address=Knez Mihailova 12\nZgrada B", "City=Beograd",
                   "ZipCode=11000", "Phone=+1 617 555 0101", "Notes=" };
        // The label is not taken apart: postal code and city stay in Address, on the second line.
        QTest::newRow("3.0: the address only as a label")
            << card({ "VERSION:3.0", "FN:Goran Tomic", "N:Tomic;Goran;;;",
                   "LABEL;TYPE=WORK:Trg Republike 3\\n11000 Beograd", "UID:label-only-1" })
            << QStringList { "LastName=Tomic", "Address=Trg Republike 3\n11000 Beograd", "Notes=" };
    }

    void importAndSyncReachTheSameFields()
    {
        QFETCH(QByteArray, card);
        QFETCH(QStringList, expected);
        // Twelve hex digits of a fresh UUID name the files and the collection. The collection must
        // be new, because MKCOL has to answer 201.
        const QString name = QUuid::createUuid().toString(QUuid::Id128).left(12);

        const QString imported = m_dir.filePath(name + QStringLiteral("-import.mdb"));
        const QString file = m_dir.filePath(name + QStringLiteral(".vcf"));
        QVERIFY(makeDatabase(imported));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(card);
        // Closing flushes the card to disk before the other process reads it.
        out.close();
        const AdminRun import = runAdmin({ QStringLiteral("import-vcard"), imported, QStringLiteral("petar"), file });
        QVERIFY2(import.exitCode == 0, qPrintable(import.out + import.err));

        const QString synced = m_dir.filePath(name + QStringLiteral("-sync.mdb"));
        QVERIFY(makeDatabase(synced));
        QUrl book = m_base;
        // The URL carries the user name only; sync gets the password on its standard input.
        book.setUserName(m_user);
        book.setPath(QStringLiteral("/%1/%2/").arg(m_user, name));
        DavClient phone(book, m_user, m_password.toStdString());
        QUrl cardUrl = phone.collection();
        cardUrl.setPath(book.path() + QStringLiteral("card.vcf"));
        // The body asks for the addressbook resource type, since a bare MKCOL would make a plain
        // collection. This must come before the PUT, which needs the collection to exist.
        QCOMPARE(phone
                     .run(DavRequest { "MKCOL", phone.collection(),
                         "<?xml version=\"1.0\"?><d:mkcol xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\">"
                         "<d:set><d:prop><d:resourcetype><d:collection/><c:addressbook/></d:resourcetype></d:prop>"
                         "</d:set></d:mkcol>",
                         "application/xml", {} })
                     .status,
            201);
        // The same bytes as in the imported file, so any difference in the results comes from the
        // path taken.
        QCOMPARE(phone.run(DavRequest { "PUT", cardUrl, card, "text/vcard", {} }).status, 201);
        const AdminRun sync = runAdmin(
            { QStringLiteral("sync"), synced, QStringLiteral("petar"), book.toString() }, m_password.toUtf8() + "\n");
        QVERIFY2(sync.exitCode == 0, qPrintable(sync.out + sync.err));

        const QString query
            = QStringLiteral("SELECT ") + Columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM Person");
        const QList<QStringList> byImport = queryRows(imported, query);
        const QList<QStringList> bySync = queryRows(synced, query);
        // queryRows also gives an empty list when the query fails, so both sizes are checked
        // before at(0) is used.
        QCOMPARE(byImport.size(), 1);
        QCOMPARE(bySync.size(), 1);
        // This comparison comes first, so checking the expected values against the import alone
        // covers the sync as well.
        for (qsizetype i = 0; i < Columns.size(); ++i)
            QVERIFY2(byImport.at(0).at(i) == bySync.at(0).at(i),
                qPrintable(QStringLiteral("%1: import \"%2\", sync \"%3\"")
                               .arg(Columns.at(i), byImport.at(0).at(i), bySync.at(0).at(i))));
        for (const QString &check : expected) {
            // Only the first equals sign divides, so a value may contain more. For "City=Zagreb"
            // it is at 4: left(4) is the field and mid(5) the value.
            const qsizetype equals = check.indexOf(QLatin1Char('='));
            QCOMPARE(byImport.at(0).at(Columns.indexOf(check.left(equals))), check.mid(equals + 1));
        }
    }
};

QTEST_GUILESS_MAIN(TestCardPaths)
#include "test_cardpaths.moc"
