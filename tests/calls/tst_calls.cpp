// The one-to-one call controller on a manual clock, with a media engine and a hub that only take
// notes: placing, ringing, answering and ending (the decline, busy and no-answer table), the
// offer/answer/ICE relay with held candidates and offers, and the faults mended: acceptances of an
// earlier callee, the failure timer of an earlier call, and a hub that refuses.
#include "calls/calls.h"
#include "core/clock.h"
#include "tests/calls/calls_fakes.h"
#include "tests/testenv.h"

#include <QApplication>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {

// Builds the arguments of a hub event the way the controller expects them: an array holding a
// single object.
QJsonArray object(std::initializer_list<QPair<QString, QJsonValue>> members)
{
    QJsonObject o;
    for (const auto &m : members)
        o.insert(m.first, m.second);
    return {o};
}

// For events that say nothing but whom they come from.
QJsonArray from(const QString &sender)
{
    return object({{QStringLiteral("senderId"), sender}});
}

// The avatar is the text "null", not a JSON null, as one case below depends on. The chat id
// follows the same rule as in place(): caller u3 gives "d-u3".
QJsonArray incoming(const QString &caller, bool video = false)
{
    return object({{QStringLiteral("callerId"), caller},
                   {QStringLiteral("callerName"), QStringLiteral("Пётр")},
                   {QStringLiteral("callerAvatar"), QStringLiteral("null")},
                   {QStringLiteral("chatId"), QStringLiteral("d-") + caller},
                   {QStringLiteral("isVideo"), video}});
}

} // namespace

// All cases drive the one shared Calls::instance(), so init() has to bring it back to idle before
// each. Time moves only through clock.advance(), which lets a case stop one millisecond before a
// limit.
class TestCalls : public QObject
{
    Q_OBJECT
    ManualClock clock;
    // Notes each operation as a line in its log; switches such as startOk make the matching
    // operation fail.
    FakeEngine engine;
    // Keeps each message as its name and JSON arguments. With hubUp off it refuses to send.
    SentLog hub;
    // Read through the function set in initTestCase(), so changing it takes effect at the
    // controller's next question.
    bool groupActive = false;

    Calls *calls() { return Calls::instance(); }

    // Expects the call to be accepted. A failed check in here marks the test as failed but returns
    // only from this helper, not from the case that called it.
    void place(const QString &peer = QStringLiteral("u2"), bool video = false)
    {
        QVERIFY(calls()->call(peer, QStringLiteral("d-") + peer, QStringLiteral("Алина"), QString(), video));
    }

private Q_SLOTS:
    void initTestCase()
    {
        Clock::install(&clock);
        CallEngine::install(&engine);
        hub.attach(calls());
        calls()->groupCallActive = [this] { return groupActive; };
    }
    void cleanupTestCase()
    {
        CallEngine::install(nullptr);
        Clock::install(nullptr);
    }
    void init()
    {
        // Names no sender, so it isn't taken for somebody else's event and ends whatever call the
        // case before left open.
        calls()->onHubEvent(QStringLiteral("CallEnded"), {});
        calls()->notice.clear();
        hub.sent.clear();
        // Comes before the clock is moved, so timers that run out there find a hub that works.
        hub.hubUp = true;
        engine.log.clear();
        engine.startOk = engine.addVideoOk = engine.cameraOk = true;
        groupActive = false;
        clock.advance(60000); // whatever an earlier case left running runs out
        // Cleared a second time, because a timer that ran out during the advance may have sent a
        // message or used the engine.
        hub.sent.clear();
        engine.log.clear();
    }

