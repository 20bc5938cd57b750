#pragma once

// What the network module (libvornnet, Qt Network and Qt WebSockets behind it) does for the
// program: HTTP requests through one access manager with the media disk cache, WebSockets, and
// certificate checks. The module is opened after the first window, or by the first request, so
// that no start maps the network stack and the many libraries it pulls in (Kerberos, libproxy,
// the resolver). Both sides are built from this header: every class here is an interface, and
// the module calls back into the program only through the listeners it is handed.

#include "platform/moduleinterface.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <utility>

class QIODevice;

using NetHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One part of a multipart/form-data body: its headers (Content-Disposition, Content-Type) and
// either bytes or a device read while the request goes out.
struct NetPart
{
    NetHeaders headers;
    QByteArray body;
    // Read instead of body when set; the request takes it over and deletes it with its reply.
    QIODevice *device = nullptr;
};

struct NetRequest
{
    enum CacheLoad { Normal, PreferCache, AlwaysNetwork };

    QUrl url;
    QByteArray verb = "GET";
    NetHeaders headers;
    // Sent as it stands (with a Content-Type header of the caller's), unless parts are given.
    QByteArray body;
    // A multipart/form-data body.
    QList<NetPart> parts;
    CacheLoad cacheLoad = Normal;
    // A media answer the disk cache may keep; every other answer is never written to disk.
    bool keepOnDisk = false;
    // Redirects are followed to the same or a safer scheme only (Qt's default); false: the
    // redirect answer itself is the reply.
    bool followRedirects = true;

    void setHeader(const QByteArray &name, const QByteArray &value)
    {
        for (auto &header : headers)
            if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
                header.second = value;
                return;
            }
        headers.append({name, value});
    }
};

// The reply's codes are those of Qt's QNetworkReply::NetworkError.
namespace netcode {
constexpr int NoError = 0;
constexpr int OperationCanceled = 5;
constexpr int UnknownNetwork = 99;
constexpr int ProtocolUnknown = 301;
constexpr int ProtocolFailure = 399;
} // namespace netcode

// Called on the GUI thread.
class NetReplyListener
{
public:
    virtual ~NetReplyListener() = default;
    virtual void onReadyRead() = 0;
    virtual void onDownloadProgress(qint64 received, qint64 total) = 0;
    virtual void onUploadProgress(qint64 sent, qint64 total) = 0;
    virtual void onFinished() = 0;
};

class NetReplyBackend
{
public:
    virtual ~NetReplyBackend() = default;
    virtual void abort() = 0;
    virtual QByteArray readAll() = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual int status() const = 0;
    virtual int error() const = 0;
    virtual QString errorString() const = 0;
    virtual QByteArray rawHeader(const QByteArray &name) const = 0;
    virtual bool fromCache() const = 0;
    virtual bool isFinished() const = 0;
};

// Called on the GUI thread.
class NetSocketListener
{
public:
    virtual ~NetSocketListener() = default;
    virtual void onConnected() = 0;
    virtual void onDisconnected() = 0;
    virtual void onText(const QString &message) = 0;
    virtual void onBinary(const QByteArray &message) = 0;
    virtual void onError(const QString &text) = 0;
};

class NetSocketBackend
{
public:
    enum State { Unconnected, Connecting, Connected, Closing };

    virtual ~NetSocketBackend() = default;
    // url and headers of the request; the other fields are not used.
    virtual void open(const NetRequest &request) = 0;
    virtual void sendText(const QString &message) = 0;
    virtual void sendBinary(const QByteArray &message) = 0;
    virtual void close(int code, const QString &reason) = 0;
    virtual void abort() = 0;
    virtual int state() const = 0;
    virtual int closeCode() const = 0;
    virtual QString errorString() const = 0;
};

struct NetEntry
{
    // transferTimeoutMs: how long a transfer may go without a byte before it is aborted; called
    // again, it holds for the requests made from then on.
    void (*start)(int transferTimeoutMs);
    NetReplyBackend *(*send)(const NetRequest &request, NetReplyListener *listener);
    NetSocketBackend *(*socket)(NetSocketListener *listener);
    void (*useDiskCache)(const QString &folder, qint64 maxBytes);
    void (*removeCached)(const QUrl &url);
    void (*clearCache)();
    qint64 (*cacheSize)();
    bool (*cached)(const QUrl &url);
    // Whether a chain of PEM certificates (the server's first) is valid for the host.
    bool (*verifyChain)(const QList<QByteArray> &pemChain, const QString &host);
    // Reads the TLS defaults (the TLS library and the system's certificates); any thread.
    void (*readTlsDefaults)();
};

#define VORN_NET_JOIN2(a, b) a##b
#define VORN_NET_JOIN(a, b) VORN_NET_JOIN2(a, b)
#define VORN_NET_TEXT2(a) #a
#define VORN_NET_TEXT(a) VORN_NET_TEXT2(a)
#define VORN_NET_ENTRY_FUNCTION VORN_NET_JOIN(vorn_net_entry_, VORN_NET_INTERFACE)
#define VORN_NET_ENTRY VORN_NET_TEXT(VORN_NET_ENTRY_FUNCTION)
