#include "ui/bubble.h"

#include "ui/drainedcache.h"

#include <QBrush>
#include <QCache>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// The band a 1 px pen along the rounded rect inset by half a pixel would cover, filled as a
// ring, which costs far less than stroking the outline.
void edgeDirectly(QPainter *p, const QRectF &rect, double radius, const QColor &edge)
{
    QPainterPath ring;
    ring.addRoundedRect(rect, radius + 0.5, radius + 0.5);
    ring.addRoundedRect(rect.adjusted(1, 1, -1, -1), qMax(0.0, radius - 0.5), qMax(0.0, radius - 0.5));
    p->fillPath(ring, edge);
}

void fillDirectly(QPainter *p, const QRectF &rect, double radius, const QBrush &fill)
{
    p->save();
    p->setPen(Qt::NoPen);
    p->setBrush(fill);
    p->drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p->restore();
}

// Whether parts of a picture land on the device as they would be drawn: a raster device at one
// device pixel per unit, moved by whole pixels only, drawing plainly.
bool partsFit(QPainter *p)
{
    QPaintDevice *device = p->device();
    QPaintEngine *engine = p->paintEngine();
    if (!device || !engine || engine->type() != QPaintEngine::Raster || device->devicePixelRatioF() != 1.0)
        return false;
    const QTransform &world = p->deviceTransform();
    if (world.type() > QTransform::TxTranslate || world.dx() != std::floor(world.dx())
        || world.dy() != std::floor(world.dy()))
        return false;
    return p->opacity() == 1.0 && p->compositionMode() == QPainter::CompositionMode_SourceOver
        && p->testRenderHint(QPainter::Antialiasing);
}

// Fractions of a pixel in 1/64.
int sixtyFourths(double v)
{
    return qBound(0, int(std::lround((v - std::floor(v)) * 64)), 64);
}

// Draws the bubble from nine parts; false (nothing drawn) when it is too small for its corners.
bool fromParts(QPainter *p, const QRectF &rect, double radius, const QColor *fill, const QColor &edge)
{
    const QTransform &world = p->deviceTransform();
    const double L = rect.left() + world.dx(), T = rect.top() + world.dy();
    const double R = rect.right() + world.dx(), B = rect.bottom() + world.dy();
    // A corner part holds the curve and the pixel it starts in.
    const int c = int(std::ceil(radius)) + 3;
    // Where the bubble starts within its first pixel and how far it ends before the next whole
    // pixel, rounded to 1/64 pixel (the picture is made there).
    int fl = sixtyFourths(L), ft = sixtyFourths(T), gr = sixtyFourths(-R), gb = sixtyFourths(-B);
    const int x0 = int(std::floor(L)) + (fl == 64 ? 1 : 0), y0 = int(std::floor(T)) + (ft == 64 ? 1 : 0);
    const int x1 = int(std::ceil(R)) - (gr == 64 ? 1 : 0), y1 = int(std::ceil(B)) - (gb == 64 ? 1 : 0);
    fl %= 64, ft %= 64, gr %= 64, gb %= 64;
    const int midW = x1 - x0 - 2 * c, midH = y1 - y0 - 2 * c;
    if (midW < 1 || midH < 1 || radius < 0 || radius > 64)
        return false;

    static DrainedCache<QCache<QString, QImage>> cache;
    QCache<QString, QImage> &pictures = cache.items();
    if (pictures.maxCost() != 512)
        pictures.setMaxCost(512);
    QString key;
    key.reserve(16);
    const quint64 fillRgba = fill ? fill->rgba64() : 0;
    const quint64 edgeRgba = edge.rgba64();
    for (quint64 v : {fillRgba, edgeRgba, quint64(std::llround(radius * 64)),
                      (quint64(fl) << 48) | (quint64(ft) << 32) | (quint64(gr) << 16) | quint64(gb), quint64(fill ? 1 : 0)}) {
        for (int i = 0; i < 4; ++i, v >>= 16)
            key += QChar(char16_t(v & 0xFFFF));
    }
    const int side = 2 * c + 1;
    const QImage *picture = pictures.object(key);
    if (!picture) {
        auto *made = new QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        made->fill(Qt::transparent);
        {
            QPainter q(made);
            q.setRenderHint(QPainter::Antialiasing);
            const QRectF small(fl / 64.0, ft / 64.0, side - gr / 64.0 - fl / 64.0, side - gb / 64.0 - ft / 64.0);
            if (fill)
                fillDirectly(&q, small, radius, *fill);
            edgeDirectly(&q, small, radius, edge);
        }
        pictures.insert(key, made, 1);
        picture = made;
    }

    // The parts in the painter's coordinates: corners as they are, the straight sides and the
    // middle stretched from the picture's middle column and row (pixel for pixel, unsmoothed).
    p->save();
    p->setRenderHint(QPainter::SmoothPixmapTransform, false);
    const double ox = x0 - world.dx(), oy = y0 - world.dy();
    const int xs[3] = {0, c, c + midW}, ws[3] = {c, midW, c};
    const int ys[3] = {0, c, c + midH}, hs[3] = {c, midH, c};
    const int sx[3] = {0, c, c + 1}, sw[3] = {c, 1, c};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            if (row == 1 && col == 1 && !fill)
                continue;
            const QRectF target(ox + xs[col], oy + ys[row], ws[col], hs[row]);
            const QRectF source(sx[col], sx[row], sw[col], sw[row]);
            if (row == 1 && col == 1 && picture->pixelColor(c, c).alpha() == 255)
                p->fillRect(target, picture->pixelColor(c, c));
            else
                p->drawImage(target, *picture, source);
        }
    }
    p->restore();
    return true;
}

} // namespace

void paintBubbleDirectly(QPainter *painter, const QRectF &rect, double radius, const QBrush &fill, const QColor &edge)
{
    fillDirectly(painter, rect, radius, fill);
    edgeDirectly(painter, rect, radius, edge);
}

void paintBubble(QPainter *painter, const QRectF &rect, double radius, const QBrush &fill, const QColor &edge)
{
    if (partsFit(painter)) {
        if (fill.style() == Qt::SolidPattern && fill.transform().isIdentity()) {
            const QColor flat = fill.color();
            if (fromParts(painter, rect, radius, &flat, edge))
                return;
        } else {
            fillDirectly(painter, rect, radius, fill);
            if (fromParts(painter, rect, radius, nullptr, edge))
                return;
            edgeDirectly(painter, rect, radius, edge);
            return;
        }
    }
    paintBubbleDirectly(painter, rect, radius, fill, edge);
}

void paintBubbleEdge(QPainter *painter, const QRectF &rect, double radius, const QColor &edge)
{
    if (partsFit(painter) && fromParts(painter, rect, radius, nullptr, edge))
        return;
    edgeDirectly(painter, rect, radius, edge);
}
