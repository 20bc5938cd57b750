/*
 * Draws covers, the heart outline and the player's glyphs from the rectangle each caller passes
 * in. paintCover sets a rounded clip and lets drawCovering paint past it, so the clip has to be in
 * place before the picture is drawn. paintCover and drawGlyph save and restore the painter, which
 * keeps their clip, pen and brush from leaking into the caller's later painting.
 */
#include "music/playerpaint.h"

#include "services/images.h"
#include "ui/icons.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace music {

void drawCovering(QPainter *painter, const QRectF &rect, const QImage &image)
{
    // A 200x100 image in a 50x50 rect grows to cover as 100x50; centring it then leaves 25 outside
    // on the left and on the right.
    const QSizeF size = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2, size.width(),
                        size.height());
    painter->drawImage(target, image);
}

void paintCover(QPainter *painter, const QRectF &rect, const QString &url, double radius)
{
    painter->save();
    QPainterPath clip;
    clip.addRoundedRect(rect, radius, radius);
    // Intersecting keeps a clip the caller has already set; replacing it would let the cover paint
    // outside that area.
    painter->setClipPath(clip, Qt::IntersectClip);
    const QImage image = url.isEmpty() ? QImage() : Images::instance()->get(url);
    if (image.isNull()) {
        QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
        gradient.setColorAt(0, coverFrom);
        gradient.setColorAt(1, coverTo);
        painter->fillRect(rect, gradient);
        const double side = rect.width() * 0.44;
        paintIcon(painter, QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side),
                  QStringLiteral("music"), Qt::white);
    } else {
        drawCovering(painter, rect, image);
    }
    painter->restore();
}

QPainterPath heartPath(const QRectF &rect)
{
    const double c = rect.center().x();
    const double t = rect.top();
    const double w = rect.width();
    const double h = rect.height();
    QPainterPath path;
    // Starts at the bottom tip, climbs the left side to the dip at 0.28 of the height and returns
    // down the right. The second curve mirrors the first, so a changed control point needs its
    // twin changed too.
    path.moveTo(c, t + 0.95 * h);
    path.cubicTo(c - 0.62 * w, t + 0.55 * h, c - 0.5 * w, t + 0.02 * h, c, t + 0.28 * h);
    path.cubicTo(c + 0.5 * w, t + 0.02 * h, c + 0.62 * w, t + 0.55 * h, c, t + 0.95 * h);
    return path;
}

void drawGlyph(QPainter *painter, const QRectF &rect, int kind, const QColor &color, bool playing)
{
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    const QPointF c = rect.center();
    const double r = rect.width() / 2;
    if (kind == 1) {
        if (playing) {
            painter->drawRoundedRect(QRectF(c.x() - 0.42 * r, c.y() - 0.5 * r, 0.28 * r, r), 2, 2);
            painter->drawRoundedRect(QRectF(c.x() + 0.14 * r, c.y() - 0.5 * r, 0.28 * r, r), 2, 2);
        } else {
            const QPointF play[] = {{c.x() - 0.32 * r, c.y() - 0.5 * r},
                                    {c.x() - 0.32 * r, c.y() + 0.5 * r},
                                    {c.x() + 0.5 * r, c.y()}};
            painter->drawPolygon(play, 3);
        }
    } else {
        // The sign mirrors the triangle around the centre. With r = 10, next has its tip at +3 and
        // previous at -3.
        const double g = kind == 0 ? -1 : 1;
        const QPointF skip[] = {{c.x() - 0.35 * r * g, c.y() - 0.42 * r},
                                {c.x() - 0.35 * r * g, c.y() + 0.42 * r},
                                {c.x() + 0.3 * r * g, c.y()}};
        painter->drawPolygon(skip, 3);
        // drawRect wants the left edge, so previous also subtracts the bar's width. With r = 10
        // the bar spans 3 to 4.4 for next and -4.4 to -3 for previous, touching the tip both
        // times.
        const double barLeft = c.x() + 0.3 * r * g - (kind == 0 ? 0.14 * r : 0);
        painter->drawRect(QRectF(barLeft, c.y() - 0.42 * r, 0.14 * r, 0.84 * r));
    }
    painter->restore();
}

} // namespace music
