// The mini-app window with its page in the page host: the demo page of the stand-in (over https
// with a test CA) opens, talks through the bridge, sends data and closes; a launch address that
// redirects keeps its bridge, a page that moved to plain http elsewhere is no longer heard; links
// go out for http and https only, and not in floods; the main button and the viewport follow
// the page's rules; a host that is killed or cannot start its engine never takes the program down.
#include "core/accountsession.h"
#include "core/serviceaddress.h"
#include "devserver/bots.h"
#include "tests/bots/miniapp_env.h"
#include "tests/questions.h"
#include "ui/theme.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Records what would have gone to the desktop's handlers.
class Desktop : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

// Processes this one was left as the parent of, living: its own children, and (as it is made a
// subreaper) whatever their children left behind when they ended.
QStringList childrenLeft()
{
    QStringList left;
    const QString me = QString::number(::getpid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromLocal8Bit(stat.readAll());
        // "pid (name) state ppid …": the name may hold blanks and brackets.
        const QStringList rest = line.mid(line.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        if (rest.size() > 1 && rest.at(1) == me && rest.at(0) != QLatin1String("Z"))
            left.append(line.left(line.lastIndexOf(QLatin1Char(')')) + 1));
    }
    return left;
}

} // namespace

class TestMiniApp : public QObject
{
    Q_OBJECT

    miniapptest::Service service;
    QPointer<AccountSession> session; // the account signed in, once a case switches
    std::unique_ptr<QWidget> opener;
    Desktop desktop;

    dev::Server &server() { return *service.server; }

    MiniApp *launch(const QString &chatId, const QString &url = {})
    {
        return MiniApp::open(opener.get(), QStringLiteral("u7"), chatId, url.isEmpty() ? service.appUrl() : url,
                             QStringLiteral("Погодный бот"));
    }

    // Signs the session in as user, as a switch of accounts does.
    void signInAs(const QString &user)
    {
        const QJsonObject tokens = server().issueTokens(user, SessionStore::instance().deviceId);
        SessionStore::instance().save(tokens.value("accessToken").toString(), tokens.value("refreshToken").toString(), user);
        if (session)
            session->end();
        session = new AccountSession;
    }
    QString storedValue(MiniApp *app) { return miniapptest::evaluate(app, "localStorage.getItem('vorn') || ''").toString(); }

