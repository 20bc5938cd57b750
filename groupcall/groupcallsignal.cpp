// What the group call does with the media server's messages and the engine's events, and the
// local media: tracks announced at the join, the microphone and the camera.
#include "groupcall/groupcall.h"

#include "store/store.h"

#include <algorithm>
#include <limits>

namespace {

// Upper bounds are inclusive, so 360 gives 350 kbit/s and 361 already gives 700. Anything above
// 480 gets 1500, and zero or a negative height falls into the lowest step.
int kbpsFor(int height)
{
    if (height <= 180)
        return 150;
    if (height <= 360)
        return 350;
    if (height <= 480)
        return 700;
    return 1500;
}

// Three sizes of the same camera picture, smallest first: 1280x720 divided by x and then by 4, 2
// and 1, with 15%, 40% and all of the bitrate. For height 360, x is 2, so the layers are 160x90,
// 320x180 and 640x360 at about 52, 140 and 350 kbit/s.
QList<VideoLayer> cameraLayers(int height)
{
    // Heights outside 1 to 719 keep the full 1280x720. The lower bound also keeps zero out of the
    // division.
    const double x = height >= 1 && height <= 719 ? 720.0 / height : 1.0;
    const double total = kbpsFor(height) * 1000.0;
    return {{0, int(1280 / (4 * x)), int(720 / (4 * x)), int(total * 0.15)},
            {1, int(1280 / (2 * x)), int(720 / (2 * x)), int(total * 0.4)},
            {2, int(1280 / x), int(720 / x), int(total)}};
}

} // namespace

// A message that arrives while no session is active is dropped before it can touch any state. An
// Offer starts a chain that ends in onEngineEvent: setRemote here, the engine's "remote" event,
// createAnswer, and then the "sdp" event that sends the answer back.
void GroupCall::onSignal(const SignalEvent &e)
{
    if (!active)
        return;
    switch (e.type) {
    case SignalEvent::Join:
        onJoin(e);
        break;
    case SignalEvent::Offer:
        // The new description is not applied yet, so candidates arriving from here on are queued
        // until the engine's "remote" event sets the flag again.
        remoteSet[1] = false;
        CallEngine::instance()->setRemote(1, QStringLiteral("offer"), e.sdp);
        break;
    case SignalEvent::Answer:
        CallEngine::instance()->setRemote(0, QStringLiteral("answer"), e.sdp);
        // The engine applies the answer before it makes the offer that waited for it.
        offerOut = false;
        // However many offers were asked for while one was out, one new offer follows. The wish is
        // cleared as it is read, so the answer to that offer does not start yet another.
        if (std::exchange(offerAgain, false))
            offerPublisher();
        break;
    case SignalEvent::Trickle: {
        QString candidate, mid;
        int index = 0;
        // A candidate that cannot be parsed is skipped and the session goes on.
        if (!parseCandidateJson(e.candidateInit, candidate, mid, index))
            break;
        // Target 1 is the subscribing connection and any other value counts as the publishing one,
        // so the index stays inside the two-element arrays.
        const int pc = e.target == 1 ? 1 : 0;
        if (remoteSet[pc])
            CallEngine::instance()->addIce(pc, mid, index, candidate);
        else if (pendingIce[pc].size() < maxPendingIce)   // a server flooding early candidates gets no more room
            pendingIce[pc].append(PendingIce{mid, index, candidate});
        break;
    }
    case SignalEvent::Update:
        for (const ParticipantInfo &p : e.participants) {
            // The local user is kept out of the remote tables, where a second entry would show up
            // beside "me".
            if (p.sid == mySid)
                continue;
            // State 3 means the participant is gone: the entries under its sid are erased below.
            // Any other state is a new or changed participant.
            if (p.state != 3) {
                upsertParticipant(p);
                continue;
            }
            serverParticipants.remove(p.sid);
            cameraVideos.remove(p.sid);
            screenVideos.remove(p.sid);
            callParticipants.remove(p.sid);
            sentSizes.remove(p.sid);
            joinOrder.removeAll(p.sid);
        }
        // Runs once after the whole batch, so when several people leave together only the final
        // host is announced, not each one in between.
        updateHost(true);
        emit changed();
        break;
    // The server confirms an announced track by repeating the cid given in signalAddTrack,
    // together with the id it chose. Later mute messages must name that id.
    case SignalEvent::TrackPublished:
        if (e.cid == QLatin1String("audio0"))
            audioTrackSid = e.trackSid;
        else if (e.cid == QLatin1String("video0")) {
            cameraTrackSid = e.trackSid;
            // The track is announced muted: a camera turned on before it was published says so now.
            if (camera)
                send(signalMute(cameraTrackSid, false));
        }
        else if (e.cid == QLatin1String("screen0")) {
            // A share turned off before the server confirmed it never reached the connection:
            // the announced track is marked muted, so no one takes it for a live one.
            if (!screen) {
                send(signalMute(e.trackSid, true));
                break;
            }
            screenTrackSid = e.trackSid;
        }
        // The first offer waits until both the microphone and the camera are confirmed, in
        // whichever order that happens. After it, only a new screen track needs another offer; a
        // screen confirmed earlier is left to the first one. A stream's viewer announces no
        // microphone or camera, so this first offer is never made for it.
        if (offered) {
            if (e.cid == QLatin1String("screen0"))
                offerPublisher();
        } else if (!audioTrackSid.isEmpty() && !cameraTrackSid.isEmpty()) {
            offered = true;
            offerPublisher();
        }
        break;
    case SignalEvent::Mute:
        // The server only ever mutes.
        if (e.trackSid != audioTrackSid || !e.muted || muted || audioTrackSid.isEmpty())
            break;
        muted = true;
        CallEngine::instance()->setMuted(true);
        send(signalMute(audioTrackSid, true));
        if (auto it = callParticipants.find(QStringLiteral("me")); it != callParticipants.end())
            it->muted = true;
        emit changed();
        break;
    case SignalEvent::Leave:
        finish(mode == Mode::Call ? QStringLiteral("Звонок завершён") : QStringLiteral("Трансляция закончилась"));
        break;
    case SignalEvent::SpeakersChanged:
        // The list holds changes only: a participant it does not name keeps its speaking mark. The
        // server knows the local user by mySid, while the table uses "me".
        for (const SpeakerInfo &s : e.speakers) {
            const QString key = s.sid == mySid ? QStringLiteral("me") : s.sid;
            if (auto it = callParticipants.find(key); it != callParticipants.end())
                it->speaking = s.active;
        }
        emit changed();
        break;
    default:
        break;
    }
}

