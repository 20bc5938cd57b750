#pragma once

#include <QRegion>
#include <QtGlobal>

#include <functional>

class QPainter;
class QWidget;

// A frame that changes only a small part of one widget (a turning ring) can be drawn straight
// into its window's backing store and put on screen at once. That passes by Qt's repaint of the
// widget (the update request, the repaint manager, a paint event, the background fill and a
// painter per widget), which costs more than drawing such a frame.

// Hands the window's pending repaints to Qt now, so that what a straight frame is drawn from is
// what the widget shows: a repaint asked for before the frame is done before it.
void settlePendingPaints(QWidget *widget);

// Whether widget can be drawn straight at all: its window is on screen, drawn by the raster
// engine and has its backing store of its size; widget and its parents are shown, have updates
// on, and none has a native window of its own or a graphics effect.
bool canPaintStraight(const QWidget *widget);
// The part of region (in widget's coordinates) that can be drawn straight: region cut to where
// widget shows within its parents. Empty when none can: canPaintStraight says no, or a widget
// stacked over widget (a child of it, a later sibling of it or of a parent) lies over region.
QRegion straightRegion(const QWidget *widget, const QRegion &region);

// Draws region of widget (from straightRegion) with paint, given a painter in the widget's
// coordinates clipped to region, and puts it on screen. paint must cover region with opaque
// pixels: what the backing store held there shows through anything else. False when the window's
// pixels are not of the widget's pixel ratio (it is moving to another screen): nothing is drawn,
// and region must be repainted as usual.
bool paintStraight(QWidget *widget, const QRegion &region, const std::function<void(QPainter &)> &paint);

// The frames drawn straight since the program started, for tests and benchmarks, which see no
// paint event for them: how many, and the last one's widget and region.
struct StraightPaints
{
    quint64 count = 0;
    const QWidget *widget = nullptr;
    QRegion region;
};
const StraightPaints &straightPaints();
inline quint64 straightPaintCount()
{
    return straightPaints().count;
}