    // Follows one outgoing call through its phases: Calling until the callee accepts, Connecting
    // while descriptions and candidates are exchanged, Talking once the engine reports a
    // connection, and Idle after hanging up.
    void aPlacedCallConnectsAndHangsUp()
    {
        QSignalSpy shown(calls(), &Calls::showAsked);
        QSignalSpy ended(calls(), &Calls::ended);
        place();
        QCOMPARE(calls()->phase, Calls::Calling);
        // The arguments are the callee, the chat and whether it is a video call.
        QCOMPARE(hub.sent, QStringList{R"(CallUser ["u2","d-u2",false])"});
        QCOMPARE(calls()->tone, QStringLiteral("ringback"));
        QCOMPARE(shown.count(), 1);

        calls()->onHubEvent(QStringLiteral("CallAnswered"), from(QStringLiteral("u2")));
        QCOMPARE(calls()->phase, Calls::Connecting);
        QCOMPARE(calls()->tone, QString());
        // The calling side makes the offer, and only after the acceptance; before that there is
        // nobody to send it to.
        QCOMPARE(engine.log.last(), QStringLiteral("offer 0"));

        calls()->onEngineEvent(QStringLiteral("sdp"), {"0", "offer", "v=0\r\nm=audio"});
        // The engine reports peer number, media id, line index and candidate, while the hub gets
        // candidate, media id and index. The index "x" is not a number and is sent as 0.
        calls()->onEngineEvent(QStringLiteral("ice"), {"0", "0", "x", "candidate:1"});
        QCOMPARE(hub.sent.mid(1), (QStringList{R"(SendOffer ["u2","v=0\r\nm=audio"])",
                                              R"(SendIceCandidate ["u2","candidate:1","0",0])"}));
        calls()->onHubEvent(QStringLiteral("CallAnswer"),
                            object({{"senderId", "u2"}, {"sdp", "v=0 answer"}}));
        QCOMPARE(engine.log.last(), QStringLiteral("remote answer v=0 answer"));

        calls()->onEngineEvent(QStringLiteral("state"), {"0", "connected"});
        QCOMPARE(calls()->phase, Calls::Talking);
        QCOMPARE(calls()->tone, QStringLiteral("connect"));
        // Counting starts at the connection, not at the dialling.
        QCOMPARE(calls()->talkSeconds(), 0);
        clock.advance(5200);
        // 5200 milliseconds count as 5: only whole seconds are shown.
        QCOMPARE(calls()->talkSeconds(), 5);

        // A lost connection that comes back keeps the duration and plays nothing.
        calls()->onEngineEvent(QStringLiteral("state"), {"0", "disconnected"});
        QCOMPARE(calls()->notice, QStringLiteral("Связь прервалась, восстанавливаем…"));
        // A value the controller would never set itself: if the second "connected" played the
        // connect tone, the marker would be overwritten.
        calls()->tone = QStringLiteral("marker");
        calls()->onEngineEvent(QStringLiteral("state"), {"0", "connected"});
        QVERIFY(calls()->notice.isEmpty());
        QCOMPARE(calls()->talkSeconds(), 5);
        QCOMPARE(calls()->tone, QStringLiteral("marker"));

        // A second call while one runs only brings the window forward.
        QVERIFY(calls()->call(QStringLiteral("u3"), QStringLiteral("d-u3"), QStringLiteral("Б"), QString(), false));
        QCOMPARE(shown.count(), 2);
        QCOMPARE(calls()->peerId, QStringLiteral("u2"));

        // Hanging up has to tell the peer, stop the media session, play the end tone and report
        // the end once.
        calls()->hangUp();
        QCOMPARE(calls()->phase, Calls::Idle);
        QCOMPARE(hub.sent.last(), QStringLiteral(R"(EndCall ["u2"])"));
        QCOMPARE(calls()->tone, QStringLiteral("end"));
        QCOMPARE(engine.log.last(), QStringLiteral("stop"));
        QCOMPARE(ended.count(), 1);
        // Outside a conversation the duration is -1, which keeps it apart from a talk that has
        // just begun at 0.
        QCOMPARE(calls()->talkSeconds(), -1);
    }

