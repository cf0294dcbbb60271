#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <memory>
#include <string>

class QNetworkAccessManager;

namespace carddav {

// One WebDAV request: a method, a path on the collection's server (already percent-encoded, or a
// full URL on the same server) and its body and headers.
struct DavRequest
{
    QByteArray method;
    QUrl url;
    QByteArray body;
    QByteArray contentType;
    QList<QPair<QByteArray, QByteArray>> headers;
};

struct DavResponse
{
    int status = 0; // the HTTP status; 0 when no answer came (the error says why)
    QByteArray body;
    QByteArray etag; // the ETag header, quotes included, as the server sent it
    QString error; // a network or TLS failure, for the user
};

// A small WebDAV client over QNetworkAccessManager for one address book collection. Every
// request carries the login (HTTP Basic), so it is only ever sent over TLS with the certificate
// checked, or in plain HTTP to this machine's loopback address. Redirects are not followed: a
// redirect could send the login elsewhere. Requests run on a local event loop; several can be
// in flight at once.
class DavClient
{
public:
    // The password is copied and wiped when the client goes.
    DavClient(const QUrl &collection, const QString &userName, const std::string &password);
    ~DavClient();
    DavClient(const DavClient &) = delete;
    DavClient &operator=(const DavClient &) = delete;

    // Empty when a sync may talk to url; else why not ("plain HTTP is only allowed to ...").
    static QString refusal(const QUrl &url);

    const QUrl &collection() const { return m_collection; }
    // A path the server returned (an href) as a URL on the collection's server, or an empty URL
    // when the href names another server (such an href is never followed).
    QUrl resolve(const QString &href) const;

    DavResponse run(const DavRequest &request);
    // Runs the requests with up to parallel of them in flight; the answers in request order.
    QList<DavResponse> runAll(const QList<DavRequest> &requests, int parallel = 4);

    // Requests sent so far, and their body bytes each way.
    int requestCount() const { return m_requests; }
    qint64 bytesSent() const { return m_bytesSent; }
    qint64 bytesReceived() const { return m_bytesReceived; }

    // How long a request may stay without progress before it fails: a server's first answer
    // about a large address book can take minutes (it indexes every card once).
    static constexpr int TransferTimeoutMs = 300000;
    void setTransferTimeout(int milliseconds);

private:
    QUrl m_collection;
    QByteArray m_authorization;
    std::unique_ptr<QNetworkAccessManager> m_network;
    int m_requests = 0;
    qint64 m_bytesSent = 0;
    qint64 m_bytesReceived = 0;
};

} // namespace carddav
