#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace carddav {

// One <response> of a WebDAV multistatus answer, with what a CardDAV sync reads of it.
struct DavEntry
{
    QString href; // as sent (percent-encoded path or URL)
    int status = 0; // the response's own status (404 for a member removed since a sync-token), else
                    // the status of the properties found (200)
    QString etag; // DAV:getetag
    QByteArray addressData; // CARDDAV:address-data, UTF-8
    bool collection = false; // DAV:resourcetype holds DAV:collection
    bool addressBook = false; // ... and CARDDAV:addressbook
    bool syncCollection = false; // DAV:supported-report-set lists DAV:sync-collection
    bool multiget = false; // ... and CARDDAV:addressbook-multiget
    QString syncToken; // DAV:sync-token as a property (PROPFIND)
    QStringList addressDataVersions; // CARDDAV:supported-address-data: the vCard versions offered
    bool hasAddressDataTypes = false; // the server named any at all
};

struct MultiStatus
{
    QList<DavEntry> entries;
    QString syncToken; // the sync-collection answer's own DAV:sync-token
    bool valid = false; // the body was a DAV:multistatus
    QString error; // what was wrong with it otherwise
};

// Request bodies and the parser of answers, for the requests a CardDAV sync makes.
namespace davxml {

// PROPFIND Depth 0 on the collection: resource type, reports, vCard versions. Not its
// sync-token: a server may walk every card to give one, and the sync-collection report that
// follows gives it anyway.
QByteArray collectionPropfind();
// PROPFIND Depth 1: the ETag of every member.
QByteArray etagPropfind();
// REPORT sync-collection (RFC 6578) from token (empty: the whole collection), ETags only.
QByteArray syncCollection(const QString &token);
// REPORT addressbook-multiget (RFC 6352) of the hrefs (paths as the server gave them).
QByteArray multiget(const QStringList &hrefs);
// Extended MKCOL (RFC 5689) of an address book with a display name.
QByteArray mkcolAddressBook(const QString &displayName);

MultiStatus parse(const QByteArray &body);

// The vCard version to upload to an address book with these properties: 3.0 where the server
// takes it or names no versions at all (RFC 6352's default), else 4.0; empty when it takes neither.
QString cardVersion(const DavEntry &addressBook);

// The status code of a status line ("HTTP/1.1 404 Not Found" gives 404); 0 when unreadable.
int statusCode(const QString &line);

} // namespace davxml

} // namespace carddav
