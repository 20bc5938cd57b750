#pragma once

// Painting pieces the now-playing card and the mini player share.

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QString>

class QPainter;

namespace music {

inline const QColor heartColor{255, 77, 122};
inline const QColor coverFrom{124, 77, 255};
inline const QColor coverTo{224, 64, 251};

// The track's cover clipped to a rounded rectangle; the violet-to-magenta placeholder with a note
// until the picture has arrived.
void paintCover(QPainter *painter, const QRectF &rect, const QString &url, double radius);
// The heart of the like buttons.
QPainterPath heartPath(const QRectF &rect);
// Kind 0 previous, 1 play (or pause while playing), 2 next.
void drawGlyph(QPainter *painter, const QRectF &rect, int kind, const QColor &color, bool playing);
// An image drawn to cover rect, keeping its aspect ratio and centred (the overflow is cut by the
// caller's clip).
void drawCovering(QPainter *painter, const QRectF &rect, const QImage &image);

} // namespace music
