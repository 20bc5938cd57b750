// One participant of a group call test: a signed-in client (its own home, given by the test) with
// the real group call session, media library and window, driven by its arguments and by orders
// on its standard input:
//   groupcall_peer <service url> <user id> <access token> <refresh token> <log file> <call|host|watch> <chat id>
// Orders: "share" (the first screen), "unshare", "camera", "leave", "grab <png file>". The log gets the
// tiles as the window labels them whenever they change ("tiles Вы [ведущий] | Анна · экран
// [video]"), the notices, the first frame of every remote video at each size and how the session closed.
// The program quits two seconds after its session closed, or after VORN_PEER_LIFETIME_MS (150 s).
// With VORN_PEER_STATS_MS it also writes, at that interval, "stats rss=<KiB> heard=<loud samples>"
// followed by " | <tile> frames=<n> luma=<0…255>" for every remote video (the soak programs).
#include "calls/callengine.h"
#include "core/clock.h"
#include "core/sessionstore.h"
#include "groupcall/groupcall.h"
#include "groupcall/groupcallwindow.h"
#include "tests/shotsenv.h"
#include "tests/soakstats.h"

#include <QApplication>
#include <QFile>
#include <QSet>
#include <QSettings>
#include <QSocketNotifier>

#include <unistd.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VornArdis"));
    QCoreApplication::setApplicationName(QStringLiteral("VornArdis"));
    const QStringList args = app.arguments();
    if (args.size() < 8)
        return 2;
    QSettings().setValue(QStringLiteral("serviceUrl"), args.at(1));
    SessionStore::instance().save(args.at(3), args.at(4), args.at(2));

    auto log = std::make_shared<QFile>(args.at(5));
    if (!log->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return 3;
    auto write = [log](const QString &line) {
        log->write(line.toUtf8() + '\n');
        log->flush();
    };
    const QString role = args.at(6);
    const GroupCall::Mode mode = role == QLatin1String("host")    ? GroupCall::Mode::LiveHost
                                 : role == QLatin1String("watch") ? GroupCall::Mode::LiveWatch
                                                                  : GroupCall::Mode::Call;
    GroupCall *call = GroupCall::instance();
    GroupCallWindow::install();

    auto lastTiles = std::make_shared<QString>();
    auto lastNotice = std::make_shared<QString>();
    auto lastScreen = std::make_shared<bool>(false);
    auto seen = std::make_shared<QSet<QString>>();
    QObject::connect(call, &GroupCall::changed, call, [=] {
        if (!call->active)
            return;
        QStringList tiles;
        for (const CallParticipant &p : call->participants()) {
            QString tile = GroupCallWindow::plateText(p);
            if (p.host && call->mode == GroupCall::Mode::Call)
                tile += QStringLiteral(" [ведущий]");
            if (p.video)
                tile += QStringLiteral(" [video]");
            if (p.speaking)
                tile += QStringLiteral(" [speaking]");
            tiles << tile;
        }
        const QString line = QStringLiteral("tiles ") + tiles.join(QStringLiteral(" | "));
        if (line != *lastTiles) {
            *lastTiles = line;
            write(line);
        }
        // The share's state as the window's button shows it, whoever changed it.
        if (call->screen != *lastScreen) {
            *lastScreen = call->screen;
            write(QStringLiteral("sharing %1").arg(call->screen));
        }
        if (call->notice != *lastNotice) {
            *lastNotice = call->notice;
            if (!call->notice.isEmpty())
                write(QStringLiteral("notice ") + call->notice);
        }
    });
    auto framesOf = std::make_shared<QHash<QString, int>>();
    auto heard = std::make_shared<qint64>(0);
    QObject::connect(CallEngine::instance(), &CallEngine::event, call, [=](const QString &kind, const QStringList &f) {
        if (kind == QLatin1String("heard"))
            *heard += f.value(0).toLongLong();
    });
    QObject::connect(CallEngine::instance(), &CallEngine::frameReady, call, [=](const QString &tag) {
        for (const CallParticipant &p : call->participants()) {
            if (p.videoTag != tag || !p.video || p.sid == QLatin1String("me"))
                continue;
            ++(*framesOf)[tag];
            const QImage frame = CallEngine::instance()->frame(tag);
            // Each new size of a video once: the first frame, and again when the server resizes it.
            const QString key = QStringLiteral("%1 %2 %3x%4").arg(p.sid, tag).arg(frame.width()).arg(frame.height());
            if (seen->contains(key) || frame.isNull())
                continue;
            seen->insert(key);
            write(QStringLiteral("frame %1 %2x%3").arg(GroupCallWindow::plateText(p)).arg(frame.width()).arg(frame.height()));
        }
    });
    QObject::connect(call, &GroupCall::closed, call, [=] {
        write(QStringLiteral("closed ") + call->notice);
        Timer::singleShot(2000, call, [] { QCoreApplication::quit(); });
    });

    auto pending = std::make_shared<QByteArray>();
    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    QObject::connect(input, &QSocketNotifier::activated, call, [=] {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input->setEnabled(false);
            return;
        }
        pending->append(buffer, n);
        qsizetype end;
        while ((end = pending->indexOf('\n')) >= 0) {
            const QString order = QString::fromUtf8(pending->left(end)).trimmed();
            pending->remove(0, end + 1);
            if (order == QLatin1String("share")) {
                for (const ScreenSource &s : CallEngine::instance()->screenSources())
                    if (!s.window) {
                        CallEngine::instance()->setScreenSource(false, s.id);
                        break;
                    }
                call->shareScreen(true);
                write(QStringLiteral("screen %1").arg(call->screen));
            } else if (order == QLatin1String("unshare")) {
                call->shareScreen(false);
                write(QStringLiteral("screen %1").arg(call->screen));
            } else if (order == QLatin1String("camera")) {
                // The media may still be coming up: try again each second until the camera is on.
                auto *retry = new Timer(call);
                retry->setInterval(1000);
                auto attempts = std::make_shared<int>(0);
                auto attempt = [=] {
                    call->setCamera(true);
                    if (call->camera || ++*attempts >= 600) {
                        write(QStringLiteral("camera %1").arg(call->camera));
                        retry->stop();
                        retry->deleteLater();
                    }
                };
                QObject::connect(retry, &Timer::timeout, call, attempt);
                retry->start();
                attempt();
            } else if (order == QLatin1String("leave")) {
                call->leave();
            } else if (order.startsWith(QLatin1String("grab "))) {
                if (GroupCallWindow *w = GroupCallWindow::existing())
                    write(QStringLiteral("grabbed %1").arg(w->grab().save(order.mid(5))));
            }
        }
    });

    if (!call->start(args.at(7), QStringLiteral("Команда"), mode))
        write(QStringLiteral("refused ") + call->notice);
    else
        write(QStringLiteral("started"));
    const int statsMs = qEnvironmentVariableIntValue("VORN_PEER_STATS_MS");
    if (statsMs > 0) {
        auto *stats = new Timer(call);
        stats->setInterval(statsMs);
        QObject::connect(stats, &Timer::timeout, call, [=] {
            QString line = QStringLiteral("stats rss=%1 heard=%2").arg(shotsenv::residentKb()).arg(std::exchange(*heard, 0));
            for (const CallParticipant &p : call->participants()) {
                if (!p.video || p.sid == QLatin1String("me"))
                    continue;
                line += QStringLiteral(" | %1 frames=%2 luma=%3")
                            .arg(GroupCallWindow::plateText(p))
                            .arg(framesOf->value(p.videoTag))
                            .arg(soak::meanLuma(CallEngine::instance()->frame(p.videoTag)));
            }
            framesOf->clear();
            write(line);
        });
        stats->start();
    }
    // Nothing may hang a test run.
    const int lifetimeMs = qEnvironmentVariableIntValue("VORN_PEER_LIFETIME_MS");
    Timer::singleShot(lifetimeMs > 0 ? lifetimeMs : 150000, call, [] { QCoreApplication::exit(4); });
    return app.exec();
}
