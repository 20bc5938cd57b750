// What a signed-in window left alone costs: processor time and wake-ups a second in three states
// (in front with a VIP member's animated ring on screen, in front with nothing moving, hidden as
// in the tray), each beside a bare Qt window measured over the same seconds. Names the threads
// that woke, and, over a few seconds after the figures, the timers that fired and the widgets
// that painted.
// Goals: hidden and still: <= 0.1 % of a core and <= 5 wake-ups a second; with a ring: <= 1 %
// and <= 40 wake-ups a second.
//   bench_idle [seconds per state = 20]   (on an X server: xvfb-run -a bench_idle)
#include "chat/chatpane.h"
#include "core/clock.h"
#include "core/hub.h"
#include "core/serviceregistry.h"
#include "core/sessionstore.h"
#include "devserver/devserver.h"
#include "platform/displayoptions.h"
#include "shell/chatlist.h"
#include "shell/mainwindow.h"
#include "store/store.h"
#include "tests/shotsenv.h"
#include "tests/testenv.h"
#include "tests/x11windows.h"
#include "ui/avatar.h"
#include "ui/straightpaint.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QPaintEvent>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// One thread's running time and how often it went to sleep (each sleep is a later wake-up).
struct ThreadUse
{
    QString name;
    qint64 runNs = 0;
    qint64 sleeps = 0;
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QHash<qint64, ThreadUse> threadsOf(qint64 pid)
{
    QHash<qint64, ThreadUse> out;
    const QString base = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        ThreadUse use;
        use.name = QString::fromUtf8(readAll(base + QLatin1Char('/') + tid + QStringLiteral("/comm")).trimmed());
        use.runNs = readAll(base + QLatin1Char('/') + tid + QStringLiteral("/schedstat")).split(' ').value(0).toLongLong();
        for (const QByteArray &line : readAll(base + QLatin1Char('/') + tid + QStringLiteral("/status")).split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                use.sleeps = line.mid(24).trimmed().toLongLong();
        out.insert(tid.toLongLong(), use);
    }
    return out;
}

struct Use
{
    double percent = 0;        // of one core
    double wakeups = 0;        // a second
    QList<std::pair<QString, std::pair<double, double>>> threads; // name, (percent, wake-ups a second)
};

Use between(const QHash<qint64, ThreadUse> &before, const QHash<qint64, ThreadUse> &after, double seconds,
            const QSet<qint64> &left)
{
    Use use;
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        if (left.contains(it.key()))
            continue;
        const ThreadUse start = before.value(it.key());
        const double percent = double(it->runNs - start.runNs) / 1e7 / seconds;
        const double wakeups = double(it->sleeps - start.sleeps) / seconds;
        use.percent += percent;
        use.wakeups += wakeups;
        if (percent > 0.0005 || wakeups > 0.01)
            use.threads.append({it->name, {percent, wakeups}});
    }
    return use;
}

QString nameOf(const QObject *o)
{
    QString name = QString::fromLatin1(o->metaObject()->className());
    if (!o->objectName().isEmpty())
        name += QLatin1Char('"') + o->objectName() + QLatin1Char('"');
    return name;
}

// Counts, on the GUI thread, the timers that fire and the widgets that paint. It sees every event
// of the program, whose cost it adds to the figures: an object is named once, when first seen.
class Watch : public QObject
{
public:
    struct Seen
    {
        QString name;
        int count = 0;
        qint64 pixels = 0;
    };
    QHash<const QObject *, Seen> timerEvents;
    QHash<const QObject *, Seen> paintEvents;

    quint64 straightBefore = 0; // frames drawn straight into a window, which send no paint event

    void clear()
    {
        timerEvents.clear();
        paintEvents.clear();
        straightBefore = straightPaintCount();
    }

    // The counts by name (several objects may share one).
    QMap<QString, int> timers() const
    {
        QMap<QString, int> out;
        for (const Seen &seen : timerEvents)
            out[seen.name] += seen.count;
        return out;
    }
    QMap<QString, std::pair<int, qint64>> paints() const // widget -> (paints, pixels)
    {
        QMap<QString, std::pair<int, qint64>> out;
        for (const Seen &seen : paintEvents) {
            auto &p = out[seen.name];
            p.first += seen.count;
            p.second += seen.pixels;
        }
        return out;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer) {
            Seen &seen = timerEvents[watched];
            if (seen.name.isEmpty())
                seen.name = timerName(watched);
            seen.count++;
        } else if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            Seen &seen = paintEvents[watched];
            if (seen.name.isEmpty())
                seen.name = widgetName(static_cast<QWidget *>(watched));
            seen.count++;
            for (const QRect &r : static_cast<QPaintEvent *>(event)->region())
                seen.pixels += qint64(r.width()) * r.height();
        }
        return false;
    }

