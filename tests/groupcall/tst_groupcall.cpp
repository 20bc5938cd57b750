// The group call session against the stand-in's admission routes and a scripted media server on
// loopback (a WebSocket server that records our requests and sends LiveKit messages), with the
// media engine faked and the timers on a manual clock.

#include "calls/callengine.h"
#include "calls/calls.h"
#include "core/clock.h"
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "devserver/groupcalls.h"
#include "groupcall/groupcall.h"
#include "groupcall/signalcodec.h"
#include "platform/network.h"
#include "store/store.h"
#include "tests/calls/calls_fakes.h"
#include "tests/services/services_env.h"

#include <QApplication>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <limits>
#include <memory>

namespace {

// Runs the GroupCall singleton through whole sessions: start() gets an admission from dev::Server,
// whose address leads to a ScriptedServer, and the session joins there over a WebSocket. The
// helpers build that server's protobuf messages field by field, and requests are kept decoded so
// that tests can check single fields. FakeEngine takes the media engine's place: its log holds the
// commands given to it, and emitting its event signal plays an engine's report. The singleton, the
// engine and the dev server outlive each slot; init() brings a new media server and cleanup() ends
// the session and waits for its last request.
const QString me = QString::fromLatin1(dev::demo::meId);

// The media server's side: one client at a time, every request kept as its decoded fields.
class ScriptedServer : public QObject
{
public:
    QWebSocketServer ws{QStringLiteral("sfu"), QWebSocketServer::NonSecureMode};
    // Null until a client connects, which startConnected() waits for. A disconnect does not clear
    // it, so cleanup() looks at closedByClient as well.
    QPointer<QWebSocket> client;
    QUrl requestUrl;
    QList<QList<PbField>> requests;
    // Set by the socket's disconnected signal whichever side closed it, so a test that closes the
    // socket from here sets it too.
    bool closedByClient = false;

    ScriptedServer()
    {
        // Port 0 lets the system choose a free port; url() reads it back.
        ws.listen(QHostAddress::LocalHost, 0);
        connect(&ws, &QWebSocketServer::newConnection, this, [this] {
            QWebSocket *c = ws.nextPendingConnection();
            c->setParent(this);   // the server hands the socket over
            client = c;
            requestUrl = c->requestUrl();
            // Only binary messages are recorded; a text message would leave no trace in requests.
            connect(c, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &m) { requests.append(pbParse(m)); });
            connect(c, &QWebSocket::disconnected, this, [this] { closedByClient = true; });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(ws.serverPort()); }
    void send(const QByteArray &response) { client->sendBinaryMessage(response); }
    // The requests of one kind (SignalRequest field number), their bodies decoded.
    QList<QList<PbField>> of(int number) const
    {
        QList<QList<PbField>> out;
        // The first field's number is the request's kind and its bytes are the body. A kind sent
        // as a bare number, such as the ping, has no bytes to decode, so its value is read from
        // requests directly.
        for (const QList<PbField> &r : requests)
            if (!r.isEmpty() && r.first().number == number)
                out.append(pbParse(r.first().bytes));
        return out;
    }
};

QByteArray participant(const QString &sid, const QString &identity, const QString &name, bool voice)
{
    QByteArray p;
    pbBytes(p, 1, sid.toUtf8());
    pbBytes(p, 2, identity.toUtf8());
    // State 2 is LiveKit's active participant; 3, used further down, is a disconnected one.
    pbVarint(p, 3, 2);
    if (voice) {
        QByteArray t;
        pbBytes(t, 1, (sid + "_mic").toUtf8());
        // Source 2 is the microphone. Type and mute are left out, and protobuf reads absent fields
        // as 0: an audio track that is not muted.
        pbVarint(t, 9, 2);
        pbBytes(p, 4, t);
    }
    // The same second for everyone built here, so the local user and Борис tie for the earliest
    // join. The host test depends on that tie.
    pbVarint(p, 6, 1700000000);
    pbBytes(p, 9, name.toUtf8());
    return p;
}

QByteArray joinMessage(qint64 pingInterval = 0)
{
    QByteArray join;
    pbBytes(join, 2, participant("PA_me", me, "Я", false));
    pbBytes(join, 3, participant("PA_b", "u2", "Борис", true));
    QByteArray ice;
    pbBytes(ice, 1, "stun:127.0.0.1:3478");
    pbBytes(join, 5, ice);
    // A negative interval becomes a large unsigned number, the way protobuf writes a negative
    // int32, so -5 reaches the session as -5.
    pbVarint(join, 11, quint64(pingInterval));
    QByteArray m;
    return pbBytes(m, 1, join);
}

// An empty body still writes the field with length 0, which is enough for a message that counts by
// its kind alone, such as the leave (8).
QByteArray response(int number, const QByteArray &body = {})
{
    QByteArray m;
    return pbBytes(m, number, body);
}

QByteArray trickle(const QString &candidate, int target)
{
    QByteArray body;
    pbBytes(body, 1, candidateJson(candidate, "0", 0).toUtf8());
    // Target 0 is the connection we publish on and 1 the one we receive on, the same numbers the
    // engine uses.
    pbVarint(body, 2, quint64(target));
    return response(4, body);
}

// The server's answer to the publishing connection's offer.
QByteArray answered()
{
    return response(2, sessionDescription(QStringLiteral("answer"), QStringLiteral("v=0")));
}

// Confirms a track. The cid is the name the client announced, such as audio0; the sid is the
// server's own, which later mute requests must carry.
QByteArray published(const QString &cid, const QString &sid)
{
    QByteArray track;
    pbBytes(track, 1, sid.toUtf8());
    QByteArray body;
    pbBytes(body, 1, cid.toUtf8());
    pbBytes(body, 2, track);
    return response(6, body);
}


struct TrackSpec
{
    QString sid;
    int type;     // 0 audio, 1 video
    int source;   // 1 camera, 2 microphone, 3 screen
    bool muted;
};

QByteArray someone(const QString &sid, const QString &identity, const QString &name, qint64 joinedAt,
                   const QList<TrackSpec> &tracks, int state = 2)
{
    QByteArray p;
    pbBytes(p, 1, sid.toUtf8());
    pbBytes(p, 2, identity.toUtf8());
    pbVarint(p, 3, quint64(state));
    for (const TrackSpec &t : tracks) {
        QByteArray track;
        pbBytes(track, 1, t.sid.toUtf8());
        pbVarint(track, 2, quint64(t.type));
        pbVarint(track, 4, t.muted ? 1 : 0);
        pbVarint(track, 9, quint64(t.source));
        // Tracks are repeated entries of field 4, written in the order given, so a test can
        // address them by index afterwards.
        pbBytes(p, 4, track);
    }
    pbVarint(p, 6, quint64(joinedAt));
    pbBytes(p, 9, name.toUtf8());
    return p;
}

QByteArray update(const QList<QByteArray> &people)
{
    QByteArray body;
    for (const QByteArray &p : people)
        pbBytes(body, 1, p);
    QByteArray m;
    return pbBytes(m, 5, body);
}

quint64 value(const QList<PbField> &fields, int number)
{
    // An absent field gives 0, just as protobuf drops zero values, so comparing with 0 accepts
    // both forms. For a repeated field only the first entry is seen.
    for (const PbField &f : fields)
        if (f.number == number)
            return f.value;
    return 0;
}

} // namespace

class TestGroupCall : public QObject
{
    Q_OBJECT

private:
    ManualClock clock;
    std::unique_ptr<ManualClock::Scope> scope;
    FakeEngine engine;
    std::unique_ptr<dev::Server> server;
    std::unique_ptr<ScriptedServer> sfu;
    GroupCall *call = nullptr;
    QString group;

