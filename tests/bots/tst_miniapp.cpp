// The mini-app window on the web engine: the demo page of the stand-in (over https with a test
// CA) opens, talks through the bridge, sends data and closes; a page that moved to another origin
// is no longer heard; links go out for http and https only, and not in floods.
#include "core/serviceaddress.h"
#include "devserver/bots.h"
#include "tests/bots/miniapp_env.h"
#include "ui/theme.h"

#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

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

} // namespace

class TestMiniApp : public QObject
{
    Q_OBJECT

    miniapptest::Service service;
    std::unique_ptr<QWidget> opener;
    Desktop desktop;

    dev::Server &server() { return *service.server; }

    MiniApp *launch(const QString &chatId)
    {
        MiniApp::open(opener.get(), QStringLiteral("u7"), chatId, service.appUrl(), QStringLiteral("Погодный бот"));
        MiniApp *app = nullptr;
        (void)QTest::qWaitFor([&] { return (app = miniapptest::openWindow()) != nullptr; }, 10000);
        return app;
    }

    static QString log(MiniApp *app) { return miniapptest::evaluate(app, "window.vornLog.join('\\n')").toString(); }
    static void click(MiniApp *app, const char *id)
    {
        miniapptest::evaluate(app, QStringLiteral("document.getElementById('%1').click()").arg(QLatin1String(id)));
    }

private Q_SLOTS:
    void initTestCase()
    {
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
        desktop.opened.clear();
    }

    void cleanupTestCase()
    {
        for (const char *scheme : {"http", "https", "file", "tg"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        opener.reset();
    }

    void theDemoPageSendsDataSetsTheMainButtonAsksForTheThemeAndCloses()
    {
        const QString chat = service.botChat();
        MiniApp *app = launch(chat);
        QVERIFY(app);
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
        app->view()->page()->runJavaScript(script, QWebEngineScript::MainWorld);
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 10000);
        QTest::qWait(200);
        QVERIFY(dev::Bots::of(server()).received.isEmpty());
    }

    void aPageNavigatedToAnotherOriginIsNoLongerHeard()
    {
        MiniApp *app = launch(service.botChat());
        QVERIFY(app && miniapptest::demoReady(app));
        // The same page from another origin (the certificate also names localhost).
        const QString elsewhere = QStringLiteral("https://localhost:%1/webapps/demo/weather").arg(server().port());
        QSignalSpy loaded(app, &MiniApp::pageLoaded);
        miniapptest::evaluate(app, QStringLiteral("location.href = '%1'").arg(elsewhere));
        QTRY_COMPARE_WITH_TIMEOUT(app->view()->page()->url().host(), QStringLiteral("localhost"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 10000);
        QVERIFY(miniapptest::demoReady(app));
        click(app, "main");
        click(app, "back");
        click(app, "send");
        QTest::qWait(500);
        QVERIFY(app->mainButton->isHidden());
        QVERIFY(app->backBar->isHidden());
        QVERIFY(miniapptest::openWindow());
        QVERIFY(!log(app).contains(QStringLiteral("← theme_changed")));
        QVERIFY(dev::Bots::of(server()).received.isEmpty());
    }

    void linksGoOutForHttpAndHttpsOnlyAndNotInFloods()
    {
        MiniApp *app = launch(service.botChat());
        QVERIFY(app && miniapptest::demoReady(app));
        const QString start = app->view()->page()->url().toString();
        // A file: link neither loads in the view nor goes to the desktop.
        miniapptest::evaluate(app, "TelegramWebviewProxy.postEvent('web_app_open_link', JSON.stringify({url: 'file:///etc/passwd'}));"
                                   "window.open('file:///etc/passwd');"
                                   "var a = document.createElement('a'); a.href = 'file:///etc/passwd'; document.body.appendChild(a); a.click();");
        QTest::qWait(500);
        QVERIFY(desktop.opened.isEmpty());
        QCOMPARE(app->view()->page()->url().toString(), start);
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
};

VORN_TEST_MAIN_WITH(TestMiniApp, QApplication, QStringLiteral("VornArdis"), miniapptest::prepare(),
                    QApplication::setQuitOnLastWindowClosed(false))

#include "tst_miniapp.moc"
