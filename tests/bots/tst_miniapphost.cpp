// The mini-app window against a page host that misbehaves (tests/bots/fake_webhost.cpp): a host
// that breaks the framing, says what no host says, crashes or stops answering is ended and its
// window closes with a message, the program going on; a host whose engine cannot run sends the
// launch address to the browser. An honest host is given the launch address and the theme only.
#include "bots/miniapp.h"
#include "bots/miniapphost.h"
#include "bots/webhost/framedchannel.h"
#include "core/clock.h"
#include "core/sessionstore.h"
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "tests/core/foundation_env.h"
#include "tests/questions.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QSignalSpy>

#include <sys/socket.h>
#include <unistd.h>

namespace {

class Desktop : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

QuestionCard *notice()
{
    return questions::shown();
}

} // namespace

class TestMiniAppHost : public QObject
{
    Q_OBJECT

    dev::Server server;
    std::unique_ptr<QWidget> opener;
    Desktop desktop;
    QString me = QString::fromLatin1(dev::demo::meId);
    QString accessToken;

    QString appUrl() const { return server.baseUrl() + QStringLiteral("/webapps/demo/weather"); }
    MiniApp *launch(const QByteArray &mode)
    {
        MiniAppHost::instance()->stop();
        qputenv("VORN_FAKE_WEBHOST_MODE", mode);
        return MiniApp::open(opener.get(), QStringLiteral("u7"), dev::Chats::of(server).directBetween(me, QStringLiteral("u7")).id,
                             appUrl(), QStringLiteral("Погодный бот"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        Theme::instance();
        MiniAppHost::setProgram(QStringLiteral(VORN_FAKE_WEBHOST_PATH));
        QVERIFY(server.listen(0));
        foundationtest::useService(server.baseUrl());
        const QJsonObject tokens = server.issueTokens(me, SessionStore::instance().deviceId);
        accessToken = tokens.value("accessToken").toString();
        SessionStore::instance().save(accessToken, tokens.value("refreshToken").toString(), me);
        for (const char *scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &desktop, "open");
        opener = std::make_unique<QWidget>();
        opener->resize(1000, 760);
        opener->show();
    }

    void cleanup()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<MiniApp *>(w))
                delete w;
        while (QuestionCard *card = notice())
            delete card;
        desktop.opened.clear();
    }

    void cleanupTestCase()
    {
        MiniAppHost::instance()->stop();
        for (const char *scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        opener.reset();
    }

    void theHostIsGivenTheLaunchAddressAndTheThemeOnly()
    {
        MiniApp *app = launch("honest");
        QVERIFY(app);
        QTRY_VERIFY_WITH_TIMEOUT(app->loadingLabel->isHidden(), 10000);
        QJsonObject given;
        app->runScript(QStringLiteral("given"), [&](const QJsonValue &v) { given = v.toObject(); });
        QTRY_VERIFY_WITH_TIMEOUT(!given.isEmpty(), 10000);
        const QJsonObject open = given.value("open").toObject();
        QStringList keys = open.keys();
        QCOMPARE(keys, (QStringList{"background", "height", "t", "title", "url", "w", "width"}));
        const QString url = open.value("url").toString();
        QVERIFY2(url.startsWith(appUrl() + QStringLiteral("#tgWebAppData=")), qPrintable(url));
        QCOMPARE(open.value("background").toString(), Theme::instance().window.name());
        // Nothing of the session: not in what it was sent, not on its command line.
        const QString all = QString::fromUtf8(QJsonDocument(given).toJson());
        QVERIFY(!accessToken.isEmpty());
        QVERIFY(!all.contains(accessToken));
        QVERIFY(!all.contains(QLatin1String("/api")));
        for (const QJsonValue &arg : given.value("arguments").toArray())
            QVERIFY2(!arg.toString().contains(server.baseUrl()), qPrintable(arg.toString()));
        QVERIFY(MiniAppHost::instance()->engineStarted());
    }

    void aFaultyHostIsEndedAndItsWindowClosesWithAMessage_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<bool>("toBrowser");
        QTest::newRow("a frame that is not JSON") << QByteArray("garbage") << false;
        QTest::newRow("an oversized frame") << QByteArray("oversized") << false;
        QTest::newRow("a message no host sends") << QByteArray("unexpected") << false;
        QTest::newRow("a crash") << QByteArray("crash") << false;
        QTest::newRow("an engine that cannot run") << QByteArray("exit") << true;
    }
    void aFaultyHostIsEndedAndItsWindowClosesWithAMessage()
    {
        QFETCH(QByteArray, mode);
        QFETCH(bool, toBrowser);
        MiniApp *app = launch(mode);
        QVERIFY(app);
        QVERIFY(app->isVisible());
        QSignalSpy ended(MiniAppHost::instance(), &MiniAppHost::ended);
        QPointer<MiniApp> guard(app);
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(notice(), 5000);
        QVERIFY(!ended.isEmpty());
        QVERIFY2(notice()->bodyText() == (toBrowser ? MiniApp::browserFallbackText() : MiniApp::failureText()),
                 qPrintable(ended.last().at(1).toString()));
        QCOMPARE(MiniAppHost::instance()->running(), false);
        if (toBrowser) {
            QCOMPARE(desktop.opened.size(), 1);
            QVERIFY(desktop.opened.first().toString().startsWith(appUrl() + QStringLiteral("#tgWebAppData=")));
        } else {
            QVERIFY(desktop.opened.isEmpty());
        }
        // The next mini-app starts a fresh host.
        MiniApp *next = launch("honest");
        QVERIFY(next);
        QTRY_VERIFY_WITH_TIMEOUT(!next->pageTitle().isEmpty(), 10000);
    }