private:
    static QString widgetName(const QWidget *w)
    {
        QString name = nameOf(w);
        const bool plainName = w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"));
        if (const QWidget *parent = w->parentWidget(); parent && plainName)
            name += QStringLiteral(" in ") + nameOf(parent);
        return name;
    }

    static QString timerName(const QObject *receiver)
    {
        const auto *qtimer = qobject_cast<const QTimer *>(receiver);
        if (!qtimer)
            return nameOf(receiver) + QStringLiteral(" (its own timer)");
        const QObject *owner = qtimer->parent();
        if (const auto *timer = qobject_cast<const Timer *>(owner)) {
            if (timer == ringTimer())
                return QStringLiteral("the ring clock");
            const QObject *who = timer->parent();
            return QStringLiteral("%1 ms timer of %2").arg(timer->interval()).arg(who ? nameOf(who) : QStringLiteral("nobody"));
        }
        return QStringLiteral("%1 ms QTimer of %2").arg(qtimer->interval()).arg(owner ? nameOf(owner) : QStringLiteral("nobody"));
    }
};

// The X server's top-level windows of a process (by _NET_WM_PID), mapped or unmapped at will.
class Windows
{
public:
    Windows()
    {
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection))
            return;
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const char name[] = "_NET_WM_PID";
        if (xcb_intern_atom_reply_t *atom =
                xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr)) {
            pidAtom = atom->atom;
            free(atom);
        }
    }
    ~Windows() { xcb_disconnect(connection); }
    bool ok() const { return pidAtom != 0; }

    void setMapped(qint64 pid, bool mapped)
    {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
        if (!tree)
            return;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            if (pidOf(children[i]) != pid || !isTopLevel(children[i], mapped))
                continue;
            if (mapped)
                xcb_map_window(connection, children[i]);
            else
                xcb_unmap_window(connection, children[i]);
        }
        free(tree);
        xcb_flush(connection);
    }

private:
    // A window the process showed (mapped now, when hiding) or the one hidden (when showing).
    bool isTopLevel(xcb_window_t window, bool showing)
    {
        xcb_get_window_attributes_reply_t *a =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
        if (!a)
            return false;
        const bool mapped = a->map_state == XCB_MAP_STATE_VIEWABLE;
        const bool input = a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT && !a->override_redirect;
        free(a);
        if (!input)
            return false;
        if (!showing) {
            if (mapped)
                hidden.insert(window);
            return mapped;
        }
        return hidden.remove(window);
    }

    qint64 pidOf(xcb_window_t window) { return x11windows::pidOf(connection, window, pidAtom); }

    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t pidAtom = 0;
    QSet<xcb_window_t> hidden;
};

// A bare window run beside the program. Started detached: a child process's pipes and exit
// notice would sit in the program's own event loop and be polled at every one of its wake-ups.
class Yardstick
{
public:
    bool start(const QStringList &arguments, const QProcessEnvironment &env)
    {
        QProcess p;
        p.setProgram(QStringLiteral(VORN_BARE_WINDOW_PATH));
        p.setArguments(arguments);
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        return p.startDetached(&pid);
    }
    qint64 processId() const { return pid; }
    void stop()
    {
        if (pid > 0)
            ::kill(pid_t(pid), SIGKILL);
        pid = 0;
    }
    ~Yardstick() { stop(); }

private:
    qint64 pid = 0;
};

QByteArray load()
{
    return readAll(QStringLiteral("/proc/loadavg")).split(' ').mid(0, 3).join(' ');
}

// Runs the event loop for ms as the program does (asleep unless something wakes it).
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void report(const char *state, const Use &program, const Use &bare, bool bareMoves, double percentGoal,
            double wakeupGoal)
{
    const bool met = program.percent <= percentGoal && program.wakeups <= wakeupGoal;
    std::printf("\n%s (load %s)\n", state, load().constData());
    std::printf("  program         %6.3f %% of a core  %6.1f wake-ups/s   (goal <= %.1f %%, <= %.0f/s: %s)\n",
                program.percent, program.wakeups, percentGoal, wakeupGoal, met ? "met" : "MISSED");
    std::printf("  bare Qt window  %6.3f %% of a core  %6.1f wake-ups/s%s\n", bare.percent, bare.wakeups,
                bareMoves ? "   (an 80-pixel square repainted 20 times a second)" : "");
    for (const auto &[name, use] : program.threads)
        std::printf("    thread %-24s %6.3f %%  %6.1f/s\n", qPrintable(name), use.first, use.second);
    std::fflush(stdout);
}

