#include "platform/network.h"

#include "platform/netmodule.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QMetaObject>

namespace {

// How long a transfer may go without a byte before it is aborted.
int transferTimeoutMs = 30000;

struct DiskCache
{
    QString folder;
    qint64 maxBytes = 0;
};

// The disk cache asked for before the module was open.
DiskCache &pendingCache()
{
    static DiskCache cache;
    return cache;
}

bool startedHere = false;

// The module, started on the GUI thread the first time it is used there.
const NetEntry *started(QString *error)
{
    const NetEntry *entry = NetModule::entry(error);
    if (entry && !startedHere) {
        startedHere = true;
        entry->start(transferTimeoutMs);
        const DiskCache &cache = pendingCache();
        if (!cache.folder.isEmpty())
            entry->useDiskCache(cache.folder, cache.maxBytes);
    }
    return entry;
}

QList<NetReply *> &runningReplies()
{
    static QList<NetReply *> replies;
    return replies;
}

// The owner of the replies made without one: one still in flight when the application object
// goes is deleted with it, as replies went with the access manager that made them.
QObject *defaultOwner()
{
    static QObject *owner = nullptr;
    if (!owner) {
        owner = new QObject;
        qAddPostRoutine([] {
            delete owner;
            owner = nullptr;
        });
    }
    return owner;
}

void deleteDevices(const NetRequest &request)
{
    for (const NetPart &part : request.parts)
        delete part.device;
}

} // namespace

NetReply::NetReply(const NetRequest &request, QObject *parent)
    : QObject(parent), target(request.url), sentHeaders(request.headers)
{
    runningReplies().append(this);
}

NetReply::~NetReply()
{
    runningReplies().removeOne(this);
    // The backend's own reply goes without telling us any more.
    backend.reset();
}

QList<NetReply *> NetReply::running()
{
    return runningReplies();
}

int NetReply::status() const
{
    return backend ? backend->status() : 0;
}

int NetReply::error() const
{
    return backend ? backend->error() : ownError;
}

bool NetReply::brokeOff() const
{
    // Errors of the connection (a close, a timeout, the transfer timeout's abort) or a broken
    // message, as opposed to those Qt derives from an HTTP status (a 400 among them).
    const int code = error();
    return (code > 0 && code < 100) || code == netcode::ProtocolFailure || code == netcode::ProtocolUnknown;
}

QString NetReply::errorString() const
{
    return backend ? backend->errorString() : ownErrorString;
}

QByteArray NetReply::readAll()
{
    return backend ? backend->readAll() : QByteArray();
}

qint64 NetReply::bytesAvailable() const
{
    return backend ? backend->bytesAvailable() : 0;
}

QByteArray NetReply::rawHeader(const QByteArray &name) const
{
    return backend ? backend->rawHeader(name) : QByteArray();
}

bool NetReply::fromCache() const
{
    return backend && backend->fromCache();
}

bool NetReply::isFinished() const
{
    return backend ? backend->isFinished() : ownFinished;
}

QByteArray NetReply::requestHeader(const QByteArray &name) const
{
    for (const auto &header : sentHeaders)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    return {};
}

void NetReply::abort()
{
    if (backend) {
        backend->abort();
        return;
    }
    if (ownFinished)
        return;
    ownFinished = true;
    ownError = netcode::OperationCanceled;
    ownErrorString = QStringLiteral("Operation canceled");
    runningReplies().removeOne(this);
    emit finished();
}

void NetReply::failLater(int code, const QString &text)
{
    QMetaObject::invokeMethod(this, [this, code, text] {
        if (ownFinished)
            return;
        ownFinished = true;
        ownError = code;
        ownErrorString = text;
        runningReplies().removeOne(this);
        emit finished();
    }, Qt::QueuedConnection);
}

void NetReply::onReadyRead()
{
    emit readyRead();
}

void NetReply::onDownloadProgress(qint64 received, qint64 total)
{
    emit downloadProgress(received, total);
}

void NetReply::onUploadProgress(qint64 sent, qint64 total)
{
    emit uploadProgress(sent, total);
}

void NetReply::onFinished()
{
    runningReplies().removeOne(this);
    emit finished();
}

NetReply *net::send(const NetRequest &request, QObject *parent)
{
    auto *reply = new NetReply(request, parent ? parent : defaultOwner());
    QString missing;
    if (const NetEntry *entry = started(&missing)) {
        reply->backend.reset(entry->send(request, reply));
    } else {
        deleteDevices(request);
        // Told on a later turn, as a request that cannot connect is.
        reply->failLater(netcode::UnknownNetwork, missing);
    }
    return reply;
}

NetSocket::NetSocket(QObject *parent) : QObject(parent)
{
    if (const NetEntry *entry = started(&missing))
        backend.reset(entry->socket(this));
}

NetSocket::~NetSocket() = default;

void NetSocket::open(const NetRequest &request)
{
    if (backend) {
        backend->open(request);
        return;
    }
    QMetaObject::invokeMethod(this, [this] { emit errorOccurred(missing); }, Qt::QueuedConnection);
}

void NetSocket::sendText(const QString &message)
{
    if (backend)
        backend->sendText(message);
}

void NetSocket::sendBinary(const QByteArray &message)
{
    if (backend)
        backend->sendBinary(message);
}

void NetSocket::close(int code, const QString &reason)
{
    if (backend)
        backend->close(code, reason);
}

void NetSocket::abort()
{
    if (backend)
        backend->abort();
}

NetSocket::State NetSocket::state() const
{
    return backend ? State(backend->state()) : Unconnected;
}

int NetSocket::closeCode() const
{
    return backend ? backend->closeCode() : 1006;
}

QString NetSocket::errorString() const
{
    return backend ? backend->errorString() : missing;
}

void NetSocket::onConnected()
{
    emit connected();
}

void NetSocket::onDisconnected()
{
    emit disconnected();
}

void NetSocket::onText(const QString &message)
{
    emit textMessageReceived(message);
}

void NetSocket::onBinary(const QByteArray &message)
{
    emit binaryMessageReceived(message);
}

void NetSocket::onError(const QString &text)
{
    emit errorOccurred(text);
}

namespace net {

void setTransferTimeout(int ms)
{
    transferTimeoutMs = ms;
    if (startedHere)
        started(nullptr)->start(ms);
}

void prepare()
{
    if (const NetEntry *entry = NetModule::entry(nullptr))
        entry->readTlsDefaults();
}

void useDiskCache(const QString &folder, qint64 maxBytes)
{
    pendingCache() = {folder, maxBytes};
    // Started already: it takes the cache now; otherwise when it starts.
    if (startedHere)
        started(nullptr)->useDiskCache(folder, maxBytes);
}

void removeCached(const QUrl &url)
{
    if (const NetEntry *entry = started(nullptr))
        entry->removeCached(url);
}

void clearCache()
{
    if (const NetEntry *entry = started(nullptr))
        entry->clearCache();
}

qint64 cacheSize()
{
    const NetEntry *entry = started(nullptr);
    return entry ? entry->cacheSize() : 0;
}

bool isCached(const QUrl &url)
{
    const NetEntry *entry = started(nullptr);
    return entry && entry->cached(url);
}

bool verifyChain(const QList<QByteArray> &pemChain, const QString &host)
{
    const NetEntry *entry = started(nullptr);
    return entry && entry->verifyChain(pemChain, host);
}

} // namespace net
