// Story figures against their goals: the viewer's paint at 1920x1080 with a camera photo, an
// effect, texts and stickers; a hostile 1 MB overlay read and painted; the composer with ten
// camera photos; writing a large overlay; resident memory while a 200 MB video goes up.
// Usage: bench_stories [--quick] [--upload] (the upload case makes a 200 MB video with ffmpeg and
// runs the stand-in as its own process, so its memory is not counted).
#include "core/sessionstore.h"
#include "devserver/devserver.h"
#include "services/mediapolicy.h"
#include "stories/overlay.h"
#include "stories/storycomposer.h"
#include "stories/storyviewer.h"
#include "store/store.h"
#include "ui/theme.h"
#include "tests/shotsenv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using shotsenv::pump;

// Wall-clock and processor-time results of one measured case, all in milliseconds. report() holds
// the wall figures against the goals and prints cpuMean beside them.
struct Figures
{
    double mean = 0, p95 = 0;
    double cpuMean = 0; // this thread's processor time: what counts on a busy machine
};

// Counts only time this thread spent running. Work that fn hands to other threads shows up in the
// wall figures but not here.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Calls fn `runs` times on the calling thread, timing each call separately. `runs` must be at
// least 1, because the means divide by the sample count and the p95 index starts from size() - 1.
// No warm-up is done here, so a caller that wants a steady figure runs fn once beforehand.
Figures measure(int runs, const std::function<void()> &fn)
{
    std::vector<double> ms;
    double cpu = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        // The processor clock is read outside the wall timer, so the cost of reading it stays out
        // of the wall sample.
        const double c0 = threadCpuMs();
        t.start();
        fn();
        ms.push_back(t.nsecsElapsed() / 1e6);
        cpu += threadCpuMs() - c0;
    }
    std::sort(ms.begin(), ms.end());
    Figures f;
    for (double v : ms)
        f.mean += v;
    f.mean /= ms.size();
    f.cpuMean = cpu / ms.size();
    // The index is taken from the sorted samples and rounded down: 200 runs give index 190, 30
    // give 28. With 20 runs it is 19 and with 5 it is 4, both the last sample, so in quick mode
    // p95 is simply the slowest run.
    f.p95 = ms.at(std::min(ms.size() - 1, size_t(ms.size() * 0.95)));
    return f;
}

// A case is "ok" only if the mean and the p95 both meet their goals. The verdict is only printed:
// a miss does not change the exit code.
void report(const char *what, const Figures &f, double goalMean, double goalP95)
{
    std::printf("%-58s mean %7.2f ms (goal %.0f)  p95 %7.2f ms (goal %.0f)  cpu %7.2f ms  %s\n", what, f.mean, goalMean,
                f.p95, goalP95, f.cpuMean, f.mean <= goalMean && f.p95 <= goalP95 ? "ok" : "MISSED");
}

// Writes a 4000x3000 JPEG into folder and returns its path. The seed picks the gradient's hues, so
// pictures differ: seed 1 runs from hue 35 to 155, while seed 11 gives 385 and wraps to 25.
QString cameraPhoto(const QString &folder, const QString &name, int seed)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 4000, 3000);
    g.setColorAt(0, QColor::fromHsv(seed * 35 % 360, 200, 230));
    g.setColorAt(1, QColor::fromHsv((seed * 35 + 120) % 360, 200, 120));
    p.fillRect(image.rect(), g);
    for (int i = 0; i < 40; ++i)
        p.fillRect(QRect(i * 97 % 4000, i * 61 % 3000, 200, 150), QColor::fromHsv(i * 9 % 360, 150, 250));
    // The painter has to let go of the image before it is saved.
    p.end();
    const QString path = folder + QLatin1Char('/') + name;
    image.save(path, "JPEG", 92);
    return path;
}

