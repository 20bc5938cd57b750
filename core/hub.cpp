#include "core/hub.h"

#include "core/accountsession.h"
#include "core/api.h"
#include "core/clock.h"
#include "core/serviceaddress.h"
#include "core/serviceregistry.h"
#include "core/sessionstore.h"
#include "platform/network.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUrlQuery>

#include <algorithm>

namespace {

const QChar recordSeparator(0x1e);

// Close codes after which a failed attempt first asks the REST API, so that an expired token
// gets refreshed. Qt 6.4 reports 1000 (its default) when the server refuses the upgrade with an
// HTTP status such as 401, and when the connection itself is refused; 1008 is a policy refusal.
bool probeWorthy(int closeCode)
{
    return closeCode == 0 || closeCode == 1000 || closeCode == 1008;
}

} // namespace

Hub *Hub::instance()
{
    static QPointer<Hub> hub;
    if (!hub) {
        Api::instance(); // created first, so it outlives the hub
        hub = ServiceRegistry::adopt(new Hub);
    }
    return hub;
}

Hub::Hub()
{
    // The connection is the account's: it closes when the account ends (after its last words).
    AccountSession::onBegin(this, [this](AccountSession *session) {
        connect(session, &AccountSession::ended, this, &Hub::stop);
    });
    pingTimer = new Timer(this);
    reconnectTimer = new Timer(this);
    handshakeTimer = new Timer(this);
    pingTimer->setInterval(pingIntervalMs);
    reconnectTimer->setSingleShot(true);
    handshakeTimer->setSingleShot(true);
    handshakeTimer->setInterval(handshakeTimeoutMs);

    connect(pingTimer, &Timer::timeout, this, &Hub::ping);
    connect(reconnectTimer, &Timer::timeout, this, &Hub::open);
    connect(handshakeTimer, &Timer::timeout, this, &Hub::onHandshakeTimeout);
    connect(Api::instance(), &Api::renewed, this, &Hub::onRenewed);
}

// The socket is made on the first attempt: making one reads the TLS defaults, which loads the TLS
// library and its plugins, and a start on the sign-in page never opens the hub.
void Hub::ensureSocket()
{
    if (socket)
        return;
    socket = new NetSocket(this);
    connect(socket, &NetSocket::connected, this, &Hub::onConnected);
    connect(socket, &NetSocket::textMessageReceived, this, &Hub::onText);
    connect(socket, &NetSocket::disconnected, this, &Hub::onGone);
    // A refused TCP connection or a failed TLS handshake never reaches "disconnected".
    connect(socket, &NetSocket::errorOccurred, this, [this] {
        if (socket->state() == NetSocket::Unconnected)
            onGone();
    });
}

void Hub::abortSocket()
{
    if (socket)
        socket->abort();
}

Hub::~Hub()
{
    enabled = false;
    if (socket) {
        socket->disconnect(this);
        socket->abort();
    }
}

void Hub::start()
{
    enabled = true;
    retry = 0;
    probed = false;
    probeUnanswered = false;
    if (!socket || !socket->isConnected())
        open();
}

void Hub::stop()
{
    enabled = false;
    reconnectTimer->stop();
    pingTimer->stop();
    handshakeTimer->stop();
    abortSocket();
    // Aborting while still connecting reports nothing; end the attempt here then.
    if (attempt)
        onGone();
}

void Hub::open()
{
    if (!enabled || SessionStore::instance().accessToken.isEmpty())
        return;
    reconnectTimer->stop();
    buffer.clear();
    handshakeDone = false;
    if (attempt) {
        // A stale attempt (e.g. after renewed): end it quietly before the next one.
        attempt = false;
        socket->abort();
    }

    QUrl url = hubUrl();
    url.setQuery(QStringLiteral("access_token=")
                     + QString::fromLatin1(QUrl::toPercentEncoding(SessionStore::instance().accessToken)),
                 QUrl::StrictMode);
    NetRequest request;
    request.url = url;
    request.setHeader("User-Agent", userAgent().toUtf8());
    ensureSocket();
    attempt = true;
    handshakeTimer->start();
    socket->open(request);
}

void Hub::onConnected()
{
    lastReceived = Clock::instance().epochMs();
    sendRecord(QByteArrayLiteral("{\"protocol\":\"json\",\"version\":1}"));
}

void Hub::onText(const QString &frame)
{
    lastReceived = Clock::instance().epochMs();
    buffer.append(frame);
    QStringList parts = buffer.split(recordSeparator);
    buffer = parts.takeLast();
    for (const QString &record : std::as_const(parts)) {
        if (record.isEmpty())
            continue;
        const QJsonObject msg = QJsonDocument::fromJson(record.toUtf8()).object();
        if (!handshakeDone) {
            const QJsonValue error = msg.value(QLatin1String("error"));
            if (error.isString() && !error.toString().isEmpty()) {
                socket->abort();
                return;
            }
            handshakeDone = true;
            handshakeTimer->stop();
            probed = false;
            probeUnanswered = false;
            retry = 0;
            pingTimer->start();
            emit stateChanged(true);
            continue;
        }
        switch (msg.value(QLatin1String("type")).toInt(-1)) {
        case 1: {
            const QString target = msg.value(QLatin1String("target")).toString();
            if (!target.isEmpty())
                emit event(target, msg.value(QLatin1String("arguments")).toArray());
            break;
        }
        case 7:
            socket->abort();
            return;
        default:
            break;
        }
        // A handler may have stopped the hub or dropped the connection.
        if (!handshakeDone)
            return;
    }
}

