// A mini-app window belongs to the account that opened it: signed launch data and a page that
// talks for that account. When the account ends (sign-out, a refused refresh, a switch), the
// window closes, and a launch still under way opens nothing.
#include "core/accountsession.h"
#include "tests/bots/miniapp_env.h"
#include "ui/theme.h"

#include <QPointer>

class TestMiniAppScope : public QObject
{
    Q_OBJECT

    miniapptest::Service service;
    std::unique_ptr<QWidget> opener;
    QPointer<AccountSession> session;

    // The account ends and the next begins, as a switch does.
    void renewSession()
    {
        if (session)
            session->end();
        session = new AccountSession;
    }

private Q_SLOTS:
    void initTestCase()
    {
        Theme::instance();
        if (!service.start())
            QSKIP("openssl or the TLS stand-in is not available");
        opener = std::make_unique<QWidget>();
        opener->resize(1000, 760);
        opener->show();
    }

    void theWindowClosesWithItsAccount()
    {
        renewSession();
        MiniApp::open(opener.get(), QStringLiteral("u7"), service.botChat(), service.appUrl(), QStringLiteral("Погодный бот"));
        QPointer<MiniApp> app;
        QVERIFY(QTest::qWaitFor([&] { return (app = miniapptest::openWindow()) != nullptr; }, 10000));
        QVERIFY(app->isVisible());
        renewSession();
        QTRY_VERIFY_WITH_TIMEOUT(!app, 5000);
        QVERIFY(!miniapptest::openWindow());
    }

    void aLaunchUnderWayWhenTheAccountEndsOpensNothing()
    {
        renewSession();
        service.server->addHttpFault({QStringLiteral("/api/webapps/init"), 0, 300, 1, "POST", true});
        MiniApp::open(opener.get(), QStringLiteral("u7"), service.botChat(), service.appUrl(), QStringLiteral("Погодный бот"));
        QTRY_COMPARE(service.server->requestCount("POST", QStringLiteral("/api/webapps/init")), 1);
        renewSession();
        QTest::qWait(600);
        QVERIFY(!miniapptest::openWindow());
    }
};

VORN_TEST_MAIN_WITH(TestMiniAppScope, QApplication, QStringLiteral("VornArdis"), miniapptest::prepare(),
                    QApplication::setQuitOnLastWindowClosed(false))

#include "tst_miniappscope.moc"
