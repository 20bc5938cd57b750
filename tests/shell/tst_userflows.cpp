// Flows a user goes through in the main window, against the loopback stand-in service: what
// they see and what the service is told.

#include "chat/chatpane.h"
#include "chat/inputbox.h"
#include "chat/topicbar.h"
#include "core/hub.h"
#include "core/sessionstore.h"
#include "devserver/devserver.h"
#include "shell/mainwindow.h"
#include "store/store.h"
#include "tests/testenv.h"
#include "ui/theme.h"

#include <QApplication>
#include <QPushButton>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

// Each test signs in, builds its own main window and drives it like a user, then checks both the
// shared Store and the service. One server, created in initTestCase, serves them all, and Store,
// SessionStore and Hub are process-wide singletons. So each test signs in before creating its
// window and ends by clearing the session and stopping the hub, or the next one would start on a
// live connection. Read marks and messages stay at the server between tests, which is why each
// test works on a different chat.
class TestUserFlows : public QObject
{
    Q_OBJECT

    dev::Server *server = nullptr;
    QNetworkAccessManager net;

    // Another member's client talking to the service over REST; returns the reply's data.
    QJsonValue requestAs(const QString &userId, const QString &path, const QJsonObject &body)
    {
        // The device id differs from the one signInAs uses, so a call made as u1 looks like the
        // same user writing from a second device.
        const QString access = server->issueTokens(userId, QStringLiteral("other-1")).value("accessToken").toString();
        QNetworkRequest request(QUrl(server->baseUrl() + QStringLiteral("/api") + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Authorization", "Bearer " + access.toUtf8());
        QNetworkReply *reply = net.post(request, QJsonDocument(body).toJson());
        // Waits in a nested loop, so events of the server object created on this thread keep being
        // handled. finished is also emitted on failure, so an error ends the wait too.
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        // A reply without a data key comes back whole, and one that is not JSON as an empty
        // object. A caller that looks up "id" then gets an empty string, which it has to check.
        return answer.contains(QLatin1String("data")) ? answer.value(QLatin1String("data")) : QJsonValue(answer);
    }

    void signInAs(const QString &userId)
    {
        const QJsonObject auth = server->issueTokens(userId, SessionStore::instance().deviceId);
        SessionStore::instance().save(auth.value("accessToken").toString(), auth.value("refreshToken").toString(), userId);
    }

    static QString directChatWith(const QString &userId)
    {
        for (const Chat &c : Store::instance()->chats)
            if (c.isDirect() && c.peerId == userId)
                return c.id;
        // An empty id means the chat is not in the list yet, so callers can poll until the list
        // has loaded.
        return QString();
    }

    // The unread count the service holds for the chat, read through a fresh chat list.
    static int serviceUnread(const QString &chatId)
    {
        QSignalSpy loaded(Store::instance(), &Store::chatsChanged);
        Store::instance()->loadChats();
        // On a timeout or an unknown chat the result is -1, never 0, so a failed lookup cannot
        // pass for a read chat.
        if (!loaded.wait(5000))
            return -1;
        const Chat *c = Store::instance()->chat(chatId);
        return c ? c->unreadCount : -1;
    }

private slots:
    void initTestCase()
    {
        server = new dev::Server(this);
        QVERIFY(server->listen(0));
        // The address is read after listen() and stored before any test creates a window.
        QSettings().setValue(QStringLiteral("serviceUrl"), server->baseUrl());
        Theme::instance();
    }

    void openingAChatReadsItAtTheService()
    {
        signInAs(QStringLiteral("u1"));
        MainWindow w;
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTRY_VERIFY_WITH_TIMEOUT(Hub::instance()->isConnected(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!directChatWith(QStringLiteral("u2")).isEmpty(), 5000);
        const QString id = directChatWith(QStringLiteral("u2"));
        // Without unread messages at the start, the zero checks below would prove nothing.
        QVERIFY(Store::instance()->chat(id)->unreadCount > 0);

        // The two compares that follow do not wait, so the pane and the local count must change
        // within this call, before any answer from the service.
        w.openChat(id);
        QCOMPARE(w.chatPaneWidget()->chatId, id);
        QCOMPARE(Store::instance()->chat(id)->unreadCount, 0); // the badge goes at once
        QTRY_VERIFY_WITH_TIMEOUT(!Store::instance()->messages(id).isEmpty(), 5000);
        // ...and the service heard of it: a fresh list keeps the chat read.
        QTRY_COMPARE_WITH_TIMEOUT(serviceUnread(id), 0, 5000);
        SessionStore::instance().clear(QStringLiteral("test"));
        Hub::instance()->stop();
    }

    void liveEventsOfAnUnopenedChatDoNotPassForItsHistory()
    {
        signInAs(QStringLiteral("u1"));
        MainWindow w;
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(Hub::instance()->isConnected(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!directChatWith(QStringLiteral("u3")).isEmpty(), 5000);
        const QString id = directChatWith(QStringLiteral("u3"));
        // Created before the requests, so no signal is missed.
        QSignalSpy incoming(Store::instance(), &Store::incoming);

        // The user writes from another device, the peer reads it and answers, all before the
        // chat is opened here.
        const QString first = requestAs(QStringLiteral("u1"), QStringLiteral("/chats/%1/messages").arg(id),
                                        {{"content", QStringLiteral("Ты тут?")}}).toObject().value("id").toString();
        QVERIFY(!first.isEmpty());
        requestAs(QStringLiteral("u3"), QStringLiteral("/chats/%1/messages/%2/read").arg(id, first), {});
        requestAs(QStringLiteral("u3"), QStringLiteral("/chats/%1/messages").arg(id), {{"content", QStringLiteral("Ау")}});
        // Two messages were posted but one is expected: u1's own, sent from the other device, does
        // not count as incoming.
        QTRY_COMPARE_WITH_TIMEOUT(incoming.count(), 1, 5000);
        QTest::qWait(200); // the read event travels the same connection; give it its turn
        QVERIFY(Store::instance()->messages(id).isEmpty()); // nothing loaded, nothing pretended

        w.openChat(id);
        // This test posted two messages, so a third in the list shows that older history was
        // fetched.
        QTRY_VERIFY_WITH_TIMEOUT(Store::instance()->messages(id).size() > 2, 5000);
        QCOMPARE(Store::instance()->messages(id).last().plainText(), QStringLiteral("Ау"));
        SessionStore::instance().clear(QStringLiteral("test"));
        Hub::instance()->stop();
    }

    void aGroupWithTopicsOpensEachTopicAndWritesIntoIt()
    {
        signInAs(QStringLiteral("u1"));
        MainWindow w;
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(Hub::instance()->isConnected(), 5000);
        QString groupId;
        // The macro evaluates its expression repeatedly, so the lambda searches the list anew each
        // time and leaves the id in groupId.
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            for (const Chat &c : Store::instance()->chats)
                if (c.hasTopics)
                    groupId = c.id;
            return !groupId.isEmpty();
        }(), 5000);
        QVERIFY(Store::instance()->chat(groupId)->unreadCount > 0); // a topic has unread messages

        w.openChat(groupId);
        ChatPane *pane = w.chatPaneWidget();
        // The topic strip is painted: one chip per topic in the store's order, the general one first.
        auto *bar = pane->findChild<TopicBar *>();
        QVERIFY(bar);
        QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible() && bar->chipRects().size() > 1, 5000);

        // A local copy keeps the iterator below valid even if the store replaces its topics while
        // events run.
        const QList<Chat> topics = Store::instance()->topics.value(groupId);
        QCOMPARE(topics.first().name, QStringLiteral("Общее"));
        auto unreadTopic = std::find_if(topics.begin(), topics.end(), [](const Chat &t) { return t.unreadCount > 0; });
        QVERIFY(unreadTopic != topics.end());
        const QString topicId = unreadTopic->id;
        // Chips are not child widgets, so the click goes to the bar at a chip's centre. Chip and
        // topic share an index: for the third topic the iterator distance is 2, giving
        // chipRects().at(2).
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->chipRects().at(int(unreadTopic - topics.begin())).center().toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(!Store::instance()->messages(topicId).isEmpty(), 5000);
        // Checked on the group rather than the topic: the badge seen on the group earlier must be
        // gone too.
        QCOMPARE(Store::instance()->chat(groupId)->unreadCount, 0);
        // What the tray compares an incoming message with: the topic, whose id its messages carry.
        QCOMPARE(pane->shownConversation(), topicId);

        auto *input = pane->findChild<InputBox *>();
        input->setMarkup(QStringLiteral("Беру палатку"));
        QTest::keyClick(input, Qt::Key_Return);
        // The emptiness check comes first because last() needs a non-empty list. The text alone is
        // not enough; the message must also have stopped being pending.
        QTRY_VERIFY_WITH_TIMEOUT(!Store::instance()->messages(topicId).isEmpty()
                                     && Store::instance()->messages(topicId).last().plainText() == QStringLiteral("Беру палатку")
                                     && !Store::instance()->messages(topicId).last().pending,
                                 5000);
        SessionStore::instance().clear(QStringLiteral("test"));
        Hub::instance()->stop();
    }
};

// Each test destroys its window on return. With Qt's default, closing the last window would ask
// the application to quit while later tests still need the event loop.
VORN_TEST_MAIN_WITH(TestUserFlows, QApplication, QStringLiteral("VornArdis"), (void)0,
                    QApplication::setQuitOnLastWindowClosed(false))

#include "tst_userflows.moc"
