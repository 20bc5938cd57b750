// Costs of the chat pane's viewers and forward dialog, against the goals:
//   the image viewer paints a 1920x1080 window in <= 8 ms and answers a wheel step within one
//   frame (16 ms), and decodes a large local picture off the GUI thread (no GUI stall over 50 ms);
//   the video viewer plays a 1080p 30 fps H.264 file at >= 29 fps with the GUI thread <= 40 % busy;
//   the forward dialog filters 1,000 chats in <= 30 ms per keystroke.
// Run by hand: build/tests/bench_chatactions [quick]
#include "chat/forwarddialog.h"
#include "chat/imageviewer.h"
#include "chat/videoviewer.h"
#include "core/sessionstore.h"
#include "devserver/devserver.h"
#include "platform/mediaplayer.h"
#include "services/mediapolicy.h"
#include "store/store.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// Times three widgets inside one process and one 1920x1080 window, printing the figures beside
// their goals without failing when a goal is missed. main() first points home, settings and
// session at throwaway places and a local server, then passes the same window to each benchmark in
// turn. The viewer benchmarks write their own media into the temporary folder, wait for the viewer
// to show something, and only then measure. Everything runs on the GUI thread, so synchronous
// calls are timed directly, while background work is judged by heartbeat gaps or thread processor
// time.
const QString Me = QStringLiteral("u1");

// Counts processor time of the calling thread alone, so decoder threads are left out. Only the
// difference between two calls on the same thread means anything.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Takes a copy because it sorts. With an even count it returns the upper of the two middle values:
// 1, 2, 3, 4 gives index 2, so 3. An empty list gives 0.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double maximum(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// Keeps timers and queued signals running for about ms milliseconds. It spins rather than sleeps,
// so it must not be used where processor time is being measured.
void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The longest gap between 1-ms heartbeats on the GUI thread while work runs.
struct StallWatch
{
    QTimer beat;
    QElapsedTimer since;
    double longest = 0;
    StallWatch()
    {
        beat.setInterval(1);
        // The normal 1 ms interval is part of each gap, so a quiet thread still reads about 1 ms.
        // A stall is recorded only when the next beat fires after it, so events must be processed
        // before longest is read.
        QObject::connect(&beat, &QTimer::timeout, [this] {
            longest = std::max(longest, double(since.nsecsElapsed()) / 1e6);
            since.restart();
        });
        since.start();
        beat.start();
    }
};

// Mixes kinds and names so that filters match different shares: every third chat is direct and
// every seventh is named "дом". Chat 21 is direct and "дом", chat 22 is a group and "работа".
QList<Chat> makeChats(int n)
{
    QList<Chat> out;
    for (int i = 0; i < n; ++i) {
        Chat c;
        c.id = QStringLiteral("c%1").arg(i);
        c.type = i % 3 ? QStringLiteral("Group") : QStringLiteral("Direct");
        c.name = QStringLiteral("Чат номер %1 %2").arg(i).arg(i % 7 ? QStringLiteral("работа") : QStringLiteral("дом"));
        if (c.isDirect()) {
            Person peer;
            peer.id = QStringLiteral("p%1").arg(i);
            peer.displayName = QStringLiteral("Собеседник %1").arg(i);
            // Only direct chats get a member; groups keep an empty member list.
            c.members.insert(peer.id, peer);
            c.peerId = peer.id;
        }
        out.append(c);
    }
    return out;
}