// Turns an admitted connection into a running session. The own sid is stored first because later
// Update and SpeakersChanged messages are compared with it, and the engine must run before
// setUpMedia configures it and tracks are announced.
void GroupCall::onJoin(const SignalEvent &e)
{
    connectTimer.stop();
    mySid = e.participant.sid;
    myJoinedAt = e.participant.joinedAt;
    if (!CallEngine::instance()->start(true, 2, e.iceServers)) {
        finish(QStringLiteral("Не удалось включить звонок"));
        return;
    }
    mediaStarted = true;
    setUpMedia();
    for (const ParticipantInfo &p : e.participants)
        upsertParticipant(p);
    // Whoever is host at the join is simply marked; only later changes are announced.
    updateHost(false);
    if (mode == Mode::LiveHost) {
        // Only for this session: a later one started within the delay must not turn its camera on.
        const int armed = session;
        Timer::singleShot(800, this, [this, armed] {
            if (active && armed == session && !camera)
                setCamera(true);
        });
    }
    notice.clear();
    // The interval comes in seconds. The cap keeps the product in int: 3600 gives 3,600,000 ms,
    // while anything above 2,147,483 seconds would overflow. Below 1 no pinging is started.
    if (e.pingInterval >= 1)
        pingTimer.start(std::min(e.pingInterval, maxPingSeconds) * 1000);
    emit changed();
}

// Sets the engine's starting state and announces the local tracks. The camera is announced at once
// but muted, so turning it on later takes only an unmute and no new offer.
void GroupCall::setUpMedia()
{
    CallEngine *engine = CallEngine::instance();
    engine->setCamera(false, QString());
    engine->videoLimit(720, videoHeight, kbpsFor(videoHeight));
    // A viewer sends nothing: the engine is muted and no track is announced. The muted field is
    // left as it was.
    if (mode == Mode::LiveWatch) {
        engine->setMuted(true);
        return;
    }
    // A mute chosen while connecting holds from the first packet: the engine and the announced
    // track both start muted.
    engine->setMuted(muted);
    send(signalAddTrack(QStringLiteral("audio0"), QStringLiteral("microphone"), 0, 2, 0, 0, muted, {}));
    send(signalAddTrack(QStringLiteral("video0"), QStringLiteral("camera"), 1, 1, 1280, 720, true,
                        cameraLayers(videoHeight)));
}

