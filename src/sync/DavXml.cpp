/*
 * Builds the XML request bodies a CardDAV sync sends and turns the server's multistatus answers
 * into DavEntry values. The bodies are string templates, in which tokens, hrefs and display names
 * pass through escaped(). parse() moves one QXmlStreamReader forward through the answer and hands
 * it to readResponse(), which hands it to readProp() for the properties. They share that reader,
 * so a helper must leave it at the end of the element it was given. cardVersion() works on an
 * entry parsed this way.
 */
#include "sync/DavXml.h"

#include <QXmlStreamReader>

namespace carddav::davxml {

namespace {

const QString Dav = QStringLiteral("DAV:");
const QString CardDav = QStringLiteral("urn:ietf:params:xml:ns:carddav");

// A token, href or display name may hold an ampersand or an angle bracket, which would break the
// XML it is put into. UTF-8 is the encoding the request bodies declare.
QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

// The text inside the current element, whatever elements it holds.
QString elementText(QXmlStreamReader &xml)
{
    return xml.readElementText(QXmlStreamReader::IncludeChildElements);
}

// Fills entry from the children of the prop element the reader stands in. A branch has to consume
// its whole element, by reading its text or skipping it; otherwise the loop would end early or
// take leftover children for properties. Fields whose property is absent keep their defaults.
void readProp(QXmlStreamReader &xml, DavEntry &entry)
{
    while (xml.readNextStartElement()) {
        // Both refer to the reader's current element, so they are compared before a branch reads
        // on.
        const auto ns = xml.namespaceUri();
        const auto name = xml.name();
        if (ns == Dav && name == QLatin1String("getetag")) {
            entry.etag = elementText(xml).trimmed();
        } else if (ns == CardDav && name == QLatin1String("address-data")) {
            entry.addressData = elementText(xml).toUtf8();
        } else if (ns == Dav && name == QLatin1String("sync-token")) {
            entry.syncToken = elementText(xml).trimmed();
        } else if (ns == Dav && name == QLatin1String("resourcetype")) {
            while (xml.readNextStartElement()) {
                if (xml.namespaceUri() == Dav && xml.name() == QLatin1String("collection"))
                    entry.collection = true;
                else if (xml.namespaceUri() == CardDav && xml.name() == QLatin1String("addressbook"))
                    entry.addressBook = true;
                xml.skipCurrentElement();
            }
        } else if (ns == Dav && name == QLatin1String("supported-report-set")) {
            // supported-report / report / the report's own element (RFC 3253); xandikos leaves
            // out the report element, so the reports are looked for at any depth.
            for (int depth = 1; depth > 0 && !xml.atEnd();) {
                // depth starts at 1 for the set itself. With supported-report, report and
                // sync-collection nested inside, it climbs to 4 and is back at 0 on the set's own
                // end tag, where skipCurrentElement() would also stop. atEnd() is true after a
                // parse error too, so a truncated answer cannot keep the loop running.
                xml.readNext();
                if (xml.isEndElement()) {
                    --depth;
                } else if (xml.isStartElement()) {
                    ++depth;
                    if (xml.namespaceUri() == Dav && xml.name() == QLatin1String("sync-collection"))
                        entry.syncCollection = true;
                    else if (xml.namespaceUri() == CardDav && xml.name() == QLatin1String("addressbook-multiget"))
                        entry.multiget = true;
                }
            }
        } else if (ns == CardDav && name == QLatin1String("supported-address-data")) {
            while (xml.readNextStartElement()) {
                // RFC 6352's address-data-type; xandikos names the element content-type.
                if (xml.namespaceUri() == CardDav
                    && (xml.name() == QLatin1String("address-data-type")
                        || xml.name() == QLatin1String("content-type"))) {
                    // Set for other formats as well as vCard: a server that lists only those must
                    // not look like one that lists nothing, which cardVersion() takes as accepting
                    // 3.0.
                    entry.hasAddressDataTypes = true;
                    const QString type = xml.attributes().value(QStringLiteral("content-type")).toString();
                    const QString version = xml.attributes().value(QStringLiteral("version")).toString();
                    // A missing content-type counts as text/vcard and a missing version as 3.0, so
                    // an element with neither attribute adds 3.0.
                    if (type.isEmpty() || type.compare(QStringLiteral("text/vcard"), Qt::CaseInsensitive) == 0)
                        entry.addressDataVersions << (version.isEmpty() ? QStringLiteral("3.0") : version);
                }
                xml.skipCurrentElement();
            }
        } else {
            xml.skipCurrentElement();
        }
    }
}

// Appends one entry for one response. Properties are gathered in a separate DavEntry first,
// because a propstat's status may follow its prop and decides whether they count.
void readResponse(QXmlStreamReader &xml, MultiStatus &result)
{
    DavEntry entry;
    int okStatus = 0;
    while (xml.readNextStartElement()) {
        const auto ns = xml.namespaceUri();
        const auto name = xml.name();
        if (ns == Dav && name == QLatin1String("href")) {
            if (entry.href.isEmpty())
                entry.href = elementText(xml).trimmed();
            else
                xml.skipCurrentElement();
        } else if (ns == Dav && name == QLatin1String("status")) {
            entry.status = statusCode(elementText(xml));
        } else if (ns == Dav && name == QLatin1String("propstat")) {
            DavEntry props;
            int status = 0;
            while (xml.readNextStartElement()) {
                if (xml.namespaceUri() == Dav && xml.name() == QLatin1String("prop"))
                    readProp(xml, props);
                else if (xml.namespaceUri() == Dav && xml.name() == QLatin1String("status"))
                    status = statusCode(elementText(xml));
                else
                    xml.skipCurrentElement();
            }
            // A propstat with another status, such as 404 for properties the server does not have,
            // is dropped. Assigning props would wipe the href and the response's own status, so
            // both are saved and put back.
            if (status >= 200 && status < 300) {
                okStatus = status;
                const QString href = entry.href;
                const int own = entry.status;
                entry = props;
                entry.href = href;
                entry.status = own;
            }
        } else {
            xml.skipCurrentElement();
        }
    }
    // The response's own status wins: a removed member with 404 and no propstat keeps 404, while a
    // member with only a 200 propstat gets 200. With neither, the status stays 0.
    if (entry.status == 0)
        entry.status = okStatus;
    result.entries << entry;
}

} // namespace

QString cardVersion(const DavEntry &addressBook)
{
    // 3.0 is tested first, so a server offering both 4.0 and 3.0 gets 3.0.
    if (!addressBook.hasAddressDataTypes || addressBook.addressDataVersions.contains(QStringLiteral("3.0")))
        return QStringLiteral("3.0");
    if (addressBook.addressDataVersions.contains(QStringLiteral("4.0")))
        return QStringLiteral("4.0");
    return QString();
}

int statusCode(const QString &line)
{
    // Only the second word is read, so "HTTP/1.1 404" without a reason phrase still gives 404.
    const QStringList parts = line.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return 0;
    bool ok = false;
    const int code = parts.at(1).toInt(&ok);
    return ok ? code : 0;
}

QByteArray collectionPropfind()
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<d:propfind xmlns:d=\"DAV:\" xmlns:card=\"urn:ietf:params:xml:ns:carddav\"><d:prop>"
           "<d:resourcetype/><d:supported-report-set/><card:supported-address-data/>"
           "</d:prop></d:propfind>";
}

