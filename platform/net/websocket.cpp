// WebSockets (the hub, the group call's signalling) through Qt WebSockets.

#include "platform/net/backends.h"

#include <QNetworkRequest>
#include <QPointer>
#include <QWebSocket>

namespace {

// Passes the signals of one QWebSocket on to the listener, which has to outlive this object
// because the connections hold it as a plain pointer.
class Socket final : public NetSocketBackend
{
public:
    explicit Socket(NetSocketListener *listener)
        : socket(new QWebSocket(QString(), QWebSocketProtocol::Version13))
    {
        QObject::connect(socket, &QWebSocket::connected, &guard, [listener] { listener->onConnected(); });
        QObject::connect(socket, &QWebSocket::disconnected, &guard, [listener] { listener->onDisconnected(); });
        QObject::connect(socket, &QWebSocket::textMessageReceived, &guard,
                         [listener](const QString &message) { listener->onText(message); });
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, &guard,
                         [listener](const QByteArray &message) { listener->onBinary(message); });
        // QWebSocket::error names both a getter and a signal, so the overload has to be picked by
        // its argument. The listener gets the text, not the code.
        QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), &guard,
                         [this, listener] { listener->onError(socket->errorString()); });
    }

    ~Socket() override
    {
        if (!socket)
            return;
        // Disconnected first, so that abort() cannot report onDisconnected() to a listener that is
        // itself being destroyed.
        QObject::disconnect(socket, nullptr, &guard, nullptr);
        socket->abort();
        // Deferred, since the deletion may come from a listener called by one of this socket's
        // signals.
        socket->deleteLater();
    }

    void open(const NetRequest &request) override
    {
        QNetworkRequest made(request.url);
        for (const auto &header : request.headers)
            made.setRawHeader(header.first, header.second);
        socket->open(made);
    }
    void sendText(const QString &message) override { socket->sendTextMessage(message); }
    void sendBinary(const QByteArray &message) override { socket->sendBinaryMessage(message); }
    void close(int code, const QString &reason) override
    {
        // The code is cast unchecked, so the caller's number reaches Qt as it is.
        socket->close(QWebSocketProtocol::CloseCode(code), reason);
    }
    void abort() override { socket->abort(); }
    int state() const override
    {
        switch (socket->state()) {
        case QAbstractSocket::UnconnectedState:
            return Unconnected;
        case QAbstractSocket::ConnectedState:
            return Connected;
        case QAbstractSocket::ClosingState:
            return Closing;
        // Host lookup and the connecting state both land here: the interface has one value for
        // everything between unconnected and connected.
        default:
            return Connecting;
        }
    }
    int closeCode() const override { return int(socket->closeCode()); }
    QString errorString() const override { return socket->errorString(); }

private:
    QPointer<QWebSocket> socket;
    QObject guard;
};

} // namespace

NetSocketBackend *makeSocket(NetSocketListener *listener)
{
    return new Socket(listener);
}