void Hub::ping()
{
    if (!handshakeDone)
        return;
    sendRecord(QByteArrayLiteral("{\"type\":6}"));
    if (Clock::instance().epochMs() - lastReceived > silenceLimitMs)
        socket->abort();
}

void Hub::onHandshakeTimeout()
{
    if (handshakeDone || !attempt)
        return;
    // A server that accepted the socket but never answers the handshake must not keep the hub
    // down for good: give up on this attempt and let the back-off take over.
    socket->abort();
    if (attempt)
        onGone();
}

void Hub::onGone()
{
    if (!attempt)
        return;
    attempt = false;
    handshakeTimer->stop();
    const bool wasAccepted = handshakeDone;
    handshakeDone = false;
    pingTimer->stop();
    if (wasAccepted)
        emit stateChanged(false);
    if (!enabled)
        return;

    if (!wasAccepted && (!probed || probeUnanswered) && probeWorthy(socket->closeCode())) {
        const bool firstProbe = !probed;
        probed = true;
        probeUnanswered = false;
        QPointer<Hub> self(this);
        Api::instance()->authorized(QStringLiteral("GET"), QStringLiteral("/users/me"), QJsonObject(),
                                    [self, firstProbe](const Reply &reply) {
                                        if (!self || !self->enabled || self->attempt)
                                            return;
                                        // No HTTP answer at all (the service is down) says nothing
                                        // about the token: ask again after the next refusal, or a
                                        // token the service no longer accepts once it is back would
                                        // keep the hub refused for good.
                                        if (reply.status == 0) {
                                            self->probeUnanswered = true;
                                            if (!firstProbe) {
                                                self->backOff();
                                                return;
                                            }
                                        }
                                        self->reconnectTimer->start(200);
                                    });
        return;
    }
    backOff();
}

void Hub::backOff()
{
    const int delay = std::min(1000 * (1 << std::min(retry, 6)), 60000);
    reconnectTimer->start(delay);
    ++retry;
}

int Hub::nextAttemptInMs() const
{
    return reconnectTimer->isActive() ? reconnectTimer->remainingTime() : -1;
}

void Hub::onRenewed()
{
    if (!enabled || handshakeDone)
        return;
    retry = 0;
    attempt = false;
    abortSocket();
    open();
}

void Hub::sendRecord(const QByteArray &json)
{
    socket->sendText(QString::fromUtf8(json) + recordSeparator);
}

bool Hub::invoke(const QString &target, const QJsonArray &arguments)
{
    if (!handshakeDone)
        return false;
    const QJsonObject msg{{QStringLiteral("type"), 1}, {QStringLiteral("target"), target},
                          {QStringLiteral("arguments"), arguments}};
    sendRecord(QJsonDocument(msg).toJson(QJsonDocument::Compact));
    return true;
}

bool Hub::send(const QString &chatId, const QString &content, bool silent, const QString &effect)
{
    QJsonObject o{{QStringLiteral("chatId"), chatId}, {QStringLiteral("content"), content},
                  {QStringLiteral("silent"), silent}};
    if (!effect.isEmpty())
        o.insert(QStringLiteral("effect"), effect);
    return invoke(QStringLiteral("SendMessage"), {o});
}

bool Hub::forward(const QString &chatId, const QString &content, const QString &forwardedFrom,
                  const QString &forwardedName, const QString &forwardedChatId)
{
    QJsonObject o{{QStringLiteral("chatId"), chatId}, {QStringLiteral("content"), content},
                  {QStringLiteral("forwardedFrom"), forwardedFrom}, {QStringLiteral("forwardedName"), forwardedName}};
    if (!forwardedChatId.isEmpty())
        o.insert(QStringLiteral("forwardedChatId"), forwardedChatId);
    return invoke(QStringLiteral("SendMessage"), {o});
}

bool Hub::editMessage(const QString &chatId, const QString &messageId, const QString &sentAt, const QString &content)
{
    return invoke(QStringLiteral("EditMessage"), {chatId, messageId, sentAt, content});
}

bool Hub::deleteMessage(const QString &chatId, const QString &messageId, const QString &sentAt, bool forAll)
{
    return invoke(QStringLiteral("DeleteMessageFor"), {chatId, messageId, sentAt, forAll});
}

void Hub::markRead(const QString &chatId, const QString &messageId, const QString &sentAt)
{
    invoke(QStringLiteral("MarkRead"), {chatId, messageId, sentAt});
}

bool Hub::pin(const QString &chatId, const QString &messageId, const QString &sentAt)
{
    return invoke(QStringLiteral("PinMessage"), {chatId, messageId, sentAt});
}

bool Hub::unpin(const QString &chatId, const QString &messageId)
{
    return invoke(QStringLiteral("UnpinOne"), {chatId, messageId});
}

void Hub::react(const QString &chatId, const QString &messageId, const QString &sentAt, const QString &emoji, bool add)
{
    invoke(add ? QStringLiteral("AddReaction") : QStringLiteral("RemoveReaction"), {chatId, messageId, sentAt, emoji});
}

void Hub::typing(const QString &chatId, bool started)
{
    invoke(started ? QStringLiteral("StartTyping") : QStringLiteral("StopTyping"), {chatId});
}
