#pragma once

#include <QColor>
#include <QRectF>

class QBrush;
class QPainter;

// A message bubble: a rounded rectangle filled half a pixel inside rect, and its hairline edge
// along rect. A bubble with a flat fill is drawn from nine parts of one small kept picture of
// its corners (the straight sides and the middle are those parts stretched), which costs a
// fraction of filling the rounded shapes; a gradient fill is drawn directly under a kept edge.
// The picture is made at the bubble's position within a pixel (to 1/64 pixel), so the parts
// fall where direct drawing would put them. Devices, transforms or bubbles the parts do not suit
// (a scaled painter, opacity, a bubble smaller than its corners) are drawn directly.
void paintBubble(QPainter *painter, const QRectF &rect, double radius, const QBrush &fill, const QColor &edge);
// The same, always drawn directly (what the kept parts stand in for).
void paintBubbleDirectly(QPainter *painter, const QRectF &rect, double radius, const QBrush &fill,
                         const QColor &edge);
// Only the edge (drawn over a bubble's media).
void paintBubbleEdge(QPainter *painter, const QRectF &rect, double radius, const QColor &edge);
