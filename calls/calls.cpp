/*
 * Runs one-to-one calls, one at a time, as a state machine: user actions and hub events move phase
 * from Idle through Calling or Ringing and Connecting to Talking, and end() returns it to Idle.
 * Signalling leaves through invoke, while CallEngine carries the media and reports back with
 * events that drive the negotiation. The caller creates its offer only after the callee accepted,
 * and an offer that comes during Ringing waits for answer(). serial changes when a call begins and
 * when it ends, so delayed work can tell its own call from a later one.
 */
#include "calls/calls.h"

#include "calls/callengine.h"
#include "calls/ringtones.h"
#include "core/accountsession.h"
#include "core/clock.h"
#include "core/hub.h"
#include "core/serviceregistry.h"
#include "platform/soundeffect.h"
#include "store/store.h"

#include <QJsonObject>
#include <QPointer>
#include <QFileInfo>
#include <QUrl>

namespace {

const QString noConnection = QStringLiteral("Нет связи с сервером");

// Turns a JSON scalar into text, so that an identifier compares equal whether it comes as the
// number 42 or the string "42". Null, missing values, arrays and objects give an empty text.
QString jsonText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Whole numbers go through qint64 because QString::number(double) keeps six significant
        // digits: 1234567 would become 1.23457e+06 and no longer match as an identifier.
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
        return QString::number(d);
    }
    return {};
}

// Who sent a call event: the "senderId" of an object argument, else the first argument itself.
QString senderOf(const QJsonArray &arguments)
{
    if (arguments.isEmpty())
        return {};
    const QJsonValue first = arguments.at(0);
    // An object without "senderId" gives an empty sender, which onHubEvent() accepts for some
    // events and refuses for others.
    if (first.isObject())
        return jsonText(first.toObject().value(QStringLiteral("senderId")));
    return jsonText(first);
}

} // namespace

Calls *Calls::instance()
{
    static QPointer<Calls> calls;
    if (!calls)
        calls = ServiceRegistry::adopt(new Calls);
    return calls;
}

Calls::Calls()
{
    // Hub messages of this class go out through this replaceable function; call() and send() read
    // a false result as a lost connection.
    invoke = [](const QString &target, const QJsonArray &arguments) { return Hub::instance()->invoke(target, arguments); };
    // A one-to-one call of an account that leaves ends with it; the peer hears the hang-up.
    AccountSession::onBegin(this, [this](AccountSession *session) {
        connect(session, &AccountSession::ending, this, [this] {
            if (phase != Idle)
                hangUp();
        });
    });

    noticeTimer = new Timer(this);
    noticeTimer->setSingleShot(true);
    noticeTimer->setInterval(noticeMs);
    connect(noticeTimer, &Timer::timeout, this, [this] {
        // In Idle the notice tells why the last call ended and has to stay.
        if (phase == Idle)
            return;
        notice.clear();
        emit changed();
    });
    noAnswerTimer = new Timer(this);
    noAnswerTimer->setSingleShot(true);
    noAnswerTimer->setInterval(noAnswerMs);
    connect(noAnswerTimer, &Timer::timeout, this, &Calls::onNoAnswer);
    tickTimer = new Timer(this);
    tickTimer->setInterval(1000);
    // Repeats changed() each second, so that listeners read talkSeconds() again.
    connect(tickTimer, &Timer::timeout, this, &Calls::changed);

    connect(Hub::instance(), &Hub::event, this, &Calls::onHubEvent);
    // Connected once, to the engine that is current now: one set with CallEngine::install() must
    // be in place before this object is created for its events to arrive.
    connect(CallEngine::instance(), &CallEngine::event, this, &Calls::onEngineEvent);
}

Calls::~Calls()
{
    // The media session must not outlive the call it belongs to.
    if (phase != Idle)
        CallEngine::instance()->stop();
}

