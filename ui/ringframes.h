#pragma once

#include <QRegion>

class QObject;
class QPainter;
class QWidget;

// What a view that keeps RingLayers around its turning rings shares: the ring clock's frames
// drawn from those layers, at the tick straight into the window where that can be done, else in
// a paint that asks only for the rings.
class RingFrames
{
protected:
    RingFrames() = default;
    ~RingFrames() = default;

    // Whether the kept layers (made again when what the view shows has changed) can draw a frame
    // asking for asked; with opaque, also from opaque layers alone.
    virtual bool ringFrameReady(qreal ratio, const QRegion &asked, bool opaque) = 0;
    virtual void drawRingFrame(QPainter &p, const QRegion &asked) = 0;
    // Of where rings were drawn since the last tick, what a frame draws again.
    virtual QRegion ringsToDraw(const QRegion &rings) const { return rings; }

    // Draws the frames of the rings on viewport at each tick of the ring clock, for as long as
    // context lives.
    void followRingClock(QObject *context, QWidget *viewport);
    // In a paint of region: whether it asks only for what the clock asked for since the last
    // paint (it forgets that either way).
    bool askedOnlyRings(const QRegion &region);
    // The frame asking for asked from the layers, in a paint with painter p: false when the
    // layers cannot draw it (the caller paints as usual).
    bool paintRingFrame(QPainter &p, const QRegion &asked);

private:
    bool drawRingsStraight(QWidget *viewport, const QRegion &rings);

    QRegion ringAsked; // what the ring clock asked to repaint since the last paint
};