// Resident memory of this process in kB, or 0 if the status file can't be opened or has no such
// line. A child process is not included.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// Builds valid JSON whose values lie far outside the ordinary overlay used in main: text size 90
// against 0.06, effect strength 7 against 0.8. The 40 strokes of 500 points make 20,000 points,
// and the 400 texts of 200 two-byte letters add about 160 KB. The points are random, so the exact
// size varies from run to run.
QString hostileOverlay()
{
    QJsonArray items;
    auto *rng = QRandomGenerator::global();
    for (int s = 0; s < 40; ++s) {
        QJsonArray pts;
        for (int i = 0; i < 500; ++i)
            pts.append(QJsonArray{rng->bounded(1.0) * 3 - 1, rng->bounded(1.0) * 3 - 1});
        items.append(QJsonObject{{"t", "draw"}, {"pts", pts}, {"w", 5}, {"color", "#FF00FF"}});
    }
    for (int i = 0; i < 400; ++i)
        items.append(QJsonObject{{"t", "text"}, {"x", 0.5}, {"y", 0.5}, {"s", 90}, {"text", QString(200, QChar(0x0416))}});
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"items", items}, {"effect", QJsonObject{{"t", "neon"}, {"i", 7}}}})
                                 .toJson(QJsonDocument::Compact));
}

} // namespace

