// Reading the WebDAV answers a CardDAV sync gets, as servers write them.

#include "sync/DavXml.h"

#include <QTest>

using namespace carddav;

// The answers are literals handed straight to the parser, so no server is needed. They bind the
// same namespaces to different prefixes, or to none, so the parser has to go by namespace and not
// by prefix.
class TestDavXml : public QObject
{
    Q_OBJECT

private slots:
    // Each row holds only the inside of a prop element; collectionProperties wraps it in a whole
    // answer. There DAV: is the default namespace and C stands for CardDAV, so the fragments must
    // use the same prefixes.
    void collectionProperties_data()
    {
        QTest::addColumn<QByteArray>("prop");
        QTest::addColumn<bool>("addressBook");
        QTest::addColumn<bool>("syncCollection");
        // An empty version means that the server names its formats and none of them is a vCard
        // version that can be used.
        QTest::addColumn<QString>("version");
        QTest::newRow("no vCard versions named: 3.0")
            << QByteArray("<resourcetype><collection/><C:addressbook/></resourcetype>") << true << false << "3.0";
        // 4.0 is listed first, so taking the first version found would fail here.
        QTest::newRow("3.0 and 4.0: 3.0, which every phone reads") << QByteArray(
            "<resourcetype><collection/><C:addressbook/></resourcetype><C:supported-address-data>"
            "<C:address-data-type content-type=\"text/vcard\" version=\"4.0\"/>"
            "<C:address-data-type content-type=\"text/vcard\" version=\"3.0\"/></C:supported-address-data>")
                                                                   << true << false << "3.0";
        QTest::newRow("4.0 only") << QByteArray(
            "<resourcetype><collection/><C:addressbook/></resourcetype><C:supported-address-data>"
            "<C:address-data-type content-type=\"text/vcard\" version=\"4.0\"/></C:supported-address-data>")
                                  << true << false << "4.0";
        // The version attribute alone would pass for vCard 4.0; the content type has to be looked
        // at too. The 3.0 default does not apply either, because the server did name what it
        // supports.
        QTest::newRow("neither") << QByteArray("<resourcetype><collection/><C:addressbook/></resourcetype>"
                                               "<C:supported-address-data><C:address-data-type "
                                               "content-type=\"application/vcard+json\" version=\"4.0\"/>"
                                               "</C:supported-address-data>")
                                 << true << false << "";
        // The wanted report stands beside another one, so each supported-report counts by itself.
        QTest::newRow("sync-collection offered")
            << QByteArray("<resourcetype><collection/><C:addressbook/></resourcetype><supported-report-set>"
                          "<supported-report><report><sync-collection/></report></supported-report>"
                          "<supported-report><report><C:addressbook-multiget/></report></supported-report>"
                          "</supported-report-set>")
            << true << true << "3.0";
        // xandikos' reading: the reports without their report element, and each vCard version
        // in an element named content-type.
        QTest::newRow("xandikos: sync-collection offered")
            << QByteArray("<resourcetype><collection/><C:addressbook/></resourcetype><supported-report-set>"
                          "<supported-report><C:addressbook-multiget/></supported-report>"
                          "<supported-report><sync-collection/></supported-report></supported-report-set>")
            << true << true << "3.0";
        // The version sits in the same attributes as above, under another element name.
        QTest::newRow("xandikos: 4.0 only")
            << QByteArray("<resourcetype><collection/><C:addressbook/></resourcetype><C:supported-address-data>"
                          "<C:content-type content-type=\"text/vcard\" version=\"4.0\"/></C:supported-address-data>")
            << true << false << "4.0";
        // cardVersion does not depend on the collection being an address book: with no formats
        // named it still answers 3.0.
        QTest::newRow("a plain collection")
            << QByteArray("<resourcetype><collection/></resourcetype>") << false << false << "3.0";
    }

    void collectionProperties()
    {
        QFETCH(QByteArray, prop);
        QFETCH(bool, addressBook);
        QFETCH(bool, syncCollection);
        QFETCH(QString, version);
        // The second propstat reports a property the server lacks, as real answers often do. Its
        // 404 concerns getctag alone and must neither replace the entry's 200 nor add a second
        // entry.
        const QByteArray body = "<?xml version=\"1.0\"?><multistatus xmlns=\"DAV:\" "
                                "xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><response><href>/u/book/</href>"
                                "<propstat><prop>"
            + prop
            + "</prop><status>HTTP/1.1 200 OK</status></propstat>"
              "<propstat><prop><getctag/></prop><status>HTTP/1.1 404 Not Found</status></propstat>"
              "</response></multistatus>";
        const MultiStatus status = davxml::parse(body);
        QVERIFY2(status.valid, qPrintable(status.error));
        // The size is checked before first(), which must not be called on an empty list.
        QCOMPARE(status.entries.size(), 1);
        const DavEntry &e = status.entries.first();
        QCOMPARE(e.href, QStringLiteral("/u/book/"));
        QCOMPARE(e.status, 200);
        QCOMPARE(e.addressBook, addressBook);
        QCOMPARE(e.syncCollection, syncCollection);
        QCOMPARE(davxml::cardVersion(e), version);
    }

