// Soak of a one-to-one call, run by hand (never in CTest): two programs through the stand-in with
// the real call controller, media library and window (headless camera and sound, loopback ICE); the
// caller shares its screen once talking, the other side sends its camera. For a given time, each
// side's memory after the first minute, the frame rate of the video it receives minute by minute,
// black or frozen pictures, and whether sound keeps playing.
//   soak_call [minutes, default 30] [stats interval in seconds, default 10]
// Run under xvfb-run with tools/test-env.d set up, as the tests are.
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "tests/soakreport.h"
#include "tests/testenv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef VORN_SOAK_XCB
#include <xcb/xcb.h>
#endif

namespace {

// The shared screen is the X server's root window, plain black on Xvfb: it is given a mid grey so
// that the receiving side's dark-picture check judges a real picture rather than an empty screen.
// The connection stays open for the run: Xvfb resets the screen when its last client leaves.
class GreySharedScreen
{
public:
    GreySharedScreen()
    {
#ifdef VORN_SOAK_XCB
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const uint32_t grey = screen->root_depth >= 24 ? 0x808080 : screen->white_pixel;
        xcb_change_window_attributes(connection, screen->root, XCB_CW_BACK_PIXEL, &grey);
        xcb_clear_area(connection, 0, screen->root, 0, 0, 0, 0);
        xcb_flush(connection);
#endif
    }
    ~GreySharedScreen()
    {
#ifdef VORN_SOAK_XCB
        xcb_disconnect(connection);
#endif
    }
    GreySharedScreen(const GreySharedScreen &) = delete;
    GreySharedScreen &operator=(const GreySharedScreen &) = delete;

private:
#ifdef VORN_SOAK_XCB
    xcb_connection_t *connection = nullptr;
#endif
};

struct Peer
{
    std::unique_ptr<QTemporaryDir> home = std::make_unique<QTemporaryDir>();
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QString log;

    void start(dev::Server &server, const QString &user, const QString &role, const QStringList &extra, int lifetimeMs,
               int statsMs)
    {
        const QJsonObject tokens = server.issueTokens(user, QStringLiteral("device-") + user);
        const QString h = home->path();
        log = h + QStringLiteral("/peer.log");
        QProcessEnvironment env = testenv::callEnvironment(h, true);
        env.insert(QStringLiteral("VORN_PEER_LIFETIME_MS"), QString::number(lifetimeMs));
        env.insert(QStringLiteral("VORN_PEER_STATS_MS"), QString::number(statsMs));
        process->setProcessEnvironment(env);
        process->setStandardErrorFile(h + QStringLiteral("/peer.err"));
        process->setStandardOutputFile(h + QStringLiteral("/peer.out"));
        process->start(QStringLiteral(VORN_CALLS_PEER),
                       QStringList{server.baseUrl(), user, tokens.value(QStringLiteral("accessToken")).toString(),
                                   tokens.value(QStringLiteral("refreshToken")).toString(), log, role}
                           + extra);
    }
    QStringList lines() const { return soak::linesOf(log); }
    bool has(const QString &prefix) const
    {
        const QStringList all = lines();
        return std::any_of(all.cbegin(), all.cend(), [&](const QString &l) { return l.startsWith(prefix); });
    }
};

} // namespace

int main(int argc, char **argv)
{
    testenv::isolate();
    QCoreApplication app(argc, argv);
    testenv::identify();
    const QStringList args = app.arguments();
    const int minutes = args.size() > 1 ? std::max(2, args.at(1).toInt()) : 30;
    const int statsMs = (args.size() > 2 ? std::max(1, args.at(2).toInt()) : 10) * 1000;

    const GreySharedScreen grey;
    dev::Server server;
    if (!server.listen(0))
        return 1;
    const QString chat = dev::Chats::of(server).directBetween(QStringLiteral("u1"), QStringLiteral("u2")).id;
    const int runMs = minutes * 60000;
    const int lifetimeMs = runMs + 180000;
    Peer callee, caller;
    callee.start(server, QStringLiteral("u2"), QStringLiteral("soak-callee"), {}, lifetimeMs, statsMs);
    caller.start(server, QStringLiteral("u1"), QStringLiteral("soak-caller"), {QStringLiteral("u2"), chat}, lifetimeMs,
                 statsMs);
    if (!QTest::qWaitFor([&] { return caller.has(QStringLiteral("remote-frame")) && callee.has(QStringLiteral("remote-frame")); },
                         120000)) {
        qWarning("no video both ways: caller %s / callee %s", qPrintable(caller.lines().join(" | ").right(500)),
                 qPrintable(callee.lines().join(" | ").right(500)));
        return 2;
    }
    QTextStream(stdout) << "== talking with video both ways and the caller's screen shared; running " << minutes
                        << " minutes\n";
    QTextStream(stdout).flush();
    const qsizetype skipCaller = soak::readSamples(caller.lines()).size();
    const qsizetype skipCallee = soak::readSamples(callee.lines()).size();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < runMs) {
        QTest::qWait(1000);
        if (caller.process->state() == QProcess::NotRunning || callee.process->state() == QProcess::NotRunning) {
            qWarning("a side ended early: caller %s / callee %s", qPrintable(caller.lines().join(" | ").right(500)),
                     qPrintable(callee.lines().join(" | ").right(500)));
            return 3;
        }
    }
    const QList<soak::Sample> atCaller = soak::readSamples(caller.lines()).mid(skipCaller);
    const QList<soak::Sample> atCallee = soak::readSamples(callee.lines()).mid(skipCallee);
    const soak::Figures one = soak::figuresOf(atCaller, statsMs, 1);
    const soak::Figures two = soak::figuresOf(atCallee, statsMs, 1);
    soak::print(QStringLiteral("one-to-one call, caller (sends camera and screen, receives camera), %1 min").arg(minutes),
                one, int(atCaller.size()), statsMs);
    soak::print(QStringLiteral("one-to-one call, callee (receives the shared screen), %1 min").arg(minutes), two,
                int(atCallee.size()), statsMs);
    caller.process->kill();
    callee.process->kill();
    caller.process->waitForFinished(5000);
    callee.process->waitForFinished(5000);
    return one.pass() && two.pass() ? 0 : 4;
}
