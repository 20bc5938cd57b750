// Call window figures against their goals (run by hand, offscreen):
//  - a burst of frames for one tag gives one frameReady;
//  - painting the window with a 720p remote frame and the preview: p95 ≤ 4 ms;
//  - frame-to-paint latency at 30 frames per second: p95 ≤ 40 ms;
//  - resident memory over 10 minutes of frames (18 000 remote and 18 000 preview frames, each
//    painted): growth < 20 MB.
#include "calls/callwindow.h"
#include "calls/calls.h"
#include "tests/calls/calls_fakes.h"
#include "tests/testenv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <thread>

#include <unistd.h>

namespace {

// The frame number goes into the top-left pixel as 24 bits, low byte in red, so a frame can be
// recognised after it has passed through the engine. Number 1179 gives red 155 and green 4, as 155
// + 4 * 256 = 1179.
QImage frameImage(int index)
{
    QImage image(1280, 720, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 140));
    image.setPixel(0, 0, qRgb(index & 0xff, (index >> 8) & 0xff, (index >> 16) & 0xff));
    return image;
}

// Reverses the packing in frameImage. It needs the pixel unchanged, so it only works on a frame
// that was neither scaled nor compressed on the way.
int indexOf(const QImage &image)
{
    const QRgb p = image.pixel(0, 0);
    return qRed(p) | (qGreen(p) << 8) | (qBlue(p) << 16);
}

// Takes the list by value, so sorting leaves the caller's samples in the order they were measured.
// With 600 samples the result is the one at index 570 of the sorted list; an empty list gives 0.
double p95(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(int(values.size() * 0.95));
}

// The second field of statm is the resident size in pages, hence the multiplication by the page
// size: 25600 pages of 4096 bytes are 100 MB. A result of 0 means the figure could not be read.
double residentMb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Enters through the engine's static callback with raw pixels. The tag's UTF-8 bytes and the
// image's pixels are only guaranteed to live until onFrame returns.
void push(const QString &tag, const QImage &image)
{
    CallEngine::onFrame(CallEngine::instance(), tag.toUtf8().constData(), image.constBits(), image.width(),
                        image.height(), int(image.bytesPerLine()));
}

} // namespace