    // A sync-collection answer: a changed card, a removed one (404 on the response itself), and
    // the collection's own 507 that says more changes follow.
    void syncCollectionAnswer()
    {
        // Only the first response has a propstat; the other two carry their status directly, and
        // the parser has to read both forms.
        const QByteArray body = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">"
                                "<d:response><d:href>/u/book/a%20b.vcf</d:href><d:propstat><d:prop>"
                                "<d:getetag>\"e1\"</d:getetag></d:prop><d:status>HTTP/1.1 200 OK</d:status>"
                                "</d:propstat></d:response>"
                                "<d:response><d:href>/u/book/gone.vcf</d:href><d:status>HTTP/1.1 404 Not Found"
                                "</d:status></d:response>"
                                "<d:response><d:href>/u/book/</d:href><d:status>HTTP/1.1 507 Insufficient Storage"
                                "</d:status></d:response>"
                                "<d:sync-token>http://example.org/sync/7</d:sync-token></d:multistatus>";
        const MultiStatus status = davxml::parse(body);
        QVERIFY(status.valid);
        // The token is a child of the multistatus itself, after the responses, and belongs to none
        // of the entries.
        QCOMPARE(status.syncToken, QStringLiteral("http://example.org/sync/7"));
        // The removed card and the 507 stay in the list as entries, in document order, so a caller
        // can tell them apart by status.
        QCOMPARE(status.entries.size(), 3);
        // The quotes are part of an etag in HTTP and are kept.
        QCOMPARE(status.entries.at(0).etag, QStringLiteral("\"e1\""));
        QCOMPARE(status.entries.at(0).status, 200);
        QCOMPARE(status.entries.at(1).status, 404);
        QCOMPARE(status.entries.at(2).status, 507);
    }

    void multigetAnswerCarriesTheCard()
    {
        // An XML parser turns a literal CR LF into a single LF, so the carriage returns are
        // written as character references to survive.
        const QByteArray body = "<?xml version=\"1.0\"?><multistatus xmlns=\"DAV:\" "
                                "xmlns:card=\"urn:ietf:params:xml:ns:carddav\"><response><href>/u/book/1.vcf</href>"
                                "<propstat><prop><getetag>\"x\"</getetag><card:address-data>BEGIN:VCARD&#13;\n"
                                "VERSION:3.0&#13;\nFN:Ana &amp; Đorđe&#13;\nEND:VCARD&#13;\n</card:address-data></prop>"
                                "<status>HTTP/1.1 200 OK</status></propstat></response>"
                                "<response><href>/u/book/2.vcf</href><status>HTTP/1.1 404 Not Found</status></response>"
                                "</multistatus>";
        const MultiStatus status = davxml::parse(body);
        QVERIFY(status.valid);
        QCOMPARE(status.entries.size(), 2);
        // The references and the ampersand come back decoded, and the two Serbian letters as
        // UTF-8. The literal is split before the e because a hex escape takes every hex digit that
        // follows: \x91e would be read as one number.
        QCOMPARE(status.entries.at(0).addressData,
            QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ana & \xc4\x90or\xc4\x91"
                       "e\r\nEND:VCARD\r\n"));
        QCOMPARE(status.entries.at(1).status, 404);
        // A card the server no longer has still yields an entry, with its href's 404 and no card
        // data.
        QVERIFY(status.entries.at(1).addressData.isEmpty());
    }

    void refusesWhatIsNoMultistatus_data()
    {
        QTest::addColumn<QByteArray>("body");
        // This one is well-formed XML, so only the root element shows that it is the wrong
        // document.
        QTest::newRow("HTML error page") << QByteArray("<html><body>502 Bad Gateway</body></html>");
        // The root is right but the text ends early, so seeing a multistatus element is not enough
        // to call the answer valid.
        QTest::newRow("broken XML") << QByteArray("<multistatus xmlns=\"DAV:\"><response>");
        QTest::newRow("empty") << QByteArray();
    }

    void refusesWhatIsNoMultistatus()
    {
        QFETCH(QByteArray, body);
        const MultiStatus status = davxml::parse(body);
        QVERIFY(!status.valid);
        // A refusal has to come with a reason, which collectionProperties prints when its own
        // parse fails.
        QVERIFY(!status.error.isEmpty());
    }

    // Hrefs go into the request as data, never as markup.
    void multigetEscapesHrefs()
    {
        // The expected text includes the tags around the href, so the whole value is compared.
        // Escaping twice would fail as well, since &lt; would become &amp;lt;.
        const QByteArray body = davxml::multiget({ QStringLiteral("/u/b/<x>&y.vcf") });
        QVERIFY(body.contains("<d:href>/u/b/&lt;x&gt;&amp;y.vcf</d:href>"));
    }
};

QTEST_GUILESS_MAIN(TestDavXml)
#include "test_davxml.moc"