// Adds or updates one remote participant from the server's listing, for the join as well as for
// each Update. The listing is stored first because refreshVideo reads the tracks from
// serverParticipants.
void GroupCall::upsertParticipant(const ParticipantInfo &p)
{
    serverParticipants.insert(p.sid, p);
    // In a stream only those who publish something are shown. A viewer stays in
    // serverParticipants, and gets a tile as soon as a listing brings a track.
    if (mode != Mode::Call && p.tracks.isEmpty()) {
        if (callParticipants.remove(p.sid))
            joinOrder.removeAll(p.sid);
        return;
    }
    auto it = callParticipants.find(p.sid);
    if (it == callParticipants.end()) {
        CallParticipant fresh;
        fresh.sid = p.sid;
        it = callParticipants.insert(p.sid, fresh);
        joinOrder.append(p.sid);
    }
    it->identity = p.identity;
    it->joinedAt = p.joinedAt;
    const QString saved = Store::instance()->displayName(p.identity);
    // A saved name wins unless it is empty or merely repeats the identity. Then the server's name
    // is used, and the identity itself if that is empty too.
    it->name = saved.isEmpty() || saved == p.identity ? (p.name.isEmpty() ? p.identity : p.name) : saved;
    if (const Chat *chat = Store::instance()->chat(chatId))
        it->avatar = chat->members.value(p.identity).avatarUrl;
    // Muted here means that no unmuted audio track is listed, so a participant without any
    // microphone track is shown as muted as well.
    bool hasVoice = false;
    for (const TrackInfo &t : p.tracks)
        if (t.type == 0 && !t.muted)
            hasVoice = true;
    it->muted = !hasVoice;
    // A video that came before the listing that names its track was filed as the camera; once the
    // listing calls it the screen, it moves.
    if (auto filed = cameraVideos.constFind(p.sid); filed != cameraVideos.constEnd()) {
        for (const TrackInfo &t : p.tracks)
            if (t.sid == filed->trackSid && t.source == 3) {
                // The entry is copied before it is erased, and the loop is left at once, because
                // the iterator is no longer valid after the erase.
                screenVideos.insert(p.sid, *filed);
                cameraVideos.erase(filed);
                break;
            }
    }
    // A screen share whose track is no longer listed has ended.
    if (auto shared = screenVideos.constFind(p.sid); shared != screenVideos.constEnd()) {
        bool listed = false;
        for (const TrackInfo &t : p.tracks)
            if (t.sid == shared->trackSid)
                listed = true;
        if (!listed)
            screenVideos.erase(shared);
    }
    refreshVideo(p.sid);
}

// Chooses which of a participant's videos its tile shows and whether there is a picture to show.
// It has to run after each change to the two video tables or to the listed tracks.
void GroupCall::refreshVideo(const QString &sid)
{
    auto it = callParticipants.find(sid);
    // A video may arrive before its participant is shown. It waits in its table until
    // upsertParticipant adds the participant and calls here again.
    if (it == callParticipants.end())
        return;
    // A screen share wins over the camera.
    const auto shared = screenVideos.constFind(sid);
    const bool isScreen = shared != screenVideos.constEnd();
    const VideoRef shown = isScreen ? *shared : cameraVideos.value(sid);
    const QString wasShowing = it->video ? it->videoTag : QString();
    it->screen = isScreen;
    it->videoTag = shown.tag;
    it->videoSid = shown.trackSid;
    // The video counts as live only when the server lists its track. A muted camera hides the
    // picture, while a screen share stays visible even if marked muted.
    bool sending = false;
    if (!shown.tag.isEmpty())
        for (const TrackInfo &t : serverParticipants.value(sid).tracks)
            if (t.sid == shown.trackSid && (!t.muted || t.source == 3))
                sending = true;
    it->video = sending;
    // A video that stops (muted, unpublished, replaced) leaves no picture behind for the moment
    // it comes back.
    if (!wasShowing.isEmpty() && (!sending || wasShowing != it->videoTag))
        CallEngine::instance()->forgetFrame(wasShowing);
    // The tile may now show another track, which has not been told any size. Forgetting the last
    // one makes sendTrackSize send it again even if it is unchanged.
    sentSizes.remove(sid);
    sendTrackSize(sid);
    emit changed();
}

