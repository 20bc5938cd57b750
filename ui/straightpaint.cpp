#include "ui/straightpaint.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QWidget>
#include <QWindow>

namespace {

StraightPaints done;

// Whether a shown widget among children, from index first on (those stacked over the ones
// before), lies over area (in the parent's coordinates). A masked widget (a splitter's thin
// handle, wider than it is drawn to be easier to grab) lies only where its mask is.
bool anyOver(const QObjectList &children, qsizetype first, const QRegion &area)
{
    for (qsizetype i = first; i < children.size(); ++i) {
        if (!children.at(i)->isWidgetType())
            continue;
        const auto *w = static_cast<const QWidget *>(children.at(i));
        if (w->isWindow() || !w->isVisible() || !area.intersects(w->geometry()))
            continue;
        const QRegion mask = w->mask();
        if (mask.isEmpty() || area.intersects(mask.translated(w->pos())))
            return true;
    }
    return false;
}

} // namespace

void settlePendingPaints(QWidget *widget)
{
    QCoreApplication::sendPostedEvents(widget->window(), QEvent::UpdateRequest);
}

bool canPaintStraight(const QWidget *widget)
{
    const QWidget *window = widget->window();
    const QWindow *handle = window->windowHandle();
    const QBackingStore *store = window->backingStore();
    if (!handle || !store || !handle->isExposed() || handle->surfaceType() != QSurface::RasterSurface
        || store->size() != window->size() || !widget->isVisible() || !window->updatesEnabled() || window->graphicsEffect())
        return false;
    for (const QWidget *w = widget; w != window; w = w->parentWidget())
        if (!w->updatesEnabled() || w->internalWinId() || w->graphicsEffect())
            return false;
    return true;
}

QRegion straightRegion(const QWidget *widget, const QRegion &region)
{
    if (region.isEmpty() || !canPaintStraight(widget))
        return {};
    QRegion area = region & widget->rect();
    if (anyOver(widget->children(), 0, area))
        return {};
    QPoint offset; // widget's origin in the parent's coordinates
    for (const QWidget *w = widget, *window = widget->window(); w != window; w = w->parentWidget()) {
        offset += w->pos();
        const QWidget *parent = w->parentWidget();
        const QRegion inParent = area.translated(offset) & parent->rect();
        const QObjectList &siblings = parent->children();
        if (anyOver(siblings, siblings.indexOf(w) + 1, inParent))
            return {};
        area = inParent.translated(-offset);
    }
    return area;
}

bool paintStraight(QWidget *widget, const QRegion &region, const std::function<void(QPainter &)> &paint)
{
    QWidget *window = widget->window();
    QBackingStore *store = window->backingStore();
    const QPoint offset = widget->mapTo(window, QPoint(0, 0));
    const QRegion target = region.translated(offset);
    // beginPaint waits for the display to have read what was handed to it before.
    store->beginPaint(target);
    QPaintDevice *device = store->paintDevice();
    QPaintEngine *engine = device ? device->paintEngine() : nullptr;
    // A window moving between screens of other pixel ratios: the widget's drawing is for its own.
    if (!engine || device->devicePixelRatioF() != widget->devicePixelRatioF()) {
        store->endPaint();
        return false;
    }
    // Held to region as a paint event is: by the engine's own clip in device pixels (each
    // rectangle's corner and size rounded, as Qt scales a repaint's region), which drawing code
    // that sets and takes off clips of its own cannot lift.
    const qreal ratio = device->devicePixelRatioF();
    QRegion pixels;
    for (const QRect &r : target)
        pixels += QRect(QPoint(qRound(r.x() * ratio), qRound(r.y() * ratio)),
                        QSize(qRound(r.width() * ratio), qRound(r.height() * ratio)));
    engine->setSystemClip(pixels);
    {
        QPainter p(device);
        // Moved by the view's transformation, not the world's: the painter's transform is the
        // widget's own, as in a paint of it.
        p.setViewport(QRect(offset, widget->size()));
        p.setWindow(widget->rect());
        paint(p);
    }
    engine->setSystemClip(QRegion());
    store->endPaint();
    store->flush(target, window->windowHandle());
    ++done.count;
    done.widget = widget;
    done.region = region;
    return true;
}

const StraightPaints &straightPaints()
{
    return done;
}