    // Each row names who ends the call and how. The sent column lists message names only, in
    // order. EndCall appears just once, where an outgoing call runs out of time; a call that the
    // other side ends is not answered with a message.
    void endings_data()
    {
        QTest::addColumn<bool>("incomingCall");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("tone");
        QTest::newRow("callee declines") << false << "rejected" << QStringList{"CallUser"} << "Звонок отклонён" << "end";
        // A busy callee's program refuses with AnswerCall false, which reaches us as CallRejected.
        QTest::newRow("callee busy") << false << "rejected" << QStringList{"CallUser"} << "Звонок отклонён" << "end";
        QTest::newRow("callee never answers") << false << "45 s" << QStringList{"CallUser", "EndCall"} << "Не отвечает" << "end";
        QTest::newRow("callee hangs up first") << false << "ended" << QStringList{"CallUser"} << "Звонок завершён" << "end";
        // Refusing is the same message as accepting, sent with false. Hanging up while it rings
        // does the same.
        QTest::newRow("user declines") << true << "decline" << QStringList{"AnswerCall"} << "" << "";
        QTest::newRow("user hangs up while ringing") << true << "hangup" << QStringList{"AnswerCall"} << "" << "";
        // An incoming call that nobody takes ends quietly: no message, no notice, and the ring
        // tone stops without an end tone.
        QTest::newRow("nobody answers here") << true << "45 s" << QStringList{} << "" << "";
        QTest::newRow("caller gives up") << true << "ended" << QStringList{} << "" << "";
        QTest::newRow("caller rejected elsewhere") << true << "rejected" << QStringList{} << "Звонок отклонён" << "";
    }
    // Opens a call with u4 in the direction the row asks for, ends it as told and compares what is
    // left. The texts in "what" choose the branch; any other text, such as "45 s", means waiting.
    void endings()
    {
        QFETCH(bool, incomingCall);
        QFETCH(QString, what);
        QFETCH(QStringList, sent);
        QFETCH(QString, notice);
        QFETCH(QString, tone);
        if (incomingCall) {
            calls()->onHubEvent(QStringLiteral("IncomingCall"), incoming(QStringLiteral("u4")));
            QCOMPARE(calls()->phase, Calls::Ringing);
            QCOMPARE(calls()->tone, QStringLiteral("ring"));
        } else {
            place(QStringLiteral("u4"));
        }
        if (what == QLatin1String("rejected"))
            calls()->onHubEvent(QStringLiteral("CallRejected"), from(QStringLiteral("u4")));
        else if (what == QLatin1String("ended"))
            calls()->onHubEvent(QStringLiteral("CallEnded"), from(QStringLiteral("u4")));
        else if (what == QLatin1String("decline"))
            calls()->decline();
        else if (what == QLatin1String("hangup"))
            calls()->hangUp();
        else {
            // One millisecond before the limit the call must still be there, and the next one ends
            // it, so a timer that is early or late is noticed.
            clock.advance(Calls::noAnswerMs - 1);
            QVERIFY(calls()->phase != Calls::Idle);
            clock.advance(1);
        }
        QCOMPARE(calls()->phase, Calls::Idle);
        // The whole list is compared, so a message too many fails as well as a missing one.
        QCOMPARE(hub.targets(), sent);
        QCOMPARE(calls()->notice, notice);
        QCOMPARE(calls()->tone, tone);
    }

    // While u2 is being called, u3 is refused at once. A call from u2, the peer already being
    // rung, gets no reply, since a refusal would go to the very person the user is calling.
    void aBusyUserRefusesOthersAndIgnoresRepeats()
    {
        place(QStringLiteral("u2"));
        calls()->onHubEvent(QStringLiteral("IncomingCall"), incoming(QStringLiteral("u3")));
        calls()->onHubEvent(QStringLiteral("IncomingCall"), incoming(QStringLiteral("u2")));
        // The first message is the CallUser of the placed call and is left out of the comparison.
        QCOMPARE(hub.sent.mid(1), QStringList{R"(AnswerCall ["u3",false])"});
        QCOMPARE(calls()->phase, Calls::Calling);
        QCOMPARE(calls()->peerId, QStringLiteral("u2"));
    }

