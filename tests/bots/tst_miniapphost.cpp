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

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Takes the place of the system's browser: initTestCase names it as the handler for http and
// https, so an address sent out is kept in a list that the tests can count and read.
class Desktop : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices finds this by the name "open" through the meta-object, so it has to stay a
    // slot that takes one QUrl.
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
    // Kept from the login so that a test can search for it in what the host was given.
    QString accessToken;

    // The server picks its port when it starts listening, so this is of use only after
    // initTestCase.
    QString appUrl() const { return server.baseUrl() + QStringLiteral("/webapps/demo/weather"); }
    // The mode and the path in go reach the fake host as environment variables, which a process
    // gets once, at its start. Hence the order: the old host is stopped, the environment is set,
    // and only then is the window opened. The window may delete itself later, so tests that wait
    // for its end hold it in a QPointer.
    MiniApp *launch(const QByteArray &mode, const QString &go = {})
    {
        MiniAppHost::instance()->stop();
        QProcessEnvironment env;
        env.insert(QStringLiteral("VORN_FAKE_WEBHOST_MODE"), QString::fromLatin1(mode));
        env.insert(QStringLiteral("VORN_FAKE_WEBHOST_GO"), go);
        MiniAppHost::setExtraEnvironment(env);
        return MiniApp::open(opener.get(), QStringLiteral("u7"), dev::Chats::of(server).directBetween(me, QStringLiteral("u7")).id,
                             appUrl(), QStringLiteral("Погодный бот"));
    }