// With the local user joined at 100 and others at 90 and 95, the one from 90 is host; when that
// one leaves, the mark passes to the one from 95. People who are not shown cannot be host.
void GroupCall::updateHost(bool announce)
{
    // The earliest to join among those shown; on equal times the local user keeps the mark.
    QString candidate = mode == Mode::LiveWatch ? QString() : QStringLiteral("me");
    // If the own join time is unknown, any shown participant with a known time comes first.
    qint64 best = myJoinedAt >= 1 ? myJoinedAt : std::numeric_limits<qint64>::max();
    for (auto it = serverParticipants.cbegin(); it != serverParticipants.cend(); ++it) {
        if (it->joinedAt > 0 && it->joinedAt < best && callParticipants.contains(it.key())) {
            candidate = it.key();
            best = it->joinedAt;
        }
    }
    if (candidate == hostSid)
        return;
    const QString previous = hostSid;
    hostSid = candidate;
    for (auto it = callParticipants.begin(); it != callParticipants.end(); ++it)
        it->host = it.key() == candidate;
    // The first choice of a session has no previous host and is not announced, and streams
    // announce no change at all.
    if (announce && !previous.isEmpty() && mode == Mode::Call) {
        const QString who = candidate == QLatin1String("me") ? QStringLiteral("вы") : callParticipants.value(candidate).name;
        flashNotice(QStringLiteral("Ведущий звонка теперь — %1").arg(who));
    }
}

void GroupCall::setVideoSizes(const QHash<QString, QSize> &sizes)
{
    // Sizes are kept for participants without a video too: refreshVideo sends them once a track
    // appears.
    wantedSizes = sizes;
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
        sendTrackSize(it.key());
}

// Does nothing until both a track id and a wanted size are known. An unknown sid yields an empty
// participant and stops at the same test.
void GroupCall::sendTrackSize(const QString &sid)
{
    const CallParticipant p = callParticipants.value(sid);
    const auto wanted = wantedSizes.constFind(sid);
    if (p.videoSid.isEmpty() || wanted == wantedSizes.constEnd())
        return;
    // The default of -1 by -1 equals no real tile size, so the first size is sent.
    const QSize last = sentSizes.value(sid, QSize(-1, -1));
    if (wanted->width() == last.width() && wanted->height() == last.height())
        return;
    sentSizes.insert(sid, *wanted);
    send(signalTrackSetting({p.videoSid}, 2, wanted->width(), wanted->height(), false));
}

void GroupCall::offerPublisher()
{
    if (offerOut) {
        offerAgain = true;
        return;
    }
    offerOut = true;
    CallEngine::instance()->createOffer(0);
}

