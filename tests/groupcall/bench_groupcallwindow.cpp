// The group call window with nine tiles, each a 640 × 360 video at 30 frames a second fed the way
// the media library feeds them (its frame callback, from another thread): the paint time per
// frame (goal ≤ 10 ms at the 95th percentile), the repaints per second (goal ≤ 60 whatever the
// number of videos) and the GUI thread's CPU time per second of it, also with one and four videos.
// With a folder argument it also leaves pictures of the window and the pill there, each video a
// fixed picture of its own so that pictures of two builds can be compared pixel for pixel.
// Offscreen: bench_groupcallwindow [folder]
#include "calls/callengine.h"
#include "groupcall/groupcall.h"
#include "groupcall/groupcallwindow.h"
#include "tests/testenv.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <time.h>

namespace {

// Times every paint of the window it watches.
// Thread CPU time as well as wall time: on a machine shared with other work the wall time also
// counts the moments the paint waited for a core.
double cpuMs(clockid_t which = CLOCK_THREAD_CPUTIME_ID)
{
    timespec t{};
    clock_gettime(which, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

class PaintTimer : public QObject
{
public:
    QList<double> ms;
    QList<double> cpu;
    QElapsedTimer clock;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            clock.start();
            const double started = cpuMs();
            o->event(e);
            cpu.append(cpuMs() - started);
            ms.append(clock.nsecsElapsed() / 1e6);
            return true;
        }
        return false;
    }
};

double percentile(QList<double> values, double at)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min<qsizetype>(values.size() - 1, qsizetype(values.size() * at))];
}

void fill(GroupCall *call, int people, int videos, bool screenFirst)
{
    static const char *names[] = {"Анна Смирнова", "Борис Кузнецов", "Вера Попова", "Глеб Соколов", "Дарья Лебедева",
                                  "Егор Козлов", "Жанна Новикова", "Захар Морозов", "Ирина Волкова"};
    call->active = true;
    call->mode = GroupCall::Mode::Call;
    call->title = QStringLiteral("Команда ВорнАрдиса");
    call->callParticipants.clear();
    call->joinOrder.clear();
    for (int i = 0; i < people; ++i) {
        CallParticipant p;
        p.sid = i == 0 ? QStringLiteral("me") : QStringLiteral("PA_%1").arg(i);
        p.identity = QStringLiteral("u%1").arg(i + 1);
        p.name = i == 0 ? QStringLiteral("Вы") : QString::fromUtf8(names[i % 9]);
        p.video = i < videos;
        p.videoTag = p.video ? QStringLiteral("TR_%1").arg(i) : QString();
        p.videoSid = p.videoTag;
        p.screen = screenFirst && i == 1;
        p.host = i == 0;
        p.muted = i % 3 == 2;
        p.speaking = i == 4;
        call->callParticipants.insert(p.sid, p);
        call->joinOrder.append(p.sid);
    }
}

// Frames as the library delivers them: from a thread of its own, 30 per second per video.
struct Feeder
{
    std::atomic<bool> running{true};
    std::thread thread;
    double cpu = 0; // the feeding thread's own CPU time, ms
    Feeder(int videos)
    {
        thread = std::thread([this, videos] {
            const double started = cpuMs();
            QImage frame(640, 360, QImage::Format_RGB32);
            int n = 0;
            while (running) {
                frame.fill(QColor::fromHsv((n * 7) % 360, 160, 200));
                for (int v = 0; v < videos; ++v) {
                    const QByteArray tag = "TR_" + QByteArray::number(v);
                    CallEngine::onFrame(CallEngine::instance(), tag.constData(), frame.constBits(), 640, 360,
                                        int(frame.bytesPerLine()));
                }
                ++n;
                std::this_thread::sleep_for(std::chrono::milliseconds(33));
            }
            cpu = cpuMs() - started;
        });
    }
    ~Feeder()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }
};