bool Calls::call(const QString &peer, const QString &chat, const QString &name, const QString &avatar, bool withVideo)
{
    // A second call while one is running starts nothing; it asks for the current call to be shown
    // and counts as success.
    if (phase != Idle) {
        emit showAsked();
        return true;
    }
    // The hook may be unset. Here and in the failures below the reason is left in notice without a
    // changed() signal, so the caller has to read it when the result is false.
    if (groupCallActive && groupCallActive()) {
        notice = QStringLiteral("Сначала выйдите из группового звонка");
        return false;
    }
    CallEngine *engine = CallEngine::instance();
    if (!engine->load()) {
        notice = engine->error;
        return false;
    }
    if (peer.isEmpty()) {
        notice = QStringLiteral("Не удалось начать звонок");
        return false;
    }
    ++serial;
    peerId = peer;
    chatId = chat;
    peerName = name;
    peerAvatar = avatar;
    // outgoing and video must be set before startEngine(), which reads them to decide about the
    // camera and the held candidates.
    outgoing = true;
    video = withVideo;
    notice.clear();
    if (!startEngine(withVideo)) {
        notice = QStringLiteral("Не удалось начать звонок");
        return false;
    }
    // With the hub down nobody would ever hear this call: say so at once instead of 45 s of ringback.
    if (!invoke(QStringLiteral("CallUser"), {peerId, chatId, withVideo})) {
        // end() does nothing while phase is Idle, so the session, the camera flag and the tone are
        // reset by hand.
        engine->stop();
        camera = false;
        playTone(QString());
        notice = noConnection;
        return false;
    }
    phase = Calling;
    emit changed();
    playTone(QStringLiteral("ringback"));
    noAnswerTimer->start();
    emit showAsked();
    return true;
}

void Calls::answer(bool withVideo)
{
    if (phase != Ringing)
        return;
    playTone(QString());
    noAnswerTimer->stop();
    answerVideo = withVideo;
    // The session carries video if either side wants it. A video call answered without a camera
    // has withVideo false and video true: the session starts with video, but answerVideo keeps
    // this side's camera off.
    if (!startEngine(withVideo || video)) {
        invoke(QStringLiteral("AnswerCall"), {peerId, false});
        end(false, QStringLiteral("Не удалось начать звонок"));
        return;
    }
    // When send() fails it has already ended the call, so nothing is left to undo.
    if (!send(QStringLiteral("AnswerCall"), {peerId, true}))
        return;
    phase = Connecting;
    emit changed();
    // An offer that arrived during Ringing was only stored, because no session was there to take
    // it.
    if (!pendingOffer.isEmpty()) {
        const QString offer = pendingOffer;
        pendingOffer.clear();
        applyOffer(offer);
    }
}

void Calls::decline()
{
    if (phase != Ringing)
        return;
    // The refusal itself tells the caller, so end() sends no EndCall; a refusal that cannot be
    // delivered still closes the call here without a notice.
    invoke(QStringLiteral("AnswerCall"), {peerId, false});
    end(false, QString());
}

void Calls::hangUp()
{
    // A ringing call is refused with AnswerCall false, while a call in a later phase is closed
    // with EndCall.
    if (phase == Ringing)
        decline();
    else if (phase != Idle)
        end(true, QString());
}

bool Calls::startEngine(bool withVideo)
{
    // Says whether the session carries video at all, as opposed to camera, which says whether this
    // side's camera is on. setCamera() and setScreen() turn nothing on without it.
    sessionVideo = withVideo;
    remoteVideo = false;
    remoteSet = false;
    answerPending = false;
    offerHasVideo = false;
    remoteTrack.clear();
    // Candidates the caller sent while this side was ringing belong to this call: the session
    // starting on the answer must not lose them (a new call empties the list when it rings).
    if (outgoing)
        pendingIce.clear();
    CallEngine *engine = CallEngine::instance();
    if (!engine->start(withVideo, 1, CallEngine::defaultIceServers()))
        return false;
    // The caller's wish is in video, the callee's choice in answerVideo. A camera that does not
    // start leaves camera false and the call goes on.
    if (withVideo && (outgoing ? video : answerVideo))
        camera = engine->setCamera(true, QString());
    return true;
}