    void aHostThatStopsAnsweringIsEndedAfterFiveSeconds()
    {
        ManualClock clock;
        ManualClock::Scope scope(clock);
        MiniApp *app = launch("silent");
        QVERIFY(app);
        QTRY_VERIFY_WITH_TIMEOUT(MiniAppHost::instance()->engineStarted(), 5000);
        QPointer<MiniApp> guard(app);
        // The first ping goes a second after the start; the host has five seconds to answer it.
        for (int ms = 0; ms < MiniAppHost::answerWithinMs; ms += 500) {
            clock.advance(500);
            QTest::qWait(20);
        }
        QVERIFY(guard);
        QVERIFY(MiniAppHost::instance()->running());
        clock.advance(2 * MiniAppHost::pingIntervalMs);
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(notice(), 5000);
        QCOMPARE(notice()->bodyText(), MiniApp::failureText());
        // An answering host outlives the same wait.
        MiniApp *next = launch("honest");
        QPointer<MiniApp> alive(next);
        QTRY_VERIFY_WITH_TIMEOUT(!next->pageTitle().isEmpty(), 10000);
        for (int ms = 0; ms < 3 * MiniAppHost::answerWithinMs; ms += 250) {
            clock.advance(250);
            QTest::qWait(10);
        }
        QVERIFY(alive);
        QVERIFY(MiniAppHost::instance()->running());
        MiniAppHost::instance()->stop(); // its watchdog is on this test's clock
    }

    void theLinkRefusesFramesItCannotRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("messages");
        QTest::addColumn<bool>("broken");
        auto frame = [](const QByteArray &body) {
            QByteArray head(4, '\0');
            head[0] = char(body.size() >> 24), head[1] = char(body.size() >> 16), head[2] = char(body.size() >> 8),
            head[3] = char(body.size());
            return head + body;
        };
        QTest::newRow("two frames") << frame("{\"t\":1}") + frame("{\"t\":2}") << 2 << false;
        QTest::newRow("half a frame waits") << frame("{\"t\":1}").left(6) << 0 << false;
        QTest::newRow("an empty frame") << frame("") << 0 << true;
        QTest::newRow("an array") << frame("[1]") << 0 << true;
        QTest::newRow("not JSON after a good one") << frame("{}") + frame("{") << 1 << true;
        QTest::newRow("over the cap") << QByteArray("\x00\x01\x00\x01", 4) << 0 << true;
    }
    void theLinkRefusesFramesItCannotRead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, messages);
        QFETCH(bool, broken);
        int pair[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        FramedChannel a(pair[0]);
        int got = 0;
        bool failed = false;
        connect(&a, &FramedChannel::received, this, [&] { ++got; });
        connect(&a, &FramedChannel::broken, this, [&] { failed = true; });
        a.feed(bytes);
        ::close(pair[1]);
        QCOMPARE(got, messages);
        QCOMPARE(failed, broken);
    }
};

VORN_TEST_MAIN_WITH(TestMiniAppHost, QApplication, QStringLiteral("VornArdis"), testenv::isolateTemp(),
                    QApplication::setQuitOnLastWindowClosed(false))

#include "tst_miniapphost.moc"