    static QString log(MiniApp *app) { return miniapptest::evaluate(app, "window.vornLog.join('\\n')").toString(); }
    static void click(MiniApp *app, const char *id)
    {
        miniapptest::evaluate(app, QStringLiteral("document.getElementById('%1').click()").arg(QLatin1String(id)));
    }
    static void post(MiniApp *app, const char *type, const QJsonObject &data)
    {
        miniapptest::evaluate(app, QStringLiteral("TelegramWebviewProxy.postEvent('%1', '%2')")
                                       .arg(QLatin1String(type), QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))));
    }
    // The heights the page was told, in order.
    static QList<int> viewportHeights(MiniApp *app)
    {
        const QJsonArray lines = miniapptest::evaluate(app, "window.vornLog").toArray();
        QList<int> heights;
        for (const QJsonValue &line : lines) {
            const QString text = line.toString();
            if (text.startsWith(QStringLiteral("← viewport_changed ")))
                heights.append(QJsonDocument::fromJson(text.mid(19).toUtf8()).object().value("height").toInt(-1));
        }
        return heights;
    }
    static QuestionCard *notice()
    {
        return questions::shown();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Whatever the page host starts and leaves behind becomes ours, so the end can count it.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        Theme::instance();
        if (!service.start())
            QSKIP("openssl or the TLS stand-in is not available");
        for (const char *scheme : {"http", "https", "file", "tg"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &desktop, "open");
        opener = std::make_unique<QWidget>();
        opener->resize(1000, 760);
        opener->show();
    }

    void cleanup()
    {
        while (MiniApp *app = miniapptest::openWindow())
            delete app;
        while (QuestionCard *card = notice())
            delete card;
        desktop.opened.clear();
    }

    void cleanupTestCase()
    {
        for (const char *scheme : {"http", "https", "file", "tg"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        opener.reset();
        // No page host, and nothing a host started (its engine's processes, a session bus), is
        // left once it has ended.
        if (MiniAppHost::instance()->running()) {
            const QString host = QStringLiteral("(%1)").arg(QFileInfo(MiniAppHost::program()).fileName().left(15));
            QVERIFY2(childrenLeft().join(QLatin1Char(' ')).contains(host), "the count sees a running host");
        }
        MiniAppHost::instance()->quit();
        QTRY_VERIFY2_WITH_TIMEOUT(childrenLeft().isEmpty(), qPrintable(childrenLeft().join(QLatin1String(", "))), 15000);
    }

    // What a page stores is the account's: kept when the host is asked to end just after the
    // write, not seen by another account, and gone once the account's storage is forgotten.
    void eachAccountHasItsOwnStorageKeptAcrossQuits()
    {
        const QString me = service.me, other = QStringLiteral("u2");
        auto back = qScopeGuard([&] { signInAs(me); });
        MiniApp *app = launch(service.botChat());
        QVERIFY(app && miniapptest::demoReady(app));
        QCOMPARE(MiniAppHost::instance()->account(), me);
        miniapptest::evaluate(app, "localStorage.setItem('vorn', 'первый'); 1");
        delete app;
        MiniAppHost::instance()->quit(); // as when the program quits
        QVERIFY(!MiniAppHost::instance()->running());

        app = launch(service.botChat());
        QVERIFY(app && miniapptest::demoReady(app));
        QCOMPARE(storedValue(app), QStringLiteral("первый"));
        delete app;

        signInAs(other);
        app = launch(dev::Chats::of(server()).directBetween(other, QStringLiteral("u7")).id);
        QVERIFY(app && miniapptest::demoReady(app));
        QCOMPARE(MiniAppHost::instance()->account(), other);
        QCOMPARE(storedValue(app), QString());
        miniapptest::evaluate(app, "localStorage.setItem('vorn', 'второй'); 1");
        delete app;
        QVERIFY(MiniAppHost::storageFolder(me) != MiniAppHost::storageFolder(other));

        // The first account signs out: its storage goes, the other's stays.
        MiniAppHost::instance()->forgetAccountStorage(me);
        QVERIFY(!QFileInfo::exists(MiniAppHost::storageFolder(me)));
        QVERIFY(!QFileInfo::exists(MiniAppHost::cacheFolder(me)));
        MiniAppHost::instance()->forgetAccountStorage(me); // a second time finds nothing to do
        QVERIFY(QFileInfo::exists(MiniAppHost::storageFolder(other)));
        // A host serving the account whose storage goes is ended first.
        QVERIFY(MiniAppHost::instance()->running());
        MiniAppHost::instance()->forgetAccountStorage(other);
        QVERIFY(!MiniAppHost::instance()->running());
        QVERIFY(!QFileInfo::exists(MiniAppHost::storageFolder(other)));

        signInAs(me);
        app = launch(service.botChat());
        QVERIFY(app && miniapptest::demoReady(app));
        QCOMPARE(storedValue(app), QString());
    }

    // The folder is named from the id, never by it: no id reaches another path.
    void anAccountFolderIsNamedSafelyFromItsId_data()
    {
        QTest::addColumn<QString>("userId");
        for (const char *id : {"u1", "..", ".", "../../etc", "/etc/passwd", "a/b", "u1\n", "имя"})
            QTest::newRow(id) << QString::fromUtf8(id);
    }
    void anAccountFolderIsNamedSafelyFromItsId()
    {
        QFETCH(QString, userId);
        const QString folder = MiniAppHost::storageFolder(userId);
        const QString root = QFileInfo(MiniAppHost::storageFolder(QStringLiteral("u1"))).path();
        QCOMPARE(QFileInfo(folder).path(), root);
        QVERIFY(QFileInfo(folder).fileName().contains(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))));
        QCOMPARE(QFileInfo(MiniAppHost::cacheFolder(userId)).fileName(), QFileInfo(folder).fileName());
        QVERIFY(MiniAppHost::storageFolder(QString()).isEmpty());
    }

    // A host whose link closes before (or while) its engine is made ends by itself.
    void aHostWhoseLinkClosesAtOnceEnds()
    {
        int pair[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        QTemporaryDir dir;
        QProcess host;
        host.setProgram(MiniAppHost::program());
        host.setArguments({QStringLiteral("--channel=%1").arg(pair[1]), QStringLiteral("--storage=") + dir.filePath("s"),
                           QStringLiteral("--cache=") + dir.filePath("c")});
        QProcessEnvironment env = MiniAppHost::helperEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        host.setProcessEnvironment(env);
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const int childEnd = pair[1];
        host.setChildProcessModifier([childEnd] { ::fcntl(childEnd, F_SETFD, 0); });
        host.start();
        ::close(pair[0]);
        ::close(pair[1]);
        QVERIFY(host.waitForStarted());
        const bool ended = host.waitForFinished(30000);
        if (!ended) {
            host.kill();
            host.waitForFinished();
        }
        QVERIFY2(ended, "the host outlived its link");
    }

    void theDemoPageSendsDataSetsTheMainButtonAsksForTheThemeAndCloses()
    {
        const QString chat = service.botChat();
        MiniApp *app = launch(chat);
        QVERIFY(app);
        // The window is up on the click, loading, before the service has even signed the launch.
        QVERIFY(app->isVisible());
        QVERIFY(app->loadingLabel->isVisible());
        QCOMPARE(app->windowTitle(), QStringLiteral("Погодный бот"));
        QVERIFY(miniapptest::demoReady(app));
        QTRY_VERIFY_WITH_TIMEOUT(app->loadingLabel->isHidden(), 10000);
        QCOMPARE(app->launchOrigin(), QStringLiteral("https://127.0.0.1:%1").arg(server().port()));

        // The launch data arrived in the fragment, signed for this user.
        const QString initData = miniapptest::evaluate(app, "window.vornLaunch.initData").toString();
        QVERIFY2(initData.contains(QLatin1String("hash=")), qPrintable(initData));
        QCOMPARE(miniapptest::evaluate(app, "window.vornLaunch.version").toString(), QStringLiteral("7.0"));

        // Asked at start-up: the theme and the viewport came back.
        QTRY_VERIFY2_WITH_TIMEOUT(log(app).contains(QStringLiteral("← theme_changed")), qPrintable(log(app)), 10000);
        QVERIFY(log(app).contains(QStringLiteral("\"bg_color\":\"%1\"").arg(Theme::instance().window.name())));
        QTRY_VERIFY_WITH_TIMEOUT(log(app).contains(QStringLiteral("← viewport_changed")), 10000);

        // The back bar and its button.
        click(app, "back");
        QTRY_VERIFY_WITH_TIMEOUT(!app->backBar->isHidden(), 10000);
        app->backButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(log(app).contains(QStringLiteral("← back_button_pressed")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(app->backBar->isHidden(), 10000);

        // The main button, with "&" shown as itself and the page's colour.
        click(app, "main");
        QTRY_VERIFY_WITH_TIMEOUT(!app->mainButton->isHidden(), 10000);
        QCOMPARE(app->mainButton->text(), QStringLiteral("Прислать прогноз && карту"));
        QVERIFY(app->mainButton->isEnabled());
        QVERIFY(app->mainButton->styleSheet().contains(QLatin1String("#2ea043")));

        // Its press reaches the page, which sends data: the stand-in gets it with the user's token
        // and the window closes.
        QPointer<MiniApp> guard(app);
        app->mainButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(dev::Bots::of(server()).received.size(), 1, 10000);
        const dev::WebAppData got = dev::Bots::of(server()).received.first();
        QCOMPARE(got.userId, service.me);
        QCOMPARE(got.botId, QStringLiteral("u7"));
        QCOMPARE(got.chatId, chat);
        QCOMPARE(got.data, QStringLiteral("forecast:moscow:week"));
        dev::Bots::of(server()).received.clear();
    }

    void closeEventsCloseTheWindow_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("the close button") << "document.getElementById('close').click()";
        QTest::newRow("window.close()") << "window.close()";
        QTest::newRow("data without a value") << "TelegramWebviewProxy.postEvent('web_app_data_send', '{}')";
    }
    void closeEventsCloseTheWindow()
    {
        QFETCH(QString, script);
        MiniApp *app = launch(service.botChat());
        QVERIFY(app && miniapptest::demoReady(app));
        QPointer<MiniApp> guard(app);
        app->runScript(script);
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 10000);
        QTest::qWait(200);
        QVERIFY(dev::Bots::of(server()).received.isEmpty());
    }

    void aLaunchAddressThatRedirectsToAnotherHostKeepsItsBridge()
    {
        const QString chat = service.botChat();
        MiniApp *app = launch(chat, server().baseUrl() + QStringLiteral("/webapps/demo/moved"));
        QVERIFY(app && miniapptest::demoReady(app));
        QCOMPARE(app->pageUrl().host(), QStringLiteral("localhost"));
        QCOMPARE(app->launchOrigin(), QStringLiteral("https://127.0.0.1:%1").arg(server().port()));
        // The launch data came along; the page's start-up questions were answered there.
        QVERIFY(miniapptest::evaluate(app, "window.vornLaunch.initData").toString().contains(QLatin1String("hash=")));
        QTRY_VERIFY2_WITH_TIMEOUT(log(app).contains(QStringLiteral("← theme_changed")), qPrintable(log(app)), 10000);
        click(app, "back");
        QTRY_VERIFY_WITH_TIMEOUT(!app->backBar->isHidden(), 10000);
        click(app, "main");
        QTRY_VERIFY_WITH_TIMEOUT(!app->mainButton->isHidden(), 10000);
        QPointer<MiniApp> guard(app);
        app->mainButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(dev::Bots::of(server()).received.size(), 1, 10000);
        QCOMPARE(dev::Bots::of(server()).received.first().chatId, chat);
        dev::Bots::of(server()).received.clear();
    }

    void aPageNavigatedToPlainHttpElsewhereIsNoLongerHeard()
    {
        dev::Server plain;
        QVERIFY(plain.listen(0));
        MiniApp *app = launch(service.botChat());
        QVERIFY(app && miniapptest::demoReady(app));
        // The same page over plain http from another stand-in (the other name of this machine).
        const QString elsewhere = QStringLiteral("http://localhost:%1/webapps/demo/weather").arg(plain.port());
        QSignalSpy loaded(app, &MiniApp::pageLoaded);
        miniapptest::evaluate(app, QStringLiteral("location.href = '%1'").arg(elsewhere));
        QTRY_COMPARE_WITH_TIMEOUT(app->pageUrl().port(), int(plain.port()), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 10000);
        QVERIFY(miniapptest::demoReady(app));
        QVERIFY(!app->heardFrom(app->pageUrl()));
        click(app, "main");
        click(app, "back");
        click(app, "send");
        QTest::qWait(500);
        QVERIFY(app->mainButton->isHidden());
        QVERIFY(app->backBar->isHidden());
        QVERIFY(miniapptest::openWindow());
        QVERIFY(!log(app).contains(QStringLiteral("← theme_changed")));
        QVERIFY(dev::Bots::of(server()).received.isEmpty());
        QVERIFY(dev::Bots::of(plain).received.isEmpty());
    }

    void theMainButtonTakesEachSetupWhole()
    {
        MiniApp *app = launch(service.botChat());
        QVERIFY(app && miniapptest::demoReady(app));
        const QString accent = Theme::instance().accent.name();
        struct Step {
            QJsonObject setup;
            bool visible;
            bool enabled;
            QString text;
            QString background;
            QString foreground;
        };
        const QList<Step> steps{
            // Visible with no text stays hidden.
            {{{"text", ""}, {"is_visible", true}}, false, true, "", accent, "#ffffff"},
            // Inactive: shown, disabled, in the accent colour with white text.
            {{{"text", "Купить"}, {"is_visible", true}, {"is_active", false}}, true, false, "Купить", accent, "#ffffff"},
            // The page's colours.
            {{{"text", "Оплатить"}, {"is_visible", true}, {"color", "#123456"}, {"text_color", "#abcdef"}}, true, true,
             "Оплатить", "#123456", "#abcdef"},
            // Only a text: every other member falls back to its default, so it hides again.
            {{{"text", "Только текст"}}, false, true, "Только текст", accent, "#ffffff"},
            // Members of the wrong type count as missing.
            {{{"text", 5}, {"is_visible", "yes"}, {"is_active", 0}, {"color", true}}, false, true, "", accent, "#ffffff"},
        };
        int i = 0;
        for (const Step &step : steps) {
            // A back-button echo after each setup tells when the host has passed the setup on.
            post(app, "web_app_setup_main_button", step.setup);
            post(app, "web_app_setup_back_button", {{"is_visible", i % 2 == 0}});
            QTRY_COMPARE_WITH_TIMEOUT(app->backBar->isHidden(), i % 2 != 0, 5000);
            const QString what = QString::number(i++);
            QVERIFY2(app->mainButton->isHidden() == !step.visible, qPrintable(what));
            QVERIFY2(app->mainButton->isEnabled() == step.enabled, qPrintable(what));
            QCOMPARE(app->mainButton->text(), step.text);
            const QString sheet = app->mainButton->styleSheet();
            QVERIFY2(sheet.contains(QStringLiteral("background: %1;").arg(step.background)), qPrintable(what + sheet));
            QVERIFY2(sheet.contains(QStringLiteral("color: %1;").arg(step.foreground)), qPrintable(what + sheet));
            QCOMPARE(app->mainButton->minimumHeight(), 46);
        }
    }

    void theViewportIsTheHeightLeftToThePage()
    {
        MiniApp *app = launch(service.botChat());
        QVERIFY(app && miniapptest::demoReady(app));
        // The start-up question was answered with the page area's height.
        QTRY_VERIFY_WITH_TIMEOUT(!viewportHeights(app).isEmpty(), 10000);
        QCOMPARE(viewportHeights(app).last(), app->host->height());
        const int full = app->host->height();
        // The main button and the back bar take their room from it.
        click(app, "main");
        click(app, "back");
        QTRY_VERIFY_WITH_TIMEOUT(!app->mainButton->isHidden() && !app->backBar->isHidden(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(app->host->height() < full, 5000);
        click(app, "viewport");
        QTRY_COMPARE_WITH_TIMEOUT(viewportHeights(app).size(), 2, 10000);
        const int narrowed = viewportHeights(app).last();
        QCOMPARE(narrowed, app->host->height());
        QVERIFY2(full - narrowed >= 46 + app->backBar->height(), qPrintable(QStringLiteral("%1 -> %2").arg(full).arg(narrowed)));
        // Resizing the window is not reported unasked; asked again, the new height comes.
        app->resize(app->width(), app->height() + 40);
        QTRY_COMPARE_WITH_TIMEOUT(app->host->height(), narrowed + 40, 5000);
        QTest::qWait(200);
        QCOMPARE(viewportHeights(app).size(), 2);
        click(app, "viewport");
        QTRY_COMPARE_WITH_TIMEOUT(viewportHeights(app).size(), 3, 10000);
        QCOMPARE(viewportHeights(app).last(), narrowed + 40);
    }

    void linksGoOutForHttpAndHttpsOnlyAndNotInFloods()
    {
        MiniApp *app = launch(service.botChat());
        QVERIFY(app && miniapptest::demoReady(app));
        const QString start = app->pageUrl().toString();
        // A file: link neither loads in the view nor goes to the desktop.
        miniapptest::evaluate(app, "TelegramWebviewProxy.postEvent('web_app_open_link', JSON.stringify({url: 'file:///etc/passwd'}));"
                                   "window.open('file:///etc/passwd');"
                                   "var a = document.createElement('a'); a.href = 'file:///etc/passwd'; document.body.appendChild(a); a.click();");
        QTest::qWait(500);
        QVERIFY(desktop.opened.isEmpty());
        QCOMPARE(app->pageUrl().toString(), start);
        // A short link is the network's; http and https go out, three at once and no more.
        click(app, "tglink");
        QTRY_COMPARE_WITH_TIMEOUT(desktop.opened.size(), 1, 5000);
        QCOMPARE(desktop.opened.first(), QUrl(baseUrl() + QStringLiteral("/weather_bot")));
        for (int i = 0; i < 5; ++i)
            click(app, "link");
        QTest::qWait(500);
        QCOMPARE(desktop.opened.size(), MiniApp::linkBurst);
    }

    void thePagesColoursMustBeColours_data()
    {
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hex") << "#123456" << "#123456";
        QTest::newRow("a name") << "red" << "#ff0000";
        QTest::newRow("style sheet injection") << "red; } QWidget { background: url(/etc/passwd)" << "accent";
        QTest::newRow("empty") << "" << "accent";
    }
    void thePagesColoursMustBeColours()
    {
        QFETCH(QString, color);
        QFETCH(QString, expected);
        if (expected == QLatin1String("accent"))
            expected = Theme::instance().accent.name();
        MiniApp *app = launch(service.botChat());
        QVERIFY(app && miniapptest::demoReady(app));
        const QJsonObject setup{{"text", "OK"}, {"is_visible", true}, {"color", color}, {"text_color", color}};
        miniapptest::evaluate(app, QStringLiteral("TelegramWebviewProxy.postEvent('web_app_setup_main_button', '%1')")
                                       .arg(QString::fromUtf8(QJsonDocument(setup).toJson(QJsonDocument::Compact))));
        QTRY_VERIFY_WITH_TIMEOUT(!app->mainButton->isHidden(), 5000);
        const QString sheet = app->mainButton->styleSheet();
        QVERIFY2(sheet.contains(QStringLiteral("background: %1;").arg(expected)), qPrintable(sheet));
        QVERIFY(!sheet.contains(QLatin1String("url(")));
    }

    void oversizedEventsAreDropped()
    {
        MiniApp *app = launch(service.botChat());
        QVERIFY(app && miniapptest::demoReady(app));
        const QString padding(MiniApp::maxEventBytes, QLatin1Char('x'));
        miniapptest::evaluate(app, QStringLiteral("TelegramWebviewProxy.postEvent('web_app_setup_main_button', "
                                                  "JSON.stringify({text: 'big', is_visible: true, pad: '%1'}))").arg(padding));
        miniapptest::evaluate(app, "TelegramWebviewProxy.postEvent('web_app_setup_back_button', JSON.stringify({is_visible: true}))");
        QTRY_VERIFY_WITH_TIMEOUT(!app->backBar->isHidden(), 5000);
        QVERIFY(app->mainButton->isHidden());
    }

    void aGrabShowsTheWindowWithThePage()
    {
        MiniApp *app = launch(service.botChat());
        QVERIFY(app && miniapptest::demoReady(app));
        click(app, "main");
        QTRY_VERIFY_WITH_TIMEOUT(!app->mainButton->isHidden(), 5000);
        QTest::qWait(500);
        const QImage shot = app->screen()->grabWindow(app->winId()).toImage();
        QVERIFY(!shot.isNull());
        const QString dir = qEnvironmentVariable("VORN_TEST_SCRATCH", QDir::tempPath());
        QVERIFY(shot.save(dir + QStringLiteral("/miniapp.png")));
        // The page drew something: the view's area is not one flat colour.
        const QRect page = app->host->geometry();
        QSet<QRgb> colours;
        for (int y = page.top() + 10; y < page.bottom() - 10; y += 7)
            for (int x = page.left() + 10; x < page.right() - 10; x += 7)
                colours.insert(shot.pixel(x, y));
        QVERIFY2(colours.size() > 8, qPrintable(QString::number(colours.size())));
    }

    void aPageFloodingEventsLeavesTheProgramResponsive()
    {
        MiniApp *app = launch(service.botChat());
        QVERIFY(app && miniapptest::demoReady(app));
        const qint64 pid = MiniAppHost::instance()->processId();
        const int before = viewportHeights(app).size();
        // Twenty thousand events back to back, every other one a viewport request the program answers:
        // the answers count what was handled, which the event limit bounds by the time the flood took.
        QElapsedTimer took;
        took.start();
        miniapptest::evaluate(app, "for (var i = 0; i < 20000; ++i) TelegramWebviewProxy.postEvent(i % 2 ? 'web_app_request_viewport' : "
                                   "'web_app_setup_main_button', JSON.stringify({text: 'n' + i, is_visible: true}));", 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!app->mainButton->isHidden(), 10000);
        QVERIFY(app->mainButton->text().startsWith(QLatin1Char('n')));
        // What is still on its way comes at the limit's pace: settled once half a second brings nothing.
        int answered = viewportHeights(app).size() - before;
        for (int last = -1, rounds = 0; answered != last && rounds < 40; ++rounds) {
            last = answered;
            QTest::qWait(500);
            answered = viewportHeights(app).size() - before;
        }
        const double seconds = took.elapsed() / 1000.0;
        // Two handled events per answer; one more for the refill's rounding and one for the alternation.
        const double handledAtMost = MiniApp::eventBurst + MiniApp::eventsPerSecond * seconds + 2;
        QVERIFY2(answered > 0 && 2 * answered <= handledAtMost,
                 qPrintable(QStringLiteral("%1 answers in %2 s").arg(answered).arg(seconds)));
        QVERIFY2(answered < 1000, qPrintable(QStringLiteral("%1 of 10000 answered").arg(answered)));
        // The window and the host go on, and the page is heard again once the flood is over.
        QCOMPARE(MiniAppHost::instance()->processId(), pid);
        QTest::qWait(2000);
        post(app, "web_app_setup_main_button", {{"text", "после"}, {"is_visible", true}});
        QTRY_COMPARE_WITH_TIMEOUT(app->mainButton->text(), QStringLiteral("после"), 5000);
    }

    void aKilledHostClosesItsWindowsWithAMessageAndTheNextStartsAfresh()
    {
        MiniApp *first = launch(service.botChat());
        MiniApp *second = launch(service.botChat());
        QVERIFY(first && second && miniapptest::demoReady(first) && miniapptest::demoReady(second));
        const qint64 pid = MiniAppHost::instance()->processId();
        QVERIFY(pid > 0);
        QPointer<MiniApp> a(first), b(second);
        ::kill(pid_t(pid), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!a && !b, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(notice(), 5000);
        QCOMPARE(notice()->bodyText(), MiniApp::failureText());
        QVERIFY(desktop.opened.isEmpty());
        delete notice();
        // The program goes on: the next mini-app starts a fresh host and works.
        MiniApp *next = launch(service.botChat());
        QVERIFY(next && miniapptest::demoReady(next));
        QVERIFY(MiniAppHost::instance()->processId() != pid);
        click(next, "back");
        QTRY_VERIFY_WITH_TIMEOUT(!next->backBar->isHidden(), 10000);
    }

    void anEngineThatCannotRunSendsTheAddressToTheBrowser()
    {
        if (::geteuid() != 0)
            QSKIP("only as root does the web engine refuse to start here");
        // As root and with the sandbox on (never turned off by the program), the engine refuses.
        MiniAppHost::instance()->stop();
        miniapptest::keepTheSandbox();
        MiniApp *app = launch(service.botChat());
        QVERIFY(app);
        QPointer<MiniApp> guard(app);
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 20000);
        QCOMPARE(desktop.opened.size(), 1);
        const QUrl sent = desktop.opened.first();
        QCOMPARE(sent.toString(QUrl::RemoveFragment), service.appUrl());
        QVERIFY(sent.fragment().startsWith(QLatin1String("tgWebAppData=")));
        QTRY_VERIFY_WITH_TIMEOUT(notice(), 5000);
        QCOMPARE(notice()->bodyText(), MiniApp::browserFallbackText());
        miniapptest::letTheEngineRun();
    }

    // Neither the engine nor a browser: the notice says the page did not open (never that the
    // browser has it) and gives the address, which one press copies with its launch data.
    void withoutAnyBrowserTheNoticeGivesTheAddress()
    {
        if (::geteuid() != 0)
            QSKIP("only as root does the web engine refuse to start here");
        MiniAppHost::instance()->stop();
        miniapptest::keepTheSandbox();
        // No handler and no browser to be found on the way: opening the address fails.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        const QByteArray path = qgetenv("PATH"), browser = qgetenv("BROWSER");
        qputenv("PATH", "/nonexistent");
        qunsetenv("BROWSER");
        MiniApp *app = launch(service.botChat());
        QVERIFY(app);
        QPointer<MiniApp> guard(app);
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 20000);
        qputenv("PATH", path);
        if (!browser.isEmpty())
            qputenv("BROWSER", browser);
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &desktop, "open");
        miniapptest::letTheEngineRun();
        QTRY_VERIFY_WITH_TIMEOUT(notice(), 5000);
        QCOMPARE(notice()->bodyText(), MiniApp::browserFailureText(service.appUrl()));
        QVERIFY(desktop.opened.isEmpty());
        QGuiApplication::clipboard()->clear();
        notice()->answer(QuestionCard::Yes);
        const QUrl copied(QGuiApplication::clipboard()->text());
        QCOMPARE(copied.toString(QUrl::RemoveFragment), service.appUrl());
        QVERIFY(copied.fragment().startsWith(QLatin1String("tgWebAppData=")));
    }
};

VORN_TEST_MAIN_WITH(TestMiniApp, QApplication, QStringLiteral("VornArdis"), miniapptest::prepare(),
                    QApplication::setQuitOnLastWindowClosed(false))

#include "tst_miniapp.moc"