bool Calls::offerSendsVideo(const QString &sdp)
{
    const qsizetype start = sdp.indexOf(QLatin1String("m=video"));
    if (start < 0)
        return false;
    // The section ends at the line break before the next "m=" line, so a direction attribute of a
    // later section is not counted. Without a further section, the length -1 takes the rest of the
    // text.
    qsizetype stop = sdp.indexOf(QLatin1String("\nm="), start + 1);
    const QString section = sdp.mid(start, stop < 0 ? -1 : stop - start);
    // An offer whose video section says "a=recvonly" or "a=inactive" sends no picture, and port 0
    // marks a disabled section in SDP. A section without a direction attribute counts as sending,
    // which is the SDP default.
    return !section.contains(QLatin1String("a=recvonly")) && !section.contains(QLatin1String("a=inactive"))
        && !section.startsWith(QLatin1String("m=video 0 "));
}

void Calls::applyOffer(const QString &sdp)
{
    // Set before setRemote(), because the "remote" event that follows creates an answer only when
    // this flag is true.
    answerPending = true;
    offerHasVideo = offerSendsVideo(sdp);
    CallEngine::instance()->setRemote(0, QStringLiteral("offer"), sdp);
}

bool Calls::send(const QString &target, const QJsonArray &arguments)
{
    if (invoke(target, arguments))
        return true;
    // No EndCall is tried, as it would take the same failed connection.
    end(false, noConnection);
    return false;
}

void Calls::relay(const QString &target, const QJsonArray &arguments)
{
    // Once talking, the media no longer depends on the hub, so a late candidate or a renewed offer
    // that cannot be sent must not end the call. Before that, the connection cannot come about
    // without these messages, and send() gives up.
    if (phase == Talking)
        invoke(target, arguments);
    else
        send(target, arguments);
}

