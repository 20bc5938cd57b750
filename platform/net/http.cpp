// HTTP through one access manager for the whole program, with the media disk cache.

#include "platform/net/backends.h"
#include "platform/net/mediacache.h"

#include <QCoreApplication>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {

// In milliseconds. Kept apart from the manager, so that a value set before the first request is
// applied when manager() makes one.
int transferTimeout = 30000;
QNetworkAccessManager *theManager = nullptr;
// Null until useDiskCache() makes it, then owned by the manager; code that uses it tests for null
// first.
MediaCache *theCache = nullptr;

// Made on the GUI thread by the first request; it goes with the application object, its replies
// and cache with it.
QNetworkAccessManager *manager()
{
    if (!theManager) {
        theManager = new QNetworkAccessManager;
        theManager->setTransferTimeout(transferTimeout);
        // Runs while the application object is being destroyed. The cache dies with the manager,
        // so its pointer is cleared too; otherwise an HttpReply deleted later would unmark through
        // a dangling pointer.
        qAddPostRoutine([] {
            delete theManager;
            theManager = nullptr;
            theCache = nullptr;
        });
    }
    return theManager;
}

// Sets an attribute only where the request departs from Qt's defaults: Normal, for instance, sets
// none and leaves Qt's PreferNetwork in force.
QNetworkRequest qtRequest(const NetRequest &request)
{
    QNetworkRequest made(request.url);
    for (const auto &header : request.headers)
        made.setRawHeader(header.first, header.second);
    if (request.cacheLoad == NetRequest::PreferCache)
        made.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    else if (request.cacheLoad == NetRequest::AlwaysNetwork)
        made.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Qt saves answers unless told otherwise. MediaCache::prepare() also refuses unmarked URLs, so
    // an answer must pass both tests to reach the disk.
    if (!request.keepOnDisk)
        made.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (!request.followRedirects)
        made.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return made;
}

// The result has no parent yet: sendRequest() hands it to the reply, and deleting the reply then
// deletes the multipart and the part devices under it.
QHttpMultiPart *multipartOf(const NetRequest &request)
{
    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const NetPart &part : request.parts) {
        QHttpPart made;
        for (const auto &header : part.headers)
            made.setRawHeader(header.first, header.second);
        if (part.device) {
            // QHttpPart does not own its device and reads it only while the body goes out, so the
            // device has to live as long as the multipart.
            part.device->setParent(multi);
            made.setBodyDevice(part.device);
        } else {
            made.setBody(part.body);
        }
        multi->append(made);
    }
    return multi;
}

class HttpReply final : public NetReplyBackend
{
public:
    // An empty markedUrl means there is no mark to give back. The connections use guard as their
    // context because this class is not a QObject itself.
    HttpReply(QNetworkReply *made, NetReplyListener *listener, bool marked)
        : reply(made), markedUrl(marked ? made->request().url() : QUrl())
    {
        QObject::connect(made, &QNetworkReply::readyRead, &guard, [listener] { listener->onReadyRead(); });
        QObject::connect(made, &QNetworkReply::downloadProgress, &guard,
                         [listener](qint64 received, qint64 total) { listener->onDownloadProgress(received, total); });
        QObject::connect(made, &QNetworkReply::uploadProgress, &guard,
                         [listener](qint64 sent, qint64 total) { listener->onUploadProgress(sent, total); });
        // The listener may delete this backend while it is told: nothing here runs after it.
        QObject::connect(made, &QNetworkReply::finished, &guard, [this, listener] {
            unmark();
            listener->onFinished();
        });
    }

    ~HttpReply() override
    {
        unmark();
        if (!reply)
            return;
        // Must come before abort(), which emits finished() at once and would call the listener
        // from inside this destructor.
        QObject::disconnect(reply, nullptr, &guard, nullptr);
        if (!reply->isFinished())
            reply->abort();
        // Not a plain delete: the listener may be deleting this backend from within one of the
        // reply's own signals.
        reply->deleteLater();
    }

