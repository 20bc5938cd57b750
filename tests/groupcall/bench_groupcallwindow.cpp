// The group call window with nine tiles, each a 640 × 360 video at 30 frames a second fed the way
// the media library feeds them (its frame callback, from another thread): the paint time per
// frame (goal ≤ 10 ms at the 95th percentile) and the repaints per second (goal ≤ 60 whatever the
// number of videos), also with one and four videos. With a folder argument it also leaves
// pictures of the window and the pill there. Offscreen: bench_groupcallwindow [folder]
#include "calls/callengine.h"
#include "groupcall/groupcall.h"
#include "groupcall/groupcallwindow.h"
#include "tests/testenv.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <time.h>

namespace {

// Times every paint of the window it watches.
// Thread CPU time as well as wall time: on a machine shared with other work the wall time also
// counts the moments the paint waited for a core.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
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
    Feeder(int videos)
    {
        thread = std::thread([this, videos] {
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
        });
    }
    ~Feeder()
    {
        running = false;
        thread.join();
    }
};

void run(GroupCallWindow &window, int videos)
{
    fill(GroupCall::instance(), 9, videos, false);
    auto *timer = new PaintTimer;
    window.installEventFilter(timer);
    const int before = window.paintCount;
    QElapsedTimer wall;
    {
        Feeder feeder(videos);
        wall.start();
        while (wall.elapsed() < 4000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double seconds = wall.elapsed() / 1000.0;
    window.removeEventFilter(timer);
    std::printf("%d videos: %lld paints in %.1f s = %.1f repaints/s (goal <= 60); paint p50 %.2f ms, p95 %.2f ms wall, "
                "p95 %.2f ms on the thread's CPU (goal <= 10)\n",
                videos, qlonglong(window.paintCount - before), seconds, (window.paintCount - before) / seconds,
                percentile(timer->ms, 0.5), percentile(timer->ms, 0.95), percentile(timer->cpu, 0.95));
    delete timer;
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
        {
            Feeder feeder(5);
            QElapsedTimer wall;
            wall.start();
            while (wall.elapsed() < 300)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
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