void Calls::onHubEvent(const QString &target, const QJsonArray &arguments)
{
    const QJsonObject object = arguments.isEmpty() ? QJsonObject() : arguments.at(0).toObject();
    if (target == QLatin1String("IncomingCall")) {
        const QString callerId = jsonText(object.value(QStringLiteral("callerId")));
        if (callerId.isEmpty())
            return;
        // The caller is refused at once, and the state kept here is left untouched.
        if (groupCallActive && groupCallActive()) {
            invoke(QStringLiteral("AnswerCall"), {callerId, false});
            return;
        }
        if (phase != Idle) {
            // Another caller is refused, but a repeated announcement from the current peer is only
            // ignored: refusing it would reject the call already in progress.
            if (callerId != peerId)
                invoke(QStringLiteral("AnswerCall"), {callerId, false});
            return;
        }
        ++serial;
        peerId = callerId;
        peerName = jsonText(object.value(QStringLiteral("callerName")));
        if (peerName.isEmpty())
            peerName = QStringLiteral("Кто-то");
        peerAvatar = jsonText(object.value(QStringLiteral("callerAvatar")));
        // The avatar may also arrive as the literal text "null", which means there is none.
        if (peerAvatar == QLatin1String("null"))
            peerAvatar.clear();
        chatId = jsonText(object.value(QStringLiteral("chatId")));
        // The name stored on this side takes precedence over the one the caller sent.
        const QString contact = Store::instance()->displayName(peerName);
        if (!contact.isEmpty() && contact != peerName)
            peerName = contact;
        video = object.value(QStringLiteral("isVideo")).toBool(false);
        outgoing = false;
        answerVideo = false;
        sessionVideo = false;
        remoteVideo = false;
        camera = screen = muted = false;
        pendingOffer.clear();
        pendingIce.clear();
        notice.clear();
        phase = Ringing;
        emit changed();
        playTone(QStringLiteral("ring"));
        noAnswerTimer->start();
        emit showAsked();
        return;
    }
    if (phase == Idle)
        return;
    const QString sender = senderOf(arguments);
    const bool fromPeer = sender == peerId;
    if (target == QLatin1String("CallAnswered")) {
        // A late acceptance by the callee of an earlier call must not move this one on: only the
        // peer (or a service that names nobody) can accept it.
        if (!outgoing || phase != Calling || !(fromPeer || sender.isEmpty()))
            return;
        noAnswerTimer->stop();
        playTone(QString());
        phase = Connecting;
        emit changed();
        // The offer comes back later as an "sdp" engine event, which passes it on as SendOffer.
        CallEngine::instance()->createOffer(0);
    } else if (target == QLatin1String("CallOffer")) {
        if (!fromPeer)
            return;
        const QString sdp = jsonText(object.value(QStringLiteral("sdp")));
        // Before answer() there is no session for the offer. After that it is applied at once,
        // including a renewed offer while talking.
        if (phase == Ringing)
            pendingOffer = sdp;
        else
            applyOffer(sdp);
    } else if (target == QLatin1String("CallAnswer")) {
        if (!fromPeer)
            return;
        // An answer needs no reply, so the coming "remote" event must not create one.
        answerPending = false;
        CallEngine::instance()->setRemote(0, QStringLiteral("answer"), jsonText(object.value(QStringLiteral("sdp"))));
    } else if (target == QLatin1String("IceCandidate")) {
        if (!(fromPeer || sender.isEmpty()))
            return;
        PendingIce ice;
        ice.sdpMid = jsonText(object.value(QStringLiteral("sdpMid")));
        const QJsonValue index = object.value(QStringLiteral("sdpMLineIndex"));
        // Only a whole number within int range is used: 1 stays 1, while 1.5, a text or a missing
        // value becomes 0.
        ice.sdpMLineIndex = index.isDouble() && index.toDouble() == double(index.toInt()) ? index.toInt() : 0;
        ice.candidate = jsonText(object.value(QStringLiteral("candidate")));
        if (ice.candidate.isEmpty())
            return;
        if (remoteSet)
            CallEngine::instance()->addIce(0, ice.sdpMid, ice.sdpMLineIndex, ice.candidate);
        else
            pendingIce.append(ice);
    } else if (target == QLatin1String("CallRejected")) {
        if (fromPeer || sender.isEmpty())
            end(false, QStringLiteral("Звонок отклонён"));
    } else if (target == QLatin1String("CallEnded")) {
        // A caller who gives up while this side still rings leaves no notice.
        if (fromPeer || sender.isEmpty())
            end(false, phase == Ringing ? QString() : QStringLiteral("Звонок завершён"));
    }
}