private Q_SLOTS:
    // The order matters: the server listens before its address is handed to the client, and the
    // tokens are issued for the device id the session store already has, then saved there for the
    // launches to use.
    void initTestCase()
    {
        Theme::instance();
        MiniAppHost::setProgram(QStringLiteral(VORN_FAKE_WEBHOST_PATH));
        // Port 0 lets the system choose a free port, so runs side by side do not collide.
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

    // QtTest runs this after a failed test too, so a window or card left by an early return does
    // not reach the next test. Clearing the opened addresses lets each test expect a count from
    // zero.
    void cleanup()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<MiniApp *>(w))
                delete w;
        // The loop ends because a deleted card is no longer the one shown; a deferred delete would
        // leave the same card there and the loop would not finish.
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
        // The fake host answers this word with a report of what it received: the open message, its
        // arguments, its environment and its descriptors. The answer comes through the event loop,
        // so an empty object means it has not arrived yet.
        app->runScript(QStringLiteral("given"), [&](const QJsonValue &v) { given = v.toObject(); });
        QTRY_VERIFY_WITH_TIMEOUT(!given.isEmpty(), 10000);
        const QJsonObject open = given.value("open").toObject();
        QStringList keys = open.keys();
        // QJsonObject gives its keys sorted, so the expected list is in alphabetical order; a
        // field added to or dropped from the message fails here.
        QCOMPARE(keys, (QStringList{"background", "height", "t", "title", "url", "w", "width"}));
        const QString url = open.value("url").toString();
        QVERIFY2(url.startsWith(appUrl() + QStringLiteral("#tgWebAppData=")), qPrintable(url));
        QCOMPARE(open.value("background").toString(), Theme::instance().window.name());
        // Nothing of the session: not in what it was sent, not on its command line.
        const QString all = QString::fromUtf8(QJsonDocument(given).toJson());
        // Any string contains the empty string, so without this a login that gave no token would
        // look like a leak in the next check.
        QVERIFY(!accessToken.isEmpty());
        QVERIFY(!all.contains(accessToken));
        QVERIFY(!all.contains(QLatin1String("/api")));
        // The launch address itself holds the server's address, so only the command line can be
        // searched for it, not the whole report.
        for (const QJsonValue &arg : given.value("arguments").toArray())
            QVERIFY2(!arg.toString().contains(server.baseUrl()), qPrintable(arg.toString()));
        QVERIFY(MiniAppHost::instance()->engineStarted());
    }

    // Each mode tells the fake host how to misbehave; toBrowser says which of the two endings is
    // expected. Only the engine that cannot run leads to the browser.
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
        // The spy and the guard are in place before the wait below turns the event loop, where the
        // host's end is noticed.
        QSignalSpy ended(MiniAppHost::instance(), &MiniAppHost::ended);
        // Becomes null when the window is destroyed, so the wait proves deletion and not mere
        // hiding; app must not be used after it.
        QPointer<MiniApp> guard(app);
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(notice(), 5000);
        QVERIFY(!ended.isEmpty());
        QVERIFY2(notice()->bodyText() == (toBrowser ? MiniApp::browserFallbackText() : MiniApp::failureText()),
                 qPrintable(ended.last().at(1).toString()));
        QCOMPARE(MiniAppHost::instance()->running(), false);
        if (toBrowser) {
            // Exactly one address, and the signed one: the browser gets the launch data in the
            // fragment just as the host would have.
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

    // Time for the watchdog moves only when the test advances the clock, while the helper is a
    // real process that needs real time, so each advance is paired with a short qWait in which
    // messages can pass.
    void aHostThatStopsAnsweringIsEndedAfterFiveSeconds()
    {
        ManualClock clock;
        ManualClock::Scope scope(clock);
        MiniApp *app = launch("silent");
        QVERIFY(app);
        // The ping limit counts only once the engine has started; before that the much longer
        // limit for getting ready applies.
        QTRY_VERIFY_WITH_TIMEOUT(MiniAppHost::instance()->engineStarted(), 5000);
        QPointer<MiniApp> guard(app);
        // The first ping goes a second after the start; the host has five seconds to answer it.
        for (int ms = 0; ms < MiniAppHost::answerWithinMs; ms += 500) {
            clock.advance(500);
            QTest::qWait(20);
        }
        QVERIFY(guard);
        QVERIFY(MiniAppHost::instance()->running());
        // Two ping intervals take the clock from 5000 to 7000, past the limit at 6000.
        clock.advance(2 * MiniAppHost::pingIntervalMs);
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(notice(), 5000);
        QCOMPARE(notice()->bodyText(), MiniApp::failureText());
        // An answering host outlives the same wait.
        MiniApp *next = launch("honest");
        QPointer<MiniApp> alive(next);
        QTRY_VERIFY_WITH_TIMEOUT(!next->pageTitle().isEmpty(), 10000);
        // Sixty steps of 250 ms make 15 seconds on the clock, enough for several pings to fall
        // due; the pause in each step lets the answers be read in time.
        for (int ms = 0; ms < 3 * MiniAppHost::answerWithinMs; ms += 250) {
            clock.advance(250);
            QTest::qWait(10);
        }
        QVERIFY(alive);
        QVERIFY(MiniAppHost::instance()->running());
        MiniAppHost::instance()->stop(); // its watchdog is on this test's clock
    }

    // The helper's environment is the program's less what changes the engine or loads code, with
    // a session bus named (without one the bus library starts a bus that outlives the helper),
    // and it holds no descriptor but its link and the three standard ones.
    void theHostGetsACleanEnvironmentAndNoDescriptorButItsLink()
    {
        const QStringList dropped{"QTWEBENGINE_DISABLE_SANDBOX", "QTWEBENGINE_CHROMIUM_FLAGS", "QTWEBENGINEPROCESS_PATH",
                                  "QTWEBENGINE_RESOURCES_PATH", "QT_PLUGIN_PATH", "LD_PRELOAD"};
        // Taken before anything is changed. The guard puts it back on every way out, since a
        // failing QVERIFY returns from the middle of the function.
        const QProcessEnvironment before = QProcessEnvironment::systemEnvironment();
        auto restore = qScopeGuard([&] {
            for (const QString &name : dropped + QStringList{"DBUS_SESSION_BUS_ADDRESS"}) {
                // A variable that was absent is removed again rather than set to an empty value,
                // which programs can tell apart.
                if (before.contains(name))
                    qputenv(name.toLatin1(), before.value(name).toLocal8Bit());
                else
                    qunsetenv(name.toLatin1());
            }
        });
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --renderer-cmd-prefix=/bin/true");
        qputenv("QTWEBENGINEPROCESS_PATH", "/tmp/elsewhere/QtWebEngineProcess");
        qputenv("QTWEBENGINE_RESOURCES_PATH", "/tmp/elsewhere");
        qputenv("QT_PLUGIN_PATH", "/tmp/elsewhere");
        // The loader reads this when a process starts, so it does nothing to the running test and
        // could act only on children.
        qputenv("LD_PRELOAD", "libvorn-test-absent.so");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        const int leaked = ::open("/dev/null", O_RDONLY); // no close-on-exec
        // Descriptors 0 to 2 are allowed in the helper, so a leak that landed on one of them would
        // go unnoticed in the final comparison.
        QVERIFY(leaked > 2);
        auto closeLeaked = qScopeGuard([&] { ::close(leaked); });

        MiniApp *app = launch("honest");
        QVERIFY(app);
        QTRY_VERIFY_WITH_TIMEOUT(!app->pageTitle().isEmpty(), 10000);
        QJsonObject given;
        app->runScript(QStringLiteral("given"), [&](const QJsonValue &v) { given = v.toObject(); });
        QTRY_VERIFY_WITH_TIMEOUT(!given.isEmpty(), 10000);

        QHash<QString, QString> env;
        // Split at the first equals sign only: "A=b=c" gives the name A and the value "b=c".
        for (const QJsonValue &line : given.value("environment").toArray()) {
            const QString text = line.toString();
            env.insert(text.section(QLatin1Char('='), 0, 0), text.section(QLatin1Char('='), 1));
        }
        for (const QString &name : dropped)
            QVERIFY2(!env.contains(name), qPrintable(name));
        const QString bus = env.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QVERIFY2(!bus.isEmpty() && !bus.startsWith(QLatin1String("autolaunch:")), qPrintable(bus));
        // HOME coming through unchanged and the mode being present show that the environment is
        // filtered and added to, not emptied.
        QCOMPARE(env.value(QStringLiteral("HOME")), before.value(QStringLiteral("HOME")));
        QCOMPARE(env.value(QStringLiteral("VORN_FAKE_WEBHOST_MODE")), QStringLiteral("honest"));

        int channel = -1;
        // The prefix is ten characters long, so "--channel=5" gives 5. With no such argument the
        // value stays -1, which matches no descriptor and fails the comparison.
        for (const QJsonValue &arg : given.value("arguments").toArray())
            if (arg.toString().startsWith(QLatin1String("--channel=")))
                channel = arg.toString().mid(10).toInt();
        QList<int> fds;
        for (const QJsonValue &fd : given.value("descriptors").toArray())
            fds.append(fd.toInt());
        std::sort(fds.begin(), fds.end());
        // Both sides are in ascending order, so a descriptor inherited by mistake shows up as an
        // extra entry.
        QCOMPARE(fds, (QList<int>{0, 1, 2, channel}));
    }

    // Until it says it is ready a helper is making its engine: a slow start is waited for far
    // longer than an answer to a ping, and then the page works as ever.
    void aHostSlowToStartIsWaitedFor()
    {
        ManualClock clock;
        ManualClock::Scope scope(clock);
        QTemporaryDir dir;
        // The slow host holds back its ready message until this file exists, which lets the test
        // choose the moment.
        const QString go = dir.filePath(QStringLiteral("go"));
        MiniApp *app = launch("slow", go);
        QVERIFY(app);
        QPointer<MiniApp> guard(app);
        QTRY_VERIFY_WITH_TIMEOUT(!app->launchOrigin().isEmpty(), 10000); // signed, and waiting for the host
        // Forty steps of 500 ms make 20 seconds, four times the limit for a ping. This has to stay
        // below readyWithinMs, or the host would rightly be ended here.
        for (int ms = 0; ms < 4 * MiniAppHost::answerWithinMs; ms += 500) {
            clock.advance(500);
            QTest::qWait(5);
        }
        QVERIFY(guard);
        QVERIFY(MiniAppHost::instance()->running());
        QVERIFY(!MiniAppHost::instance()->engineStarted());
        QFile(go).open(QIODevice::WriteOnly);
        QTRY_VERIFY_WITH_TIMEOUT(!app->pageTitle().isEmpty(), 10000);
        QVERIFY(MiniAppHost::instance()->engineStarted());
        // From the ready message on the ping limit applies, so the host now has to keep answering
        // through 15 seconds of clock time.
        for (int ms = 0; ms < 3 * MiniAppHost::answerWithinMs; ms += 250) {
            clock.advance(250);
            QTest::qWait(5);
        }
        QVERIFY(guard);
        QVERIFY(MiniAppHost::instance()->running());
        MiniAppHost::instance()->stop(); // its watchdog is on this test's clock
    }

    // One that never gets ready is ended in the end, as an engine that cannot run here.
    void aHostThatNeverGetsReadyGoesToTheBrowser()
    {
        ManualClock clock;
        ManualClock::Scope scope(clock);
        QTemporaryDir dir;
        MiniApp *app = launch("slow", dir.filePath(QStringLiteral("never")));
        QVERIFY(app);
        QPointer<MiniApp> guard(app);
        QTRY_VERIFY_WITH_TIMEOUT(!app->launchOrigin().isEmpty(), 10000);
        // The clock stops one second short of the limit, where the window must still stand, and
        // the next 2000 ms carry it one second beyond.
        clock.advance(MiniAppHost::readyWithinMs - 1000);
        QTest::qWait(5);
        QVERIFY(guard);
        clock.advance(2000);
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(notice(), 5000);
        QCOMPARE(notice()->bodyText(), MiniApp::browserFallbackText());
        QCOMPARE(desktop.opened.size(), 1);
    }

    // After a stall of the program's thread the answers that wait in the socket are read before
    // the helper is judged.
    void answersWaitingAfterAStallAreReadBeforeJudging()
    {
        // The event loop must not turn between the first ping and the last advance: a qWait in
        // place of the sleep would read the answer in the ordinary way and the stall would not be
        // tested.
        ManualClock clock;
        ManualClock::Scope scope(clock);
        MiniApp *app = launch("honest");
        QVERIFY(app);
        QPointer<MiniApp> guard(app);
        QTRY_VERIFY_WITH_TIMEOUT(!app->pageTitle().isEmpty(), 10000);
        const qint64 pid = MiniAppHost::instance()->processId();
        clock.advance(MiniAppHost::pingIntervalMs); // the first ping
        QThread::msleep(300);                       // its answer arrives; nothing here reads it
        clock.advance(MiniAppHost::answerWithinMs); // the stall ends with all its timers at once
        QVERIFY(guard);
        // The same process id shows that the host survived, and was not ended and replaced by
        // another.
        QCOMPARE(MiniAppHost::instance()->processId(), pid);
        MiniAppHost::instance()->stop();
    }

    void theLinkRefusesFramesItCannotRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("messages");
        QTest::addColumn<bool>("broken");
        // Builds a frame as the link expects it: the body's length in four bytes, highest first,
        // then the body. {"t":1} has 7 bytes, so its head is 0, 0, 0, 7 and the frame is 11 bytes
        // long.
        auto frame = [](const QByteArray &body) {
            QByteArray head(4, '\0');
            head[0] = char(body.size() >> 24), head[1] = char(body.size() >> 16), head[2] = char(body.size() >> 8),
            head[3] = char(body.size());
            return head + body;
        };
        QTest::newRow("two frames") << frame("{\"t\":1}") + frame("{\"t\":2}") << 2 << false;
        // Six bytes are the whole head and two of the seven body bytes: the link waits for the
        // rest and reports no fault.
        QTest::newRow("half a frame waits") << frame("{\"t\":1}").left(6) << 0 << false;
        QTest::newRow("an empty frame") << frame("") << 0 << true;
        QTest::newRow("an array") << frame("[1]") << 0 << true;
        // The good frame is still delivered before the bad one breaks the link.
        QTest::newRow("not JSON after a good one") << frame("{}") + frame("{") << 1 << true;
        // The head announces 65537 bytes and no body follows, so the refusal rests on the length
        // alone. The size is given because the first byte is zero and would end a C string.
        QTest::newRow("over the cap") << QByteArray("\x00\x01\x00\x01", 4) << 0 << true;
    }
    void theLinkRefusesFramesItCannotRead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, messages);
        QFETCH(bool, broken);
        int pair[2];
        // The channel is built on a real descriptor, but the bytes go in through feed, so no event
        // loop is needed and the counts are complete when feed returns. The test itself closes
        // only the other end.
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
