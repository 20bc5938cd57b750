// The realtime hub client against the real stand-in over loopback, with the hub's timers on a
// manual clock: records across frames, handshake and close handling, probe and back-off,
// watchdog, stop and renewed tokens.
#include "tests/core/foundation_env.h"

#include "core/api.h"
#include "core/clock.h"
#include "core/hub.h"
#include "core/sessionstore.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QWebSocket>

#include <memory>

using namespace foundationtest;

// The hub is one object shared by all tests, while each test gets a new server with its own
// counters and faults. Two kinds of time are in play: clock.advance() moves the hub's timers, and
// the waits of Qt Test run the event loop in real time so that socket and REST traffic can arrive.
// The manual clock is not set back between tests, so they rely on differences only.
class HubTest : public QObject
{
    Q_OBJECT

private:
    ManualClock clock;
    // Must come after the clock, so that it is destroyed while the clock still exists.
    std::unique_ptr<ManualClock::Scope> scope;
    std::unique_ptr<dev::Server> server;
    // Not owned. Being shared, it keeps its signal connections from one test to the next unless
    // they are removed.
    Hub *hub = nullptr;

    // Counts upgrade requests seen by the current server, refused ones included. Replacing the
    // server starts again from zero.
    int upgrades() const { return server->requestCount("GET", QStringLiteral("/hubs/chat")); }
    int probes() const { return server->requestCount("GET", QStringLiteral("/api/users/me")); }

    void signIn()
    {
        const QJsonObject tokens = server->issueTokens(QString::fromLatin1(dev::demo::meId), QStringLiteral("dev-1"));
        SessionStore::instance().save(tokens.value("accessToken").toString(), tokens.value("refreshToken").toString(),
                                      QString::fromLatin1(dev::demo::meId));
    }

    void startConnected()
    {
        // The spy has to exist before start(), or the first change could be missed. Its wait is in
        // real time and does not move the hub's clock.
        QSignalSpy state(hub, &Hub::stateChanged);
        hub->start();
        QVERIFY(state.wait(5000));
        QCOMPARE(state.first().first().toBool(), true);
        QVERIFY(hub->isConnected());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The manual clock is installed before the hub is fetched, so the hub does not start out
        // on real time here.
        scope = std::make_unique<ManualClock::Scope>(clock);
        hub = Hub::instance();
    }

    void init()
    {
        server = std::make_unique<dev::Server>();
        // Port 0 lets the system pick a free port, which is why the address is read back from the
        // server afterwards.
        QVERIFY(server->listen(0));
        server->faults().hubPingMs = 0; // the client's own pings are under test, not the server's
        useService(server->baseUrl());
        signIn();
    }

    void cleanup()
    {
        // Stopping comes before the server goes away. A hub that is still running would take the
        // loss as a broken connection and schedule a new attempt, which would run into the next
        // test.
        hub->stop();
        QTRY_VERIFY(!hub->isConnected());
        server.reset();
        SessionStore::instance().clear(QStringLiteral("test"));
    }

