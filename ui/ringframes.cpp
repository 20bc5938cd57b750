/*
 * At each tick of the ring clock, the area where rings were last drawn is drawn again from kept
 * layers, straight into the window or through an ordinary update. ringAsked ties that update to
 * the paint it causes.
 */
#include "ui/ringframes.h"

#include "core/clock.h"
#include "ui/avatar.h"
#include "ui/straightpaint.h"

#include <QPainter>
#include <QWidget>

void RingFrames::followRingClock(QObject *context, QWidget *viewport)
{
    QObject::connect(ringTimer(), &Timer::timeout, context, [this, viewport] {
        const bool straight = canPaintStraight(viewport);
        if (straight)
            settlePendingPaints(viewport);
        // Taken after the pending paints have run, so the region also counts the rings they drew.
        const QRegion rings = ringsToDraw(takeRingRegion(viewport));
        if (rings.isEmpty() || (straight && drawRingsStraight(viewport, rings)))
            return;
        ringAsked += rings;
        viewport->update(rings);
    });
}

bool RingFrames::askedOnlyRings(const QRegion &region)
{
    // A paint reaching even one pixel outside ringAsked is not a ring frame.
    const bool only = !ringAsked.isEmpty() && (region - ringAsked).isEmpty();
    ringAsked = QRegion();
    return only;
}

bool RingFrames::paintRingFrame(QPainter &p, const QRegion &asked)
{
    const QTransform &device = p.deviceTransform();
    const qreal ratio = device.m11();
    // Moves and equal scaling pass, such as 1.5 by 1.5; rotated or unevenly scaled painters do
    // not.
    if (device.type() > QTransform::TxScale || device.m22() != ratio || !ringFrameReady(ratio, asked, false))
        return false;
    drawRingFrame(p, asked);
    return true;
}

bool RingFrames::drawRingsStraight(QWidget *viewport, const QRegion &rings)
{
    const QRegion asked = straightRegion(viewport, rings);
    if (asked.isEmpty() || !ringFrameReady(viewport->devicePixelRatioF(), asked, true))
        return false;
    return paintRingFrameStraight(viewport, asked, [&](QPainter &p) { drawRingFrame(p, asked); });
}
