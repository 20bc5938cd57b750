// The call bar and the stand-in's group call routes it follows: admission, leaving and status
// over loopback, the three hub events, the polling on a manual clock, stale replies, and the
// user's own group call hiding the bar.

#include "core/clock.h"
#include "core/hub.h"
#include "core/sessionstore.h"
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "devserver/groupcalls.h"
#include "groupcall/callbar.h"
#include "groupcall/groupcall.h"
#include "store/store.h"
#include "tests/services/services_env.h"

#include <QApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QWebSocket>

#include <memory>

namespace {

// Puts one CallBar in front of a dev::Server in the same process: requests and hub events cross
// real loopback sockets, while the bar's timers run on a ManualClock. The signed-in user acts
// through the bar, other users through as() and hubOf(), and results are read from the bar's
// fields and the server's request counts. Because network time is real and timer time is not, a
// test moves the clock and then waits for the replies. The bar, the server and its request log are
// shared by the slots, so a slot that starts a call or stream also ends it.
const QString me = QString::fromLatin1(dev::demo::meId);

} // namespace

class TestCallBar : public QObject
{
    Q_OBJECT

private:
    ManualClock clock;
    std::unique_ptr<ManualClock::Scope> scope;
    std::unique_ptr<dev::Server> server;
    std::unique_ptr<QWidget> pane;
    CallBar *bar = nullptr;
    QString group, channel, direct, foreign;
    QNetworkAccessManager net;

