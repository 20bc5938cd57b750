// How fast a mini-app window shows its page: from MiniApp::open to the demo page of the local
// stand-in having run its start-up script, for the first window of the process and later ones.
// Goals: first ≤ 2000 ms, later ≤ 1000 ms. With a folder argument it also saves pictures of the
// window in the light and dark themes there.
//   bench_miniapp [folder]   (on an X server: xvfb-run -a bench_miniapp /tmp/shots)
#include "tests/bots/miniapp_env.h"
#include "ui/theme.h"

#include <QElapsedTimer>
#include <QPushButton>

#include <cstdio>

int main(int argc, char **argv)
{
    testenv::isolate();
    miniapptest::prepare();
    QApplication app(argc, argv);
    testenv::identify();
    QApplication::setQuitOnLastWindowClosed(false);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    miniapptest::Service service;
    if (!service.start()) {
        std::fprintf(stderr, "bench_miniapp: no TLS stand-in (openssl?)\n");
        return 1;
    }
    QWidget opener;
    opener.resize(1000, 760);
    opener.show();
    QList<qint64> times;
    for (int round = 0; round < 6; ++round) {
        QElapsedTimer clock;
        clock.start();
        MiniApp::open(&opener, QStringLiteral("u7"), service.botChat(), service.appUrl(), QStringLiteral("Погодный бот"));
        MiniApp *window = nullptr;
        (void)QTest::qWaitFor([&] { return (window = miniapptest::openWindow()) != nullptr; }, 10000);
        const qint64 made = clock.elapsed();
        qint64 loaded = -1, started = -1, served = -1, titled = -1;
        QMetaObject::Connection seen = QObject::connect(service.server.get(), &dev::Server::requestReceived, &opener,
                                                        [&](const QByteArray &, const QString &path) {
            if (path.startsWith(QLatin1String("/webapps/demo")) && served < 0)
                served = clock.elapsed();
        });
        if (window && window->view()) {
            QObject::connect(window, &MiniApp::pageLoaded, window, [&] { loaded = clock.elapsed(); });
            QObject::connect(window->view()->page(), &QWebEnginePage::loadStarted, window, [&] { started = clock.elapsed(); });
            QObject::connect(window->view()->page(), &QWebEnginePage::titleChanged, window, [&] { if (titled < 0) titled = clock.elapsed(); });
        }
        if (qEnvironmentVariableIsSet("VORN_BENCH_VERBOSE"))
            std::printf("  window made at %lld ms\n", static_cast<long long>(made));
        if (!window || !miniapptest::demoReady(window, 30000)) {
            std::fprintf(stderr, "bench_miniapp: the page did not show\n");
            return 1;
        }
        times.append(clock.elapsed());
        if (qEnvironmentVariableIsSet("VORN_BENCH_VERBOSE"))
            std::printf("round %d: %lld ms (load started %lld, served %lld, title %lld, finished %lld)\n", round,
                        static_cast<long long>(times.last()), static_cast<long long>(started), static_cast<long long>(served),
                        static_cast<long long>(titled), static_cast<long long>(loaded));
        QObject::disconnect(seen);
        if (!folder.isEmpty() && round < 2) {
            Theme::instance().setChoice(round == 0 ? QStringLiteral("light") : QStringLiteral("dark"));
            delete window;
            MiniApp::open(&opener, QStringLiteral("u7"), service.botChat(), service.appUrl(), QStringLiteral("Погодный бот"));
            (void)QTest::qWaitFor([&] { return (window = miniapptest::openWindow()) != nullptr; }, 10000);
            (void)miniapptest::demoReady(window, 30000);
            miniapptest::evaluate(window, "document.getElementById('main').click(); document.getElementById('back').click()");
            (void)QTest::qWaitFor([&] { return !window->mainButton->isHidden(); }, 5000);
            QTest::qWait(600);
            window->screen()->grabWindow(window->winId()).save(
                folder + (round == 0 ? QStringLiteral("/miniapp-light.png") : QStringLiteral("/miniapp-dark.png")));
        }
        delete window;
        QTest::qWait(50);
    }
    qint64 later = 0;
    for (int i = 1; i < times.size(); ++i)
        later = qMax(later, times.at(i));
    std::printf("first window: %lld ms (goal <= 2000)\n", static_cast<long long>(times.first()));
    std::printf("later windows: worst %lld ms of %lld (goal <= 1000)\n", static_cast<long long>(later),
                static_cast<long long>(times.size() - 1));
    return times.first() <= 2000 && later <= 1000 ? 0 : 2;
}
