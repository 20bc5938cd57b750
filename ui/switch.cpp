/*
 * Paints a toggle from position, which runs from 0 (off) to 1 (on) and sets both the knob's place
 * and the track's colour. A change of the checked state starts the timer; step then moves position
 * towards that state and stops the timer on arrival. While the timer rests, paintEvent takes
 * position from the state itself.
 */
#include "ui/switch.h"

#include "core/clock.h"
#include "ui/theme.h"

#include <QPainter>

Switch::Switch(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(44, 26);
    animation = new Timer(this);
    animation->setInterval(12);
    connect(animation, &Timer::timeout, this, &Switch::step);
    connect(this, &QAbstractButton::toggled, animation, [this] { animation->start(); });
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

Switch::~Switch() = default;

QSize Switch::sizeHint() const
{
    return QSize(44, 26);
}

void Switch::step()
{
    const double target = isChecked() ? 1.0 : 0.0;
    // From 0, eight steps reach 0.96 and the ninth, with 0.04 left, lands on 1: about 108 ms.
    // Without this snap the knob would swing around the end and the timer would never stop.
    if (qAbs(target - position) <= 0.12) {
        position = target;
        animation->stop();
    } else {
        position += target > position ? 0.12 : -0.12;
    }
    update();
}

void Switch::enterEvent(QEnterEvent *event)
{
    // paintEvent lightens the track under the mouse, so entering and leaving both need a repaint.
    update();
    QAbstractButton::enterEvent(event);
}

void Switch::leaveEvent(QEvent *event)
{
    update();
    QAbstractButton::leaveEvent(event);
}

void Switch::paintEvent(QPaintEvent *)
{
    const Theme &t = Theme::instance();
    if (!animation->isActive())
        position = isChecked() ? 1.0 : 0.0;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track = QRectF(rect()).adjusted(2, 3, -2, -3);
    QColor fill;
    if (!isEnabled()) {
        fill = t.border;
    } else {
        QColor off = t.muted;
        off.setAlpha(110);
        const QColor on = t.accent;
        auto mix = [this](double a, double b) { return a + (b - a) * position; };
        fill = QColor::fromRgbF(float(mix(off.redF(), on.redF())), float(mix(off.greenF(), on.greenF())),
                                float(mix(off.blueF(), on.blueF())), float(mix(off.alphaF(), on.alphaF())));
    }
    const double radius = track.height() / 2;
    p.setBrush(fill);
    p.drawRoundedRect(track, radius, radius);
    const double d = track.height() - 4;
    // The track is 40 by 20 and the knob 16 wide, so x runs from 4 to 24, leaving 2 pixels at
    // either end.
    const double x = track.left() + 2 + (track.width() - d - 4) * position;
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(QRectF(x, track.top() + 3, d, d));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    if (underMouse()) {
        p.setBrush(QColor(255, 255, 255, 30));
        p.drawRoundedRect(track, radius, radius);
    }
}