    // Starts a session and waits until the media server has its socket.
    void startConnected(GroupCall::Mode mode)
    {
        QVERIFY(call->start(group, QStringLiteral("Походы"), mode));
        QTRY_VERIFY_WITH_TIMEOUT(sfu->client, 5000);
        // The server may have the socket before the client side knows it is connected, so both
        // ends are awaited; messages sent earlier would test a different state.
        QTRY_VERIFY(call->socket && call->socket->isConnected());
    }
    void join(int ping = 0)
    {
        sfu->send(joinMessage(ping));
        // The session's own sid is set from the join message, so a non-empty one shows that the
        // message has been handled.
        QTRY_VERIFY(!call->mySid.isEmpty());
    }

private Q_SLOTS:
    void initTestCase()
    {
        scope = std::make_unique<ManualClock::Scope>(clock);
        // Has to come before the first start(), which would otherwise go to the program's own
        // engine and its library.
        CallEngine::install(&engine);
        QVERIFY(servicestest::startSignedIn(server));
        group = dev::Chats::of(*server).createRoom("Group", "Походы", me, {"u2", "u3"}).id;
        Chat c;
        c.id = group;
        c.type = QStringLiteral("Group");
        Store::instance()->chats.append(c);
        call = GroupCall::instance();
    }

    void init()
    {
        // The new server listens before the old one is destroyed, so the two ports differ and the
        // address given to the dev server must be renewed too.
        sfu = std::make_unique<ScriptedServer>();
        dev::GroupCalls::of(*server).mediaUrl = sfu->url();
        engine.log.clear();
    }

    void cleanup()
    {
        // Also runs after slots whose session has already ended, so leave() must do no harm then.
        call->leave();
        // Slots that were refused or never got this far have no client, hence the first half of
        // the condition.
        QTRY_VERIFY(!sfu->client || sfu->closedByClient);
        // Longer than the 4000 ms a notice stays up.
        clock.advance(5000);   // notice timers of the session run out
        // The ended session's "/left" is still on its way on a loaded machine; let it land here,
        // not in the next test's fresh request log.
        const QString left = "/api/media/call/" + group + "/left";
        // The -1 forces a first pass. The loop ends once the count has stayed the same for 250 ms
        // of real time.
        for (int seen = -1; seen != server->requestCount("POST", left);) {
            seen = server->requestCount("POST", left);
            QTest::qWait(250);
        }
    }

    // The engine is a member of this object, so the global pointer must let go of it before it is
    // destroyed.
    void cleanupTestCase() { CallEngine::install(nullptr); }

    void socketAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("socket");
        const QString q = QStringLiteral("/rtc?access_token=t&auto_subscribe=1&sdk=cpp&version=2.0.0&protocol=15");
        QTest::newRow("https with trailing slashes") << "https://media.example//" << "wss://media.example" + q;
        QTest::newRow("http with a port") << "http://127.0.0.1:7880" << "ws://127.0.0.1:7880" + q;
        QTest::newRow("already wss") << "wss://media.example" << "wss://media.example" + q;
        QTest::newRow("capitals are not rewritten") << "HTTPS://media.example" << "HTTPS://media.example" + q;
    }
    void socketAddresses()
    {
        QFETCH(QString, url);
        QFETCH(QString, socket);
        // Both sides are lowered because QUrl itself writes scheme and host in lower case. The row
        // with capitals still shows what it should: https stays https there and does not become
        // wss.
        QCOMPARE(groupCallSocketUrl(url, "t").toString(QUrl::FullyEncoded).toLower(), socket.toLower());
    }

