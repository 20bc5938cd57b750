// Start-up and memory of the program against a bare Qt Widgets window built here, both in one
// run, each started three times (BENCH_RUNS=n: n times) as its own process on the X server (median): the time from exec
// to its first window being mapped, and its resident memory 10 s after the start, on the sign-in
// page (fresh profile) and on the main page signed in to a stand-in with the demo data. It also
// lists the heavy libraries each has mapped by then. The runs go in rounds (the bare window, the
// sign-in page, the main page), and each ratio is the median of a round's program over that same
// round's bare window: a machine whose load drifts during the run moves both sides of a ratio.
// Goals: first window <= 1.5x the bare window, memory <= 2x (sign-in page); with a kept session,
// straight to the main page: first window <= 1.3x, memory <= 1.8x.
//   bench_startup [program [bare-window]]   (on an X server: xvfb-run -a bench_startup)
#include "core/clock.h"
#include "core/sessionstore.h"
#include "devserver/devserver.h"
#include "tests/testenv.h"
#include "tests/x11windows.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>

namespace {

// Runs per case (the median is reported); BENCH_RUNS=n asks for more on a noisy machine.
const int runs = std::max(1, qEnvironmentVariableIntValue("BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("BENCH_RUNS") : 3);
// How long after its start a run's memory is read; BENCH_SETTLE_MS=n shortens it for runs that
// look at the first window only (their memory figures are then not the goal's).
const int settleMs = qEnvironmentVariableIntValue("BENCH_SETTLE_MS") > 0 ? qEnvironmentVariableIntValue("BENCH_SETTLE_MS") : 10000;

struct Sample {
    qint64 firstWindowMs = -1;
    long residentKb = -1;
    QStringList heavy;
};

QStringList heavyLibraries(qint64 pid)
{
    static const QStringList names{"swrast_dri", "libLLVM", "libgallium", "libQt6WebEngine", "libQt6Quick", "libQt6Qml",
                                   "libgstreamer", "libgstgl", "libpulse", "libasound", "libQt6Multimedia",
                                   "libvorncall", "libavcodec"};
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    QStringList found;
    if (!maps.open(QIODevice::ReadOnly))
        return found;
    const QString text = QString::fromLatin1(maps.readAll());
    for (const QString &name : names)
        if (text.contains(QLatin1Char('/') + name))
            found.append(name);
    return found;
}

// Watches the X server for the first window a process maps (by its _NET_WM_PID).
class MapWatch
{
public:
    MapWatch()
    {
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection))
            return;
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        if (atom) {
            pidAtom = atom->atom;
            free(atom);
        }
        xcb_flush(connection);
    }
    ~MapWatch() { xcb_disconnect(connection); }
    bool ok() const { return pidAtom != 0; }
    int fd() const { return xcb_get_file_descriptor(connection); }

    // True once a window of pid was mapped (reads what the server has sent).
    bool mapped(qint64 pid)
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t *>(event)->window;
                if (pidOf(window) == pid)
                    seen = true;
            }
            free(event);
        }
        return seen;
    }
    void reset() { seen = false; }

private:
    qint64 pidOf(xcb_window_t window) { return x11windows::pidOf(connection, window, pidAtom); }

    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t pidAtom = 0;
    bool seen = false;
};