int main(int argc, char **argv)
{
    testenv::isolate();
    QApplication app(argc, argv);
    testenv::identify();
    FakeEngine engine;
    CallEngine::install(&engine);
    Calls *calls = Calls::instance();
    // Every send is reported as accepted, so the controller runs without a hub.
    calls->invoke = [](const QString &, const QJsonArray &) { return true; };
    CallWindow::install();
    calls->preview(QStringLiteral("talking"), QStringLiteral("Алина Соколова"), QString());
    calls->sessionVideo = calls->camera = calls->remoteVideo = true;
    // Has to equal the tag pushed below for the remote picture; the latency handler also filters
    // on it.
    calls->remoteTrack = QStringLiteral("remote-1");
    CallWindow *window = CallWindow::current();

    // 1. A burst.
    {
        QSignalSpy ready(&engine, &CallEngine::frameReady);
        std::thread burst([] {
            for (int i = 0; i < 300; ++i)
                push(QStringLiteral("burst"), frameImage(i));
        });
        // The main thread waits here without running its event loop, so whatever the burst queued
        // for it is delivered only in the wait that follows.
        burst.join();
        QTest::qWait(50);
        printf("burst: 300 frames for one tag gave %d frameReady (goal 1); newest kept: %s\n", int(ready.count()),
               indexOf(engine.frame(QStringLiteral("burst"))) == 299 ? "yes" : "no");
    }

    // 2. Paint time.
    push(QStringLiteral("remote-1"), frameImage(1));
    push(QStringLiteral("local"), frameImage(2));
    // Lets the window take in both frames before the timing starts.
    QCoreApplication::processEvents();
    QImage canvas(window->size(), QImage::Format_ARGB32_Premultiplied);
    QList<double> paints;
    for (int i = 0; i < 600; ++i) {
        canvas.fill(Qt::transparent);
        QElapsedTimer t;
        t.start();
        QPainter p(&canvas);
        window->paintAll(p);
        // Ending the painter inside the timed span counts any work it finishes late. Clearing the
        // canvas happens before the timer starts and is not counted.
        p.end();
        paints << t.nsecsElapsed() / 1e6;
    }
    printf("paint (720p remote + preview, 400x640): p95 %.2f ms, median %.2f ms (goal <= 4 ms)\n", p95(paints),
           [&] { auto v = paints; std::sort(v.begin(), v.end()); return v.at(v.size() / 2); }());

    // 3. Frame-to-paint latency at 30 fps for 6 s, the painting done as the window does on frameReady.
    {
        QElapsedTimer clock;
        clock.start();
        // Slot i holds the push time of frame 1000 + i. The size is fixed up front, so the
        // sender's writes never reallocate it while the handler reads; the 180 frames sent fit in
        // its 400 slots.
        std::vector<qint64> pushedAt(400, 0);
        std::atomic<bool> stop{false};
        QList<double> latencies;
        QObject::connect(&engine, &CallEngine::frameReady, window, [&](const QString &tag) {
            if (tag != QLatin1String("remote-1"))
                return;
            // Unlike update(), repaint() draws before it returns, so the clock read below includes
            // the painting.
            window->repaint();
            const int index = indexOf(engine.frame(tag));
            // A frame numbered outside 1000 to 1399 has no slot and is left out of the figures.
            if (index >= 1000 && index - 1000 < int(pushedAt.size()))
                latencies << (clock.nsecsElapsed() - pushedAt[size_t(index - 1000)]) / 1e6;
        });
        window->show();
        std::thread sender([&] {
            for (int i = 0; i < 180 && !stop; ++i) {
                const QImage image = frameImage(1000 + i);
                // Stamped after the image is built and before it is pushed, so the latency leaves
                // out the cost of making the picture.
                pushedAt[size_t(i)] = clock.nsecsElapsed();
                push(QStringLiteral("remote-1"), image);
                push(QStringLiteral("local"), image);
                std::this_thread::sleep_for(std::chrono::milliseconds(33));
            }
        });
        // 180 frames at 33 ms take about 5.9 s, so 6.5 s of event handling covers the whole
        // stream.
        while (clock.elapsed() < 6500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        stop = true;
        // The sender uses this block's variables by reference and must have finished before they
        // go out of scope.
        sender.join();
        QCoreApplication::processEvents();
        printf("frame to paint: %d frames painted, p95 %.2f ms (goal <= 40 ms)\n", int(latencies.size()), p95(latencies));
    }

    // 4. Ten minutes of frames.
    {
        // Warm-up: memory taken by the first frames is already in the starting figure and does not
        // count as growth.
        for (int i = 0; i < 300; ++i) {
            push(QStringLiteral("remote-1"), frameImage(i));
            QCoreApplication::processEvents();
        }
        const double before = residentMb();
        // 18000 frames are 600 s at 30 per second, but they are sent as fast as the loop runs, so
        // this takes no fixed ten minutes.
        for (int i = 0; i < 18000; ++i) {
            const QImage image = frameImage(i);
            push(QStringLiteral("remote-1"), image);
            push(QStringLiteral("local"), image);
            QCoreApplication::processEvents();
            {
                QPainter p(&canvas);
                window->paintAll(p);
            }
        }
        const double after = residentMb();
        printf("10-minute call (18000 frames): resident %.1f MB -> %.1f MB, growth %.1f MB (goal < 20 MB)\n", before, after,
               after - before);
    }
    calls->hangUp();
    // The fake is a local of main, so it is taken out before main returns and destroys it.
    CallEngine::install(nullptr);
    return 0;
}