void benchImageViewer(QWidget &window, const QString &folder, bool quick)
{
    QImage big(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < big.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(big.scanLine(y));
        // The x ^ y blue channel adds fine detail to the smooth red and green ramps, so the JPEG
        // is not a trivial one to decode.
        for (int x = 0; x < big.width(); ++x)
            line[x] = qRgb(x * 255 / big.width(), y * 255 / big.height(), (x ^ y) & 0xff);
    }
    const QString path = folder + QStringLiteral("/big.jpg");
    big.save(path, "JPEG", 92);
    trustLocalMedia(path);

    // Started before the viewer opens, so that blocking work inside openOne() counts as a stall
    // too.
    StallWatch stall;
    QElapsedTimer decode;
    decode.start();
    ImageViewer *viewer = ImageViewer::openOne(&window, QUrl::fromLocalFile(path).toString());
    // Runs for at least 50 ms, then until the picture has a width from 1 to 2000. After 20 s it
    // gives up and the measurements go ahead anyway.
    while (viewer->imageRect().width() < 1 || viewer->imageRect().width() > 2000 || decode.elapsed() < 50) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (decode.elapsed() > 20000)
            break;
    }
    // Wait for the full picture (the shared cache's copy comes first).
    pump(1500);
    // Read before the timed loops below, which block the event loop and would otherwise show up as
    // stalls at the next beat.
    const double stallMs = stall.longest;
    stall.beat.stop();

    const int rounds = quick ? 30 : 200;
    std::vector<double> paints, wheels;
    // One untimed paint first, so that first-paint costs stay out of the samples.
    viewer->repaint();
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        // repaint() paints before it returns, whereas update() would only queue the paint and
        // leave nothing to time.
        viewer->repaint();
        paints.push_back(t.nsecsElapsed() / 1e6);
    }
    for (int i = 0; i < (quick ? 20 : 60); ++i) {
        // One wheel notch is 120. Steps 0 to 9 go up, 10 to 19 go down, and so on, so the steps do
        // not pile up in one direction.
        const int dy = (i / 10) % 2 ? -120 : 120;
        QWheelEvent e(QPointF(960, 540), viewer->mapToGlobal(QPointF(960, 540)), QPoint(), QPoint(0, dy), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QElapsedTimer t;
        t.start();
        // sendEvent() runs the handler before returning, so its cost and the paint fall in one
        // sample. Work the handler defers to the event loop is not counted.
        QApplication::sendEvent(viewer, &e);
        viewer->repaint();
        wheels.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("image viewer 1920x1080, 4000x3000 picture: paint median %.2f ms, max %.2f ms (goal <= 8 ms)\n",
                median(paints), maximum(paints));
    std::printf("image viewer wheel step + paint: median %.2f ms, max %.2f ms (goal <= 16 ms)\n", median(wheels),
                maximum(wheels));
    std::printf("image viewer full decode: longest GUI stall %.1f ms (goal: off the GUI thread, < 50 ms)\n", stallMs);
    viewer->close();
    pump(50);
}

void benchVideoViewer(QWidget &window, const QString &folder, bool quick)
{
    const int seconds = quick ? 4 : 10;
    const QString path = folder + QStringLiteral("/hd.mp4");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=%1").arg(seconds), "-c:v", "libx264",
                  "-preset", "veryfast", "-pix_fmt", "yuv420p", path});
    // waitForFinished() also returns false when the program cannot be started, so a missing
    // ffmpeg, a timeout and an encoding error all skip this benchmark.
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        std::printf("video viewer: ffmpeg unavailable, skipped\n");
        return;
    }
    trustLocalMedia(path);
    {
        const double idle0 = threadCpuMs();
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        // The loop lasts about 1000 ms, so dividing milliseconds by 10 gives percent: 25 ms of
        // processor time is 2.5 %.
        std::printf("GUI thread idle baseline: %.0f %% busy\n", (threadCpuMs() - idle0) / 10.0);
    }
    VideoViewer *viewer = VideoViewer::open(&window, Attachment{QStringLiteral("file"), QUrl::fromLocalFile(path).toString(),
                                                                QStringLiteral("hd.mp4")});
    MediaPlayer *player = viewer->mediaPlayer();
    QElapsedTimer wait;
    wait.start();
    // Waits up to 15 s for the first frame, keeping start-up costs out of the playback figures.
    while (viewer->framesShown() < 1 && wait.elapsed() < 15000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    int paints = 0;
    struct PaintCounter : QObject
    {
        int *n;
        explicit PaintCounter(int *count) : n(count) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                ++*n;
            // Returning false lets the event go on to the widget; the filter only counts.
            return false;
        }
    } counter(&paints);
    QWidget *screen = nullptr;
    for (QWidget *w : viewer->findChildren<QWidget *>())
        screen = w;
    if (screen)
        screen->installEventFilter(&counter);
    struct Unused : QObject
    {
        bool eventFilter(QObject *, QEvent *) override
        {
            return false;
        }
    };
    const int startFrames = viewer->framesShown();
    const double cpu0 = threadCpuMs();
    QElapsedTimer wall;
    wall.start();
    {
        // An idle event loop, so that the GUI thread's time is the viewer's alone.
        QEventLoop loop;
        // The loop is the connection's context, so the connection ends with it and the lambda
        // cannot touch a dead loop.
        QObject::connect(player, &MediaPlayer::mediaStatusChanged, &loop, [&loop](MediaPlayer::MediaStatus status) {
            if (status == MediaPlayer::EndOfMedia)
                loop.quit();
        });
        // A fallback in case the end of the media is never reported. Rates divide by the real
        // elapsed time, so hitting it lowers them: 300 frames over 15 s would print 20 frames/s.
        QTimer::singleShot(seconds * 1000 + 5000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const double elapsed = wall.nsecsElapsed() / 1e9;
    const double cpu = threadCpuMs() - cpu0;
    const int frames = viewer->framesShown() - startFrames;
    std::printf("video viewer 1080p30 H.264 (%d s): %.1f frames/s decoded and shown, %.1f paints/s, GUI thread %.0f %% busy "
                "(goals >= 29 fps, <= 40 %%)\n",
                seconds, frames / elapsed, paints / elapsed, 100.0 * cpu / (elapsed * 1000));
    viewer->close();
    pump(100);
}

void benchForward(QWidget &window, bool quick)
{
    // Filled before the dialog is created, so that the opening time covers all 1,000 chats.
    Store::instance()->chats = makeChats(1000);
    QElapsedTimer open;
    open.start();
    const std::unique_ptr<ForwardDialog> dialog(ForwardDialog::pick(&window, {}));
    const double openMs = open.nsecsElapsed() / 1e6;
    auto *search = dialog->findChild<QLineEdit *>();
    // Neighbouring texts differ, also from the last back to the first, because QLineEdit emits no
    // textChanged for an unchanged text and the sample would then measure nothing.
    const QStringList typed{QStringLiteral("Ч"), QStringLiteral("Ча"), QStringLiteral("Чат"), QStringLiteral("Чат н"),
                            QStringLiteral("Чат номер 1"), QStringLiteral("Чат номер 12"), QStringLiteral("работа"),
                            QStringLiteral("дом"), QString()};
    std::vector<double> keys;
    for (int round = 0; round < (quick ? 2 : 10); ++round) {
        for (const QString &text : typed) {
            QElapsedTimer t;
            t.start();
            // Slots connected directly to the text change run inside setText(), so their filtering
            // is timed; a paint left to the event loop is not.
            search->setText(text);
            keys.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    std::printf("forward dialog, 1,000 chats: opening %.1f ms; per keystroke median %.2f ms, max %.2f ms (goal <= 30 ms)\n",
                openMs, median(keys), maximum(keys));
}

} // namespace

int main(int argc, char **argv)
{
    // Declared first so that the folder outlives everything using it. The variables below are set
    // before QApplication exists, so that Qt and the code under test see them from the start.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    qputenv("TMPDIR", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Both names must be set before the first default-constructed QSettings, which uses them to
    // choose its storage.
    app.setOrganizationName(QStringLiteral("VornArdis"));
    app.setApplicationName(QStringLiteral("VornArdisBench"));
    QStandardPaths::setTestModeEnabled(true);
    const bool quick = argc > 1 && QByteArray(argv[1]) == "quick";
    Theme::instance();
    dev::Server server;
    server.listen(0);
    // baseUrl() is read after listen(), once the server has its port.
    QSettings().setValue(QStringLiteral("serviceUrl"), server.baseUrl());
    SessionStore::instance().save(QStringLiteral("a"), QStringLiteral("r"), Me);

    QWidget window;
    window.resize(1920, 1080);
    window.show();
    // Without an exposed window the paint timings would mean nothing, so the run ends with an
    // error code.
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    benchImageViewer(window, home.path(), quick);
    benchForward(window, quick);
    benchVideoViewer(window, home.path(), quick);
    return 0;
}