Sample runOnce(MapWatch &watch, const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    Sample s;
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    watch.reset();
    QElapsedTimer clock;
    clock.start();
    process.start();
    if (!process.waitForStarted(5000))
        return s;
    const qint64 pid = process.processId();
    QSocketNotifier notifier(watch.fd(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [&] {
        if (s.firstWindowMs < 0 && watch.mapped(pid))
            s.firstWindowMs = clock.elapsed();
    });
    // Woken by the X server's events themselves: a poll every 10 ms would round each start up
    // to its next poll, as coarse as the difference being measured.
    Timer wake; // a program that never maps its window ends the wait all the same
    wake.start(100);
    while (s.firstWindowMs < 0 && process.state() == QProcess::Running && clock.elapsed() < settleMs) {
        if (watch.mapped(pid))
            s.firstWindowMs = clock.elapsed();
        else
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (s.firstWindowMs < 0 && watch.mapped(pid))
        s.firstWindowMs = clock.elapsed();
    QTest::qWait(int(std::max<qint64>(0, settleMs - clock.elapsed())));
    s.residentKb = testenv::residentKb(pid);
    s.heavy = heavyLibraries(pid);
    process.kill();
    process.waitForFinished(5000);
    return s;
}

template<class T>
T median(QList<T> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The runs of one case, in the order of the rounds.
struct Series {
    QList<Sample> samples;
    void add(const Sample &s) { samples.append(s); }
    qint64 firstWindowMs() const
    {
        QList<qint64> values;
        for (const Sample &s : samples)
            values.append(s.firstWindowMs);
        return median(values);
    }
    long residentKb() const
    {
        QList<long> values;
        for (const Sample &s : samples)
            values.append(s.residentKb);
        return median(values);
    }
    QStringList heavy() const { return samples.isEmpty() ? QStringList() : samples.constLast().heavy; }
};

// The median over the rounds of this case's figure against the bare window's of the same round.
double ratio(const Series &program, const Series &bare, const std::function<double(const Sample &)> &figure)
{
    QList<double> values;
    for (qsizetype i = 0; i < program.samples.size() && i < bare.samples.size(); ++i)
        values.append(figure(program.samples.at(i)) / std::max(1.0, figure(bare.samples.at(i))));
    return values.isEmpty() ? 0 : median(values);
}

// A private home for one run of the program (and a single-instance name of its own, so that a
// program another user of this machine runs is never handed the start).
QProcessEnvironment privateEnvironment(const QString &home)
{
    QProcessEnvironment env = testenv::homeEnvironment(home);
    env.insert(QStringLiteral("USER"), QStringLiteral("bench-%1").arg(QCoreApplication::applicationPid()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

void print(const char *what, const Series &r, const Series &bare, double timeGoal, double memoryGoal)
{
    const double t = ratio(r, bare, [](const Sample &s) { return double(s.firstWindowMs); });
    const double m = ratio(r, bare, [](const Sample &s) { return double(s.residentKb); });
    std::printf("%-34s first window %5lld ms (%.2fx, goal <= %.1fx %s)  memory %6ld KiB (%.2fx, goal <= %.1fx %s)\n", what,
                static_cast<long long>(r.firstWindowMs()), t, timeGoal, t <= timeGoal ? "met" : "MISSED", r.residentKb(), m,
                memoryGoal, m <= memoryGoal ? "met" : "MISSED");
    const QStringList heavy = r.heavy();
    std::printf("%-34s mapped: %s\n", "", heavy.isEmpty() ? "nothing heavy" : qPrintable(heavy.join(QStringLiteral(", "))));
}

} // namespace

int main(int argc, char **argv)
{
    testenv::isolate();
    QApplication app(argc, argv);
    testenv::identify();
    const QString program = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(VORN_APP_PATH);
    const QString bareWindow = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(VORN_BARE_WINDOW_PATH);
    MapWatch watch;
    if (!watch.ok()) {
        std::fprintf(stderr, "bench_startup: no X server\n");
        return 1;
    }
    std::vector<std::unique_ptr<QTemporaryDir>> homes;
    auto freshHome = [&homes] {
        homes.push_back(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vorn-bench-XXXXXX")));
        return homes.back()->path();
    };

    // Signed in to a stand-in with its demo data: the session written into a home of its own,
    // as the program itself would have kept it.
    dev::Server server;
    if (!server.listen(0)) {
        std::fprintf(stderr, "bench_startup: no stand-in\n");
        return 1;
    }
    const QString home = freshHome();
    {
        // This process writes the settings and session the way the program reads them.
        const QProcessEnvironment env = privateEnvironment(home);
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            qputenv(name, env.value(QLatin1String(name)).toUtf8());
        QStandardPaths::setTestModeEnabled(false);
        QSettings().setValue(QStringLiteral("serviceUrl"), server.baseUrl());
        QSettings().sync();
        const QString me = QString::fromLatin1(dev::demo::meId);
        const QJsonObject tokens = server.issueTokens(me, SessionStore::instance().deviceId);
        SessionStore::instance().save(tokens.value("accessToken").toString(), tokens.value("refreshToken").toString(), me);
    }

    Series bare;
    Series signIn;
    Series mainPage;
    for (int i = 0; i < runs; ++i) {
        bare.add(runOnce(watch, bareWindow, {}, privateEnvironment(freshHome())));
        signIn.add(runOnce(watch, program, {}, privateEnvironment(freshHome())));
        mainPage.add(runOnce(watch, program, {}, privateEnvironment(home)));
    }
    std::printf("%-34s first window %5lld ms  memory %6ld KiB\n", "bare Qt Widgets window",
                static_cast<long long>(bare.firstWindowMs()), bare.residentKb());
    print("program, sign-in page", signIn, bare, 1.5, 2.0);
    print("program, main page with demo data", mainPage, bare, 1.3, 1.8);
    return 0;
}
