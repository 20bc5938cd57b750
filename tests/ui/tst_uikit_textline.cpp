/*
 * Holds the painting helpers against the plain Qt calls they stand in for. Text, heights, cut
 * labels and pictures copied by rectangles must match Qt exactly or to rounding, while the circle
 * outline is allowed a small difference in return for waking no pool thread. The caches live on
 * between calls, so the text comparisons go round twice: the first pass fills the cache and the
 * second reads from it. One test floods the caches and then asks paintCacheUse whether they kept
 * to their limits. Drawing goes to off-screen images, several of them at fractional or double
 * pixel ratios.
 */
#include "tests/ui/uikit_testenv.h"
#include "ui/paintcache.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QTest>

#include <cstdlib>

namespace {

// How often the threads of Qt's pools in this process have gone to sleep (each sleep is a later
// wake-up), once they have settled from what came before.
qint64 poolWakeUps()
{
    // Linux lists each thread of the process as a directory under /proc/self/task. The sum covers
    // the pool threads alive at this moment.
    const auto count = [] {
        qint64 n = 0;
        for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString base = QStringLiteral("/proc/self/task/%1/").arg(tid);
            QFile comm(base + QStringLiteral("comm"));
            // Qt's pool names its threads this way, and the fifteen characters just fit the
            // kernel's limit. A thread may end between the listing and the open, so a failed open
            // skips it.
            if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("Thread (pooled)"))
                continue;
            QFile f(base + QStringLiteral("status"));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            // The prefix is 24 characters long. Matching at the start of the line keeps out the
            // nonvoluntary counter, which ends in the same words.
            for (const QByteArray &line : f.readAll().split('\n'))
                if (line.startsWith("voluntary_ctxt_switches:"))
                    n += line.mid(24).trimmed().toLongLong();
        }
        return n;
    };
    qint64 n = count();
    // Waits until two readings 20 ms apart agree, for about a second at most; after that the
    // latest reading has to do.
    for (int i = 0; i < 50; ++i) {
        QTest::qWait(20);
        const qint64 again = count();
        if (again == n)
            break;
        n = again;
    }
    return n;
}

// A picture of a logical size at a pixel ratio, filled.
QImage canvas(QSize size, qreal ratio, QColor fill)
{
    // The pixel size is scaled and the ratio then set, so painters work in logical units: 80 x 80
    // at 1.5 has 120 x 120 pixels.
    QImage img(size * ratio, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(ratio);
    img.fill(fill);
    return img;
}

} // namespace

