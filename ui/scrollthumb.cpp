/*
 * Draws a thumb whose place is computed afresh from the hidden scroll bar, so the bar alone holds
 * the scroll position. Scrolling, or mouse activity in the viewport seen by the event filter,
 * calls wake, which raises targetOpacity; the hide timer later lowers it, and the fade timer steps
 * opacity towards it. Drags and clicks write to the bar, and its valueChanged wakes the thumb in
 * turn.
 */
#include "ui/scrollthumb.h"

#include "core/clock.h"
#include "ui/theme.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

ScrollThumb *ScrollThumb::attach(QAbstractScrollArea *area)
{
    return area ? new ScrollThumb(area) : nullptr;
}

ScrollThumb::ScrollThumb(QAbstractScrollArea *a)
    : QWidget(a), area(a), bar(a->verticalScrollBar())
{
    // The policy only hides the bar: its range, page step and value go on working, and the thumb
    // depends on them.
    a->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    hideTimer = new Timer(this);
    hideTimer->setSingleShot(true);
    hideTimer->setInterval(1100);
    fadeTimer = new Timer(this);
    fadeTimer->setInterval(16);
    connect(hideTimer, &Timer::timeout, this, &ScrollThumb::fadeOut);
    connect(fadeTimer, &Timer::timeout, this, &ScrollThumb::animate);
    connect(bar, &QScrollBar::valueChanged, this, &ScrollThumb::wake);
    connect(bar, &QScrollBar::rangeChanged, this, qOverload<>(&QWidget::update));
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
    areaObject = a;
    viewportObject = a->viewport();
    a->installEventFilter(this);
    a->viewport()->installEventFilter(this);
    place();
    raise();
    show();
}

ScrollThumb::~ScrollThumb() = default;

void ScrollThumb::place()
{
    if (!area)
        return;
    const QRect vp = area->viewport()->geometry();
    // QRect::right() is the last column inside, so 12 pixels from right() - 11 end exactly at the
    // viewport's edge.
    setGeometry(vp.right() - 11, vp.top(), 12, vp.height());
    raise();
}

QRectF ScrollThumb::thumbRect() const
{
    if (!bar)
        return {};
    const int range = bar->maximum() - bar->minimum();
    if (range <= 0)
        return {};
    const double H = height(), W = width();
    // With height 408, page step 400 and range 1600 the thumb is 400 * 400 / 2000 = 80 long. The
    // floor of 36 keeps it big enough to grab in a very long list.
    const double length = qMax(double(bar->pageStep()) * (H - 8) / double(bar->pageStep() + range), 36.0);
    // Only the track left over by the thumb is travelled: 320 in that example, so the last value
    // puts the top at 324 and the bottom at 404, 4 above the strip's end.
    const double top = double(bar->value() - bar->minimum()) * (H - 8 - length) / double(range) + 4;
    const double w = (hovered || dragging) ? 7 : 4;
    return QRectF(W - w - 3, top, w, length);
}

void ScrollThumb::wake()
{
    if (!bar || bar->minimum() >= bar->maximum())
        return;
    targetOpacity = 1;
    // A thumb already shown only moves: it is drawn in the pass that draws the list's move, not
    // in a fade step of its own a frame later (a list that a flood of arrivals keeps scrolling
    // would paint twice per arrival).
    if (qFuzzyCompare(opacity + 1, targetOpacity + 1) && !fadeTimer->isActive())
        update();
    else
        fadeTimer->start();
    if (!hovered && !dragging)
        hideTimer->start(1100);
}

void ScrollThumb::fadeOut()
{
    if (hovered || dragging)
        return;
    targetOpacity = 0;
    fadeTimer->start();
}

void ScrollThumb::animate()
{
    // Showing takes 5 steps (about 80 ms), hiding 15 (about 240 ms); qMin and qMax make the last
    // step land on the target.
    if (opacity < targetOpacity)
        opacity = qMin(opacity + 0.2, targetOpacity);
    else
        opacity = qMax(opacity - 0.07, targetOpacity);
    // qFuzzyCompare is relative and useless against 0, hence the + 1 on both sides.
    if (qFuzzyCompare(opacity + 1, targetOpacity + 1))
        fadeTimer->stop();
    update();
}

bool ScrollThumb::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == areaObject) {
        if (type == QEvent::Resize || type == QEvent::LayoutRequest)
            place();
    } else if (watched == viewportObject) {
        switch (type) {
        case QEvent::Move:
        case QEvent::Resize:
            place();
            break;
        case QEvent::MouseMove:
        case QEvent::Enter:
        case QEvent::Wheel:
            wake();
            break;
        case QEvent::Leave:
            // Moving from the viewport onto the strip sends this too; enterEvent then stops the
            // timer.
            if (!hovered && !dragging)
                hideTimer->start(400);
            break;
        default:
            break;
        }
    }
    // The events are only watched; the area and the viewport still handle them.
    return false;
}

void ScrollThumb::enterEvent(QEnterEvent *event)
{
    // Set before wake, which then starts no hide timer; the stop below ends one started earlier.
    hovered = true;
    wake();
    hideTimer->stop();
    update();
    QWidget::enterEvent(event);
}

void ScrollThumb::leaveEvent(QEvent *event)
{
    hovered = false;
    if (!dragging)
        hideTimer->start(1100);
    update();
    QWidget::leaveEvent(event);
}

void ScrollThumb::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !bar)
        return;
    const QRectF r = thumbRect();
    if (r.isEmpty())
        return;
    const double y = event->position().y();
    if (y >= r.top() && y <= r.bottom()) {
        dragging = true;
        // Remembered so that the thumb keeps its place under the mouse instead of jumping its top
        // there.
        grabOffset = y - r.top();
    } else if (y < r.top()) {
        bar->setValue(bar->value() - bar->pageStep());
    } else {
        bar->setValue(bar->value() + bar->pageStep());
    }
    update();
}

void ScrollThumb::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging || !bar)
        return;
    const QRectF r = thumbRect();
    const double track = height() - 8 - r.height();
    if (track <= 0)
        return;
    // The inverse of thumbRect: with a track of 320, grabOffset 10 and the mouse at 174, the
    // fraction is 160 / 320 = 0.5, so a range of 1600 scrolls 800 from the minimum. The bounds
    // hold a mouse beyond the strip at either end.
    const double fraction = qBound(0.0, (event->position().y() - grabOffset - 4) / track, 1.0);
    bar->setValue(bar->minimum() + int(std::lround((bar->maximum() - bar->minimum()) * fraction)));
}

void ScrollThumb::mouseReleaseEvent(QMouseEvent *)
{
    dragging = false;
    if (!hovered)
        hideTimer->start(1100);
    update();
}

void ScrollThumb::paintEvent(QPaintEvent *)
{
    const QRectF r = thumbRect();
    if (opacity <= 0.01 || r.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor c = Theme::instance().text;
    c.setAlphaF(float(((hovered || dragging) ? 0.45 : 0.28) * opacity));
    p.setBrush(c);
    p.drawRoundedRect(r, r.width() / 2, r.width() / 2);
}