// The engine reports everything as a kind and a list of strings, and each branch checks the list's
// length before it indexes. The first field is the connection number for descriptions, candidates
// and tracks.
void GroupCall::onEngineEvent(const QString &kind, const QStringList &f)
{
    if (!active)
        return;
    CallEngine *engine = CallEngine::instance();
    if (kind == QLatin1String("sdp") && f.size() >= 3) {
        if (f[0] == QLatin1String("0") && f[1] == QLatin1String("offer"))
            send(signalOffer(f[2]));
        else if (f[0] == QLatin1String("1") && f[1] == QLatin1String("answer"))
            send(signalAnswer(f[2]));
    } else if (kind == QLatin1String("ice") && f.size() >= 4) {
        send(signalTrickle(candidateJson(f[3], f[1], f[2].toInt()), f[0] == QLatin1String("0") ? 0 : 1));
    } else if (kind == QLatin1String("remote") && f.size() >= 1) {
        const int pc = f[0].toInt();
        // The number indexes remoteSet and pendingIce, which have two elements.
        if (pc != 0 && pc != 1)
            return;
        remoteSet[pc] = true;
        if (pc == 1)
            engine->createAnswer(1);
        // The queue is emptied as it is taken, so a later description on the same connection does
        // not add the old candidates again.
        const QList<PendingIce> held = std::exchange(pendingIce[pc], {});
        for (const PendingIce &ice : held)
            engine->addIce(pc, ice.sdpMid, ice.sdpMLineIndex, ice.candidate);
    } else if (kind == QLatin1String("track") && f.size() >= 4) {
        if (f[0] != QLatin1String("1") || f[1] != QLatin1String("video"))
            return;
        // The stream id is "participant sid|track sid".
        const qsizetype bar = f[2].indexOf(QLatin1Char('|'));
        const QString sid = bar < 0 ? f[2] : f[2].left(bar);
        const QString trackSid = bar < 0 ? QString() : f[2].mid(bar + 1);
        // For "p1|t9" the listing of p1 is searched for t9. A track not listed yet keeps source 0
        // and is filed as the camera, which upsertParticipant corrects later.
        int source = 0;
        for (const TrackInfo &t : serverParticipants.value(sid).tracks)
            if (t.sid == trackSid)
                source = t.source;
        (source == 3 ? screenVideos : cameraVideos).insert(sid, VideoRef{f[3], trackSid});
        refreshVideo(sid);
    } else if (kind == QLatin1String("trackgone") && f.size() >= 2) {
        for (QHash<QString, VideoRef> *videos : {&screenVideos, &cameraVideos}) {
            for (auto it = videos->begin(); it != videos->end(); ++it) {
                if (it->tag != f[1])
                    continue;
                // The key is copied because the erase destroys it, and the loop ends there because
                // the iterator dies too. If a screen share went, refreshVideo falls back to the
                // camera.
                const QString sid = it.key();
                videos->erase(it);
                refreshVideo(sid);
                break;
            }
        }
    } else if (kind == QLatin1String("state") && f.size() >= 2) {
        if (f[1] == QLatin1String("connected")) {
            notice.clear();
            emit changed();
        } else if (f[1] == QLatin1String("disconnected")) {
            flashNotice(QStringLiteral("Связь прервалась, восстанавливаем…"));
        } else if (f[1] == QLatin1String("failed")) {
            flashNotice(QStringLiteral("Не удалось соединиться"));
        }
    } else if (kind == QLatin1String("error") && f.size() >= 1) {
        flashNotice(f[0]);
    } else if (kind == QLatin1String("screenend")) {
        // The capture never began (its error came just before): the share is turned off, so its
        // track leaves the publishing connection and the others stop waiting for its pictures.
        if (screen)
            shareScreen(false);
    }
}

// Before the join there is no track id to name, so the choice is only stored and setUpMedia
// announces it.
void GroupCall::setMuted(bool m)
{
    muted = m;
    CallEngine::instance()->setMuted(m);
    if (!audioTrackSid.isEmpty())
        send(signalMute(audioTrackSid, m));
    if (auto it = callParticipants.find(QStringLiteral("me")); it != callParticipants.end())
        it->muted = m;
    emit changed();
}

// When the camera cannot be opened, the field and the server's state stay as they were. Turned on
// before its track is confirmed, it is unmuted by the TrackPublished branch of onSignal.
void GroupCall::setCamera(bool on)
{
    if (mode == Mode::LiveWatch)
        return;
    CallEngine *engine = CallEngine::instance();
    // The picture from before the camera went off is not shown when it comes back on.
    engine->forgetFrame(QStringLiteral("local"));
    if (on) {
        if (!engine->setCamera(true, QString())) {
            flashNotice(QStringLiteral("Камера не найдена"));
            return;
        }
    } else {
        engine->setCamera(false, QString());
    }
    camera = on;
    if (!cameraTrackSid.isEmpty())
        send(signalMute(cameraTrackSid, !on));
    if (auto it = callParticipants.find(QStringLiteral("me")); it != callParticipants.end()) {
        it->video = on;
        it->videoTag = on ? QStringLiteral("local") : QString();
    }
    emit changed();
}

void GroupCall::shareScreen(bool on)
{
    CallEngine *engine = CallEngine::instance();
    if (mode == Mode::LiveWatch || !mediaStarted)
        return;
    if (on) {
        if (!engine->shareScreen(true, screenFps, 1500)) {
            flashNotice(QStringLiteral("Не удалось показать экран"));
            return;
        }
        // Set before the track is announced, because the server's confirmation is checked against
        // it. The offer follows only after that confirmation.
        screen = true;
        send(signalAddTrack(QStringLiteral("screen0"), QStringLiteral("screen"), 1, 3, 1920, 1080, false, {}));
    } else {
        // The engine drops the track first, so that the offer made next already lacks it. If the
        // first offer is still to come, none is needed here.
        engine->shareScreen(false, 15, 2500);
        // The renegotiation carries the removal; no request names the removed track.
        if (offered)
            offerPublisher();
        screen = false;
        screenTrackSid.clear();
    }
    emit changed();
}
