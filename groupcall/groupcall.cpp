/*
 * Runs the user's part in one group call or live stream, from the request to join until the end.
 * start() marks the session active and asks the service for admission, admitted() takes the
 * address and token from the reply, and openSocket() connects the signalling socket whose messages
 * go to onSignal(). User exits, refusals, timeouts and lost connections all end in finish(), which
 * clears the session and tells listeners. The session number rises at each start and finish, so a
 * late reply cannot act on a newer session.
 */
#include "groupcall/groupcall.h"

#include "calls/calls.h"
#include "core/accountsession.h"
#include "core/api.h"
#include "core/serviceregistry.h"
#include "platform/network.h"
#include "services/restpath.h"
#include "store/store.h"

#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

namespace {

const QString connectFailed = QStringLiteral("Не удалось подключиться");

} // namespace

QUrl groupCallSocketUrl(const QString &address, const QString &token)
{
    // Trailing slashes go first, or the path added below would begin with a double slash.
    QString url = address;
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    // Only the scheme changes: 7 and 8 are the lengths of the two web prefixes. An address that
    // already has a socket scheme passes through unchanged.
    if (url.startsWith(QLatin1String("http://")))
        url = QLatin1String("ws://") + url.mid(7);
    else if (url.startsWith(QLatin1String("https://")))
        url = QLatin1String("wss://") + url.mid(8);
    QUrl out(url + QLatin1String("/rtc"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("access_token"), token);
    query.addQueryItem(QStringLiteral("auto_subscribe"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("sdk"), QStringLiteral("cpp"));
    query.addQueryItem(QStringLiteral("version"), QStringLiteral("2.0.0"));
    query.addQueryItem(QStringLiteral("protocol"), QStringLiteral("15"));
    out.setQuery(query);
    return out;
}

GroupCall *GroupCall::instance()
{
    static QPointer<GroupCall> call;
    // A QPointer becomes null when its object is destroyed, so the next caller gets a fresh
    // instance instead of a dangling pointer.
    if (!call)
        call = ServiceRegistry::adopt(new GroupCall);
    return call;
}

GroupCall::GroupCall()
{
    // A new one-to-one call is refused while this one runs.
    Calls::instance()->groupCallActive = [self = QPointer<GroupCall>(this)] { return self && self->active; };
    // The account that leaves leaves its group call too.
    // The notice that we left goes out while the session is ending, with its own token.
    AccountSession::onBegin(this, [this](AccountSession *session) {
        connect(session, &AccountSession::ending, this, [this] {
            if (active)
                leave();
        });
    });
    connect(CallEngine::instance(), &CallEngine::event, this, &GroupCall::onEngineEvent);
    connect(&pingTimer, &Timer::timeout, this, [this] { send(signalPing(QDateTime::currentMSecsSinceEpoch())); });
    noticeTimer.setSingleShot(true);
    noticeTimer.setInterval(4000);
    // Ends the short messages of flashNotice() four seconds after the latest one.
    connect(&noticeTimer, &Timer::timeout, this, [this] {
        notice.clear();
        emit changed();
    });
    // A session that never hears the server's join (no answer, a socket that never connects)
    // gives up instead of saying "connecting" for good.
    connectTimer.setSingleShot(true);
    connectTimer.setInterval(connectTimeoutMs);
    connect(&connectTimer, &Timer::timeout, this, [this] {
        // An empty mySid means the join has not been confirmed. Once it is set, a late timeout
        // does nothing.
        if (active && mySid.isEmpty())
            finish(connectFailed);
    });
}

// Returns true when the requested chat's session is active or has been started, not when it is
// connected; a later failure arrives through finish(). While another chat's session runs, that one
// is brought up and the result is false.
bool GroupCall::start(const QString &id, const QString &name, Mode m)
{
    if (active) {
        emit opened();
        return id == chatId;
    }
    // The counterpart of the groupCallActive hook: neither kind of call starts while the other is
    // running.
    if (Calls::instance()->phase != Calls::Idle)
        return false;
    const QString segment = pathSegment(id);
    if (segment.isEmpty())
        return false;
    CallEngine *engine = CallEngine::instance();
    // On failure only the notice is set and no signal is emitted, so the caller has to act on the
    // false result.
    if (!engine->load()) {
        notice = engine->error;
        return false;
    }
    ++session;
    // Set before the request goes out, so a second start() during admission takes the early return
    // above.
    active = true;
    mode = m;
    chatId = id;
    title = name;
    muted = camera = screen = offered = offerOut = offerAgain = false;
    notice = m == Mode::Call ? QStringLiteral("Подключаемся к звонку…") : QStringLiteral("Подключаемся к трансляции…");
    callParticipants.clear();
    joinOrder.clear();
    // The user appears at once under the placeholder key "me", before the server has answered.
    // Someone who only watches a stream is not listed as a participant.
    if (m != Mode::LiveWatch) {
        CallParticipant me;
        me.sid = QStringLiteral("me");
        me.identity = Store::instance()->myId();
        me.name = QStringLiteral("Вы");
        me.avatar = Store::instance()->me.avatarUrl;
        callParticipants.insert(me.sid, me);
        joinOrder.append(me.sid);
    }
    // The limit covers the admission request and the socket connection together.
    connectTimer.start();
    emit opened();
    emit changed();

    const QString path = m == Mode::Call       ? QStringLiteral("/media/call/%1/join")
                         : m == Mode::LiveHost ? QStringLiteral("/media/live/%1/start")
                                               : QStringLiteral("/media/live/%1/watch");
    const int asked = session;
    Api::instance()->authorized(QStringLiteral("POST"), path.arg(segment), QJsonObject(), [this, asked](const Reply &reply) {
        // Both tests are needed: the user may have left, or left and started again, before this
        // reply came.
        if (active && asked == session)
            admitted(reply);
    });
    return true;
}

void GroupCall::admitted(const Reply &reply)
{
    if (!reply.ok()) {
        const QString text = reply.errorText();
        finish(text.isEmpty() ? connectFailed : text);
        return;
    }
    const QJsonObject data = reply.data().toObject();
    const QJsonValue height = data.value(QLatin1String("videoHeight"));
    const QJsonValue fps = data.value(QLatin1String("screenFps"));
    // Only whole numbers are taken. 720 stays 720, while 720.5 has no integer form, so toInt()
    // gives 0, the comparison fails and 360 is used. A missing value also gives 360, and the frame
    // rate below falls back to 5 in the same way.
    videoHeight = height.isDouble() && height.toDouble() == double(height.toInt()) ? height.toInt() : 360;
    screenFps = fps.isDouble() && fps.toDouble() == double(fps.toInt()) ? fps.toInt() : 5;
    const QString url = data.value(QLatin1String("url")).toString();
    const QString token = data.value(QLatin1String("token")).toString();
    // Without both there is nothing to connect to.
    if (url.isEmpty() || token.isEmpty()) {
        finish(connectFailed);
        return;
    }
    openSocket(url, token);
}

void GroupCall::openSocket(const QString &url, const QString &token)
{
    auto *s = new NetSocket(this);
    socket = s;
    connect(s, &NetSocket::binaryMessageReceived, this, [this, s](const QByteArray &message) {
        // A message from a socket that finish() has already let go no longer matches and is
        // dropped.
        if (s == socket)
            onSignal(parseSignal(message));
    });
    connect(s, &NetSocket::disconnected, this, [this, s] {
        // finish() clears the member before closing, so a deliberate close is not reported as a
        // lost connection.
        if (s == socket)
            finish(QStringLiteral("Связь с сервером звонков прервалась"));
    });
    NetRequest request;
    request.url = groupCallSocketUrl(url, token);
    s->open(request);
}

void GroupCall::send(const QByteArray &message)
{
    // Messages are dropped, not queued, while the socket is missing or not connected.
    if (socket && socket->isConnected())
        socket->sendBinary(message);
}

// An empty text marks a voluntary exit; finish() then says goodbye to the server and leaves no
// error notice.
void GroupCall::leave() { finish(QString()); }

void GroupCall::finish(const QString &text)
{
    // Makes a second call harmless, for example when the timeout and a disconnect come one after
    // the other.
    if (!active)
        return;
    active = false;
    ++session;   // whatever the ended session armed stays quiet
    pingTimer.stop();
    connectTimer.stop();
    // The member is emptied before the socket is closed, so signals from the closing fail the test
    // in openSocket().
    if (NetSocket *s = std::exchange(socket, nullptr)) {
        if (text.isEmpty() && s->isConnected())
            s->sendBinary(signalLeave());
        s->close();
        // Deletion is deferred because finish() can be running inside a signal of this very
        // socket.
        s->deleteLater();
    }
    // Only calls report leaving this way; live modes do not. The reply is ignored, since the
    // session has already ended here.
    if (mode == Mode::Call && !chatId.isEmpty())
        Api::instance()->authorized(QStringLiteral("POST"), QStringLiteral("/media/call/%1/left").arg(pathSegment(chatId)),
                                    QJsonObject(), [](const Reply &) {});
    CallEngine::instance()->stop();
    notice = text;
    serverParticipants.clear();
    mySid.clear();
    audioTrackSid.clear();
    cameraTrackSid.clear();
    screenTrackSid.clear();
    remoteSet[0] = remoteSet[1] = false;
    pendingIce[0].clear();
    pendingIce[1].clear();
    hostSid.clear();
    cameraVideos.clear();
    screenVideos.clear();
    wantedSizes.clear();
    sentSizes.clear();
    myJoinedAt = 0;
    muted = camera = screen = offered = offerOut = offerAgain = mediaStarted = false;
    // Emitted after all the resets, so listeners that read the state see an ended session. The
    // participant list is not emptied here but at the next start().
    emit changed();
    emit closed();
}

QList<CallParticipant> GroupCall::participants() const
{
    QList<CallParticipant> out;
    // joinOrder sets the sequence and the map holds the records; a key without a record is
    // skipped, so the two need not match exactly.
    for (const QString &key : joinOrder) {
        auto it = callParticipants.constFind(key);
        if (it != callParticipants.constEnd())
            out.append(*it);
    }
    return out;
}

void GroupCall::flashNotice(const QString &text)
{
    notice = text;
    // Starting a running timer begins its interval again, so a second message gets its full time.
    noticeTimer.start();
    emit changed();
}
