// How fast a mini-app window comes up: from MiniApp::open (the click) to the window on screen,
// and to the demo page of the local stand-in (plain http) having run its start-up script, for
// the first window of the process (the page host starts then) and later ones.
// Goals: window shown <= 150 ms; page first <= 2000 ms, later <= 1000 ms. With a folder argument
// it also saves pictures of the window in the light and dark themes there.
//   bench_miniapp [folder]   (on an X server: xvfb-run -a bench_miniapp /tmp/shots)
#include "tests/bots/miniapp_env.h"
#include "ui/theme.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cstdio>

int main(int argc, char **argv)
{
    testenv::isolate();
    miniapptest::prepare();
    QApplication app(argc, argv);
    testenv::identify();
    QApplication::setQuitOnLastWindowClosed(false);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    dev::Server server;
    if (!server.listen(0)) {
        std::fprintf(stderr, "bench_miniapp: no stand-in\n");
        return 1;
    }
    foundationtest::useService(server.baseUrl());
    const QString me = QString::fromLatin1(dev::demo::meId);
    const QJsonObject tokens = server.issueTokens(me, SessionStore::instance().deviceId);
    SessionStore::instance().save(tokens.value("accessToken").toString(), tokens.value("refreshToken").toString(), me);
    const QString chat = dev::Chats::of(server).directBetween(me, QStringLiteral("u7")).id;
    const QString url = server.baseUrl() + QStringLiteral("/webapps/demo/weather");

    QWidget opener;
    opener.resize(1000, 760);
    opener.show();
    (void)QTest::qWaitForWindowExposed(&opener);
    QList<qint64> shown, ready;
    for (int round = 0; round < 6; ++round) {
        QElapsedTimer clock;
        clock.start();
        MiniApp *window = MiniApp::open(&opener, QStringLiteral("u7"), chat, url, QStringLiteral("Погодный бот"));
        if (!window || !QTest::qWaitFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 5000)) {
            std::fprintf(stderr, "bench_miniapp: the window did not show\n");
            return 1;
        }
        shown.append(clock.elapsed());
        if (!miniapptest::demoReady(window, 30000)) {
            std::fprintf(stderr, "bench_miniapp: the page did not show\n");
            return 1;
        }
        ready.append(clock.elapsed());
        if (qEnvironmentVariableIsSet("VORN_BENCH_VERBOSE"))
            std::printf("round %d: shown %lld ms, page ready %lld ms\n", round, static_cast<long long>(shown.last()),
                        static_cast<long long>(ready.last()));
        if (!folder.isEmpty() && round < 2) {
            Theme::instance().setChoice(round == 0 ? QStringLiteral("light") : QStringLiteral("dark"));
            delete window;
            window = MiniApp::open(&opener, QStringLiteral("u7"), chat, url, QStringLiteral("Погодный бот"));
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
    const qint64 worstShown = *std::max_element(shown.cbegin(), shown.cend());
    const qint64 later = *std::max_element(ready.cbegin() + 1, ready.cend());
    std::printf("window shown: worst %lld ms of %lld (goal <= 150)\n", static_cast<long long>(worstShown),
                static_cast<long long>(shown.size()));
    std::printf("first page ready: %lld ms (goal <= 2000)\n", static_cast<long long>(ready.first()));
    std::printf("later pages ready: worst %lld ms of %lld (goal <= 1000)\n", static_cast<long long>(later),
                static_cast<long long>(ready.size() - 1));
    return worstShown <= 150 && ready.first() <= 2000 && later <= 1000 ? 0 : 2;
}