QByteArray etagPropfind()
{
    // The resource type comes along so that a collection in the answer can be told from a card.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/><d:getetag/></d:prop></d:propfind>";
}

QByteArray syncCollection(const QString &token)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<d:sync-collection xmlns:d=\"DAV:\"><d:sync-token>"
        + escaped(token)
        + "</d:sync-token><d:sync-level>1</d:sync-level><d:prop><d:getetag/></d:prop></d:sync-collection>";
}

QByteArray multiget(const QStringList &hrefs)
{
    QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<card:addressbook-multiget xmlns:d=\"DAV:\" xmlns:card=\"urn:ietf:params:xml:ns:carddav\">"
                      "<d:prop><d:getetag/><card:address-data/></d:prop>";
    // The hrefs are escaped for XML only; their percent-encoding stays as passed in.
    for (const QString &href : hrefs)
        body += "<d:href>" + escaped(href) + "</d:href>";
    body += "</card:addressbook-multiget>";
    return body;
}

QByteArray mkcolAddressBook(const QString &displayName)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<d:mkcol xmlns:d=\"DAV:\" xmlns:card=\"urn:ietf:params:xml:ns:carddav\"><d:set><d:prop>"
           "<d:resourcetype><d:collection/><card:addressbook/></d:resourcetype><d:displayname>"
        + escaped(displayName) + "</d:displayname></d:prop></d:set></d:mkcol>";
}

MultiStatus parse(const QByteArray &body)
{
    MultiStatus result;
    QXmlStreamReader xml(body);
    if (!xml.readNextStartElement() || xml.namespaceUri() != Dav || xml.name() != QLatin1String("multistatus")) {
        result.error = xml.hasError() ? xml.errorString() : QStringLiteral("the answer is not a WebDAV multistatus");
        return result;
    }
    while (xml.readNextStartElement()) {
        if (xml.namespaceUri() == Dav && xml.name() == QLatin1String("response"))
            readResponse(xml, result);
        else if (xml.namespaceUri() == Dav && xml.name() == QLatin1String("sync-token"))
            result.syncToken = elementText(xml).trimmed();
        else
            xml.skipCurrentElement();
    }
    // The loop also ends when the XML breaks off, so the error has to be asked for here. Entries
    // read before that point stay in result while valid remains false, so valid must be checked
    // before the list is taken as complete.
    if (xml.hasError()) {
        result.error = xml.errorString();
        return result;
    }
    result.valid = true;
    return result;
}

} // namespace carddav::davxml
