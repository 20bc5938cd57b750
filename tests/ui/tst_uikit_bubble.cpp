/*
 * Checks that a bubble put together from kept pictures looks the same as one painted straight from
 * its shape. Each data row gives a rectangle, a corner radius, a kind of fill and a painter shift.
 * The test paints the bubble both ways onto equal striped backdrops, then compares the two results
 * channel by channel and allows only a tiny rounding difference.
 */
#include "tests/ui/uikit_testenv.h"
#include "ui/bubble.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>

#include <cstdlib>

namespace {

// A background with a pattern, so that a part drawn in the wrong place shows.
QImage backdrop()
{
    // RGB32 holds no alpha, so comparing red, green and blue later covers everything a pixel can
    // show.
    QImage img(220, 180, QImage::Format_RGB32);
    img.fill(QColor(0xC8D7E6));
    QPainter p(&img);
    for (int x = 0; x < img.width(); x += 7)
        p.fillRect(QRect(x, 0, 3, img.height()), QColor(0xB0C4A8));
    return img;
}

// The largest difference of one colour channel between two pictures, and how many pixels differ.
int largestDifference(const QImage &a, const QImage &b, int *pixels)
{
    // Both pictures must have the same size: the loops follow a, and b is read at the same
    // coordinates.
    int worst = 0;
    *pixels = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = qMax(qMax(std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q))),
                               std::abs(qBlue(p) - qBlue(q)));
            worst = qMax(worst, d);
            if (d)
                ++*pixels;
        }
    }
    return worst;
}

} // namespace

class TestBubble : public QObject
{
    Q_OBJECT
private slots:
    void keptPartsDrawTheBubbleAsDrawnDirectly_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("radius");
        QTest::addColumn<int>("fill"); // 0 flat, 1 gradient, 2 edge only
        QTest::addColumn<QPoint>("translate");
        QTest::newRow("whole pixels") << QRectF(20, 20, 160, 60) << 16.0 << 0 << QPoint();
        QTest::newRow("fractions everywhere") << QRectF(20.3, 17.71, 151.37, 63.4) << 16.0 << 0 << QPoint();
        QTest::newRow("half pixels") << QRectF(10.5, 30.5, 120.5, 90.5) << 12.0 << 0 << QPoint();
        QTest::newRow("small radius") << QRectF(8.25, 9.9, 60.1, 40.05) << 4.0 << 0 << QPoint();
        // The shift puts the left edge at -30.6 + 60 = 29.4 and the top at 44.2 - 20 = 24.2, so
        // the fractions that count are those after the painter's translation.
        QTest::newRow("moved painter") << QRectF(-30.6, 44.2, 140.9, 70.3) << 18.0 << 0 << QPoint(60, -20);
        QTest::newRow("gradient fill") << QRectF(22.6, 12.37, 171.4, 101.5) << 16.0 << 1 << QPoint();
        QTest::newRow("edge only") << QRectF(14.1, 20.99, 140.02, 120.5) << 16.0 << 2 << QPoint();
        // Left and top lie 0.005 and 0.001 short of pixels 20 and 21, where a rounded fraction
        // becomes a full 1 and has to carry into the pixel position.
        QTest::newRow("almost the next pixel") << QRectF(19.995, 20.999, 100.01, 60.003) << 16.0 << 0 << QPoint();
        // Two corners of radius 16 need 32 pixels but the side is 30, so no straight stretch is
        // left between them.
        QTest::newRow("smaller than its corners") << QRectF(20.4, 20.4, 30, 30) << 16.0 << 0 << QPoint();
    }

    void keptPartsDrawTheBubbleAsDrawnDirectly()
    {
        QFETCH(QRectF, rect);
        QFETCH(double, radius);
        QFETCH(int, fill);
        QFETCH(QPoint, translate);
        QBrush brush(QColor(0xFFFFFF));
        if (fill == 1) {
            // The gradient spans the canvas height, not the bubble, so a part filled from the
            // wrong place gets the wrong colour.
            QLinearGradient g(0, 0, 0, 180);
            g.setColorAt(0, QColor(0xD9F5C0));
            g.setColorAt(1, QColor(0x9FD98A));
            brush = QBrush(g);
        }
        // At alpha 18 of 255 a fully covered channel of 200 darkens by about 14, so an edge left
        // out or drawn twice goes far over the allowed 2.
        const QColor edge(0, 0, 0, 18);
        QImage direct = backdrop(), parts = backdrop();
        for (QImage *img : {&direct, &parts}) {
            // Twice: the second draw comes from the kept picture.
            for (int round = 0; round < 2; ++round) {
                // Every round starts on a fresh canvas, because the translucent edge would
                // otherwise add up over the earlier drawing.
                QImage canvas = backdrop();
                QPainter p(&canvas);
                p.setRenderHint(QPainter::Antialiasing);
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                p.translate(translate);
                if (img == &direct)
                    fill == 2 ? paintBubbleDirectly(&p, rect, radius, Qt::NoBrush, edge)
                              : paintBubbleDirectly(&p, rect, radius, brush, edge);
                else if (fill == 2)
                    paintBubbleEdge(&p, rect, radius, edge);
                else
                    paintBubble(&p, rect, radius, brush, edge);
                p.end();
                *img = canvas;
            }
        }
        int pixels = 0;
        const int worst = largestDifference(direct, parts, &pixels);
        // Only rounding in the blending of edge pixels may differ, by a level or two.
        QVERIFY2(worst <= 2, qPrintable(QStringLiteral("largest difference %1 over %2 pixels").arg(worst).arg(pixels)));
    }
};

VORN_UIKIT_TEST_MAIN(TestBubble, "tst_uikit_bubble")
#include "tst_uikit_bubble.moc"