int main(int argc, char **argv)
{
    // Declared before the application object, so it is destroyed after it. The generated photos
    // and the video live in this folder.
    QTemporaryDir home;
    shotsenv::isolate(home);
    QApplication app(argc, argv);
    shotsenv::identify(app, QStringLiteral("VornArdisBench"));
    const QStringList args = app.arguments();
    // Child mode, started by the upload case below. It prints one line, "port access-token
    // refresh-token", and then serves until it is killed. The parent splits that line on spaces,
    // so the order of the words must match on both sides.
    if (args.value(1) == QLatin1String("--serve")) {
        dev::Server child;
        if (!child.listen(0))
            return 1;
        const QJsonObject issued = child.issueTokens(QStringLiteral("u1"), args.value(2));
        std::printf("%u %s %s\n", unsigned(child.port()), qPrintable(issued.value("accessToken").toString()),
                    qPrintable(issued.value("refreshToken").toString()));
        // Output to a pipe is buffered, and exec() does not return while serving. Without the
        // flush the parent would wait for this line until its timeout.
        std::fflush(stdout);
        return app.exec();
    }
    const bool quick = args.contains(QStringLiteral("--quick"));
    const int runs = quick ? 20 : 200;
    Theme::instance();

    dev::Server server;
    if (!server.listen(0))
        return 1;
    // The address and the session are stored before any viewer or composer is opened.
    QSettings().setValue(QStringLiteral("serviceUrl"), server.baseUrl());
    const QJsonObject tokens = server.issueTokens(QStringLiteral("u1"), QStringLiteral("bench"));
    SessionStore::instance().save(tokens.value("accessToken").toString(), tokens.value("refreshToken").toString(), "u1");

    // ---- the viewer
    const QString photo = cameraPhoto(home.path(), QStringLiteral("camera.jpg"), 1);
    QWidget window;
    window.resize(1920, 1080);
    window.show();
    {
        QJsonArray items;
        for (int i = 0; i < 3; ++i)
            items.append(QJsonObject{{"t", "text"}, {"x", 0.5}, {"y", 0.2 + i * 0.25}, {"s", 0.06}, {"r", 0.1 * i},
                                     {"text", QStringLiteral("Надпись номер %1 на две строки текста").arg(i + 1)}, {"color", "#FFFFFF"}});
        for (int i = 0; i < 2; ++i)
            items.append(QJsonObject{{"t", "sticker"}, {"x", 0.3 + 0.4 * i}, {"y", 0.7}, {"s", 0.3}, {"url", QStringLiteral("/media/stickers/st%1.png").arg(i + 1)}});
        story::Story s;
        s.id = QStringLiteral("bench");
        s.userId = QStringLiteral("u1");
        s.mediaUrl = photo;
        s.duration = 60;
        s.overlaysJson = QString::fromUtf8(QJsonDocument(QJsonObject{{"items", items}, {"effect", QJsonObject{{"t", "glow"}, {"i", 0.8}}}})
                                               .toJson(QJsonDocument::Compact));
        story::Group g;
        g.userId = QStringLiteral("u1");
        g.displayName = QStringLiteral("Алексей");
        g.stories = {s};
        trustLocalMedia(photo);
        QPointer<StoryViewer> viewer = StoryViewer::open(&window, {g}, g.userId, true);
        pump(800); // stickers arrive
        // Painting goes into an image of the window's size, so render() does the whole paint
        // inside the timed call, without waiting for the screen.
        QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        viewer->render(&target); // first paint scales the photo once
        report("viewer 1920x1080, 4000x3000 photo, glow, 3 texts, 2 stickers",
               measure(runs, [&] { viewer->render(&target); }), 4, 6);

        // ---- a hostile overlay
        const QString hostile = hostileOverlay();
        std::printf("hostile overlay: %.2f MB\n", hostile.toUtf8().size() / 1048576.0);
        story::Overlay parsed;
        // The last run's result stays in `parsed` and supplies the layers painted below.
        report("hostile overlay parse", measure(quick ? 5 : 30, [&] { parsed = story::parseOverlay(hostile); }), 20, 20);
        // The layers are swapped on the open viewer, whose photo has already been scaled, so the
        // next paint's extra cost comes from the overlay.
        viewer->layers = parsed.layers;
        viewer->effect = parsed.effect;
        // The layers are drawn over several paints, each a part of a frame: the GUI thread's
        // longest stall is the worst of those paints.
        report("viewer's first paint of the capped hostile overlay (GUI stall)",
               measure(1, [&] { viewer->render(&target); }), 50, 50);
        {
            // Starts at 1 because the paint just reported counts towards the total. Its time has
            // its own line above and is not part of `worst`.
            int paints = 1;
            double worst = 0, worstCpu = 0;
            QElapsedTimer whole;
            whole.start();
            // The limit of 1000 paints ends the loop even if the layers are never finished.
            while (!viewer->layersDrawn && paints < 1000) {
                QElapsedTimer t;
                const double c0 = threadCpuMs();
                t.start();
                viewer->render(&target);
                worst = std::max(worst, t.nsecsElapsed() / 1e6);
                worstCpu = std::max(worstCpu, threadCpuMs() - c0);
                ++paints;
            }
            std::printf("hostile overlay drawn in full after %d paints, %.0f ms; worst paint %.2f ms, cpu %.2f ms "
                        "(goal <= 50) %s\n",
                        paints, whole.nsecsElapsed() / 1e6, worst, worstCpu, worst <= 50 ? "ok" : "MISSED");
        }
        // By now the layers have been drawn, so this is the cost of repainting them.
        report("viewer paint of the capped hostile overlay", measure(quick ? 5 : 40, [&] { viewer->render(&target); }), 8, 8);
        // Optional breakdown by layer kind. Each round refills the viewer from the full parsed
        // list, since the previous round cleared it.
        if (qEnvironmentVariableIsSet("VORN_BENCH_SPLIT")) {
            const QList<story::Layer> all = parsed.layers;
            for (int kind : {1, 2}) {
                viewer->layers.clear();
                for (const story::Layer &l : all)
                    if (l.kind == kind)
                        viewer->layers.append(l);
                std::printf("  kind %d: %d layers\n", kind, int(viewer->layers.size()));
                report("  only this kind", measure(5, [&] { viewer->render(&target); }), 8, 8);
            }
            viewer->layers.clear();
            report("  no layers", measure(5, [&] { viewer->render(&target); }), 8, 8);
        }
        viewer->close();
        pump(100);
    }

    // ---- overlayJson of 100 layers and 20,000 points
    {
        QList<story::Layer> layers;
        for (int i = 0; i < 100; ++i) {
            story::Layer l;
            // Kinds cycle 0, 1, 2, so 33 of the 100 layers are kind 1. At 600 points each that
            // makes 19,800 points.
            l.kind = i % 3;
            l.url = QStringLiteral("/media/stickers/st1.png");
            l.text = QStringLiteral("текст");
            if (l.kind == 1)
                for (int k = 0; k < 600; ++k)
                    l.points.append(QPointF(k / 600.0, 0.5 + 0.3 * std::sin(k / 17.0)));
            layers.append(l);
        }
        int points = 0;
        for (const story::Layer &l : layers)
            points += int(l.points.size());
        std::printf("overlayJson input: %d layers, %d points\n", int(layers.size()), points);
        report("overlayJson", measure(quick ? 10 : 100, [&] { (void)story::overlayJson(layers, story::Effect{1, 0.5, true}, false); }), 5, 5);
    }

    // ---- the composer with ten camera photos
    {
        QStringList photos;
        for (int i = 0; i < 10; ++i)
            photos << cameraPhoto(home.path(), QStringLiteral("p%1.jpg").arg(i), i + 2);
        // Read after the photos are written, so making them is not counted as growth.
        const qint64 before = residentKb();
        QPointer<QWidget> w = StoryComposer::openWith(&window, photos);
        auto *composer = static_cast<StoryComposer *>(w.data());
        qint64 decoded = 0;
        for (const StoryComposer::Frame &f : composer->frames)
            decoded += f.image.sizeInBytes() + f.thumb.sizeInBytes();
        QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        composer->render(&target);
        // 1920 x 1080 x 4 bytes is one full screen; a quarter of it is 2,073,600 bytes, about 2
        // MB. The qint64 keeps the product in 64 bits.
        decoded += qint64(1920) * 1080 * 4 / 4; // the canvas copy, at most a quarter of the screen
        std::printf("composer decoded pictures: %.1f MB (goal <= 200), resident growth %.1f MB\n", decoded / 1048576.0,
                    (residentKb() - before) / 1024.0);
        report("composer 10 frames of 4000x3000", measure(runs, [&] { composer->render(&target); }), 8, 8);
        composer->close();
        pump(100);
    }

    // ---- resident memory during a 200 MB video upload (the stand-in runs as a child process)
    if (args.contains(QStringLiteral("--upload"))) {
        const QString video = home.path() + QStringLiteral("/big.mp4");
        QProcess ff;
        // The rate is pinned from both sides to reach the size: 56 Mbit/s for 30 s is 210 million
        // bytes, about 200 MB as printed below.
        ff.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1280x720:r=30:d=30",
                                            "-c:v", "mpeg4", "-b:v", "56M", "-minrate", "56M", "-maxrate", "56M", "-bufsize", "8M", video});
        ff.waitForFinished(600000);
        std::printf("video: %.1f MB\n", QFile(video).size() / 1048576.0);
        QProcess standIn;
        // The same program is started again. "--serve" must come first, as the child looks for it
        // at position 1 and takes the device id from position 2.
        standIn.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve"), SessionStore::instance().deviceId});
        if (!standIn.waitForReadyRead(20000))
            return 1;
        const QList<QByteArray> words = standIn.readLine().trimmed().split(' ');
        // The address and tokens of the in-process server are replaced before the composer opens,
        // so the upload goes to the child.
        QSettings().setValue(QStringLiteral("serviceUrl"), QStringLiteral("http://127.0.0.1:%1").arg(QString::fromLatin1(words.value(0))));
        SessionStore::instance().save(QString::fromLatin1(words.value(1)), QString::fromLatin1(words.value(2)), QStringLiteral("u1"));
        QPointer<QWidget> w = StoryComposer::openWith(&window, {video});
        pump(1500);
        // The baseline is taken with the composer already open on the video, so growth covers
        // publishing alone.
        const qint64 before = residentKb();
        qint64 peak = before;
        static_cast<StoryComposer *>(w.data())->publish();
        QElapsedTimer t;
        t.start();
        // The window must keep answering while the clean copy is made and sent: the longest
        // time between two turns of the event loop.
        qint64 lastTurn = 0, longestStall = 0;
        // The composer going away clears the QPointer, which is read as "published". Otherwise the
        // loop gives up after 300,000 ms, five minutes.
        while (w && t.elapsed() < 300000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            peak = std::max(peak, residentKb());
            // The gap runs from the end of one turn to the end of the next: from 100 ms to 145 ms
            // counts as 45. It includes reading the memory figure.
            longestStall = std::max(longestStall, t.elapsed() - lastTurn);
            lastTurn = t.elapsed();
        }
        std::printf("200 MB video upload: resident growth %.1f MB (goal < 20), %s in %.1f s, longest stall of the window %lld ms\n",
                    (peak - before) / 1024.0, w ? "NOT finished" : "published", t.elapsed() / 1000.0, qint64(longestStall));
        // The child would otherwise serve forever. Waiting for its end lets the QProcess be
        // destroyed with nothing running.
        standIn.kill();
        standIn.waitForFinished();
    }
    return 0;
}