    // A request as another user, straight to the stand-in.
    std::pair<int, QJsonObject> as(const QString &userId, const QByteArray &verb, const QString &path)
    {
        const QString token = server->issueTokens(userId, QStringLiteral("dev-") + userId).value("accessToken").toString();
        QNetworkRequest request(QUrl(server->baseUrl() + "/api" + path));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply = net.sendCustomRequest(request, verb, verb == "GET" ? QByteArray() : QByteArray("{}"));
        QSignalSpy done(reply, &QNetworkReply::finished);
        // A reply that has already finished would not emit again, and the wait would then run its
        // full 5 s.
        if (!reply->isFinished())
            done.wait(5000);
        // deleteLater() only queues the deletion, so the reply can still be read below. A reply
        // with no HTTP status gives 0 and a body that is not a JSON object gives an empty one; a
        // 204 comes back as {204, {}}.
        reply->deleteLater();
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                QJsonDocument::fromJson(reply->readAll()).object()};
    }

    // A hub connection of another user, handshake done; closing it is that user going away.
    std::unique_ptr<QWebSocket> hubOf(const QString &userId)
    {
        const QString token = server->issueTokens(userId, QStringLiteral("dev-") + userId).value("accessToken").toString();
        auto socket = std::make_unique<QWebSocket>();
        QSignalSpy connected(socket.get(), &QWebSocket::connected);
        // hubConnected belongs to the whole server, so no other hub connection may be starting at
        // the same time. Both spies exist before open(), so neither signal can be missed.
        QSignalSpy shaken(server.get(), &dev::Server::hubConnected);
        socket->open(QUrl(server->baseUrl().replace("http", "ws") + "/hubs/chat?access_token=" + token));
        if (!connected.wait(5000))
            return nullptr;
        // SignalR ends each JSON record with the byte 0x1E; without it the handshake would stay
        // incomplete and hubConnected would not come.
        socket->sendTextMessage(QStringLiteral("{\"protocol\":\"json\",\"version\":1}\x1e"));
        if (!shaken.wait(5000))
            return nullptr;
        return socket;
    }

    int asked(const QString &kind, const QString &chatId) const
    {
        // The count grows over the whole run, since no slot here clears the log. A slot therefore
        // compares with a count taken beforehand, unless it is the first to ask about that chat.
        return server->requestCount("GET", QStringLiteral("/api/media/%1/%2/status").arg(kind, chatId));
    }

    // Lets replies and events that are under way arrive.
    void settle()
    {
        // At least 200 ms of real time. The manual clock stands still meanwhile, so no timer on it
        // fires; checks that something did not happen rely on this pause.
        for (int i = 0; i < 20; ++i)
            QTest::qWait(10);
    }

    void waitShown(const QString &text)
    {
        // isVisibleTo() tells whether the bar would show with its pane, whatever the state of the
        // pane's window. A failure returns from this helper only, and the calling slot runs on.
        QTRY_VERIFY_WITH_TIMEOUT(bar->isVisibleTo(pane.get()) && bar->statusText() == text, 5000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        scope = std::make_unique<ManualClock::Scope>(clock);
        QVERIFY(servicestest::startSignedIn(server));
        dev::Chats &chats = dev::Chats::of(*server);
        group = chats.createRoom("Group", "Походы", me, {"u2", "u3", "u4", "u5", "u6"}).id;
        channel = chats.createRoom("Channel", "Новости", me, {"u2", "u3"}).id;
        direct = chats.directBetween(me, "u2").id;
        foreign = chats.createRoom("Group", "Чужая", "u2", {"u3"}).id;
        // The foreign chat stays out of the Store, and the current user is not a member of it.
        for (const auto &[id, type] : {std::pair{group, "Group"}, {channel, "Channel"}, {direct, "Direct"}}) {
            Chat c;
            c.id = id;
            c.type = QString::fromLatin1(type);
            Store::instance()->chats.append(c);
        }
        Hub::instance()->start();
        // Events pushed with invokeOnUser() need this connection, so no slot may run before it is
        // up.
        QTRY_VERIFY_WITH_TIMEOUT(Hub::instance()->isConnected(), 5000);
        pane = std::make_unique<QWidget>();
        pane->resize(600, 400);
        bar = new CallBar(pane.get());
        pane->show();
    }

    void cleanupTestCase()
    {
        // Deleted while its parent still exists: the bar takes itself off the pane's child list,
        // so the pane does not delete it a second time.
        delete bar;
        Hub::instance()->stop();
    }

    void init() { bar->setChat({}); }

    void aNewBarIsHiddenAndIdle()
    {
        // The shared bar has already been through setChat() in init(), so the untouched state can
        // only be seen on a new one.
        CallBar fresh(pane.get());
        QVERIFY(fresh.isHidden());
        QCOMPARE(fresh.height(), 44);
        QCOMPARE(fresh.sizeHint(), QSize(400, 44));
        QCOMPARE(fresh.cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(!fresh.timer.isActive());
        QCOMPARE(fresh.generation, 0);
    }

    void chatsWithoutCallsAskWhatTheyMay()
    {
        bar->setChat(QString());
        bar->setChat(direct);
        bar->setChat(QStringLiteral("not-loaded"));
        // Nothing can be awaited when no request is expected, so a wrong one gets time to reach
        // the log before the counts are read.
        settle();
        QVERIFY(bar->isHidden());
        QCOMPARE(asked("live", direct) + asked("call", direct), 0);
        QCOMPARE(asked("live", "not-loaded"), 0);

        // A channel asks only for a stream.
        bar->setChat(channel);
        QTRY_COMPARE(asked("live", channel), 1);
        settle();
        QCOMPARE(asked("call", channel), 0);
        QVERIFY(bar->isHidden());
    }

    void theStandInRefusesWhatItShould()
    {
        // Membership is checked before the kind of chat: u3, outside the direct chat, gets 403,
        // while a member of it gets 400.
        QCOMPARE(as("u3", "POST", "/media/call/" + direct + "/join").first, 403);    // not a member
        QCOMPARE(as(me, "POST", "/media/call/" + direct + "/join").first, 400);      // no group calls there
        QCOMPARE(as(me, "POST", "/media/call/" + foreign + "/join").first, 403);
        QCOMPARE(as(me, "GET", "/media/call/" + foreign + "/status").first, 403);
        QCOMPARE(as(me, "POST", "/media/call/nope/join").first, 404);
        QCOMPARE(as(me, "POST", "/media/call/" + channel + "/join").first, 400);
        QCOMPARE(as("u2", "POST", "/media/live/" + channel + "/start").first, 403);  // channel members only watch
        QCOMPARE(as("u2", "POST", "/media/live/" + group + "/watch").first, 404);    // nothing to watch
    }

    void aGroupCallIsFollowedFromJoinToLeave()
    {
        bar->setChat(group);
        // An exact 1 holds because no earlier slot lets the bar follow this group.
        QTRY_COMPARE(asked("call", group), 1);
        settle();
        QVERIFY(bar->isHidden());

        const auto [status, body] = as("u2", "POST", "/media/call/" + group + "/join");
        QCOMPARE(status, 200);
        const QJsonObject admission = body.value("data").toObject();
        QCOMPARE(admission.value("url").toString(), server->baseUrl());
        QVERIFY(admission.value("token").toString().size() >= 32);
        QCOMPARE(admission.value("videoHeight").toInt(), 360);
        QCOMPARE(admission.value("screenFps").toInt(), 5);
        const dev::GroupAdmission *who = dev::GroupCalls::of(*server).admission(admission.value("token").toString());
        QVERIFY(who && who->userId == "u2" && who->chatId == group && who->mode == "call");
        // Started shows the bar at once; the update brings the count without a request.
        waitShown(QStringLiteral("Идёт звонок · 1"));
        QCOMPARE(bar->live, false);

        QCOMPARE(as("u3", "POST", "/media/call/" + group + "/join").first, 200);
        waitShown(QStringLiteral("Идёт звонок · 2"));
        const auto [s2, st] = as(me, "GET", "/media/call/" + group + "/status");
        QCOMPARE(st.value("data").toObject(), QJsonObject({{"active", true}, {"count", 2}}));

        QCOMPARE(as("u2", "POST", "/media/call/" + group + "/left").first, 204);
        waitShown(QStringLiteral("Идёт звонок · 1"));
        // Leaving ends the admission, so the token is looked up anew; the pointer taken above may
        // no longer be valid.
        QVERIFY(!dev::GroupCalls::of(*server).admission(admission.value("token").toString()));
        QCOMPARE(as("u3", "POST", "/media/call/" + group + "/left").first, 204);
        QTRY_VERIFY(bar->isHidden());
        // The count of 0 also clears the remembered start, so no waiting period keeps the bar up.
        QCOMPARE(bar->since, 0);
    }

    void aLiveStreamCountsItsWatchers()
    {
        bar->setChat(group);
        settle();
        // The stream lives as long as its host's hub connection, so u2 must be connected before
        // starting it.
        std::unique_ptr<QWebSocket> host = hubOf("u2");
        QVERIFY(host);
        QCOMPARE(as("u2", "POST", "/media/live/" + group + "/start").first, 200);
        waitShown(QStringLiteral("Идёт трансляция"));
        QVERIFY(bar->live);
        QCOMPARE(as("u3", "POST", "/media/live/" + group + "/start").first, 409);   // one stream a chat
        for (const char *viewer : {"u3", "u4", "u5", "u6"})
            QCOMPARE(as(QString::fromLatin1(viewer), "POST", "/media/live/" + group + "/watch").first, 200);
        // The event's refresh after 2500 ms reads the status.
        clock.advance(2500);
        waitShown(QStringLiteral("Идёт трансляция · 4 смотрят"));
        QVERIFY(bar->timer.isActive());
        // Once the status confirms the stream, polling slows from 2500 ms to 8000 ms.
        QCOMPARE(bar->timer.interval(), 8000);

        QSignalSpy join(bar, &CallBar::joinAsked);
        QTest::mouseClick(bar, Qt::RightButton, {}, QPoint(60, 22));
        QCOMPARE(join.count(), 0);
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(60, 22));   // on the text, not the button
        QCOMPARE(join.count(), 1);
        // The argument tells a stream (true) from a call.
        QCOMPARE(join.first().first().toBool(), true);

        // The host's hub connection going ends the stream.
        QSignalSpy gone(server.get(), &dev::Server::hubDisconnected);
        host->close();
        // The server must have noticed the closing before the status is asked, or the stream could
        // still be reported active.
        QVERIFY(gone.wait(5000));
        const auto [s, st] = as(me, "GET", "/media/live/" + group + "/status");
        QCOMPARE(st.value("data").toObject().value("active").toBool(), false);
        // Within 15 s of the started event the bar waits for a call (count 0), then gives up.
        for (int waited = 0; waited < 15000 && !bar->isHidden(); waited += 2500) {
            clock.advance(2500);
            settle();
        }
        QTRY_VERIFY(bar->isHidden());
    }

    void anAnnouncedCallWaitsForTheStatus()
    {
        const int first = asked("call", group);
        bar->setChat(group);
        QTRY_COMPARE(asked("call", group), first + 1);
        settle();
        const int before = asked("call", group);
        // Only the event is sent. The server holds no call, so its status keeps answering nobody
        // and the bar stays up on the announcement alone.
        server->invokeOnUser(me, "GroupCallStarted", {QJsonObject{{"chatId", group}}});
        waitShown(QStringLiteral("Идёт звонок"));
        QCOMPARE(bar->since, clock.epochMs());
        for (int t = 2500; t < 15000; t += 2500) {
            clock.advance(2500);
            // At 7500 ms, for example, at least three polls must have been logged since the
            // baseline. More are allowed, as the event itself may cause a request.
            QTRY_VERIFY(asked("call", group) >= before + t / 2500);
            settle();
            QVERIFY2(bar->isVisibleTo(pane.get()), qPrintable(QString::number(t)));
            QCOMPARE(bar->timer.interval(), 2500);
        }
        clock.advance(2500);   // 15000 ms after the event: the status still says nobody
        QTRY_VERIFY(bar->isHidden());
        QVERIFY(!bar->timer.isActive());
    }

    void updatesAndOtherChats()
    {
        bar->setChat(group);
        QTRY_VERIFY(asked("call", group) > 0);
        settle();
        const int before = asked("call", group) + asked("live", group);
        server->invokeOnUser(me, "GroupCallUpdated", {QJsonObject{{"chatId", group}, {"count", 3}}});
        waitShown(QStringLiteral("Идёт звонок · 3"));
        // Three events that must change nothing: two for another chat and one without arguments.
        // Both the text and the number of requests are compared afterwards.
        server->invokeOnUser(me, "GroupCallUpdated", {QJsonObject{{"chatId", channel}, {"count", 7}}});
        server->invokeOnUser(me, "LiveStarted", {QJsonObject{{"chatId", channel}}});
        server->invokeOnUser(me, "GroupCallUpdated", {});
        settle();
        QCOMPARE(bar->statusText(), QStringLiteral("Идёт звонок · 3"));
        QCOMPARE(asked("call", group) + asked("live", group), before);
        // A planted non-zero start, so that the 0 below proves the update with count 0 cleared it.
        bar->since = 1;
        server->invokeOnUser(me, "GroupCallUpdated", {QJsonObject{{"chatId", group}, {"count", 0}}});
        QTRY_VERIFY(bar->isHidden());
        QCOMPARE(bar->since, 0);
    }

    void aLateReplyForAnotherChatIsDropped()
    {
        std::unique_ptr<QWebSocket> host = hubOf("u2");
        QVERIFY(host);
        QCOMPARE(as("u2", "POST", "/media/live/" + group + "/start").first, 200);
        settle();
        // The group has a running stream, so its reply would show the bar if it were accepted. No
        // event loop runs between the two calls, so that reply can only arrive after the switch.
        bar->setChat(group);
        bar->setChat(channel);   // before the group's reply is in
        settle();
        QTRY_VERIFY(asked("live", channel) > 0);
        settle();
        QVERIFY(bar->isHidden());
        QSignalSpy gone(server.get(), &dev::Server::hubDisconnected);
        host->close();
        // Waits for the stream to end, since the next slot uses the same group.
        QVERIFY(gone.wait(5000));
    }

    void theUsersOwnCallHidesTheBar()
    {
        QCOMPARE(as("u2", "POST", "/media/call/" + group + "/join").first, 200);
        bar->setChat(group);
        waitShown(QStringLiteral("Идёт звонок · 1"));
        GroupCall *call = GroupCall::instance();
        // The state is set by hand because the bar needs no media session, only GroupCall's fields
        // and its signals.
        call->active = true;
        call->chatId = group;
        emit call->changed();
        QVERIFY(bar->isHidden());
        server->invokeOnUser(me, "GroupCallUpdated", {QJsonObject{{"chatId", group}, {"count", 2}}});
        settle();
        QVERIFY(bar->isHidden());   // every attempt to show it hides it instead

        call->active = false;
        const int before = asked("live", group);
        emit call->closed();
        // After closed() the bar waits 1200 ms before asking again: nothing at 1199 ms, a request
        // at 1200. The count is then 1, since u2 is the only one in the call and the 2 above was
        // just an event.
        clock.advance(1199);
        settle();
        QCOMPARE(asked("live", group), before);
        clock.advance(1);
        waitShown(QStringLiteral("Идёт звонок · 1"));
        QCOMPARE(as("u2", "POST", "/media/call/" + group + "/left").first, 204);
    }
};

VORN_TEST_MAIN_WITH(TestCallBar, QApplication, QStringLiteral("VornArdis"), testenv::isolateTemp(), (void)0)
#include "tst_callbar.moc"