class TestTextLine : public QObject
{
    Q_OBJECT
private slots:
    // Most rectangles lie between whole pixels, where a kept layout could round its position
    // differently from drawText. Text, font, alignment and height vary so that single lines,
    // wrapped ones and those handed on to drawText are all covered.
    void aKeptLineDrawsWhatDrawTextDraws_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("weight");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<int>("flags");
        const int leftMiddle = Qt::AlignLeft | Qt::AlignVCenter, rightMiddle = Qt::AlignRight | Qt::AlignVCenter;
        QTest::newRow("time, right") << QStringLiteral("14:05") << 12 << 400 << QRectF(100.37, 20.61, 41.2, 16) << rightMiddle;
        QTest::newRow("time, whole pixels") << QStringLiteral("09:41") << 12 << 400 << QRectF(80, 30, 60, 16) << rightMiddle;
        QTest::newRow("name, left") << QStringLiteral("Мария Соколова") << 13 << 600 << QRectF(12.5, 8.25, 180, 18) << leftMiddle;
        // drawText clips to its rectangle unless told otherwise, so text that is too wide must be
        // cut at the same pixel.
        QTest::newRow("name wider than its line") << QStringLiteral("Очень длинное имя участника группы") << 13 << 600
                                                  << QRectF(3.7, 5.1, 90, 18) << leftMiddle;
        // A rectangle 9 high under a 14 pixel font cuts the glyphs above and below, so the
        // vertical clip has to agree too.
        QTest::newRow("line lower than the font") << QStringLiteral("Ответ") << 14 << 600 << QRectF(10.2, 10.9, 100, 9)
                                                  << leftMiddle;
        QTest::newRow("centred") << QStringLiteral("Сегодня") << 13 << 600 << QRectF(0, 40.4, 260.6, 24) << int(Qt::AlignCenter);
        QTest::newRow("top") << QStringLiteral("Голосовое") << 12 << 400 << QRectF(20.3, 3.3, 120, 14)
                             << int(Qt::AlignLeft | Qt::AlignTop);
        // Without a mnemonic flag the ampersand is an ordinary character and must be drawn, not
        // taken for a shortcut.
        QTest::newRow("ampersand and trailing space") << QStringLiteral("A & B ") << 13 << 400 << QRectF(30.8, 12.2, 70, 18)
                                                      << rightMiddle;
        QTest::newRow("emoji") << QStringLiteral("📊 Опрос загружается…  ✅") << 14 << 400 << QRectF(6.6, 20.2, 240, 22)
                               << leftMiddle;
        // A line break is more than a single kept line can hold. The result must be the same when
        // the helper leaves the work to Qt.
        QTest::newRow("two lines: drawn by drawText") << QStringLiteral("раз\nдва") << 13 << 400 << QRectF(5, 5, 100, 50)
                                                      << leftMiddle;
        const int wrapTop = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
        const QString question = QStringLiteral("Куда поедем летом всей командой, если отпуск совпадёт у всех?");
        QTest::newRow("wrapping") << QStringLiteral("слово слово слово") << 13 << 400 << QRectF(5, 5, 40, 60) << wrapTop;
        QTest::newRow("wrapped question, three lines held") << question << 15 << 600 << QRectF(10.4, 4.7, 150.3, 54.2)
                                                           << wrapTop;
        // At 30.5 high the bottom edge runs through a line of text, so that line must appear in
        // part.
        QTest::newRow("wrapped, cut inside a line") << question << 15 << 600 << QRectF(3.2, 2.6, 120, 30.5) << wrapTop;
        QTest::newRow("wrapped, room to spare") << question << 13 << 400 << QRectF(7.9, 1.3, 260, 75) << wrapTop;
        QTest::newRow("wrapped description") << QStringLiteral("Статья о том, как мы переписали клиент и что из этого вышло…")
                                             << 13 << 400 << QRectF(18.6, 20.35, 230.5, 36) << wrapTop;
        // The first word alone is wider than 60, and wrapping at words lets it run past the edge,
        // where it is clipped.
        QTest::newRow("word longer than the width") << QStringLiteral("Сверхдлинноеслово и ещё") << 13 << 400
                                                    << QRectF(4.5, 4.5, 60, 70) << wrapTop;
        QTest::newRow("wrapped, centred") << question << 13 << 400 << QRectF(0.5, 2.5, 200, 70)
                                          << int(Qt::AlignCenter | Qt::TextWordWrap);
        QTest::newRow("wrapped, at the bottom") << question << 13 << 400 << QRectF(2.5, 0.25, 180, 76)
                                                << int(Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap);
        QTest::newRow("wrapped, right: drawn by drawText") << question << 13 << 400 << QRectF(2.5, 0.25, 180, 76)
                                                           << int(Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap);
    }

    // Draws the same text through drawText and drawTextLine with equal painter settings and
    // compares the images pixel by pixel.
    void aKeptLineDrawsWhatDrawTextDraws()
    {
        QFETCH(QString, text);
        QFETCH(int, pixels);
        QFETCH(int, weight);
        QFETCH(QRectF, rect);
        QFETCH(int, flags);
        QImage direct(280, 80, QImage::Format_RGB32), kept(280, 80, QImage::Format_RGB32);
        for (QImage *img : {&direct, &kept}) {
            // Twice for the kept line: the second comes from the kept layout.
            for (int round = 0; round < 2; ++round) {
                // Cleared for each round: antialiased edges drawn twice over each other would come
                // out heavier. What is compared is the second round alone.
                img->fill(QColor(0xEFFDDE));
                QPainter p(img);
                p.setRenderHint(QPainter::Antialiasing);
                p.setFont(Theme::instance().font(pixels, weight));
                p.setPen(QColor(0x3A6D99));
                if (img == &direct)
                    p.drawText(rect, flags, text);
                else
                    drawTextLine(&p, rect, flags, text);
            }
        }
        // No tolerance: a shift of a fraction of a pixel changes the edge pixels and fails.
        QCOMPARE(kept, direct);
    }

    void keptTextsAndPicturesStayWithinTheirLimits_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("100 %") << 1.0;
        QTest::newRow("200 %") << 2.0;
    }

    // Each text, label and picture here is new to the cache, so nothing is reused and staying
    // within the limits depends on dropping older entries.
    void keptTextsAndPicturesStayWithinTheirLimits()
    {
        QFETCH(qreal, ratio);
        QImage canvas(QSize(420, 120) * ratio, QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(ratio);
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        p.setFont(Theme::instance().font(14, 400));
        p.setPen(Qt::black);
        // Three thousand long wrapped texts, twenty thousand labels and cut labels, and as many
        // kept pictures: far more than any limit would hold by count alone.
        for (int i = 0; i < 3000; ++i) {
            // The number makes each text differ from the rest, and thirty repeats make it long
            // enough to wrap over many lines.
            const QString text = QStringLiteral("сообщение %1, ").arg(i).repeated(30);
            drawTextLine(&p, QRectF(0, 0, 400, 110), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
            (void)wrappedTextHeight(p.font(), 400, text);
        }
        for (int i = 0; i < 20000; ++i) {
            const QString label = QStringLiteral("метка номер %1").arg(i);
            (void)labelAdvance(p.font(), label);
            (void)elidedLabel(p.font(), label + label + label, 60);
            // The label is the key, so each turn asks for another picture. At four bytes a pixel,
            // 200 x 40 is 32,000 bytes at 100 %, and keeping all twenty thousand would take about
            // 640 MB.
            drawCachedPicture(&p, QRectF(0.5, 0.5, 200, 40), label, [&](QPainter *q) { q->drawText(QPointF(2, 30), label); });
        }
        const PaintCacheUse use = paintCacheUse();
        // A cache that kept nothing would also be under its limit, so it must hold something
        // first.
        QVERIFY(use.textBytes > 0);
        // The limits come from the cache itself; changing one there needs no change here.
        QVERIFY2(use.textBytes <= use.textLimit, qPrintable(QStringLiteral("%1 > %2").arg(use.textBytes).arg(use.textLimit)));
        QVERIFY2(use.pictureBytes <= use.pictureLimit, qPrintable(QString::number(use.pictureBytes)));
    }

    void keptHeightsAndCutsMatchTheMetrics_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("width");
        QTest::newRow("one line") << QStringLiteral("Коротко") << 200.0;
        QTest::newRow("three lines") << QStringLiteral("Куда поедем летом всей командой, если отпуск совпадёт?") << 110.5;
        QTest::newRow("long word") << QStringLiteral("Сверхдлинноеслово") << 40.0;
        QTest::newRow("line break: measured by the metrics") << QStringLiteral("раз\nдва три") << 60.0;
    }

    // Compares the kept height and the kept cut with a fresh measurement by QFontMetricsF.
    void keptHeightsAndCutsMatchTheMetrics()
    {
        QFETCH(QString, text);
        QFETCH(double, width);
        const QFont font = Theme::instance().font(15, 600);
        const QFontMetricsF fm(font);
        // The first round measures and keeps, the second must give the same answer from what was
        // kept.
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(wrappedTextHeight(font, width, text),
                     fm.boundingRect(QRectF(0, 0, width, 999), Qt::TextWordWrap, text).height());
            // Several widths for one text, so a cut kept for one width must not be given out for
            // another. For 200 they are 200, 100 and 380.
            for (double cut : {width, width / 2, 2 * width - 20})
                QCOMPARE(elidedLabel(font, text, cut), fm.elidedText(text, Qt::ElideRight, cut));
        }
    }

    // A kept picture copied a rectangle at a time shows in each rectangle what the picture has
    // there and leaves the rest alone, on whole pixels and between them, and unclipped after;
    // one without a see-through pixel where it is drawn is kept opaque and copies the same, and
    // one with a single translucent pixel there keeps its alpha.
    void aPictureCopiedRectByRectFillsJustTheRegion_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<int>("alpha"); // of every pixel but the last; 0: a different one each
        QTest::newRow("100 %") << 1.0 << QPointF(10, 6) << 0;
        QTest::newRow("200 %") << 2.0 << QPointF(10, 6) << 0;
        QTest::newRow("150 %") << 1.5 << QPointF(10, 6) << 0;
        QTest::newRow("200 %, between pixels") << 2.0 << QPointF(10.5, 6.25) << 0;
        QTest::newRow("solid, 100 %") << 1.0 << QPointF(10, 6) << 255;
        QTest::newRow("solid, 200 %, between pixels") << 2.0 << QPointF(10.5, 6.25) << 255;
        // The sign is a marker: its absolute value, 255, makes the pixels opaque, and being
        // negative tells the test to make the last one translucent.
        QTest::newRow("solid but one translucent pixel") << 1.0 << QPointF(10, 6) << -255;
        QTest::newRow("solid, 150 %, between pixels, transparent where not drawn") << 1.5 << QPointF(10.5, 6.25) << 255;
    }

    void aPictureCopiedRectByRectFillsJustTheRegion()
    {
        QFETCH(qreal, ratio);
        QFETCH(QPointF, at);
        QFETCH(int, alpha);
        QImage picture(QSize(40, 30) * ratio, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        // Colours change with the position, so a copy that is off by a pixel shows. With alpha 0
        // in the table, opacity runs from 128 to 255.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qPremultiply(qRgba(x * 5 % 256, y * 7 % 256, (x + y) % 256,
                                                          alpha == 0 ? 128 + (x * y) % 128 : std::abs(alpha))));
        // What of the picture the region reaches, with a pixel to spare for rounding: (1, 1) to
        // its far corner.
        const QRegion region = QRegion(12, 8, 10, 6) + QRegion(30, 20, 25, 30) + QRegion(0, 0, 4, 4);
        // The region in the picture's own coordinates, cut to its 40 x 30. At (10, 6) the first
        // rectangle becomes (2, 2) and the second runs to the far corner; the third misses the
        // picture and adds nothing, but its pixels must stay untouched.
        QRect shown;
        for (const QRect &r : region)
            shown |= r.translated(-at.toPoint()) & QRect(0, 0, 40, 30);
        shown.adjust(-1, -1, 1, 1);
        // Clear pixels outside the shown part must not stop the picture from being kept opaque: at
        // 1.5 this row ends above logical 1, where the shown part begins.
        if (QTest::currentDataTag() == QByteArray("solid, 150 %, between pixels, transparent where not drawn"))
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, 0, 0); // the first row, which the region never reaches
        // The last pixel lies within the shown part, so this one alone must keep the alpha
        // channel.
        if (alpha < 0)
            picture.setPixel(picture.width() - 1, picture.height() - 1, qPremultiply(qRgba(10, 20, 30, 200)));
        // keepOpaqueIfSolid works on its argument in place. The original stays as it is for the
        // reference drawing below.
        QImage kept = picture;
        keepOpaqueIfSolid(kept, shown);
        QCOMPARE(kept.format(), alpha == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        // A change of format that lost the ratio would make the picture draw at another size.
        QCOMPARE(kept.devicePixelRatio(), ratio);
        const QColor fill(0x20, 0x40, 0x60);
        QImage copied = canvas(QSize(60, 50), ratio, fill);
        {
            // The painter lives in a block of its own so that it has finished before the image is
            // compared.
            QPainter p(&copied);
            copyRectByRect(&p, at, kept, region);
            // The caller goes on painting with the same painter, and a clip left behind would cut
            // what comes next.
            QVERIFY(!p.hasClipping());
        }
        QImage clipped = canvas(QSize(60, 50), ratio, fill);
        {
            // The reference: the whole original picture drawn once under Qt's own clip.
            QPainter p(&clipped);
            p.setClipRegion(region);
            p.drawImage(at, picture);
        }
        QCOMPARE(copied, clipped);
    }

    // An animation's circle outline looks as Qt's antialiased one, at any scale and between
    // pixels, and drawing it wakes no other thread (Qt's own fill hands its spans to its pool).
    void aCircleOutlineLooksAsQtsAndWakesNoThread_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("width");
        QTest::newRow("the pulse at its start") << 1.0 << 15.0 << 2.0;
        QTest::newRow("the pulse at its end") << 1.0 << 24.5 << 0.85;
        QTest::newRow("200 %") << 2.0 << 18.3 << 1.5;
        QTest::newRow("150 %") << 1.5 << 15.0 << 2.0;
    }

    // Does two separate checks in a fixed order: the pool is counted around our own strokes first,
    // and only then does Qt draw its circle, since that may wake the pool itself.
    void aCircleOutlineLooksAsQtsAndWakesNoThread()
    {
        QFETCH(qreal, ratio);
        QFETCH(double, radius);
        QFETCH(double, width);
        // A centre between pixels, so no edge is flattered by falling on the grid.
        const QPointF centre(40.3, 35.6);
        QColor colour(0xE0, 0x40, 0xFB);
        // Translucent, so a spot painted twice within one outline would come out darker and show
        // in the comparison.
        colour.setAlphaF(0.6f);
        const QColor fill(0x17, 0x21, 0x2B);
        QImage ours = canvas(QSize(80, 80), ratio, fill);
        // Taken once the pool is quiet, so sleeps left over from earlier work are not blamed on
        // the strokes.
        const qint64 woken = poolWakeUps();
        for (int i = 0; i < 10; ++i) {
            // A fresh canvas for each stroke, or ten translucent circles would pile up; the last
            // one is compared.
            ours = canvas(QSize(80, 80), ratio, fill);
            QPainter p(&ours);
            strokeCircle(&p, centre, radius, width, colour);
        }
        // Not an equality: a pool thread that ends in between takes its count out of the sum,
        // which can then fall.
        QVERIFY(poolWakeUps() <= woken);
        QImage qts = canvas(QSize(80, 80), ratio, fill);
        {
            QPainter p(&qts);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(colour, width));
            p.drawEllipse(centre, radius, radius);
        }
        qint64 sum = 0, touched = 0;
        int most = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                const QRgb a = ours.pixel(x, y), b = qts.pixel(x, y);
                // Pixels that agree are left out. The plain background would otherwise pull the
                // mean towards zero and hide a poor outline.
                if (a == b)
                    continue;
                ++touched;
                for (const int d : {qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))}) {
                    sum += d;
                    most = qMax(most, d);
                }
            }
        // Three channels count for each differing pixel: one pixel off by 3, 6 and 0 gives 9 / 3 =
        // 3. With no difference at all the mean is 0, without dividing by zero.
        const double mean = touched ? double(sum) / double(3 * touched) : 0;
        // The mean catches an outline that is wrong all round, the maximum a single bad spot.
        QVERIFY2(mean < 10 && most <= 48, qPrintable(QStringLiteral("mean %1, most %2").arg(mean).arg(most)));
    }
};

VORN_UIKIT_TEST_MAIN(TestTextLine, "tst_uikit_textline")
#include "tst_uikit_textline.moc"
