/*
 * Sends WebDAV requests with a Basic login to one address book's server and collects the answers.
 * Callers can check a URL with refusal() first, since the constructor and runAll() do not call it,
 * and turn hrefs into URLs with resolve(). run() is a batch of one through runAll(), which blocks
 * its caller on a local event loop while the replies arrive. The login header is built once,
 * shared by the requests and wiped in the destructor.
 */
#include "sync/DavClient.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <sodium.h>

namespace carddav {

namespace {

bool isLoopback(const QString &host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// Zeroes the bytes before clear(), which alone would release the memory with the secret still in
// it.
void wipe(QByteArray &secret)
{
    if (!secret.isEmpty())
        sodium_memzero(secret.data(), static_cast<size_t>(secret.size()));
    secret.clear();
}

} // namespace

DavClient::DavClient(const QUrl &collection, const QString &userName, const std::string &password)
    : m_collection(collection.adjusted(QUrl::RemoveUserInfo))
    , m_network(std::make_unique<QNetworkAccessManager>())
{
    // Taking the password by its size keeps any zero bytes inside it. User "a" with password "b"
    // gives "a:b", sent as "Basic YTpi".
    QByteArray login = userName.toUtf8() + ':' + QByteArray(password.data(), static_cast<qsizetype>(password.size()));
    m_authorization = "Basic " + login.toBase64();
    wipe(login);
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_network->setTransferTimeout(TransferTimeoutMs);
}

DavClient::~DavClient()
{
    wipe(m_authorization);
}

void DavClient::setTransferTimeout(int milliseconds)
{
    m_network->setTransferTimeout(milliseconds);
}

QString DavClient::refusal(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("%1 is not an address book URL (https://name@host/path/)").arg(url.toDisplayString());
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("https"))
        return QString();
    if (scheme == QStringLiteral("http")) {
        if (isLoopback(url.host()))
            return QString();
        return QStringLiteral("%1: plain HTTP would send the password unencrypted; use https:// (plain HTTP is only "
                              "allowed to this machine's loopback address)")
            .arg(url.toDisplayString(QUrl::RemoveUserInfo));
    }
    return QStringLiteral("%1: only https:// (or http:// to this machine) is supported")
        .arg(url.toDisplayString(QUrl::RemoveUserInfo));
}

QUrl DavClient::resolve(const QString &href) const
{
    QUrl url = m_collection.resolved(QUrl(href, QUrl::TolerantMode));
    if (url.scheme() != m_collection.scheme() || url.host().compare(m_collection.host(), Qt::CaseInsensitive) != 0
        || url.port(-1) != m_collection.port(-1))
        return QUrl();
    return url;
}

DavResponse DavClient::run(const DavRequest &request)
{
    return runAll({ request }, 1).first();
}

// parallel must be at least 1, or nothing starts and the loop never ends.
QList<DavResponse> DavClient::runAll(const QList<DavRequest> &requests, int parallel)
{
    QList<DavResponse> responses(requests.size());
    QEventLoop loop;
    qsizetype next = 0;
    int inFlight = 0;

    std::function<void()> startNext = [&]() {
        while (inFlight < parallel && next < requests.size()) {
            const qsizetype index = next++;
            const DavRequest &r = requests.at(index);
            QNetworkRequest request(r.url);
            request.setRawHeader("Authorization", m_authorization);
            request.setRawHeader("User-Agent", "tarnel-admin (CardDAV sync)");
            if (!r.contentType.isEmpty())
                request.setHeader(QNetworkRequest::ContentTypeHeader, r.contentType);
            // Set after the login, so a header of the same name given here replaces it.
            for (const auto &[name, value] : r.headers)
                request.setRawHeader(name, value);
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
            ++m_requests;
            m_bytesSent += r.body.size();
            QNetworkReply *reply = m_network->sendCustomRequest(request, r.method, r.body);
            ++inFlight;
            // index and reply are captured by value because they change with each pass; the rest
            // outlives the replies, as exec() returns only after the last one.
            QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply, index]() {
                DavResponse &response = responses[index];
                response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                response.body = reply->readAll();
                response.etag = reply->rawHeader("ETag");
                m_bytesReceived += response.body.size();
                // An HTTP refusal such as 404 keeps its status and leaves error empty.
                if (response.status == 0)
                    response.error = reply->errorString();
                reply->deleteLater();
                --inFlight;
                // Refills the freed slot before the end is tested: with 6 requests and 4 slots,
                // the first two replies start the fifth and sixth.
                startNext();
                if (inFlight == 0 && next >= requests.size())
                    loop.quit();
            });
        }
    };
    // With no requests, no reply would ever quit the loop.
    if (requests.isEmpty())
        return responses;
    startNext();
    loop.exec();
    return responses;
}

} // namespace carddav