    // Each event is checked by its sender. Those of u5 may neither end the call with u2 nor get a
    // description or candidate to the engine or into the held list.
    void eventsOfOtherPeopleAreIgnored()
    {
        place(QStringLiteral("u2"));
        calls()->onHubEvent(QStringLiteral("CallRejected"), from(QStringLiteral("u5")));
        calls()->onHubEvent(QStringLiteral("CallEnded"), from(QStringLiteral("u5")));
        calls()->onHubEvent(QStringLiteral("CallOffer"), object({{"senderId", "u5"}, {"sdp", "v=0"}}));
        calls()->onHubEvent(QStringLiteral("IceCandidate"), object({{"senderId", "u5"}, {"candidate", "c"}}));
        QCOMPARE(calls()->phase, Calls::Calling);
        QVERIFY(calls()->pendingIce.isEmpty());
        QVERIFY(!engine.log.join(QLatin1Char('|')).contains(QLatin1String("remote")));
    }

    // The answer of u2 was already under way when the user hung up and called u3. Taken for an
    // answer of u3, it would start an offer to somebody who has not picked up.
    void aLateAcceptanceFromAnEarlierCalleeDoesNotMoveANewCall()
    {
        place(QStringLiteral("u2"));
        calls()->hangUp();
        place(QStringLiteral("u3"));
        calls()->onHubEvent(QStringLiteral("CallAnswered"), from(QStringLiteral("u2")));
        QCOMPARE(calls()->phase, Calls::Calling);
        // The offer is what an accepted call would have led to, so its absence shows that the
        // event had no effect.
        QVERIFY(!engine.log.contains(QStringLiteral("offer 0")));
        // The new call still times out as it should.
        clock.advance(Calls::noAnswerMs);
        QCOMPARE(calls()->notice, QStringLiteral("Не отвечает"));

        // A service that names nobody is still believed.
        place(QStringLiteral("u3"));
        calls()->onHubEvent(QStringLiteral("CallAnswered"), {});
        QCOMPARE(calls()->phase, Calls::Connecting);
    }

    // A failure first shows a notice and ends the call only after failedEndMs. If the user hangs
    // up and calls again within that pause, the old timer must not end the new call.
    void aFailedConnectionEndsItsOwnCallOnly()
    {
        place(QStringLiteral("u2"));
        calls()->onHubEvent(QStringLiteral("CallAnswered"), from(QStringLiteral("u2")));
        calls()->onEngineEvent(QStringLiteral("state"), {"0", "failed"});
        QCOMPARE(calls()->notice, QStringLiteral("Не удалось соединиться"));
        calls()->hangUp();
        place(QStringLiteral("u3"));
        hub.sent.clear();
        // Goes just past the moment at which the first call's timer would have fired. The call to
        // u3 must still be ringing, and nothing may have been sent.
        clock.advance(Calls::failedEndMs + 10);
        QCOMPARE(calls()->phase, Calls::Calling);
        QCOMPARE(calls()->peerId, QStringLiteral("u3"));
        QVERIFY(hub.sent.isEmpty());

        // Left alone, a failed call ends after the pause with its notice, telling the peer.
        calls()->onHubEvent(QStringLiteral("CallAnswered"), from(QStringLiteral("u3")));
        calls()->onEngineEvent(QStringLiteral("state"), {"0", "failed"});
        // This time nobody intervenes, so exactly at the end of the pause the call closes and the
        // peer is told.
        clock.advance(Calls::failedEndMs);
        QCOMPARE(calls()->phase, Calls::Idle);
        QCOMPARE(hub.sent.last(), QStringLiteral(R"(EndCall ["u3"])"));
        QCOMPARE(calls()->notice, QStringLiteral("Не удалось соединиться"));
    }

