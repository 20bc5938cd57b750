#pragma once

// The program's HTTP requests and WebSockets. The work is done in the network module, opened by
// the first request or socket (or ahead of them, beside the first window's first paint); without
// the module every request fails on a later turn and every socket reports that it cannot
// connect, with the module's Russian reason. GUI thread.

#include "platform/netbackend.h"

#include <QObject>

#include <memory>

class NetReply;

namespace net {
// Sends one request; the reply is the caller's, a child of parent (without one, of an owner that
// deletes it with the application object if it is still there).
NetReply *send(const NetRequest &request, QObject *parent = nullptr);
} // namespace net

// One request in flight, with the signals of Qt's network reply. The caller owns it: deleting it
// aborts the transfer without a finished signal; abort() finishes it with OperationCanceled.
class NetReply : public QObject, private NetReplyListener
{
    Q_OBJECT
public:
    ~NetReply() override;

    // The HTTP status, 0 when no answer came.
    int status() const;
    // A code of Qt's QNetworkReply::NetworkError, as Qt reports it: an HTTP error status is one
    // too (ContentNotFoundError for a 404 and so on).
    int error() const;
    bool failed() const { return error() != netcode::NoError; }
    bool cancelled() const { return error() == netcode::OperationCanceled; }
    // The connection failed or the answer broke off: no answer of the service to go by.
    bool brokeOff() const;
    QString errorString() const;
    QByteArray readAll();
    qint64 bytesAvailable() const;
    QByteArray rawHeader(const QByteArray &name) const;
    bool fromCache() const;
    bool isFinished() const;
    bool isRunning() const { return !isFinished(); }
    QUrl url() const { return target; }
    // A header the request went out with.
    QByteArray requestHeader(const QByteArray &name) const;
    void abort();

    // Every reply that has not finished yet, oldest first.
    static QList<NetReply *> running();

Q_SIGNALS:
    void readyRead();
    void downloadProgress(qint64 received, qint64 total);
    void uploadProgress(qint64 sent, qint64 total);
    void finished();

private:
    friend NetReply *net::send(const NetRequest &request, QObject *parent);
    NetReply(const NetRequest &request, QObject *parent);

    void onReadyRead() override;
    void onDownloadProgress(qint64 received, qint64 total) override;
    void onUploadProgress(qint64 sent, qint64 total) override;
    void onFinished() override;
    void failLater(int code, const QString &text);

    QUrl target;
    NetHeaders sentHeaders;
    std::unique_ptr<NetReplyBackend> backend;
    // Without a backend (no module, or aborted before it answered): the outcome kept here.
    int ownError = netcode::NoError;
    QString ownErrorString;
    bool ownFinished = false;
};

// A WebSocket client with the signals of Qt's QWebSocket.
class NetSocket : public QObject, private NetSocketListener
{
    Q_OBJECT
public:
    enum State { Unconnected = NetSocketBackend::Unconnected, Connecting = NetSocketBackend::Connecting,
                 Connected = NetSocketBackend::Connected, Closing = NetSocketBackend::Closing };

    explicit NetSocket(QObject *parent = nullptr);
    ~NetSocket() override;

    // url and headers of the request.
    void open(const NetRequest &request);
    void sendText(const QString &message);
    void sendBinary(const QByteArray &message);
    // A closing handshake with the normal close code.
    void close(int code = 1000, const QString &reason = {});
    void abort();
    State state() const;
    bool isConnected() const { return state() == Connected; }
    int closeCode() const;
    QString errorString() const;

Q_SIGNALS:
    void connected();
    void disconnected();
    void textMessageReceived(const QString &message);
    void binaryMessageReceived(const QByteArray &message);
    void errorOccurred(const QString &text);

private:
    void onConnected() override;
    void onDisconnected() override;
    void onText(const QString &message) override;
    void onBinary(const QByteArray &message) override;
    void onError(const QString &text) override;

    std::unique_ptr<NetSocketBackend> backend;
    QString missing;
};

namespace net {

inline NetReply *get(const QUrl &url, QObject *parent = nullptr)
{
    NetRequest request;
    request.url = url;
    return send(request, parent);
}

// How long a transfer may go without a byte before it is aborted (30 s unless a test sets it),
// for the requests made from now on.
void setTransferTimeout(int ms);

// Opens the module now and reads the TLS defaults (the first secure connection needs them): run
// on a thread of its own beside the first paint, so that neither waits for the other later.
void prepare();

// The media disk cache: answers of requests marked keepOnDisk are kept in folder up to maxBytes.
// Set when the module opens, if it is not open yet.
void useDiskCache(const QString &folder, qint64 maxBytes);
void removeCached(const QUrl &url);
void clearCache();
qint64 cacheSize();
bool isCached(const QUrl &url);

// Whether a chain of PEM certificates, the server's first, is valid for host.
bool verifyChain(const QList<QByteArray> &pemChain, const QString &host);

} // namespace net