void Calls::onEngineEvent(const QString &kind, const QStringList &fields)
{
    // Engine events are queued, so some can still arrive after end() has stopped the session.
    if (phase == Idle)
        return;
    CallEngine *engine = CallEngine::instance();
    if (kind == QLatin1String("remote")) {
        remoteSet = true;
        if (answerPending) {
            // Video is added before the answer is created, so that an audio session can answer an
            // offer that sends video with a video section of its own.
            if (offerHasVideo && !sessionVideo && engine->addVideo()) {
                sessionVideo = true;
                emit changed();
            }
            engine->createAnswer(0);
            answerPending = false;
        }
        // Candidates can be applied only once the remote description is set. The member is emptied
        // before the held ones are handed over, so none is added twice.
        const QList<PendingIce> held = pendingIce;
        pendingIce.clear();
        for (const PendingIce &ice : held)
            engine->addIce(0, ice.sdpMid, ice.sdpMLineIndex, ice.candidate);
    } else if (kind == QLatin1String("sdp") && fields.size() >= 3) {
        // The fields are the connection index, the description type and the SDP; a type other than
        // "offer" goes out as SendAnswer.
        relay(fields.at(1) == QLatin1String("offer") ? QStringLiteral("SendOffer") : QStringLiteral("SendAnswer"),
              {peerId, fields.at(2)});
    } else if (kind == QLatin1String("ice") && fields.size() >= 4) {
        // The hub message puts the candidate before its sdpMid and index, unlike the event. An
        // unreadable index is sent as 0.
        bool ok = false;
        int index = fields.at(2).toInt(&ok);
        if (!ok)
            index = 0;
        relay(QStringLiteral("SendIceCandidate"), {peerId, fields.at(3), fields.at(1), index});
    } else if (kind == QLatin1String("state") && fields.size() >= 2) {
        const QString &state = fields.at(1);
        if (state == QLatin1String("connected")) {
            notice.clear();
            // "connected" also comes after an interruption. Only the first one sets the start
            // time, so a recovered call keeps its duration and does not play the tone again.
            if (talkStartedMs < 0) {
                talkStartedMs = Clock::instance().monotonicMs();
                tickTimer->start();
                playTone(QStringLiteral("connect"));
            }
            phase = Talking;
            emit changed();
        } else if (state == QLatin1String("disconnected")) {
            // The phase stays as it is, because the connection may recover; the next "connected"
            // clears this notice.
            notice = QStringLiteral("Связь прервалась, восстанавливаем…");
            emit changed();
        } else if (state == QLatin1String("failed")) {
            notice = QStringLiteral("Не удалось соединиться");
            emit changed();
            // Bound to this call: a call placed in the meantime is not ended by it.
            const quint64 of = serial;
            Timer::singleShot(failedEndMs, this, [this, of] {
                if (phase != Idle && serial == of)
                    end(true, QStringLiteral("Не удалось соединиться"));
            });
        }
    } else if (kind == QLatin1String("track") && fields.size() >= 4) {
        if (fields.at(1) == QLatin1String("video")) {
            // Kept so that "trackgone" hides the picture only for this track: if a newer video
            // track has taken over, the end of the older one changes nothing.
            remoteTrack = fields.at(3);
            remoteVideo = true;
            emit changed();
        }
    } else if (kind == QLatin1String("trackgone") && fields.size() >= 2) {
        if (fields.at(1) == remoteTrack) {
            remoteVideo = false;
            emit changed();
        }
    } else if (kind == QLatin1String("error") && !fields.isEmpty()) {
        // An engine error is shown but does not end the call by itself.
        notice = fields.at(0);
        emit changed();
    } else if (kind == QLatin1String("screenend")) {
        // The capture never began (its error came just before): the share is turned off, so the
        // camera takes the track back and the button shows the share off.
        if (screen)
            setScreen(false);
    }
}

void Calls::onNoAnswer()
{
    // An unanswered outgoing call sends EndCall and leaves a notice; an unanswered incoming one
    // closes without either.
    if (phase == Calling) {
        if (outgoing)
            invoke(QStringLiteral("EndCall"), {peerId});
        end(false, QStringLiteral("Не отвечает"));
    } else if (phase == Ringing) {
        end(false, QString());
    }
}

void Calls::end(bool notify, const QString &endNotice)
{
    if (phase == Idle)
        return;
    if (notify && !peerId.isEmpty())
        invoke(QStringLiteral("EndCall"), {peerId});
    noAnswerTimer->stop();
    tickTimer->stop();
    noticeTimer->stop();
    // Read before the start time is reset, since it helps to choose the closing tone below.
    const bool connected = talkStartedMs >= 0;
    talkStartedMs = -1;
    // A delayed end that a "failed" state scheduled for this call no longer matches and does
    // nothing.
    ++serial;
    CallEngine::instance()->stop();
    // A missed or refused incoming call gets the empty name, which only silences the ringing; a
    // call that connected or was placed from here plays "end".
    playTone(connected || outgoing ? QStringLiteral("end") : QString());
    notice = endNotice;
    camera = screen = muted = false;
    pendingIce.clear();
    pendingOffer.clear();
    // Set after the cleanup and before the signals, so that listeners find a finished call and a
    // nested end() returns at once.
    phase = Idle;
    emit changed();
    emit ended();
}