    void aCallIsAdmittedJoinedAndLeft()
    {
        QSignalSpy opened(call, &GroupCall::opened), changed(call, &GroupCall::changed), closed(call, &GroupCall::closed);
        startConnected(GroupCall::Mode::Call);
        QCOMPARE(opened.count(), 1);
        QVERIFY(changed.count() >= 1);
        QCOMPARE(call->notice, QStringLiteral("Подключаемся к звонку…"));
        QCOMPARE(server->requestCount("POST", "/api/media/call/" + group + "/join"), 1);
        const QString token = QUrlQuery(sfu->requestUrl).queryItemValue("access_token");
        // The token the socket arrived with is looked up at the dev server, which shows that the
        // session really used its admission and not just any token.
        const dev::GroupAdmission *who = dev::GroupCalls::of(*server).admission(token);
        QVERIFY(who && who->userId == me && who->chatId == group);
        QCOMPARE(sfu->requestUrl.path(), QStringLiteral("/rtc"));
        QCOMPARE(call->participants().size(), 1);
        QCOMPARE(call->participants().first().name, QStringLiteral("Вы"));

        join(15);
        QVERIFY(call->notice.isEmpty());
        QCOMPARE(engine.log.first(), QStringLiteral("start video=1 peers=2"));
        QCOMPARE(call->participants().size(), 2);
        QCOMPARE(call->participants()[1].name, QStringLiteral("Борис"));
        QVERIFY(!call->participants()[1].muted);
        QVERIFY(call->pingTimer.isActive());
        // The join message gives seconds and the timer takes milliseconds: 15 becomes 15000.
        QCOMPARE(call->pingTimer.interval(), 15000);

        // Both tracks announced: the microphone live, the camera muted with three layers at 360.
        QTRY_COMPARE(sfu->of(4).size(), 2);
        const QList<PbField> audio = sfu->of(4)[0], video = sfu->of(4)[1];
        // The announcement's fields used here are 1 for the cid, 6 for muted and 9 for one video
        // layer each.
        QCOMPARE(pbString(audio, 1), QStringLiteral("audio0"));
        QCOMPARE(value(audio, 6), 0u);
        QCOMPARE(pbString(video, 1), QStringLiteral("video0"));
        QCOMPARE(value(video, 6), 1u);
        QList<QList<quint64>> layers;
        for (const PbField &f : video)
            if (f.number == 9) {
                const QList<PbField> l = pbParse(f.bytes);
                // Quality, width, height and bit rate. The admitted height of 360 gives 640x360 at
                // 350000; the smaller layers have a quarter and a half of that size, at 15 %
                // (52500) and 40 % (140000) of the rate.
                layers.append({value(l, 1), value(l, 2), value(l, 3), value(l, 4)});
            }
        QCOMPARE(layers, (QList<QList<quint64>>{{0, 160, 90, 52500}, {1, 320, 180, 140000}, {2, 640, 360, 350000}}));

        // Both confirmed: the publisher offers once.
        sfu->send(published("audio0", "TR_a"));
        sfu->send(published("video0", "TR_v"));
        QTRY_VERIFY(call->offered);
        // One offer for both tracks. Offering after each confirmation would log two.
        QCOMPARE(engine.log.count("offer 0"), 1);

        clock.advance(15000);
        // The ping is a bare varint field 14 holding the time.
        QTRY_VERIFY(std::any_of(sfu->requests.cbegin(), sfu->requests.cend(), [](const QList<PbField> &r) {
            // The bound is in milliseconds; a time sent in seconds would be about a thousand times
            // too small and fail. The whole list is searched because other requests may lie around
            // the ping.
            return !r.isEmpty() && r.first().number == 14 && r.first().value > 1700000000000ULL;
        }));

        // Emptied so that the count below belongs to leave() alone.
        closed.clear();
        call->leave();
        QTRY_VERIFY(sfu->closedByClient);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!call->active);
        QVERIFY(call->notice.isEmpty());
        QCOMPARE(sfu->requests.last().first().number, 8);   // the leave request went first
        QTRY_COMPARE(server->requestCount("POST", "/api/media/call/" + group + "/left"), 1);
        QVERIFY(engine.log.contains("stop"));
        QCOMPARE(call->participants().size(), 2);   // the last list stays until the next start
    }

    void aMuteChosenWhileConnectingHoldsAtTheJoin()
    {
        startConnected(GroupCall::Mode::Call);
        call->setMuted(true);
        QVERIFY(call->participants().first().muted);
        join();
        const int started = int(engine.log.indexOf("start video=1 peers=2"));
        QVERIFY(started >= 0);
        // Searching from the start entry shows that the choice is passed on again once the engine
        // runs; a mute logged only before the start would not count. Without any such entry
        // indexOf() gives -1 and the check fails.
        QVERIFY2(engine.log.indexOf("mute 1", started) > started, qPrintable(engine.log.join(", ")));
        QTRY_COMPARE(sfu->of(4).size(), 2);
        QCOMPARE(value(sfu->of(4)[0], 6), 1u);   // the microphone track is announced muted

        // Muting again after the confirmation tells the server.
        sfu->send(published("audio0", "TR_a"));
        QTRY_COMPARE(call->audioTrackSid, QStringLiteral("TR_a"));
        call->setMuted(false);
        // Exactly one mute request so far: the earlier mute travelled in the announcement, because
        // before the confirmation there is no server sid to name the track by.
        QTRY_COMPARE(sfu->of(5).size(), 1);
        QCOMPARE(pbString(sfu->of(5)[0], 1), QStringLiteral("TR_a"));
        QCOMPARE(value(sfu->of(5)[0], 2), 0u);
    }

    void theServerMutesOnceAndNeverUnmutes()
    {
        startConnected(GroupCall::Mode::Call);
        join();
        sfu->send(published("audio0", "TR_a"));
        QTRY_COMPARE(call->audioTrackSid, QStringLiteral("TR_a"));
        QByteArray mute;
        pbBytes(mute, 1, "TR_a");
        pbVarint(mute, 2, 1);
        QByteArray unmute;
        // No field 2 here, which reads as 0: not muted.
        pbBytes(unmute, 1, "TR_a");
        // The unmute must cause nothing, and of the two equal mutes only the first may reach the
        // engine and be answered with a request.
        sfu->send(response(9, unmute));
        sfu->send(response(9, mute));
        sfu->send(response(9, mute));
        QTRY_VERIFY(call->muted);
        QTRY_COMPARE(sfu->of(5).size(), 1);
        // Real time in which a second request would have arrived.
        QTest::qWait(50);
        QCOMPARE(sfu->of(5).size(), 1);
        QCOMPARE(engine.log.count("mute 1"), 1);
    }

    void theHostsCameraTimerBelongsToItsSession()
    {
        startConnected(GroupCall::Mode::LiveHost);
        QCOMPARE(call->notice, QStringLiteral("Подключаемся к трансляции…"));
        join();
        // A live host's camera switches on 800 ms after the join, counted on the manual clock.
        clock.advance(800);
        QTRY_VERIFY(call->camera);
        // contains() on a string list compares whole entries, so the trailing space is part of the
        // match.
        QVERIFY(engine.log.contains("camera 1 "));

        // Leave within the 800 ms and start again: the old timer must not switch the new camera on.
        call->leave();
        QTRY_VERIFY(sfu->closedByClient);
        // A second session within one slot needs its own server, or closedByClient and client
        // would still describe the first.
        sfu = std::make_unique<ScriptedServer>();
        dev::GroupCalls::of(*server).mediaUrl = sfu->url();
        startConnected(GroupCall::Mode::LiveHost);
        join();
        clock.advance(500);
        call->leave();
        QTRY_VERIFY(sfu->closedByClient);
        sfu = std::make_unique<ScriptedServer>();
        dev::GroupCalls::of(*server).mediaUrl = sfu->url();
        // Emptied so that a camera entry found below can only come from what happens after this
        // point.
        engine.log.clear();
        startConnected(GroupCall::Mode::Call);
        // The 500 ms before the leave and these 300 make up the 800 ms of the timer started in the
        // previous session.
        clock.advance(300);   // the first live session's 800 ms are up
        QVERIFY(!call->camera);
        QVERIFY(!engine.log.contains("camera 1 "));
    }

    void remoteVideosAttachAndAScreenShareWins()
    {
        startConnected(GroupCall::Mode::Call);
        join();
        // Microphone, camera and screen share of one person, each as sid, type, source and muted.
        const QList<TrackSpec> both{{"TR_bm", 0, 2, false}, {"TR_bc", 1, 1, false}, {"TR_bs", 1, 3, false}};
        sfu->send(update({someone("PA_b", "u2", "Борис", 1700000000, both)}));
        QTRY_COMPARE(call->serverParticipants.value("PA_b").tracks.size(), 3);
        // Looks the entry up afresh on each call, so the checks do not hold an old copy of the
        // participant.
        auto boris = [this] { return call->callParticipants.value("PA_b"); };

        // The arguments are the connection, the kind, "participant|track" and the tag under which
        // the engine keeps the frames. The signal is handled during emit, so the checks need no
        // waiting.
        emit engine.event("track", {"1", "video", "PA_b|TR_bc", "cam-b"});
        QVERIFY(boris().video);
        QCOMPARE(boris().videoTag, QStringLiteral("cam-b"));
        QCOMPARE(boris().videoSid, QStringLiteral("TR_bc"));
        QVERIFY(!boris().screen);
        // Audio, and video on the publishing connection, are not shown.
        emit engine.event("track", {"1", "audio", "PA_b|TR_bm", "mic-b"});
        emit engine.event("track", {"0", "video", "PA_b|TR_bs", "x"});
        QCOMPARE(boris().videoTag, QStringLiteral("cam-b"));

        emit engine.event("track", {"1", "video", "PA_b|TR_bs", "scr-b"});
        QVERIFY(boris().screen);
        QCOMPARE(boris().videoTag, QStringLiteral("scr-b"));
        // The camera's tag was kept while the share covered it, so it returns without a new track
        // event.
        emit engine.event("trackgone", {"1", "scr-b"});
        QVERIFY(!boris().screen);
        QCOMPARE(boris().videoTag, QStringLiteral("cam-b"));

        // A camera the server reports muted shows no video but keeps its tag; a muted share shows.
        sfu->send(update({someone("PA_b", "u2", "Борис", 1700000000, {{"TR_bm", 0, 2, true}, {"TR_bc", 1, 1, true}, {"TR_bs", 1, 3, true}})}));
        // Microphone, camera and share are muted in one message, so once the microphone's state
        // has changed the camera can be checked at once.
        QTRY_VERIFY(boris().muted);
        QVERIFY(!boris().video);
        QCOMPARE(boris().videoTag, QStringLiteral("cam-b"));
        emit engine.event("track", {"1", "video", "PA_b|TR_bs", "scr-b"});
        QVERIFY(boris().video && boris().screen);
        // An update without the share's track ends it.
        sfu->send(update({someone("PA_b", "u2", "Борис", 1700000000, {{"TR_bc", 1, 1, false}})}));
        QTRY_VERIFY(!boris().screen);
        QVERIFY(boris().video);

        // A video of someone not listed yet shows once they are.
        emit engine.event("track", {"1", "video", "PA_c|TR_cc", "cam-c"});
        QVERIFY(!call->callParticipants.contains("PA_c"));
        sfu->send(update({someone("PA_c", "u3", "Вера", 1700000001, {{"TR_cc", 1, 1, false}})}));
        QTRY_VERIFY(call->callParticipants.contains("PA_c"));
        QVERIFY(call->callParticipants.value("PA_c").video);
        QVERIFY(call->callParticipants.value("PA_c").muted);   // no microphone track at all

        // Leaving takes the tile and its videos.
        sfu->send(update({someone("PA_c", "u3", "Вера", 1700000001, {}, 3)}));
        QTRY_VERIFY(!call->callParticipants.contains("PA_c"));
        QVERIFY(!call->cameraVideos.contains("PA_c"));
        QVERIFY(!call->joinOrder.contains("PA_c"));
    }

    void trackSizesGoOutOnlyWhenTheyChange()
    {
        startConnected(GroupCall::Mode::Call);
        join();
        sfu->send(update({someone("PA_b", "u2", "Борис", 1700000000, {{"TR_bc", 1, 1, false}})}));
        // The join listed only a microphone for Борис. The event must not come before the update
        // that adds the camera, so that update is awaited.
        QTRY_COMPARE(call->serverParticipants.value("PA_b").tracks.value(0).sid, QStringLiteral("TR_bc"));
        emit engine.event("track", {"1", "video", "PA_b|TR_bc", "cam-b"});
        auto settings = [this] { return sfu->of(7); };

        // The entry "me" is the local tile: it has no remote track to ask for, so only one request
        // goes out.
        call->setVideoSizes({{"PA_b", QSize(640, 360)}, {"me", QSize(320, 180)}});
        QTRY_COMPARE(settings().size(), 1);
        const QList<PbField> first = settings().first();
        QCOMPARE(pbString(first, 1), QStringLiteral("TR_bc"));
        // Fields 4, 5 and 6 are the quality, width and height wanted; field 3 would switch the
        // track off, so 0 keeps it on.
        QCOMPARE(value(first, 4), 2u);
        QCOMPARE(value(first, 5), 640u);
        QCOMPARE(value(first, 6), 360u);
        QCOMPARE(value(first, 3), 0u);
        for (int i = 0; i < 5; ++i)
            call->setVideoSizes({{"PA_b", QSize(640, 360)}, {"me", QSize(320, 180)}});
        // The five repeats above must send nothing, while a change of a single pixel does. Had the
        // repeats been sent, the count could not stop at 2.
        call->setVideoSizes({{"PA_b", QSize(640, 361)}});
        QTRY_COMPARE(settings().size(), 2);
        QCOMPARE(value(settings().last(), 6), 361u);
        // Every refresh of the participant asks again at the current size.
        sfu->send(update({someone("PA_b", "u2", "Борис", 1700000000, {{"TR_bc", 1, 1, false}})}));
        QTRY_COMPARE(settings().size(), 3);
        // Leaves time for a fourth request, which would mean that one refresh had asked twice.
        QTest::qWait(30);
        QCOMPARE(settings().size(), 3);
    }

    void theHostPassesToTheNextEarliest()
    {
        startConnected(GroupCall::Mode::Call);
        join();   // the local user and Борис joined at the same second: the local user keeps the mark
        // The local tile is kept under the key "me", not under the server's PA_me.
        QCOMPARE(call->hostSid, QStringLiteral("me"));
        QVERIFY(call->callParticipants.value("me").host);
        QVERIFY(call->notice.isEmpty());
        // 1600000000 is earlier than the 1700000000 of the other two, so the newly listed person
        // takes the mark at once, and the change is announced.
        sfu->send(update({someone("PA_v", "u3", "Вера", 1600000000, {{"TR_vm", 0, 2, false}})}));
        QTRY_COMPARE(call->hostSid, QStringLiteral("PA_v"));
        QCOMPARE(call->notice, QStringLiteral("Ведущий звонка теперь — Вера"));
        QVERIFY(!call->callParticipants.value("me").host);
        // State 3 takes Вера out; the tie between the remaining two goes to the local user again.
        sfu->send(update({someone("PA_v", "u3", "Вера", 1600000000, {}, 3)}));
        QTRY_COMPARE(call->hostSid, QStringLiteral("me"));
        QCOMPARE(call->notice, QStringLiteral("Ведущий звонка теперь — вы"));
        clock.advance(4000);
        QVERIFY(call->notice.isEmpty());
    }

    void screenSharingAnnouncesAndRenegotiates()
    {
        startConnected(GroupCall::Mode::Call);
        call->shareScreen(true);   // before the join: the engine has not started
        QVERIFY(!call->screen);
        join();
        sfu->send(published("audio0", "TR_a"));
        sfu->send(published("video0", "TR_v"));
        QTRY_VERIFY(call->offered);
        call->shareScreen(true);
        QVERIFY(call->screen);
        // The first number switches the share on; the 5 is the frame rate for screens that the dev
        // server's admission gives.
        QVERIFY(engine.log.contains("screen 1 5 1500"));
        QTRY_COMPARE(sfu->of(4).size(), 3);
        const QList<PbField> screen = sfu->of(4).last();
        QCOMPARE(pbString(screen, 1), QStringLiteral("screen0"));
        // Field 8 of an announcement is the source, and 3 is a screen.
        QCOMPARE(value(screen, 8), 3u);
        QCOMPARE(value(screen, 4), 1920u);
        QCOMPARE(value(screen, 6), 0u);
        // The first offer must be answered before the share is confirmed. With an answer still
        // outstanding the second offer would be held back, as happens further down.
        sfu->send(answered());
        QTRY_COMPARE(engine.log.count("remote answer v=0"), 1);
        sfu->send(published("screen0", "TR_s"));
        QTRY_COMPARE(engine.log.count("offer 0"), 2);
        QCOMPARE(call->screenTrackSid, QStringLiteral("TR_s"));
        // Stopped before that offer's answer came: the next offer waits for it.
        call->shareScreen(false);
        QVERIFY(!call->screen);
        QVERIFY(call->screenTrackSid.isEmpty());
        QVERIFY(engine.log.contains("screen 0 15 2500"));
        QCOMPARE(engine.log.count("offer 0"), 2);
        sfu->send(answered());
        QTRY_COMPARE(engine.log.count("offer 0"), 3);
        // Counting alone would not show the order; the third offer has to come after the second
        // answer.
        QVERIFY(engine.log.lastIndexOf("remote answer v=0") < engine.log.lastIndexOf("offer 0"));
    }

    void aShareWhoseCaptureFailsIsTurnedOff()
    {
        startConnected(GroupCall::Mode::Call);
        join();
        sfu->send(published("audio0", "TR_a"));
        sfu->send(published("video0", "TR_v"));
        QTRY_VERIFY(call->offered);
        // Closes the first exchange, so that the offers counted from here on come from the share.
        sfu->send(answered());
        QTRY_COMPARE(engine.log.count("remote answer v=0"), 1);
        QSignalSpy changed(call, &GroupCall::changed);

        // Failing after the server confirmed the share: the renegotiation takes its track away.
        call->shareScreen(true);
        sfu->send(published("screen0", "TR_s1"));
        QTRY_COMPARE(engine.log.count("offer 0"), 2);
        sfu->send(answered());
        QTRY_COMPARE(engine.log.count("remote answer v=0"), 2);
        // The engine reports a failed capture in two steps: the text, which becomes the notice,
        // and then the end of the share, which switches it off.
        emit engine.event("error", {QStringLiteral("Не удалось начать показ экрана")});
        emit engine.event("screenend", {"0"});
        QVERIFY(!call->screen);
        QVERIFY(call->screenTrackSid.isEmpty());
        QCOMPARE(call->notice, QStringLiteral("Не удалось начать показ экрана"));
        QCOMPARE(engine.log.count("screen 0 15 2500"), 1);
        QCOMPARE(engine.log.count("offer 0"), 3);
        // At least one change for switching on and one for switching off, so the window follows
        // both.
        QVERIFY(changed.count() >= 2);
        // A late second notice of the same failure changes nothing.
        emit engine.event("screenend", {"0"});
        QCOMPARE(engine.log.count("screen 0 15 2500"), 1);

        // Failing before the confirmation: the track never reached the connection, so the late
        // confirmation marks it muted for the others and asks for no new offer.
        sfu->send(answered());
        QTRY_COMPARE(engine.log.count("remote answer v=0"), 3);
        call->shareScreen(true);
        QVERIFY(call->screen);
        emit engine.event("screenend", {"0"});
        QVERIFY(!call->screen);
        QCOMPARE(engine.log.count("offer 0"), 4);
        // Taken before the late confirmation, so exactly one more mute request must follow it.
        const qsizetype mutesBefore = sfu->of(5).size();
        sfu->send(published("screen0", "TR_s2"));
        QTRY_COMPARE(sfu->of(5).size(), mutesBefore + 1);
        QCOMPARE(pbString(sfu->of(5).last(), 1), QStringLiteral("TR_s2"));
        QCOMPARE(value(sfu->of(5).last(), 2), 1u);
        // The sid of a share that is already off is not kept, or a later stop would refer to it.
        QVERIFY(call->screenTrackSid.isEmpty());
        QCOMPARE(engine.log.count("offer 0"), 4);
    }

    void aWatcherPublishesNothing()
    {
        startConnected(GroupCall::Mode::LiveWatch);
        join();
        QVERIFY(engine.log.contains("mute 1"));
        call->setCamera(true);
        call->shareScreen(true);
        QVERIFY(!call->camera && !call->screen);
        // The join has been handled already, so announcements would be on their way by now; this
        // gives them time to arrive.
        QTest::qWait(30);
        QCOMPARE(sfu->of(4).size(), 0);
        // Only those who publish are listed: Борис has a microphone, the local user is not shown.
        QCOMPARE(call->participants().size(), 1);
        QCOMPARE(call->participants().first().sid, QStringLiteral("PA_b"));
        // The local user is not listed when watching, so the mark may lie with a publisher or with
        // nobody, but not on "me".
        QVERIFY(call->hostSid.isEmpty() || call->hostSid == QStringLiteral("PA_b"));
    }

    void earlyCandidatesAreHeldWithinBounds()
    {
        startConnected(GroupCall::Mode::Call);
        join();
        // Fifty more than the queue holds. The oldest are kept and the surplus is dropped, so
        // candidate:0 must still come first when the queue is emptied.
        for (int i = 0; i < GroupCall::maxPendingIce + 50; ++i)
            sfu->send(trickle(QStringLiteral("candidate:%1 1 UDP 1 127.0.0.1 9 typ host").arg(i), 1));
        // Sent last on the same ordered socket: once it is queued, all the candidates for the
        // other connection have been handled as well.
        sfu->send(trickle(QStringLiteral("candidate:pub 1 UDP 1 127.0.0.1 9 typ host"), 0));
        QTRY_COMPARE(call->pendingIce[0].size(), 1);
        QTRY_COMPARE(call->pendingIce[1].size(), GroupCall::maxPendingIce);
        // Connection 1 now has its remote description: its queue goes to the engine and an answer
        // is made. The other connection still lacks one, so its single candidate stays.
        emit engine.event(QStringLiteral("remote"), {QStringLiteral("1")});
        QVERIFY(call->pendingIce[1].isEmpty());
        QCOMPARE(call->pendingIce[0].size(), 1);
        QVERIFY(engine.log.contains("answer 1"));
        QCOMPARE(engine.log.filter("ice 0 0 candidate:").size(), GroupCall::maxPendingIce);
        QVERIFY(engine.log.filter("ice").first().endsWith("candidate:0 1 UDP 1 127.0.0.1 9 typ host"));
        // Once the description is in, candidates go straight on.
        sfu->send(trickle(QStringLiteral("candidate:late 1 UDP 1 127.0.0.1 9 typ host"), 1));
        QTRY_VERIFY(engine.log.last().endsWith("candidate:late 1 UDP 1 127.0.0.1 9 typ host"));
    }

    void theServersLeaveEndsTheCall()
    {
        startConnected(GroupCall::Mode::Call);
        join();
        // Marks the end of what was sent so far, so that only requests made after the server's
        // leave are searched.
        const int before = int(sfu->requests.size());
        sfu->send(response(8));
        QTRY_VERIFY(!call->active);
        QCOMPARE(call->notice, QStringLiteral("Звонок завершён"));
        QTRY_VERIFY(sfu->closedByClient);
        for (qsizetype i = before; i < sfu->requests.size(); ++i)
            QVERIFY(sfu->requests[i].first().number != 8);   // no leave request of our own
    }

    void aServerThatNeverAnswersTimesOut()
    {
        // Accepts the connection and says nothing: the upgrade never completes.
        QTcpServer mute;
        QVERIFY(mute.listen(QHostAddress::LocalHost));
        // init() sets the address again for the next slot.
        dev::GroupCalls::of(*server).mediaUrl = QStringLiteral("http://127.0.0.1:%1").arg(mute.serverPort());
        QSignalSpy closed(call, &GroupCall::closed);
        QVERIFY(call->start(group, "Походы", GroupCall::Mode::Call));
        QTRY_VERIFY(call->socket);
        // The system accepts the TCP connection by itself, but nobody answers the HTTP upgrade, so
        // only the time-out can end this attempt.
        QTRY_VERIFY(mute.hasPendingConnections());
        // The waits above moved no manual time, so the whole time-out is still ahead. One
        // millisecond short of it the session lives; the next one ends it.
        clock.advance(GroupCall::connectTimeoutMs - 1);
        QVERIFY(call->active);
        clock.advance(1);
        QVERIFY(!call->active);
        QCOMPARE(call->notice, QStringLiteral("Не удалось подключиться"));
        QCOMPARE(closed.count(), 1);
    }

    void aLostSocketEndsTheSessionWithItsOwnWords_data()
    {
        QTest::addColumn<bool>("joined");
        QTest::newRow("before the join") << false;
        QTest::newRow("after the join") << true;
    }
    void aLostSocketEndsTheSessionWithItsOwnWords()
    {
        QFETCH(bool, joined);
        // The count of "/left" requests below must be exactly 1, and earlier slots have left some
        // in the log.
        server->clearRequestLog();
        startConnected(GroupCall::Mode::Call);
        if (joined)
            join(15);
        QSignalSpy closed(call, &GroupCall::closed);
        const int before = int(sfu->requests.size());
        sfu->client->close();
        QTRY_VERIFY(!call->active);
        QCOMPARE(call->notice, QStringLiteral("Связь с сервером звонков прервалась"));
        QCOMPARE(closed.count(), 1);
        QVERIFY(!call->socket);
        QVERIFY(!call->pingTimer.isActive());
        for (qsizetype i = before; i < sfu->requests.size(); ++i)
            QVERIFY(sfu->requests[i].first().number != 8);   // nobody left to say goodbye to
        // The media server is gone, but the dev server is still told, so that the admission does
        // not stay behind.
        QTRY_COMPARE(server->requestCount("POST", "/api/media/call/" + group + "/left"), 1);
        // The join time-out of that session stays quiet.
        clock.advance(GroupCall::connectTimeoutMs);
        QCOMPARE(call->notice, QStringLiteral("Связь с сервером звонков прервалась"));
    }

    void thePingIntervalIsTakenWithinBounds_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<int>("intervalMs");   // 0: no ping
        QTest::newRow("none") << qint64(0) << 0;
        QTest::newRow("negative") << qint64(-5) << 0;
        QTest::newRow("usual") << qint64(15) << 15000;
        QTest::newRow("the longest taken") << qint64(GroupCall::maxPingSeconds) << GroupCall::maxPingSeconds * 1000;
        // 2147484 s is the first whole second that no longer fits: times 1000 it is 2147484000,
        // above the int limit of 2147483647. The bound must therefore be applied before
        // multiplying.
        QTest::newRow("past a signed int in ms") << qint64(2147484) << GroupCall::maxPingSeconds * 1000;
        QTest::newRow("the largest int") << qint64(std::numeric_limits<qint32>::max()) << GroupCall::maxPingSeconds * 1000;
    }
    void thePingIntervalIsTakenWithinBounds()
    {
        QFETCH(qint64, seconds);
        QFETCH(int, intervalMs);
        startConnected(GroupCall::Mode::Call);
        sfu->send(joinMessage(seconds));
        QTRY_VERIFY(!call->mySid.isEmpty());
        // For 0 and negative values no timer may run at all.
        QCOMPARE(call->pingTimer.isActive(), intervalMs > 0);
        if (intervalMs > 0)
            QCOMPARE(call->pingTimer.interval(), intervalMs);
    }

    void aOneToOneCallKeepsGroupCallsOut_data()
    {
        QTest::addColumn<int>("phase");
        QTest::newRow("calling") << int(Calls::Calling);
        QTest::newRow("ringing") << int(Calls::Ringing);
        QTest::newRow("connecting") << int(Calls::Connecting);
        QTest::newRow("talking") << int(Calls::Talking);
    }
    void aOneToOneCallKeepsGroupCallsOut()
    {
        QFETCH(int, phase);
        Calls *calls = Calls::instance();
        // The phase is set directly; no one-to-one call takes place, as start() only has to see
        // that one is going on.
        calls->phase = Calls::Phase(phase);
        // A planted text, so that its survival shows the refusal leaves the notice alone.
        call->notice = QStringLiteral("прежний текст");
        server->clearRequestLog();
        QSignalSpy opened(call, &GroupCall::opened), changed(call, &GroupCall::changed), closed(call, &GroupCall::closed);
        const bool started = call->start(group, QStringLiteral("Походы"), GroupCall::Mode::Call);
        // Put back before the first check, because a failing check returns at once and would leave
        // the later slots refused as well.
        calls->phase = Calls::Idle;
        QVERIFY(!started);
        QVERIFY(!call->active);
        QCOMPARE(call->notice, QStringLiteral("прежний текст"));
        QCOMPARE(opened.count() + changed.count() + closed.count(), 0);
        QTest::qWait(30);
        QCOMPARE(server->requestCount("POST", "/api/media/call/" + group + "/join"), 0);
        QVERIFY(engine.log.isEmpty());
    }

    void aMissingMediaLibraryRefusesToStart()
    {
        // The engine as the program has it, looking for its library beside this test, where
        // there is none.
        class Unloaded : public CallEngine
        {
        };
        const QString library = QCoreApplication::applicationDirPath() + QStringLiteral("/libvorncall.so");
        if (QFileInfo::exists(library))
            QSKIP("the media library lies beside the test");
        Unloaded unloaded;
        CallEngine::install(&unloaded);
        call->notice.clear();
        server->clearRequestLog();
        QSignalSpy opened(call, &GroupCall::opened), changed(call, &GroupCall::changed), closed(call, &GroupCall::closed);
        const bool started = call->start(group, QStringLiteral("Походы"), GroupCall::Mode::Call);
        // Put back before the checks for the same reason, and because unloaded is a local that the
        // global pointer must not outlive.
        CallEngine::install(&engine);
        QVERIFY(!started);
        QVERIFY(!call->active);
        QCOMPARE(call->notice, QStringLiteral("Нет модуля звонков (libvorncall.so)"));
        // The notice is the engine's own error text, so the two cannot drift apart.
        QCOMPARE(call->notice, unloaded.error);
        QCOMPARE(opened.count() + changed.count() + closed.count(), 0);
        QTest::qWait(30);
        QCOMPARE(server->requestCount("POST", "/api/media/call/" + group + "/join"), 0);
    }

    // A remote camera muted and unmuted again shows nothing of its past: its tile waits for the
    // camera's next frame.
    void aRemoteVideoThatStopsLeavesNoFrameForItsReturn()
    {
        const QString sid = QStringLiteral("PA_returning");
        CallParticipant who;
        who.sid = sid;
        call->callParticipants.insert(sid, who);
        ParticipantInfo info;
        info.sid = sid;
        // The order here is sid, type, muted, source, unlike TrackSpec, where the source comes
        // before the mute.
        info.tracks = {TrackInfo{QStringLiteral("TR_cam"), 1, false, 1}};
        call->serverParticipants.insert(sid, info);
        call->cameraVideos.insert(sid, VideoRef{QStringLiteral("tag_cam"), QStringLiteral("TR_cam")});
        // The entries sit in the shared singleton, so they are taken out on every way out of this
        // slot, including a failed check.
        const auto forget = qScopeGuard([&] {
            call->callParticipants.remove(sid);
            call->serverParticipants.remove(sid);
            call->cameraVideos.remove(sid);
        });
        call->refreshVideo(sid);
        QVERIFY(call->callParticipants.value(sid).video);
        QImage frame(32, 18, QImage::Format_RGB32);
        frame.fill(Qt::green);
        // Hands a frame in through the engine's own frame callback, with the row length in bytes.
        // The check after it makes sure there is a stored frame to lose.
        CallEngine::onFrame(&engine, "tag_cam", frame.constBits(), 32, 18, int(frame.bytesPerLine()));
        QVERIFY(!engine.frame(QStringLiteral("tag_cam")).isNull());

        call->serverParticipants[sid].tracks[0].muted = true;
        call->refreshVideo(sid);
        QVERIFY(!call->callParticipants.value(sid).video);
        call->serverParticipants[sid].tracks[0].muted = false;
        call->refreshVideo(sid);
        QVERIFY(call->callParticipants.value(sid).video);
        // The track is visible again, yet its stored frame is gone: the green picture from before
        // the mute must not come back.
        QVERIFY(engine.frame(QStringLiteral("tag_cam")).isNull());
    }

    void anAdmissionWithoutAddressOrTokenFails()
    {
        dev::Server bare(nullptr, false);
        QVERIFY(bare.listen(0));
        bool withUrl = false;
        // The handler reads withUrl by reference, so each pass of the loop changes the reply:
        // first a token without an address, then an address without a token.
        bare.route("POST", "/api/media/call/:id/join", [&withUrl](const dev::Request &) {
            return dev::Response::data(withUrl ? QJsonObject{{"url", "http://127.0.0.1:1"}} : QJsonObject{{"token", "t"}});
        });
        servicestest::useService(bare);
        servicestest::signIn(bare);
        for (bool url : {false, true}) {
            withUrl = url;
            // start() still succeeds, because the reply comes later; the failure shows as the
            // session ending by itself before a socket is made.
            QVERIFY(call->start(group, "Походы", GroupCall::Mode::Call));
            QTRY_VERIFY(!call->active);
            QCOMPARE(call->notice, QStringLiteral("Не удалось подключиться"));
            QVERIFY(!call->socket);
        }
        // The program was pointed at the bare server and signed in there, so both steps are undone
        // for the slots that follow.
        servicestest::useService(*server);
        servicestest::signIn(*server);
    }

    void aRefusedAdmissionSaysWhy()
    {
        // A room without the current user. The dev server refuses the admission, and the reason
        // appears as the notice in place of the general text about failing to connect.
        const QString foreign = dev::Chats::of(*server).createRoom("Group", "Чужая", "u2", {"u3"}).id;
        QVERIFY(call->start(foreign, "Чужая", GroupCall::Mode::Call));
        QTRY_VERIFY(!call->active);
        QCOMPARE(call->notice, QStringLiteral("Нет доступа к чату"));
    }

    void startWhileRunning()
    {
        startConnected(GroupCall::Mode::Call);
        // Created after the connection, so the first start's own signals are not counted.
        QSignalSpy opened(call, &GroupCall::opened), changed(call, &GroupCall::changed);
        QVERIFY(call->start(group, "Походы", GroupCall::Mode::Call));
        QVERIFY(!call->start("other", "Другой", GroupCall::Mode::Call));
        // Both calls emit opened, the refused one too, but only the one for the running chat
        // returns true; neither touches the session.
        QCOMPARE(opened.count(), 2);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(call->chatId, group);
    }
};

VORN_TEST_MAIN_WITH(TestGroupCall, QApplication, QStringLiteral("VornArdis"), testenv::isolateTemp(), (void)0)
#include "tst_groupcall.moc"
