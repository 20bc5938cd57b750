/*
 * Paints the caption bar and its three window buttons by hand, with no child widgets. Painting,
 * hover tracking and click handling all take their geometry from buttonRect(), so what is drawn
 * and what reacts stay in step. Mouse movement stores the button under the pointer, paintEvent()
 * reads it, and a left release acts on the top-level window. A theme change only schedules a
 * repaint, because colours and window state are read afresh on each paint.
 */
#include "ui/titlebar.h"

#include "ui/theme.h"

#include <QMouseEvent>
#include <QPainter>

TitleBar::TitleBar(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(barHeight);
    // Without tracking, move events come only while a mouse button is held, and plain hovering
    // would go unnoticed.
    setMouseTracking(true);
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

TitleBar::~TitleBar() = default;

QSize TitleBar::sizeHint() const
{
    return QSize(400, barHeight);
}

QRect TitleBar::buttonRect(int index, int barWidth)
{
    // The buttons sit flush right: in a bar 400 wide they start at 262, 308 and 354, and the last
    // ends at 400.
    return QRect(barWidth - buttonsWidth + index * buttonWidth, 0, buttonWidth, barHeight);
}

int TitleBar::buttonAt(QPoint pos) const
{
    for (int i = 2; i >= 0; --i) {
        if (buttonRect(i, width()).contains(pos))
            return i;
    }
    return -1;
}

void TitleBar::mouseMoveEvent(QMouseEvent *event)
{
    const int now = buttonAt(event->position().toPoint());
    // Repaints only when the pointer crosses into or out of a button, not on each pixel of
    // movement.
    if (now != hovered) {
        hovered = now;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void TitleBar::leaveEvent(QEvent *event)
{
    hovered = -1;
    update();
    QWidget::leaveEvent(event);
}

void TitleBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    QWidget *win = window();
    switch (buttonAt(event->position().toPoint())) {
    case 0:
        win->showMinimized();
        break;
    case 1:
        if (win->isMaximized())
            win->showNormal();
        else
            win->showMaximized();
        break;
    case 2:
        win->close();
        break;
    default:
        break;
    }
}

// The glyphs dim while the window is inactive.
void TitleBar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowStateChange)
        update();
    QWidget::changeEvent(event);
}

void TitleBar::paintEvent(QPaintEvent *)
{
    const Theme &t = Theme::instance();
    QPainter p(this);
    p.fillRect(rect(), t.popup);
    const QColor glyph = window()->isActiveWindow() ? t.text : t.muted;
    const QColor hoverFill = t.popup.lightness() >= 128 ? t.popup.darker(112) : t.popup.lighter(140);
    const bool maximised = window()->isMaximized();
    for (int i = 0; i < 3; ++i) {
        const QRect r = buttonRect(i, width());
        QColor ink = glyph;
        if (hovered == i) {
            if (i == 2) {
                p.fillRect(r, QColor(0xE81123));
                ink = Qt::white;
            } else {
                p.fillRect(r, hoverFill);
            }
        }
        QPen pen(ink, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.setRenderHint(QPainter::Antialiasing, i == 2);
        // QRectF keeps the true middle: a button from 262, 46 wide, centres on 285, where the
        // integer QRect would give 284.
        const QPointF c = QRectF(r).center();
        const qreal cx = c.x(), cy = c.y();
        if (i == 0) {
            p.drawLine(QPointF(cx - 5, cy + 0.5), QPointF(cx + 5, cy + 0.5));
        } else if (i == 1) {
            if (!maximised) {
                p.drawRect(QRectF(cx - 5, cy - 5, 10, 10));
            } else {
                // The front square, with the top and right edges of a second one showing behind
                // it, fills the same 10 by 10 area as the maximise glyph.
                p.drawRect(QRectF(cx - 5, cy - 3, 8, 8));
                p.drawLine(QPointF(cx - 3, cy - 5), QPointF(cx + 5, cy - 5));
                p.drawLine(QPointF(cx + 5, cy - 5), QPointF(cx + 5, cy + 3));
            }
        } else {
            p.drawLine(QPointF(cx - 5, cy - 5), QPointF(cx + 5, cy + 5));
            p.drawLine(QPointF(cx + 5, cy - 5), QPointF(cx - 5, cy + 5));
        }
    }
}