    // Covers three moments at which a message can't be sent: placing a call, answering one and
    // passing on a description. Each has to end in Idle with the same notice.
    void aHubThatRefusesSaysSoAtOnce()
    {
        hub.hubUp = false;
        QVERIFY(!calls()->call(QStringLiteral("u2"), QStringLiteral("d-u2"), QStringLiteral("Алина"), QString(), false));
        QCOMPARE(calls()->phase, Calls::Idle);
        QCOMPARE(calls()->notice, QStringLiteral("Нет связи с сервером"));
        // The media session had been started before the hub refused, so it has to be stopped
        // again.
        QCOMPARE(engine.log.last(), QStringLiteral("stop"));
        // A ringback tone must not go on for a call that nobody will hear of.
        QCOMPARE(calls()->tone, QString());

        // Answering with the hub gone ends the call with the same words.
        hub.hubUp = true;
        calls()->onHubEvent(QStringLiteral("IncomingCall"), incoming(QStringLiteral("u3")));
        hub.hubUp = false;
        calls()->answer(false);
        QCOMPARE(calls()->phase, Calls::Idle);
        QCOMPARE(calls()->notice, QStringLiteral("Нет связи с сервером"));

        // And so does a description that cannot be sent.
        hub.hubUp = true;
        place(QStringLiteral("u2"));
        calls()->onHubEvent(QStringLiteral("CallAnswered"), from(QStringLiteral("u2")));
        hub.hubUp = false;
        // The call is still connecting here. Without this description the peer can never connect,
        // so the call ends instead of hanging.
        calls()->onEngineEvent(QStringLiteral("sdp"), {"0", "offer", "v=0"});
        QCOMPARE(calls()->phase, Calls::Idle);
        QCOMPARE(calls()->notice, QStringLiteral("Нет связи с сервером"));
    }

