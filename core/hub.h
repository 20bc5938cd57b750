#pragma once

#include <QJsonArray>
#include <QObject>
#include <QString>

class NetSocket;
class Timer;

// The realtime connection to the service: a WebSocket to "/hubs/chat" speaking the SignalR JSON
// hub protocol (version 1). Keeps itself alive with pings and a silence watchdog, reconnects with
// exponential back-off (probing the REST API first when a connection is refused, so an expired
// token gets refreshed), and delivers every server invocation as event().
class Hub : public QObject
{
    Q_OBJECT
public:
    static Hub *instance();
    ~Hub() override;

    void start();
    void stop();
    // Fire-and-forget; false, and nothing sent or queued, while not connected.
    bool invoke(const QString &target, const QJsonArray &arguments);

    bool send(const QString &chatId, const QString &content, bool silent, const QString &effect);
    bool forward(const QString &chatId, const QString &content, const QString &forwardedFrom,
                 const QString &forwardedName, const QString &forwardedChatId);
    bool editMessage(const QString &chatId, const QString &messageId, const QString &sentAt, const QString &content);
    bool deleteMessage(const QString &chatId, const QString &messageId, const QString &sentAt, bool forAll);
    void markRead(const QString &chatId, const QString &messageId, const QString &sentAt);
    bool pin(const QString &chatId, const QString &messageId, const QString &sentAt);
    bool unpin(const QString &chatId, const QString &messageId);
    void react(const QString &chatId, const QString &messageId, const QString &sentAt, const QString &emoji, bool add);
    void typing(const QString &chatId, bool started);

    // The handshake was accepted and the socket is still up.
    bool isConnected() const { return handshakeDone; }

    // Milliseconds until the next scheduled reconnect, -1 when none is scheduled.
    int nextAttemptInMs() const;

    // Read by views; changed only by the hub itself.
    bool handshakeDone = false;

    // How long a connection attempt may take from open to the accepted handshake.
    static constexpr int handshakeTimeoutMs = 15000;
    static constexpr int pingIntervalMs = 15000;
    static constexpr int silenceLimitMs = 40000;

Q_SIGNALS:
    void stateChanged(bool connected);
    void event(const QString &target, const QJsonArray &arguments);

private Q_SLOTS:
    void open();
    void onConnected();
    void onText(const QString &frame);
    void ping();
    void onGone();
    void onRenewed();
    void onHandshakeTimeout();

private:
    Hub();
    void ensureSocket();
    void abortSocket();
    void sendRecord(const QByteArray &json);
    void backOff();

    NetSocket *socket = nullptr;
    Timer *pingTimer = nullptr;
    Timer *reconnectTimer = nullptr;
    Timer *handshakeTimer = nullptr;
    QString buffer;
    qint64 lastReceived = 0;
    int retry = 0;
    bool enabled = false;
    bool probed = false;
    // The last probe got no HTTP answer: the next refusal probes again (at the back-off pace).
    bool probeUnanswered = false;
    // An attempt is under way (open() ran and its end was not handled yet): the socket may report
    // its end more than once (error and disconnected), or not at all when aborted while connecting.
    bool attempt = false;
};