// What fired and painted, counted over seconds after the figures were taken: the count passes
// every event of the program through a filter, which would itself be in the figures.
void reportSeen(const Watch &watch, double seconds)
{
    std::printf("    over the next %.0f s:\n", seconds);
    const QMap<QString, int> timers = watch.timers();
    for (auto it = timers.constBegin(); it != timers.constEnd(); ++it)
        std::printf("    timer  %-54s %6.1f/s\n", qPrintable(it.key()), it.value() / seconds);
    const QMap<QString, std::pair<int, qint64>> paints = watch.paints();
    for (auto it = paints.constBegin(); it != paints.constEnd(); ++it)
        std::printf("    paint  %-54s %6.1f/s  %7lld px each\n", qPrintable(it.key()), it->first / seconds,
                    static_cast<long long>(it->second / qMax(1, it->first)));
    if (const quint64 straight = straightPaintCount() - watch.straightBefore)
        std::printf("    frames drawn straight into the window %-23s %6.1f/s\n", "", double(straight) / seconds);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    testenv::isolate();
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each line as it comes, also into a file
    // The window must be mapped and unmapped as on a desktop: on the X server, without GL.
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    // The display as the program sets it up.
    displayoptions::choose();
    QApplication app(argc, argv);
    testenv::identify(QStringLiteral("VornArdisBench"));
    Theme::instance();
    const int seconds = qMax(2, argc > 1 ? QByteArray(argv[1]).toInt() : 20);
    const int seenSeconds = qBound(2, seconds / 4, 10);
    Windows windows;
    if (!windows.ok()) {
        std::fprintf(stderr, "bench_idle: no X server\n");
        return 1;
    }

    // The stand-in lives on a thread of its own, left out of the figures.
    QThread serviceThread;
    serviceThread.setObjectName(QStringLiteral("stand-in"));
    serviceThread.start();
    QObject host;
    host.moveToThread(&serviceThread);
    dev::Server *server = nullptr;
    qint64 serviceTid = 0;
    QMetaObject::invokeMethod(&host, [&] {
        server = new dev::Server;
        server->listen(0);
        serviceTid = qint64(syscall(SYS_gettid));
    }, Qt::BlockingQueuedConnection);
    QSettings().setValue(QStringLiteral("serviceUrl"), server->baseUrl());
    QJsonObject tokens;
    QMetaObject::invokeMethod(&host, [&] {
        tokens = server->issueTokens(QString::fromLatin1(dev::demo::meId), SessionStore::instance().deviceId);
    }, Qt::BlockingQueuedConnection);
    SessionStore::instance().save(tokens.value(QStringLiteral("accessToken")).toString(),
                                  tokens.value(QStringLiteral("refreshToken")).toString(), QString::fromLatin1(dev::demo::meId));

    // The bare window still, and one that repaints a square of the ring's size at the ring's 20
    // frames a second, both with Qt's own defaults for the display.
    QProcessEnvironment bareEnv = QProcessEnvironment::systemEnvironment();
    bareEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    bareEnv.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    bareEnv.remove(QStringLiteral("QT_XCB_NO_MITSHM"));
    // And the moving one once more with the program's choice of how pixels reach the display.
    QProcessEnvironment socketEnv = bareEnv;
    socketEnv.insert(QStringLiteral("QT_XCB_NO_MITSHM"), QStringLiteral("1"));
    Yardstick bare;
    Yardstick bareMoving;
    Yardstick bareMovingSocket;
    for (Yardstick *p : {&bare, &bareMoving, &bareMovingSocket}) {
        const QStringList arguments = p != &bare ? QStringList{QStringLiteral("--animate")} : QStringList();
        if (!p->start(arguments, p == &bareMovingSocket ? socketEnv : bareEnv)) {
            std::fprintf(stderr, "bench_idle: the bare window did not start\n");
            return 1;
        }
    }

    int rc = 0;
    {
        MainWindow window;
        window.resize(1200, 800);
        window.show();
        window.activateWindow();
        QTest::qWaitForWindowExposed(&window);
        Store *store = Store::instance();
        if (!shotsenv::waitFor([&] { return Hub::instance()->isConnected() && !store->chats.isEmpty(); }, 15000)) {
            std::fprintf(stderr, "bench_idle: not signed in\n");
            return 1;
        }
        auto chatTitled = [&](const QString &title) {
            for (const Chat &c : store->chats)
                if (c.title(store->myId()) == title)
                    return c.id;
            return QString();
        };
        const QString team = chatTitled(QStringLiteral("Команда ВорнАрдиса"));
        // The developer's own channel: no ring, no draft (a draft makes the send button pulse).
        const QString notes = chatTitled(QStringLiteral("Заметки разработчика"));
        QString work;
        for (const Folder &f : store->folders)
            if (f.name == QStringLiteral("Работа"))
                work = f.id;
        if (team.isEmpty() || notes.isEmpty() || work.isEmpty()) {
            std::fprintf(stderr, "bench_idle: the demo data has changed\n");
            return 1;
        }

        Watch watch;
        const QSet<qint64> standIn{serviceTid};
        auto measure = [&](const char *state, double percentGoal, double wakeupGoal, Yardstick &yardstick) {
            idle(3000); // what the change of state set going settles first
            const auto program0 = threadsOf(QCoreApplication::applicationPid());
            const auto bare0 = threadsOf(yardstick.processId());
            const bool moving = &yardstick == &bareMoving;
            const auto socket0 = moving ? threadsOf(bareMovingSocket.processId()) : QHash<qint64, ThreadUse>();
            // Per second of the time that passed, which a timer keeps only so closely.
            QElapsedTimer elapsed;
            elapsed.start();
            idle(seconds * 1000);
            const double passed = double(elapsed.nsecsElapsed()) / 1e9;
            const Use program = between(program0, threadsOf(QCoreApplication::applicationPid()), passed, standIn);
            const Use plain = between(bare0, threadsOf(yardstick.processId()), passed, {});
            report(state, program, plain, moving, percentGoal, wakeupGoal);
            if (moving) {
                const Use socket = between(socket0, threadsOf(bareMovingSocket.processId()), passed, {});
                std::printf("  bare, moving, pixels over the socket as the program sends them: %6.3f %% of a core  %6.1f wake-ups/s\n",
                            socket.percent, socket.wakeups);
            }
            watch.clear();
            app.installEventFilter(&watch);
            elapsed.restart();
            idle(seenSeconds * 1000);
            app.removeEventFilter(&watch);
            reportSeen(watch, double(elapsed.nsecsElapsed()) / 1e9);
            if (program.percent > percentGoal || program.wakeups > wakeupGoal)
                rc = 2;
        };

        std::printf("bench_idle: %d s per state; the stand-in's thread is left out\n", seconds);
        window.openChat(team);
        shotsenv::waitFor([&] { return store->messages(team).size() > 5; }, 10000);
        idle(2000);
        // The clock is armed again by each frame's paint: between a tick and its paint it stands.
        const auto ringRunning = [] { return shotsenv::waitFor([] { return ringTimer()->isActive(); }, 200); };
        std::printf("ring clock running before the first state: %s\n", ringRunning() ? "yes" : "NO RING ON SCREEN");
        measure("in front, «Команда ВорнАрдиса» open, a VIP member's ring on screen", 1.0, 40, bareMoving);
        bareMoving.stop();
        bareMovingSocket.stop();

        window.chatListWidget()->setFolder(work);
        window.openChat(notes);
        shotsenv::waitFor([&] { return store->messages(notes).size() > 1; }, 10000);
        idle(2000);
        std::printf("\nring clock running before the second state: %s\n", ringRunning() ? "YES" : "no");
        measure("in front, folder «Работа», «Заметки разработчика» open: nothing moving", 0.1, 5, bare);

        window.chatListWidget()->setFolder(QString());
        window.openChat(team);
        idle(2000);
        windows.setMapped(QCoreApplication::applicationPid(), false);
        windows.setMapped(bare.processId(), false);
        shotsenv::waitFor([&] { return !window.windowHandle()->isExposed(); }, 5000);
        measure("hidden (unmapped, as in the tray), «Команда ВорнАрдиса» open", 0.1, 5, bare);
        windows.setMapped(QCoreApplication::applicationPid(), true);
        windows.setMapped(bare.processId(), true);
        shotsenv::waitFor([&] { return window.windowHandle()->isExposed(); }, 5000);

        // Mapped but under a window that covers the whole screen: the X server (without a
        // compositor) sends no expose, and says nothing else Qt listens to.
        Yardstick cover;
        cover.start({QStringLiteral("--cover")}, bareEnv);
        idle(1000);
        measure("fully covered by another window, «Команда ВорнАрдиса» open", 0.1, 5, bare);
        cover.stop();

        SessionStore::instance().clear(QStringLiteral("benchmark"));
        Hub::instance()->stop();
    }
    bare.stop();
    ServiceRegistry::drain();
    QMetaObject::invokeMethod(&host, [&] { delete server; }, Qt::BlockingQueuedConnection);
    serviceThread.quit();
    serviceThread.wait();
    return rc;
}