    // One row for each kind of message that passes from the engine to the peer during a call. The
    // test delivers the same event three times: during setup, while talking without a hub, and
    // with the hub back.
    void anEstablishedCallOutlivesARefusedRelay_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("candidate") << "ice" << QStringList{"0", "0", "x", "candidate:9"};
        QTest::newRow("offer") << "sdp" << QStringList{"0", "offer", "v=0 again"};
        QTest::newRow("answer") << "sdp" << QStringList{"0", "answer", "v=0 a"};
    }
    void anEstablishedCallOutlivesARefusedRelay()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, fields);
        // Still being set up: a relay the hub refuses ends the call.
        place(QStringLiteral("u2"));
        calls()->onHubEvent(QStringLiteral("CallAnswered"), from(QStringLiteral("u2")));
        hub.hubUp = false;
        calls()->onEngineEvent(kind, fields);
        QCOMPARE(calls()->phase, Calls::Idle);
        QCOMPARE(calls()->notice, QStringLiteral("Нет связи с сервером"));

        // Established: the media flows peer to peer while the hub reconnects.
        hub.hubUp = true;
        place(QStringLiteral("u2"));
        calls()->onHubEvent(QStringLiteral("CallAnswered"), from(QStringLiteral("u2")));
        calls()->onEngineEvent(QStringLiteral("state"), {"0", "connected"});
        QCOMPARE(calls()->phase, Calls::Talking);
        // The first half ended with a "stop" in the log, which would spoil the check below that
        // the running session isn't stopped.
        engine.log.clear();
        hub.hubUp = false;
        QSignalSpy ended(calls(), &Calls::ended);
        // The same event that ended the call above must now change nothing: no phase change, no
        // notice and no end.
        calls()->onEngineEvent(kind, fields);
        QCOMPARE(calls()->phase, Calls::Talking);
        QVERIFY(calls()->notice.isEmpty());
        QCOMPARE(ended.count(), 0);
        QVERIFY(!engine.log.contains(QStringLiteral("stop")));
        // Once the hub is back, the next relay goes out.
        hub.hubUp = true;
        calls()->onEngineEvent(kind, fields);
        // The expected name depends on the row: candidates go out as SendIceCandidate, and
        // descriptions by their type as SendOffer or SendAnswer.
        QVERIFY(hub.sent.last().startsWith(kind == QLatin1String("ice") ? QStringLiteral("SendIceCandidate ")
                                           : fields.at(1) == QLatin1String("offer") ? QStringLiteral("SendOffer ")
                                                                                    : QStringLiteral("SendAnswer ")));
    }

    // The caller's offer and candidates can arrive while the phone still rings, before there is a
    // session to take them. They are kept and used in a fixed order: start the session, set the
    // offer, make the answer, add the candidates.
    void anOfferAndCandidatesThatComeEarlyAreHeld()
    {
        calls()->onHubEvent(QStringLiteral("IncomingCall"), incoming(QStringLiteral("u2")));
        QCOMPARE(calls()->peerName, QStringLiteral("Пётр"));
        QVERIFY(calls()->peerAvatar.isEmpty()); // "null" is no avatar
        const QString offer = QStringLiteral("v=0\r\nm=audio 9 RTP\r\na=sendrecv\r\nm=video 9 RTP\r\na=sendrecv\r\n");
        calls()->onHubEvent(QStringLiteral("CallOffer"), object({{"senderId", "u2"}, {"sdp", offer}}));
        calls()->onHubEvent(QStringLiteral("IceCandidate"),
                            object({{"senderId", "u2"}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}, {"candidate", "first"}}));
        // An empty candidate is not held, so of the three events only two stay in the list.
        calls()->onHubEvent(QStringLiteral("IceCandidate"), object({{"senderId", "u2"}, {"candidate", ""}}));
        // Has no sender and is accepted all the same. Its index 1.5 is not a whole number and
        // becomes 0, as "ice 1 0 second" shows further down.
        calls()->onHubEvent(QStringLiteral("IceCandidate"),
                            object({{"sdpMid", "1"}, {"sdpMLineIndex", 1.5}, {"candidate", "second"}}));
        QCOMPARE(calls()->pendingIce.size(), 2);
        QCOMPARE(calls()->pendingOffer, offer);
        // Until the user answers, nothing touches the engine, so neither camera nor microphone is
        // opened by a call that only rings.
        QVERIFY(engine.log.isEmpty());

        calls()->answer(false);
        QCOMPARE(hub.sent, QStringList{R"(AnswerCall ["u2",true])"});
        QCOMPARE(calls()->phase, Calls::Connecting);
        // The candidates are still missing here: they wait until the engine reports that the offer
        // has been set. The log shows only the beginning of the description.
        QCOMPARE(engine.log, (QStringList{"start video=0 peers=1", "remote offer v=0\r\nm=audio"}));
        QVERIFY(calls()->offerHasVideo);
        engine.log.clear();
        // Reports that the remote description is in place. Only now can the answer be made and the
        // held candidates be added, in the order in which they came.
        calls()->onEngineEvent(QStringLiteral("remote"), {"0"});
        // The peer sends video into an audio call: video is added before the answer.
        QCOMPARE(engine.log, (QStringList{"addVideo", "answer 0", "ice 0 0 first", "ice 1 0 second"}));
        QVERIFY(calls()->sessionVideo);
        engine.log.clear();
        calls()->onHubEvent(QStringLiteral("IceCandidate"), object({{"senderId", "u2"}, {"sdpMid", "0"}, {"candidate", "late"}}));
        // With the description set, a candidate goes straight to the engine. Its missing index
        // counts as 0.
        QCOMPARE(engine.log, QStringList{"ice 0 0 late"});
        calls()->onEngineEvent(QStringLiteral("sdp"), {"0", "answer", "v=0 a"});
        QCOMPARE(hub.sent.last(), QStringLiteral(R"(SendAnswer ["u2","v=0 a"])"));

        // The fields are peer number, kind, stream and track. The track's id is remembered so that
        // only its own "trackgone" takes the video away.
        calls()->onEngineEvent(QStringLiteral("track"), {"0", "video", "s", "t-9"});
        QVERIFY(calls()->remoteVideo);
        QCOMPARE(calls()->remoteTrack, QStringLiteral("t-9"));
        calls()->onEngineEvent(QStringLiteral("trackgone"), {"0", "t-other"});
        QVERIFY(calls()->remoteVideo);
        calls()->onEngineEvent(QStringLiteral("trackgone"), {"0", "t-9"});
        QVERIFY(!calls()->remoteVideo);
        // This event has a single field, without a peer number. It shows the text as a notice and
        // leaves the call running.
        calls()->onEngineEvent(QStringLiteral("error"), {"Камера занята"});
        QCOMPARE(calls()->notice, QStringLiteral("Камера занята"));
        QCOMPARE(calls()->phase, Calls::Connecting);
    }

    // An offer sends video if it has a video section whose port is not 0 and whose direction is
    // neither recvonly nor inactive.
    void offerVideoTest_data()
    {
        QTest::addColumn<QString>("sdp");
        QTest::addColumn<bool>("sends");
        QTest::newRow("no video") << "v=0\r\nm=audio 9 RTP\r\n" << false;
        QTest::newRow("active") << "m=video 9 RTP\r\na=sendrecv\r\n" << true;
        QTest::newRow("recvonly") << "m=video 9 RTP\r\na=recvonly\r\n" << false;
        QTest::newRow("inactive") << "m=video 9 RTP\r\na=inactive\r\n" << false;
        // In a session description port 0 turns a section off, whatever direction it states.
        QTest::newRow("rejected") << "m=video 0 RTP\r\na=sendrecv\r\n" << false;
        // The recvonly belongs to the audio section that follows and must not be applied to the
        // video before it.
        QTest::newRow("judged on its own lines") << "m=video 9 RTP\r\na=sendrecv\r\nm=audio 9 RTP\r\na=recvonly\r\n" << true;
    }
    void offerVideoTest()
    {
        QFETCH(QString, sdp);
        QFETCH(bool, sends);
        QCOMPARE(Calls::offerSendsVideo(sdp), sends);
    }

    // The two directions are treated differently: the user's own attempt fails with a notice,
    // while an incoming caller is refused over the hub. In neither case is a media session
    // started.
    void aGroupCallKeepsOneToOneCallsOut()
    {
        groupActive = true;
        QVERIFY(!calls()->call(QStringLiteral("u2"), QStringLiteral("d-u2"), QStringLiteral("А"), QString(), false));
        QCOMPARE(calls()->notice, QStringLiteral("Сначала выйдите из группового звонка"));
        calls()->onHubEvent(QStringLiteral("IncomingCall"), incoming(QStringLiteral("u3")));
        QCOMPARE(calls()->phase, Calls::Idle);
        QCOMPARE(hub.sent, QStringList{R"(AnswerCall ["u3",false])"});
        QVERIFY(engine.log.isEmpty());
    }

    // The session is started before anything is sent, so a failure when placing a call leaves the
    // callee undisturbed.
    void aMediaSessionThatCannotStart()
    {
        engine.startOk = false;
        QVERIFY(!calls()->call(QStringLiteral("u2"), QStringLiteral("d-u2"), QStringLiteral("А"), QString(), true));
        QCOMPARE(calls()->notice, QStringLiteral("Не удалось начать звонок"));
        QVERIFY(hub.sent.isEmpty());
        calls()->onHubEvent(QStringLiteral("IncomingCall"), incoming(QStringLiteral("u3")));
        // The user accepts, but without media there is nothing to accept with, so the caller gets
        // a refusal instead of waiting for a connection.
        calls()->answer(true);
        QCOMPARE(hub.sent, QStringList{R"(AnswerCall ["u3",false])"});
        QCOMPARE(calls()->notice, QStringLiteral("Не удалось начать звонок"));
        QCOMPARE(calls()->phase, Calls::Idle);
    }

    // An audio call refuses camera and screen with a notice and goes on. A video call switches the
    // camera on by itself, and screen and camera take turns on one video track.
    void cameraAndScreenInAudioAndVideoCalls()
    {
        place(QStringLiteral("u2"), false);
        calls()->setCamera(true);
        QCOMPARE(calls()->notice, QStringLiteral("Камера — в видеозвонке"));
        QVERIFY(!calls()->camera);
        // A notice of this sort goes away by itself after noticeMs, which also clears the way for
        // the next check.
        clock.advance(Calls::noticeMs);
        QVERIFY(calls()->notice.isEmpty());
        calls()->setScreen(true);
        QCOMPARE(calls()->notice, QStringLiteral("Показ экрана — в видеозвонке"));
        QVERIFY(!calls()->screen);
        calls()->hangUp();

        engine.log.clear();
        place(QStringLiteral("u2"), true);
        // The camera follows the start of the session at once; the device name after it is empty.
        QCOMPARE(engine.log, (QStringList{"start video=1 peers=1", "camera 1 "}));
        QVERIFY(calls()->camera);
        calls()->setScreen(true);
        QVERIFY(calls()->screen);
        engine.log.clear();
        calls()->setScreen(false);
        // The camera picture goes back on the track the screen used.
        QCOMPARE(engine.log, (QStringList{"screen 0 15 2500", "camera 1 "}));
        // Set here so that the last check can show that hanging up resets it.
        calls()->setMuted(true);
        QVERIFY(calls()->muted);

        // A share whose capture cannot begin is turned off, and the camera comes back.
        calls()->setScreen(true);
        QVERIFY(calls()->screen);
        engine.log.clear();
        // Emitted as the engine's own signal and not passed to onEngineEvent(), so the connection
        // between engine and controller is covered too.
        emit engine.event(QStringLiteral("error"), {QStringLiteral("Не удалось начать показ экрана")});
        emit engine.event(QStringLiteral("screenend"), {QStringLiteral("0")});
        QVERIFY(!calls()->screen);
        QCOMPARE(calls()->notice, QStringLiteral("Не удалось начать показ экрана"));
        // The share is switched off in the engine before the camera is switched on, as both use
        // the same track.
        QCOMPARE(engine.log, (QStringList{"screen 0 15 2500", "camera 1 "}));
        emit engine.event(QStringLiteral("screenend"), {QStringLiteral("0")});
        // A second "screenend" finds no share running and must not switch the camera on again, so
        // the log still has two entries.
        QCOMPARE(engine.log.size(), 2);
        QVERIFY(calls()->phase != Calls::Idle);
        calls()->hangUp();
        // These switches belong to one call; the next must not begin muted or with a share marked
        // as running.
        QVERIFY(!calls()->muted && !calls()->camera && !calls()->screen);
    }

    // Sets the controller's fields for display only. "ringing" appears as an incoming call, and a
    // name that is no known phase, such as "preview", falls back to Calling.
    void previewShowsAPhaseWithoutACall()
    {
        QSignalSpy shown(calls(), &Calls::showAsked);
        calls()->preview(QStringLiteral("ringing"), QStringLiteral("Алина"), QString());
        QCOMPARE(calls()->phase, Calls::Ringing);
        QVERIFY(!calls()->outgoing);
        calls()->preview(QStringLiteral("talking"), QStringLiteral("Алина"), QString());
        QCOMPARE(calls()->phase, Calls::Talking);
        // The talk counts from the moment of the preview, and the clock has not moved since.
        QCOMPARE(calls()->talkSeconds(), 0);
        calls()->preview(QStringLiteral("preview"), QStringLiteral("Алина"), QString());
        QCOMPARE(calls()->phase, Calls::Calling);
        QCOMPARE(shown.count(), 3);
        // Neither the hub nor the engine may notice a preview, or showing the window would ring
        // somebody.
        QVERIFY(hub.sent.isEmpty());
        QVERIFY(engine.log.isEmpty());
    }
};

VORN_TEST_MAIN(TestCalls, QApplication, QStringLiteral("VornArdis"))
#include "tst_calls.moc"
