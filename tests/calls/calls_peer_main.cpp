// One side of a two-program call test: a signed-in client (its own home, given by the test) with
// the real call controller, media library and call window, driven by its arguments:
//   calls_peer <service url> <user id> <access token> <refresh token> <log file> <role> [peer id chat id]
// role "seed" only leaves the home signed in (for the program itself); "caller" places a video call to the peer, shares its screen once talking and hangs up after
// a few seconds of talk; "callee" answers what rings ("callee-hangs-up" also hangs up after a few seconds of talk); "decliner" refuses it. Every phase change,
// notice and the first remote frame go to the log; the program quits once its call is over.
// The soak roles: "soak-caller" places a video call, turns its camera on and shares its screen once
// talking, and never hangs up; "soak-callee" answers with video. VORN_PEER_LIFETIME_MS (90 s) ends
// either; with VORN_PEER_STATS_MS they write "stats rss=<KiB> heard=<loud samples> frames=<remote
// frames> luma=<0…255>" at that interval.
#include "calls/callengine.h"
#include "calls/calls.h"
#include "calls/callwindow.h"
#include "core/clock.h"
#include "core/hub.h"
#include "core/sessionstore.h"
#include "tests/shotsenv.h"
#include "tests/soakstats.h"

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VornArdis"));
    QCoreApplication::setApplicationName(QStringLiteral("VornArdis"));
    const QStringList args = app.arguments();
    if (args.size() < 7)
        return 2;
    const QString role = args.at(6);
    QSettings().setValue(QStringLiteral("serviceUrl"), args.at(1));
    SessionStore::instance().save(args.at(3), args.at(4), args.at(2));
    // Only prepares the home, signed in, for the program itself.
    if (role == QLatin1String("seed"))
        return 0;

    auto log = std::make_shared<QFile>(args.at(5));
    if (!log->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return 3;
    auto write = [log](const QString &line) {
        log->write(line.toUtf8() + '\n');
        log->flush();
    };

    Calls *calls = Calls::instance();
    CallWindow::install();
    auto last = std::make_shared<QString>();
    auto seenFrame = std::make_shared<bool>(false);
    auto hadCall = std::make_shared<bool>(false);
    QObject::connect(calls, &Calls::changed, calls, [=] {
        const QString line = QStringLiteral("phase %1 %2").arg(int(calls->phase)).arg(calls->notice);
        if (line == *last)
            return;
        *last = line;
        write(line);
        if (calls->phase != Calls::Idle)
            *hadCall = true;
        if (calls->phase == Calls::Ringing) {
            Timer::singleShot(300, calls, [calls, role] {
                if (role == QLatin1String("soak-callee"))
                    calls->answer(true);
                else if (role.startsWith(QLatin1String("callee")))
                    calls->answer(false);
                else
                    calls->decline();
            });
        }
        const bool soakCaller = role == QLatin1String("soak-caller");
        if (calls->phase == Calls::Talking && (role == QLatin1String("caller") || soakCaller) && !calls->screen) {
            if (soakCaller)
                calls->setCamera(true);
            const QList<ScreenSource> sources = CallEngine::instance()->screenSources();
            for (const ScreenSource &s : sources)
                if (!s.window) {
                    CallEngine::instance()->setScreenSource(false, s.id);
                    break;
                }
            calls->setScreen(true);
            write(QStringLiteral("screen %1").arg(calls->screen));
            if (!soakCaller)
                Timer::singleShot(8000, calls, [calls] { calls->hangUp(); });
        }
        if (calls->phase == Calls::Talking && role == QLatin1String("callee-hangs-up"))
            Timer::singleShot(4000, calls, [calls] { calls->hangUp(); });
    });
    QObject::connect(calls, &Calls::ended, calls, [=] {
        write(QStringLiteral("ended %1").arg(calls->notice));
        Timer::singleShot(2000, calls, [] { QCoreApplication::quit(); });
    });
    auto frames = std::make_shared<int>(0);
    auto heard = std::make_shared<qint64>(0);
    QObject::connect(CallEngine::instance(), &CallEngine::event, calls, [=](const QString &kind, const QStringList &f) {
        if (kind == QLatin1String("heard"))
            *heard += f.value(0).toLongLong();
    });
    QObject::connect(CallEngine::instance(), &CallEngine::frameReady, calls, [=](const QString &tag) {
        if (tag == calls->remoteTrack && calls->remoteVideo)
            ++*frames;
        if (*seenFrame || tag != calls->remoteTrack || !calls->remoteVideo)
            return;
        const QImage frame = CallEngine::instance()->frame(tag);
        if (frame.isNull())
            return;
        *seenFrame = true;
        write(QStringLiteral("remote-frame %1x%2").arg(frame.width()).arg(frame.height()));
    });
    QObject::connect(Hub::instance(), &Hub::stateChanged, calls, [=](bool connected) {
        write(QStringLiteral("hub %1").arg(connected));
        if (connected && (role == QLatin1String("caller") || role == QLatin1String("soak-caller")) && args.size() >= 9
            && !*hadCall)
            Timer::singleShot(1500, calls, [=] {
                if (!calls->call(args.at(7), args.at(8), QStringLiteral("Собеседник"), QString(), true))
                    write(QStringLiteral("refused %1").arg(calls->notice));
            });
    });
    Hub::instance()->start();
    const int statsMs = qEnvironmentVariableIntValue("VORN_PEER_STATS_MS");
    if (statsMs > 0) {
        auto *stats = new Timer(calls);
        stats->setInterval(statsMs);
        QObject::connect(stats, &Timer::timeout, calls, [=] {
            write(QStringLiteral("stats rss=%1 heard=%2 frames=%3 luma=%4")
                      .arg(shotsenv::residentKb())
                      .arg(std::exchange(*heard, 0))
                      .arg(std::exchange(*frames, 0))
                      .arg(soak::meanLuma(CallEngine::instance()->frame(calls->remoteTrack))));
        });
        stats->start();
    }
    // Nothing may hang a test run.
    const int lifetimeMs = qEnvironmentVariableIntValue("VORN_PEER_LIFETIME_MS");
    Timer::singleShot(lifetimeMs > 0 ? lifetimeMs : 90000, calls, [] { QCoreApplication::exit(4); });
    return app.exec();
}