void Calls::showNotice(const QString &text)
{
    notice = text;
    // Restarting the timer gives a newer text its full time. The callers emit changed()
    // themselves.
    noticeTimer->start();
}

void Calls::setMuted(bool on)
{
    muted = on;
    CallEngine::instance()->setMuted(on);
    emit changed();
}

void Calls::setCamera(bool on)
{
    if (phase == Idle)
        return;
    CallEngine *engine = CallEngine::instance();
    if (on) {
        // camera takes the engine's answer, so a camera that fails to start is shown as off.
        if (sessionVideo)
            camera = engine->setCamera(true, QString());
        else
            showNotice(QStringLiteral("Камера — в видеозвонке"));
    } else {
        camera = false;
        engine->setCamera(false, QString());
    }
    emit changed();
}

void Calls::setScreen(bool on)
{
    if (phase == Idle)
        return;
    CallEngine *engine = CallEngine::instance();
    if (on) {
        if (!sessionVideo)
            showNotice(QStringLiteral("Показ экрана — в видеозвонке"));
        else
            screen = engine->shareScreen(true, 15, 2500);
    } else {
        // Cleared before the engine call, so the share counts as off whatever the engine answers.
        screen = false;
        engine->shareScreen(false, 15, 2500);
        // The shared screen took the camera's place on the video track: put the camera back.
        if (camera)
            engine->setCamera(true, QString());
    }
    emit changed();
}

// Puts a call state on display by filling the fields directly: no session starts, no message is
// sent and no tone or timer runs. A state other than "talking" or "ringing" is shown as Calling.
void Calls::preview(const QString &state, const QString &name, const QString &avatar)
{
    peerName = name;
    peerAvatar = avatar;
    peerId = QStringLiteral("preview");
    video = true;
    sessionVideo = true;
    outgoing = state != QLatin1String("ringing");
    talkStartedMs = -1;
    if (state == QLatin1String("talking")) {
        talkStartedMs = Clock::instance().monotonicMs();
        phase = Talking;
    } else if (state == QLatin1String("ringing")) {
        phase = Ringing;
    } else {
        phase = Calling;
    }
    emit changed();
    emit showAsked();
}

int Calls::talkSeconds() const
{
    // -1 means not connected yet, as distinct from 0 in the first second. After that, whole
    // seconds are counted: 61999 ms gives 61.
    if (talkStartedMs < 0)
        return -1;
    return int((Clock::instance().monotonicMs() - talkStartedMs) / 1000);
}

void Calls::playTone(const QString &name)
{
    tone = name;
    // All players are stopped first, so two tones do not overlap; an empty name therefore means
    // silence.
    for (SoundEffect *player : std::as_const(tonePlayers))
        player->stop();
    if (name.isEmpty())
        return;
    // One player per tone, its file set once: switching the source of a playing effect while its
    // sample still loads leaves Qt's sample loader with an orphaned request.
    SoundEffect *player = tonePlayers.value(name);
    if (!player) {
        const QString file = ringtones::toneFile(name);
        // No player is stored when the file is unavailable, so the next request for this tone
        // tries again.
        if (file.isEmpty())
            return;
        player = new SoundEffect(this);
        player->setSource(QUrl::fromLocalFile(file));
        // The two waiting tones repeat until another playTone() call stops them; the others play
        // once.
        const bool loops = name == QLatin1String("ringback") || name == QLatin1String("ring");
        player->setLoopCount(loops ? SoundEffect::Infinite : 1);
        player->setVolume(name == QLatin1String("ring") ? 0.9f : 0.6f);
        tonePlayers.insert(name, player);
    } else if (!QFileInfo::exists(player->source().toLocalFile())) {
        // The file was removed meanwhile: write it again.
        ringtones::toneFile(name);
    }
    player->play();
}