// Runs the event loop for ms milliseconds (waiting for events, so that the thread's CPU time
// counts only the work they bring).
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void run(GroupCallWindow &window, int videos)
{
    fill(GroupCall::instance(), 9, videos, false);
    Q_EMIT GroupCall::instance()->changed();
    spin(100);
    auto *timer = new PaintTimer;
    window.installEventFilter(timer);
    const int before = window.paintCount;
    QElapsedTimer wall;
    double guiCpu = 0;
    double processCpu = 0;
    {
        Feeder feeder(videos);
        wall.start();
        const double started = cpuMs();
        const double processStarted = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        spin(4000);
        guiCpu = cpuMs() - started;
        feeder.running = false;
        feeder.thread.join();
        // Qt's raster engine hands large fills to worker threads: the process counts them too.
        processCpu = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - processStarted - feeder.cpu;
    }
    const double seconds = wall.elapsed() / 1000.0;
    window.removeEventFilter(timer);
    double painting = 0;
    for (double ms : std::as_const(timer->cpu))
        painting += ms;
    std::printf("%d videos: %lld paints in %.1f s = %.1f repaints/s (goal <= 60); paint p50 %.2f ms, p95 %.2f ms wall, "
                "p95 %.2f ms on the thread's CPU (goal <= 10)\n",
                videos, qlonglong(window.paintCount - before), seconds, (window.paintCount - before) / seconds,
                percentile(timer->ms, 0.5), percentile(timer->ms, 0.95), percentile(timer->cpu, 0.95));
    std::printf("%d videos at 30 fps: CPU per second %.0f ms on the GUI thread (%.0f ms of it painting), %.0f ms in "
                "the whole process besides the feeding thread\n",
                videos, guiCpu / seconds, painting / seconds, processCpu / seconds);
    delete timer;
}

// A picture of its own for each video: a diagonal gradient with a few bars, so that scaling,
// cropping and mirroring all show.
QImage still(int index)
{
    QImage frame(640, 360, QImage::Format_RGB32);
    QPainter p(&frame);
    QLinearGradient g(0, 0, 640, 360);
    g.setColorAt(0, QColor::fromHsv((index * 40) % 360, 200, 230));
    g.setColorAt(1, QColor::fromHsv((index * 40 + 150) % 360, 160, 90));
    p.fillRect(frame.rect(), g);
    for (int i = 0; i < 6; ++i)
        p.fillRect(QRect(40 + i * 100, 60 + (i % 3) * 80, 30 + index * 4, 140), QColor::fromHsv((i * 60) % 360, 255, 255));
    p.end();
    return frame;
}

void feedStills(int videos)
{
    for (int v = 0; v < videos; ++v) {
        const QImage frame = still(v);
        const QByteArray tag = "TR_" + QByteArray::number(v);
        CallEngine::onFrame(CallEngine::instance(), tag.constData(), frame.constBits(), frame.width(), frame.height(),
                            int(frame.bytesPerLine()));
    }
    spin(200);
}

} // namespace

int main(int argc, char **argv)
{
    testenv::isolate();
    QApplication app(argc, argv);
    testenv::identify();
    Theme::instance().build(true);
    GroupCallWindow window;
    window.resize(1280, 800);
    window.show();
    for (int videos : {1, 4, 9})
        run(window, videos);

    if (argc > 1) {
        const QString folder = QString::fromLocal8Bit(argv[1]);
        QDir().mkpath(folder);
        fill(GroupCall::instance(), 9, 5, true);
        Q_EMIT GroupCall::instance()->changed();
        feedStills(5);
        window.grab().save(folder + QStringLiteral("/groupcall-9.png"));
        fill(GroupCall::instance(), 3, 0, false);
        window.resize(980, 660);
        window.grab().save(folder + QStringLiteral("/groupcall-3.png"));
        GroupCall::instance()->notice.clear();
        window.setCompact(true);
        window.grab().save(folder + QStringLiteral("/groupcall-pill.png"));
    }
    GroupCall::instance()->active = false;
    return 0;
}
