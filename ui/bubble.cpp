#include "ui/bubble.h"

#include "ui/drainedcache.h"

#include <QBrush>
#include <QCache>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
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

    // The corners, and the straight sides as strips of their middle column or row repeated,
    // which are copied unscaled (a stretched copy samples every pixel and costs as much as the
    // shape).
    struct Parts
    {
        QImage corners, top, bottom, left, right;
        QColor middle;
        // How deep each side's band reaches from the outside before it is all middle (the flat
        // fill, or nothing for an edge alone): only that much is copied, the rest is filled.
        int topDepth = 0, bottomDepth = 0, leftDepth = 0, rightDepth = 0;
    };
    constexpr int strip = 64;
    static DrainedCache<QCache<QString, Parts>> cache;
    QCache<QString, Parts> &kept = cache.items();
    // Kilobytes: a few hundred bubbles' parts.
    if (kept.maxCost() != 6 * 1024)
        kept.setMaxCost(6 * 1024);
    QString key;
    key.reserve(20);
    const quint64 fillRgba = fill ? fill->rgba64() : 0;
    const quint64 edgeRgba = edge.rgba64();
    for (quint64 v : {fillRgba, edgeRgba, quint64(std::llround(radius * 64)),
                      (quint64(fl) << 48) | (quint64(ft) << 32) | (quint64(gr) << 16) | quint64(gb), quint64(fill ? 1 : 0)}) {
        for (int i = 0; i < 4; ++i, v >>= 16)
            key += QChar(char16_t(v & 0xFFFF));
    }
    const int side = 2 * c + 1;
    const Parts *parts = kept.object(key);
    if (!parts) {
        QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        {
            QPainter q(&picture);
            q.setRenderHint(QPainter::Antialiasing);
            const QRectF small(fl / 64.0, ft / 64.0, side - gr / 64.0 - fl / 64.0, side - gb / 64.0 - ft / 64.0);
            if (fill)
                fillDirectly(&q, small, radius, *fill);
            edgeDirectly(&q, small, radius, edge);
        }
        auto *made = new Parts;
        made->corners = picture;
        made->middle = picture.pixelColor(c, c);
        const auto column = [&](int x, int from) {
            QImage out(strip, c, QImage::Format_ARGB32_Premultiplied);
            for (int y = 0; y < c; ++y) {
                const QRgb v = reinterpret_cast<const QRgb *>(picture.constScanLine(from + y))[x];
                QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
                std::fill(line, line + strip, v);
            }
            return out;
        };
        const auto row = [&](int y, int from) {
            QImage out(c, strip, QImage::Format_ARGB32_Premultiplied);
            const QRgb *source = reinterpret_cast<const QRgb *>(picture.constScanLine(y)) + from;
            for (int k = 0; k < strip; ++k)
                std::copy(source, source + c, reinterpret_cast<QRgb *>(out.scanLine(k)));
            return out;
        };
        made->top = column(c, 0);
        made->bottom = column(c, c + 1);
        made->left = row(c, 0);
        made->right = row(c, c + 1);
        const QRgb inner = reinterpret_cast<const QRgb *>(picture.constScanLine(c))[c];
        const auto at = [&](int x, int y) { return reinterpret_cast<const QRgb *>(picture.constScanLine(y))[x]; };
        for (int k = 0; k < c; ++k) {
            if (at(c, k) != inner)
                made->topDepth = k + 1;
            if (at(c, side - 1 - k) != inner)
                made->bottomDepth = k + 1;
            if (at(k, c) != inner)
                made->leftDepth = k + 1;
            if (at(side - 1 - k, c) != inner)
                made->rightDepth = k + 1;
        }
        const qsizetype bytes = made->corners.sizeInBytes() + 4 * made->top.sizeInBytes();
        kept.insert(key, made, int(qMax<qsizetype>(1, bytes / 1024)));
        parts = made;
    }
    if (fill && parts->middle.alpha() != 255)
        return false;

    // Unsmoothed, the raster engine copies unscaled images; smoothed, it samples them.
    p->save();
    p->setRenderHint(QPainter::SmoothPixmapTransform, false);
    const double ox = x0 - world.dx(), oy = y0 - world.dy();
    const QImage &corners = parts->corners;
    p->drawImage(QPointF(ox, oy), corners, QRectF(0, 0, c, c));
    p->drawImage(QPointF(ox + c + midW, oy), corners, QRectF(c + 1, 0, c, c));
    p->drawImage(QPointF(ox, oy + c + midH), corners, QRectF(0, c + 1, c, c));
    p->drawImage(QPointF(ox + c + midW, oy + c + midH), corners, QRectF(c + 1, c + 1, c, c));
    const int dt = parts->topDepth, db = parts->bottomDepth, dl = parts->leftDepth, dr = parts->rightDepth;
    for (int x = 0; x < midW; x += strip) {
        const int w = qMin(strip, midW - x);
        if (dt > 0)
            p->drawImage(QPointF(ox + c + x, oy), parts->top, QRectF(0, 0, w, dt));
        if (db > 0)
            p->drawImage(QPointF(ox + c + x, oy + 2 * c + midH - db), parts->bottom, QRectF(0, c - db, w, db));
    }
    for (int y = 0; y < midH; y += strip) {
        const int h = qMin(strip, midH - y);
        if (dl > 0)
            p->drawImage(QPointF(ox, oy + c + y), parts->left, QRectF(0, 0, dl, h));
        if (dr > 0)
            p->drawImage(QPointF(ox + 2 * c + midW - dr, oy + c + y), parts->right, QRectF(c - dr, 0, dr, h));
    }
    if (fill) {
        // The middle as a cross: the column between the corners, and the rows beside it.
        p->fillRect(QRectF(ox + c, oy + dt, midW, 2 * c + midH - dt - db), parts->middle);
        p->fillRect(QRectF(ox + dl, oy + c, c - dl, midH), parts->middle);
        p->fillRect(QRectF(ox + c + midW, oy + c, c - dr, midH), parts->middle);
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
