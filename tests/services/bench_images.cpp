// Cost of an image-cache hit as a paint handler sees it, and decode throughput of a large
// photo through the scaled reader (against a plain full-size decode for reference).
// Run by hand: build-*/tests/bench_images
#include "tests/services/services_env.h"

#include "services/images.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <cstdio>

using namespace servicestest;

namespace {

// Measures two costs of the image service and prints them: Images::get on pictures already loaded,
// and decoding a 6000x4000 JPEG through Images::decode compared with a plain QImageReader. photo()
// paints that JPEG in memory, while main() serves 500 small pictures from an in-process server and
// loads them before any timing starts. Exit code 1 means the server could not listen, 2 that the
// pictures did not load within a minute.
QByteArray photo(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, width, height);
    g.setColorAt(0, QColor(30, 60, 120));
    g.setColorAt(1, QColor(240, 180, 90));
    p.fillRect(image.rect(), g);
    // The fixed seed makes repeated runs decode the same picture, so their times can be compared.
    QRandomGenerator rng(7);
    for (int i = 0; i < 4000; ++i) {
        p.setBrush(QColor::fromRgb(rng.generate()));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(rng.bounded(width), rng.bounded(height)), rng.bounded(4, 60), rng.bounded(4, 60));
    }
    // Painting has to end before the image is saved below.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    isolate();
    QGuiApplication app(argc, argv);
    identify();
    dev::Server server;
    if (!server.listen(0))
        return 1;
    // Must follow listen(0), which lets the system pick the port: the address stored here is the
    // one that paths such as /media/avatar0.png are loaded from.
    useService(server);

    // 1. Hits: 500 cached avatars, asked for the way a scrolling list paints them.
    const int keys = 500;
    QStringList paths;
    for (int i = 0; i < keys; ++i) {
        paths.append(QStringLiteral("/media/avatar%1.png").arg(i));
        // Hues repeat from picture 360 on, but the paths stay distinct, so there are still 500
        // entries.
        dev::Media::of(server).put(paths.last(), png(96, 96, QColor::fromHsv(i % 360, 150, 220)), "image/png");
    }
    Images *images = Images::instance();
    QSignalSpy ready(images, &Images::ready);
    for (const QString &path : paths)
        images->get(path);
    // Waits for 1000 ready signals, two for each of the 500 paths, so that loading does not run
    // into the timed loops.
    if (!QTest::qWaitFor([&] { return ready.size() >= 2 * keys; }, 60000))
        return 2;
    const int rounds = 2000;
    qint64 sink = 0;
    QElapsedTimer t;
    t.start();
    for (int r = 0; r < rounds; ++r)
        for (const QString &path : std::as_const(paths))
            sink += images->get(path).width();
    // 2000 rounds over 500 paths make 1,000,000 calls, so an elapsed time of 50 ms would print as
    // 50 ns per call.
    const double hitNs = double(t.nsecsElapsed()) / (double(rounds) * keys);
    std::printf("Images::get hit (service path, %d keys): %.1f ns per call (checksum %lld)\n", keys, hitNs, sink);
    // The absolute addresses are built before the timer restarts, so joining strings is not
    // counted.
    QStringList full;
    for (const QString &path : std::as_const(paths))
        full.append(server.baseUrl() + path);
    t.restart();
    for (int r = 0; r < rounds; ++r)
        for (const QString &url : std::as_const(full))
            sink += images->get(url).width();
    std::printf("Images::get hit (full URL, %d keys): %.1f ns per call\n", keys,
                double(t.nsecsElapsed()) / (double(rounds) * keys));

    // 2. Decoding a 24-megapixel photo.
    const QByteArray big = photo(6000, 4000);
    const int decodes = 5;
    t.restart();
    QSize size;
    for (int i = 0; i < decodes; ++i)
        size = Images::decode(big).size();
    const double scaledMs = double(t.nsecsElapsed()) / 1e6 / decodes;
    t.restart();
    for (int i = 0; i < decodes; ++i) {
        // Reading uses up the buffer, so each pass gets a new buffer and reader over the same
        // bytes.
        QBuffer buffer;
        buffer.setData(big);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        sink += reader.read().width();
    }
    const double fullMs = double(t.nsecsElapsed()) / 1e6 / decodes;
    // Bytes / 1000 / ms gives MB/s: 12,000,000 bytes in 100 ms is 120 MB/s. The 24.0 is the
    // photo's size in megapixels and has to change with it.
    std::printf("decode 6000x4000 JPEG (%.1f MB) through the scaled reader to %dx%d: %.1f ms (%.1f MB/s, %.1f Mpx/s source)\n",
                big.size() / 1e6, size.width(), size.height(), scaledMs, big.size() / 1e3 / scaledMs,
                24.0 / scaledMs * 1000);
    std::printf("full-size decode of the same photo: %.1f ms\n", fullMs);
    return 0;
}