    void qtReportsARefusedUpgradeAsNormalClose()
    {
        // The hub's probe rule depends on this: an upgrade refused with 401 (an expired token)
        // must end with a close code that leads to the REST probe.
        server->expireAccessTokens();
        QWebSocket socket;
        QSignalSpy gone(&socket, &QWebSocket::disconnected);
        QUrl url(server->baseUrl().replace("http", "ws") + "/hubs/chat?access_token=stale");
        socket.open(QNetworkRequest(url));
        // The request count is part of the condition because the unconnected state alone is also
        // that of a socket that has not started.
        QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QAbstractSocket::UnconnectedState && upgrades() == 1, 5000);
        QTest::qWait(50);
        // 1000 is the code for a normal closure, so the close code alone does not tell a refused
        // upgrade from an orderly end.
        QCOMPARE(int(socket.closeCode()), 1000);
    }

    void handshakeThenEventsAcrossSplitFrames()
    {
        // The emoji takes four bytes in UTF-8 and the Cyrillic letters two, so pieces of three
        // bytes cut through characters. The text survives only if a record is joined before it is
        // decoded.
        server->faults().hubSplitBytes = 3;
        QSignalSpy events(hub, &Hub::event);
        startConnected();
        const QString text = QStringLiteral("Привет, мир 👋 — длинная строка");
        server->invokeOnUser(dev::demo::meId, "ReceiveMessage", {QJsonObject{{"content", text}}, 42});
        QVERIFY(events.wait(5000));
        QCOMPARE(events.first().at(0).toString(), QStringLiteral("ReceiveMessage"));
        const QJsonArray args = events.first().at(1).toJsonArray();
        QCOMPARE(args.at(0).toObject().value("content").toString(), text);
        QCOMPARE(args.at(1).toInt(), 42);
    }

    void handshakeReplyAndEventMergedInOneFrame()
    {
        server->faults().hubMergeRecords = true;
        // Sends an event the moment the connection is made, so that it can share a frame with the
        // handshake reply. The hub must report itself connected before it delivers that event.
        connect(server.get(), &dev::Server::hubConnected, this, [this](const QString &userId) {
            server->invokeOnUser(userId, "UserOnline", {userId});
        });
        QStringList order;
        connect(hub, &Hub::stateChanged, this, [&](bool up) { order << (up ? "up" : "down"); });
        connect(hub, &Hub::event, this, [&](const QString &target) { order << target; });
        hub->start();
        QTRY_COMPARE_WITH_TIMEOUT(order, QStringList({"up", "UserOnline"}), 5000);
        // The slots above hold references to local variables, and cleanup() still stops the hub
        // after this function has returned. Without this line they could run on variables that no
        // longer exist.
        hub->disconnect(this);
    }

    void recordsSplitAndMergedByHand()
    {
        // The server keeps quiet so that the test can write the bytes itself. Each record is JSON
        // ended by the separator 0x1e, and frame borders carry no meaning.
        server->faults().hubNoHandshakeReply = true;
        QStringList seen;
        QList<QJsonArray> argsSeen;
        connect(hub, &Hub::stateChanged, this, [&](bool up) { seen << (up ? "up" : "down"); });
        connect(hub, &Hub::event, this, [&](const QString &target, const QJsonArray &args) {
            seen << target;
            argsSeen << args;
        });
        hub->start();
        QTRY_VERIFY_WITH_TIMEOUT(server->hubConnectionCount() == 1, 5000);
        QTest::qWait(50);
        QVERIFY(!hub->invoke("Early", {})); // during the handshake nothing goes out
        // Handshake reply, one whole invocation, half of the next.
        server->sendHubRaw(dev::demo::meId, "{}\x1e{\"type\":1,\"target\":\"A\",\"arguments\":[1]}\x1e{\"type\":1,\"tar");
        // Waiting here makes sure the first half was handled on its own. The rest, {"type":1,"tar,
        // has to stay buffered until "get":"B"... completes it.
        QTRY_COMPARE_WITH_TIMEOUT(seen, QStringList({"up", "A"}), 5000);
        // The rest, ending exactly on the separator; then targets that are dropped or kept.
        server->sendHubRaw(dev::demo::meId, "get\":\"B\",\"arguments\":[2]}\x1e");
        // An empty target, a missing target, a ping (type 6) and a record that is not JSON are
        // skipped without ending the connection, and C after them still arrives.
        server->sendHubRaw(dev::demo::meId, "{\"type\":1,\"target\":\"\"}\x1e{\"type\":1}\x1e{\"type\":6}\x1e"
                                            "not json\x1e{\"type\":1,\"target\":\"C\"}\x1e");
        QTRY_COMPARE_WITH_TIMEOUT(seen, QStringList({"up", "A", "B", "C"}), 5000);
        QCOMPARE(argsSeen.at(1), QJsonArray({2}));
        QCOMPARE(argsSeen.at(2), QJsonArray()); // no "arguments": an empty array
        // A close message ends the connection; the invocation after it is not delivered.
        server->sendHubRaw(dev::demo::meId, "{\"type\":7}\x1e{\"type\":1,\"target\":\"D\"}\x1e");
        // D was in the same frame as the close message (type 7), so the hub must stop working
        // through a frame once it has seen the close.
        QTRY_COMPARE_WITH_TIMEOUT(seen, QStringList({"up", "A", "B", "C", "down"}), 5000);
        QCOMPARE(hub->nextAttemptInMs(), 1000);
        hub->disconnect(this);
    }

    void handshakeErrorAbortsAndBacksOff()
    {
        server->faults().hubHandshakeError = QStringLiteral("Requested protocol 'json' is not available.");
        QSignalSpy state(hub, &Hub::stateChanged);
        hub->start();
        // Refused before any handshake: one REST probe, then 200 ms.
        QTRY_COMPARE_WITH_TIMEOUT(hub->nextAttemptInMs(), 200, 5000);
        // The connection never came up, so no change is reported, not even "down".
        QCOMPARE(state.count(), 0);
        clock.advance(200);
        QTRY_COMPARE_WITH_TIMEOUT(upgrades(), 2, 5000);
        // The second refusal in a row goes straight to the back-off without another probe, since
        // the first one was answered.
        QTRY_COMPARE_WITH_TIMEOUT(hub->nextAttemptInMs(), 1000, 5000);
        QCOMPARE(state.count(), 0);
        QCOMPARE(probes(), 1);
    }

    void closeMessageFromServerReconnects()
    {
        startConnected();
        QSignalSpy state(hub, &Hub::stateChanged);
        server->sendHubClose(dev::demo::meId, QStringLiteral("Сервер перезапускается"));
        QVERIFY(state.wait(5000));
        QCOMPARE(state.first().first().toBool(), false);
        // Read without polling: the next attempt has to be scheduled by the time the signal has
        // been waited for.
        QCOMPARE(hub->nextAttemptInMs(), 1000);
        clock.advance(1000);
        QVERIFY(state.wait(5000));
        QCOMPARE(state.last().first().toBool(), true);
        QCOMPARE(probes(), 0); // a connection lost after its handshake never probes
    }

    void refusal1008ProbesOnceThenBacksOff()
    {
        // 1008 is the WebSocket code for a policy violation. The first refusal leads to a probe
        // and a short wait of 200 ms, and later ones to the growing back-off.
        server->faults().hubCloseCode = 1008;
        hub->start();
        QTRY_COMPARE_WITH_TIMEOUT(hub->nextAttemptInMs(), 200, 5000);
        QCOMPARE(probes(), 1);
        clock.advance(200);
        // One upgrade from start() and one from the 200 ms retry.
        int attempts = 2;
        QTRY_COMPARE_WITH_TIMEOUT(upgrades(), attempts, 5000);
        // The wait doubles from 1000 up to 32000. The next step would be 64000 and is capped at
        // 60000, where it stays. Eight rounds bring the upgrades from 2 to 10.
        for (int expected : {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}) {
            QTRY_COMPARE_WITH_TIMEOUT(hub->nextAttemptInMs(), expected, 5000);
            clock.advance(expected - 1);
            QCOMPARE(upgrades(), attempts); // not a millisecond early
            clock.advance(1);
            ++attempts;
            QTRY_COMPARE_WITH_TIMEOUT(upgrades(), attempts, 5000);
        }
        QCOMPARE(probes(), 1);
        // A successful handshake resets the back-off.
        server->faults().hubCloseCode = 0;
        QSignalSpy state(hub, &Hub::stateChanged);
        // The last attempt of the loop was refused too. Its wait has to be in place before the
        // clock moves, or the advance would fire nothing.
        QTRY_COMPARE_WITH_TIMEOUT(hub->nextAttemptInMs(), 60000, 5000);
        clock.advance(60000);
        QVERIFY(state.wait(5000));
        server->dropHubConnections();
        // Back at 1000 and not at the cap, so the successful handshake cleared the count.
        QTRY_COMPARE_WITH_TIMEOUT(hub->nextAttemptInMs(), 1000, 5000);
    }

    void expiredTokenLeadsToProbeRefreshAndReconnect()
    {
        server->expireAccessTokens();
        const QString oldToken = SessionStore::instance().accessToken;
        QSignalSpy renewed(Api::instance(), &Api::renewed);
        QSignalSpy state(hub, &Hub::stateChanged);
        // The chain is: upgrade refused, probe answered with 401, token refreshed, renewed
        // emitted, second upgrade. The manual clock does not move in this test, so the second
        // upgrade comes from the renewal and not from a retry timer.
        hub->start();
        QVERIFY(state.wait(10000));
        QCOMPARE(state.first().first().toBool(), true);
        QCOMPARE(renewed.count(), 1);
        // Polled, because the repeated probe may reach the server after the hub is already
        // connected.
        QTRY_COMPARE_WITH_TIMEOUT(probes(), 2, 5000); // the probe and its repeat after the refresh
        QCOMPARE(server->requestCount("POST", "/api/auth/refresh"), 1);
        QVERIFY(SessionStore::instance().accessToken != oldToken);
        QCOMPARE(upgrades(), 2);
    }

    void handshakeThatNeverComesTimesOut()
    {
        server->faults().hubNoHandshakeReply = true;
        QSignalSpy state(hub, &Hub::stateChanged);
        hub->start();
        QTRY_VERIFY_WITH_TIMEOUT(server->hubConnectionCount() == 1, 5000);
        QTest::qWait(50);
        // -1 means that no attempt is scheduled. It holds while a handshake is pending, up to the
        // last millisecond before the timeout.
        QCOMPARE(hub->nextAttemptInMs(), -1);
        clock.advance(Hub::handshakeTimeoutMs - 1);
        QCOMPARE(hub->nextAttemptInMs(), -1);
        clock.advance(1);
        QTRY_VERIFY_WITH_TIMEOUT(hub->nextAttemptInMs() > 0, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(server->hubConnectionCount(), 0, 5000);
        // The server answers again: the next attempt connects.
        server->faults().hubNoHandshakeReply = false;
        clock.advance(hub->nextAttemptInMs());
        QVERIFY(state.wait(5000));
        // The first change reported is "up", so giving up on the handshake reported nothing.
        QCOMPARE(state.first().first().toBool(), true);
    }

    void watchdogEndsASilentConnection()
    {
        startConnected();
        server->faults().hubSilent = true;
        QSignalSpy state(hub, &Hub::stateChanged);
        // The hub checks for silence on a tick every 15 s, so the clock moves in steps of that
        // size. At 30 s the silence is still below the limit of 40 s.
        clock.advance(15000);
        clock.advance(15000);
        QTest::qWait(50);
        QVERIFY(hub->isConnected()); // 30 s of silence is fine
        // At 44 s the limit has passed, but no tick has come since 30 s, so the connection is
        // still there.
        clock.advance(14000);
        QTest::qWait(50);
        QVERIFY(hub->isConnected());
        clock.advance(1000); // the tick at 45 s: more than 40 s since the last frame
        QTRY_COMPARE_WITH_TIMEOUT(state.count(), 1, 5000);
        QCOMPARE(state.first().first().toBool(), false);
        QCOMPARE(hub->nextAttemptInMs(), 1000);
    }

    void pingsKeepAConnectionAlive()
    {
        server->faults().hubPingMs = 0;
        startConnected();
        QSignalSpy invoked(server.get(), &dev::Server::hubInvoked);
        // The server answers nothing to pings, but sends an event now and then: no abort.
        for (int i = 0; i < 6; ++i) {
            server->invokeOnUser(dev::demo::meId, "Tick", {});
            // The event has to arrive before the clock moves, so that it counts as received at the
            // old time. The hub then sees 15 s of silence per round and never reaches 40 s,
            // although the six rounds add up to 90 s.
            QTest::qWait(30);
            clock.advance(15000);
        }
        QVERIFY(hub->isConnected());
    }

    void stopDuringBackOffMakesNoFurtherAttempts()
    {
        server->faults().hubCloseCode = 1008;
        hub->start();
        QTRY_COMPARE_WITH_TIMEOUT(hub->nextAttemptInMs(), 200, 5000);
        clock.advance(200);
        // Two refusals are needed to get past the probe and its short wait into the real back-off.
        QTRY_COMPARE_WITH_TIMEOUT(hub->nextAttemptInMs(), 1000, 5000);
        const int before = upgrades();
        hub->stop();
        QCOMPARE(hub->nextAttemptInMs(), -1);
        // Ten minutes is far beyond the 60 s cap, so any timer that survived stop() would fire
        // here.
        clock.advance(10 * 60000);
        QTest::qWait(100);
        QCOMPARE(upgrades(), before);
    }

    void renewedWhileWaitingReconnectsAtOnceAndIsIgnoredWhileConnected()
    {
        server->faults().hubCloseCode = 1008;
        hub->start();
        QTRY_COMPARE_WITH_TIMEOUT(hub->nextAttemptInMs(), 200, 5000);
        clock.advance(200);
        QTRY_COMPARE_WITH_TIMEOUT(hub->nextAttemptInMs(), 1000, 5000);
        // Must be set before the signal, because the hub reconnects at once and would otherwise be
        // refused again.
        server->faults().hubCloseCode = 0;
        QSignalSpy state(hub, &Hub::stateChanged);
        emit Api::instance()->renewed();
        QVERIFY(state.wait(5000)); // no waiting for the timer
        QCOMPARE(state.first().first().toBool(), true);
        const int before = upgrades();
        emit Api::instance()->renewed();
        hub->start(); // while connected: resets counters, does not reconnect
        // Gives an unwanted reconnect time to reach the server before the count is compared.
        QTest::qWait(100);
        QCOMPARE(upgrades(), before);
        QVERIFY(hub->isConnected());
    }

    void invocationsAndWrappersReachTheServer()
    {
        // Without a connection the call returns false and the message is not queued: the first
        // invocation recorded below is "привет".
        QVERIFY(!hub->send("c1", "до подключения", false, {}));
        startConnected();
        QSignalSpy invoked(server.get(), &dev::Server::hubInvoked);
        QVERIFY(hub->send("c1", "привет", true, {}));
        QVERIFY(hub->send("c1", "салют", false, "confetti"));
        QVERIFY(hub->forward("c2", "текст", "u2", "Мария", {}));
        QVERIFY(hub->deleteMessage("c1", "m1", "2026-01-01T10:00:00.123Z", true));
        hub->react("c1", "m1", "2026-01-01T10:00:00.123Z", "👍", false);
        hub->typing("c1", true);
        QTRY_COMPARE_WITH_TIMEOUT(invoked.count(), 6, 5000);
        QCOMPARE(invoked.at(0).at(1).toString(), QStringLiteral("SendMessage"));
        // The whole object is compared, which shows that an empty effect is left out and not sent
        // as an empty string.
        QCOMPARE(invoked.at(0).at(2).toJsonArray(),
                 QJsonArray({QJsonObject{{"chatId", "c1"}, {"content", "привет"}, {"silent", true}}}));
        QCOMPARE(invoked.at(1).at(2).toJsonArray().at(0).toObject().value("effect").toString(), QStringLiteral("confetti"));
        // The same holds for forwarding: an empty chat id leaves no key behind.
        QVERIFY(!invoked.at(2).at(2).toJsonArray().at(0).toObject().contains("forwardedChatId"));
        QCOMPARE(invoked.at(3).at(1).toString(), QStringLiteral("DeleteMessageFor"));
        QCOMPARE(invoked.at(3).at(2).toJsonArray(), QJsonArray({"c1", "m1", "2026-01-01T10:00:00.123Z", true}));
        // The last argument of react() picks the method, and false means removal. typing() with
        // true likewise becomes StartTyping, with only the chat id as argument.
        QCOMPARE(invoked.at(4).at(1).toString(), QStringLiteral("RemoveReaction"));
        QCOMPARE(invoked.at(5).at(1).toString(), QStringLiteral("StartTyping"));
        QCOMPARE(invoked.at(5).at(2).toJsonArray(), QJsonArray({"c1"}));
    }

    void unreachableServiceStillBacksOff()
    {
        // Nothing listens: the socket reports an error, never a disconnection.
        const QString base = server->baseUrl();
        server.reset();
        hub->start();
        // The socket error has to lead into the same path as a refused upgrade: probe, 200 ms,
        // then 1000 and 2000. A probe that gets no answer must not stall it.
        QTRY_COMPARE_WITH_TIMEOUT(hub->nextAttemptInMs(), 200, 5000); // after the (failed) probe
        clock.advance(200);
        QTRY_COMPARE_WITH_TIMEOUT(hub->nextAttemptInMs(), 1000, 5000);
        clock.advance(1000);
        QTRY_COMPARE_WITH_TIMEOUT(hub->nextAttemptInMs(), 2000, 5000);
        hub->stop();
        server = std::make_unique<dev::Server>(); // for cleanup()
    }

    void serviceBackWithoutTheSessionIsNoticedAfterAnOutage()
    {
        // The probes made while nothing answered say nothing about the token; once the service
        // answers again and refuses the upgrade, the hub must ask it, so that a session the
        // service no longer knows ends instead of the hub staying refused for good.
        startConnected();
        // The second server has to listen on the same port, since the hub keeps using the address
        // set in init().
        const int port = QUrl(server->baseUrl()).port();
        server.reset();
        QTRY_COMPARE_WITH_TIMEOUT(hub->nextAttemptInMs(), 1000, 5000); // lost after its handshake
        clock.advance(1000);
        QTRY_COMPARE_WITH_TIMEOUT(hub->nextAttemptInMs(), 200, 5000); // refused, probe unanswered
        clock.advance(200);
        // 2000 and not 1000, because the loss of the connection already used the first step. The
        // 200 ms retry does not set the back-off to its start.
        QTRY_COMPARE_WITH_TIMEOUT(hub->nextAttemptInMs(), 2000, 5000); // probed again, back-off goes on

        // This server starts without the tokens issued by the first one, so it refuses both the
        // upgrade and the probe.
        server = std::make_unique<dev::Server>();
        QVERIFY(server->listen(quint16(port)));
        QSignalSpy signedOut(Api::instance(), &Api::signedOut);
        clock.advance(2000);
        QVERIFY(signedOut.wait(5000));
        // Counted on the new server only: one refused upgrade and one probe were enough to end the
        // session.
        QCOMPARE(upgrades(), 1);
        QCOMPARE(probes(), 1);
        QVERIFY(SessionStore::instance().accessToken.isEmpty());
    }

    void noAccessTokenSchedulesNothing()
    {
        // Undoes the sign-in from init(). Without a token start() neither connects nor sets a
        // timer; a later start() or renewal has to begin again.
        SessionStore::instance().clear(QStringLiteral("test"));
        hub->start();
        QTest::qWait(100);
        QCOMPARE(upgrades(), 0);
        QCOMPARE(hub->nextAttemptInMs(), -1);
    }
};

VORN_FOUNDATION_TEST_MAIN(HubTest, QCoreApplication)
#include "tst_hub.moc"