    void abort() override
    {
        // Aborting a running reply emits finished() before this call returns, so the listener may
        // already have deleted this object by then; nothing may follow it here.
        if (reply)
            reply->abort();
    }
    // An aborted reply is closed: nothing to read, and nothing to warn about.
    QByteArray readAll() override { return reply && reply->isOpen() ? reply->readAll() : QByteArray(); }
    qint64 bytesAvailable() const override { return reply ? reply->bytesAvailable() : 0; }
    int status() const override
    {
        // Without an answer the attribute is an invalid QVariant, which toInt() turns into 0.
        return reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    }
    // A reply that went with the manager reads as cancelled, and isFinished() agrees by returning
    // true for it.
    int error() const override { return reply ? int(reply->error()) : netcode::OperationCanceled; }
    QString errorString() const override { return reply ? reply->errorString() : QString(); }
    QByteArray rawHeader(const QByteArray &name) const override
    {
        return reply ? reply->rawHeader(name) : QByteArray();
    }
    bool fromCache() const override
    {
        return reply && reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();
    }
    bool isFinished() const override { return !reply || reply->isFinished(); }

private:
    // Reached on finish and again from the destructor. Clearing the URL makes the second call do
    // nothing, so one markMedia() is matched by one unmarkMedia() and a parallel download of the
    // same URL keeps its own mark.
    void unmark()
    {
        if (markedUrl.isEmpty())
            return;
        if (theCache)
            theCache->unmarkMedia(markedUrl);
        markedUrl.clear();
    }

    // Gone with the manager when the application object goes before this.
    QPointer<QNetworkReply> reply;
    QUrl markedUrl;
    // The context of the connections to the reply: they end with this backend.
    QObject guard;
};

} // namespace

void startNetwork(int transferTimeoutMs)
{
    transferTimeout = transferTimeoutMs;
    // Requests made from now on take it.
    if (theManager)
        theManager->setTransferTimeout(transferTimeoutMs);
}

NetReplyBackend *sendRequest(const NetRequest &request, NetReplyListener *listener)
{
    QNetworkAccessManager *access = manager();
    const QNetworkRequest made = qtRequest(request);
    // Remembers whether a mark was really taken: if the cache is made while this request runs, the
    // reply must not remove a mark it never set.
    const bool marked = request.keepOnDisk && theCache;
    // Marked before sending, since the cache checks the mark when the answer comes to be stored.
    if (marked)
        theCache->markMedia(request.url);
    QNetworkReply *reply = nullptr;
    // Parts win over body, which is then ignored.
    if (!request.parts.isEmpty()) {
        QHttpMultiPart *multi = multipartOf(request);
        if (request.verb == "POST")
            reply = access->post(made, multi);
        else if (request.verb == "PUT")
            reply = access->put(made, multi);
        else
            reply = access->sendCustomRequest(made, request.verb, multi);
        // Qt leaves the multipart with the caller, and it is read during the upload, so it may go
        // only with the reply.
        multi->setParent(reply);
    } else if (request.verb == "GET" && request.body.isEmpty()) {
        // A GET with a body falls through to sendCustomRequest(), because get() here carries none.
        reply = access->get(made);
    } else if (request.verb == "HEAD") {
        reply = access->head(made);
    } else {
        reply = access->sendCustomRequest(made, request.verb, request.body);
    }
    return new HttpReply(reply, listener, marked);
}

void useDiskCache(const QString &folder, qint64 maxBytes)
{
    QNetworkAccessManager *access = manager();
    // A second call keeps the cache object and changes only its folder and limit.
    if (!theCache) {
        theCache = new MediaCache;
        // The manager takes the cache over.
        access->setCache(theCache);
    }
    theCache->setCacheDirectory(folder);
    theCache->setMaximumCacheSize(maxBytes);
}

void removeCached(const QUrl &url)
{
    if (theCache)
        theCache->remove(url);
}

void clearCache()
{
    if (theCache)
        theCache->clear();
}

qint64 cacheSize()
{
    return theCache ? theCache->cacheSize() : 0;
}

bool isCached(const QUrl &url)
{
    // Only the presence of an entry counts; its expiry date is not looked at.
    return theCache && theCache->metaData(url).isValid();
}

bool verifyChain(const QList<QByteArray> &pemChain, const QString &host)
{
    QList<QSslCertificate> chain;
    for (const QByteArray &pem : pemChain) {
        const QSslCertificate certificate(pem, QSsl::Pem);
        // One unreadable certificate rejects the whole chain. Only the first certificate in each
        // item is taken, so a bundle has to be split beforehand.
        if (certificate.isNull())
            return false;
        chain.append(certificate);
    }
    // verify() returns the errors it found, so an empty list means the chain is valid for the
    // host.
    return QSslCertificate::verify(chain, host).isEmpty();
}

// The result is dropped on purpose: asking for it makes Qt load its TLS defaults.
void readTlsDefaults()
{
    (void)QSslConfiguration::defaultConfiguration();
}
