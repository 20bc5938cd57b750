#pragma once

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QString>

#include <functional>

class QPainter;
class QPaintDevice;
class QWidget;
class Timer;
struct Person;

// Shared drawing of people: round avatars (photo or initials) with the animated VIP ring, unread
// badges, what follows a name, role captions and short time labels. Every painter function
// leaves the painter's state as it found it.

void paintAvatar(QPainter *painter, const QRectF &rect, const QString &imageUrl, const QString &name,
                 const QString &colorKey, const QString &ring);
// Whether a ring of those colours turns (and sparkles) as it is drawn now.
bool ringMoves(const QString &ring);
// What a frame of the ring clock changes on an avatar: the turning ring and the sparkles, drawn
// over the same avatar painted before without its ring. With the still rest kept as a picture, a
// frame draws only this.
void paintAvatarMotion(QPainter *painter, const QRectF &rect, const QString &ring);
// Where that motion draws around an avatar drawn in rect (the area a frame repaints).
QRectF ringArea(const QRectF &rect);
QColor avatarColor(const QString &key);
QString initials(const QString &name);
QList<QColor> ringColors(const QString &ring);
// Draws an unread badge whose right edge and vertical centre are at rightCentre; its width.
double paintBadge(QPainter *painter, QPointF rightCentre, int count, const QColor &fill);
// The status emoji and the marks after a name that ends at x; the width drawn after x.
double paintName(QPainter *painter, double x, const QRectF &row, const Person &person);
// The width paintName draws after the name, found without drawing.
double nameWidth(const QRectF &row, const Person &person);
// The address of a custom status emoji's picture; empty for an ordinary emoji, and for a custom
// one the resolver does not know yet (waiting is then true: its resolved signal brings it).
QString statusEmojiPicture(const QString &emoji, bool *waiting = nullptr);
QString roleCaption(const Person &person);
QString timeLabel(const QDateTime &when);
// The same with an explicit "now" (local), so lists and tests can pin the day.
QString timeLabel(const QDateTime &when, const QDateTime &now);

// What a view keeps around one turning ring on screen, so that a frame of the ring clock copies
// what lies under the ring and over it around the ring's motion instead of drawing the view
// again: two pictures of the ring's area, on whole steps of device pixels (wholeStep), so that
// what is drawn into them lands as on screen.
struct RingLayers
{
    RingLayers(const QRectF &avatar, const QString &ring, int step);
    QRect area;
    QRectF avatar;
    QString ring;
    QImage under, over;
    QRect overDrawn; // where over holds anything, most of it being see-through

    // A transparent picture of the area at that pixel ratio, for under or over to be drawn into.
    QImage blank(qreal ratio) const;
    // Once both are drawn, in a view of that size: under kept opaque where the view shows it, and
    // where over holds anything.
    void settle(const QSize &view);
    void copyUnder(QPainter *painter, const QRegion &asked) const;
    void copyOver(QPainter *painter, const QRegion &asked) const;
};
// Whether a frame asking for asked can be drawn from layers alone: their areas cover it, and with
// opaque, the layers under the rings there hold no see-through pixel.
bool ringLayersCover(const QList<RingLayers> &layers, const QRegion &asked, bool opaque);
// Draws a ring frame of widget straight into its window (ui/straightpaint), region from
// straightRegion, keeping the ring clock's notes of where rings were drawn with widget, as a
// paint of it would; false as paintStraight.
bool paintRingFrameStraight(QWidget *widget, const QRegion &region, const std::function<void(QPainter &)> &paint);

// The shared 50 ms ring clock. A widget that paints avatars connects its timeout to a slot that
// repaints the widget when takeRingDevice(device) says a ring was drawn on it since the last tick.
Timer *ringTimer();
constexpr int RingFrameMs = 50;
bool takeRingDevice(QPaintDevice *device);
// The same, giving where on the device the rings (with their sparkles) were drawn, so that only
// that part is painted again; empty when none was.
QRegion takeRingRegion(QPaintDevice *device);
// Whether the ring clock ticks again within a frame: it is armed, or it ticked less than a frame
// ago and the paints under way arm it again (widgets paint in any order within one pass).
// Something that rides its frames keeps one of its own a ring frame later, for rings that stop
// at that tick.
bool ringClockRunning();

// What the kept avatar pictures (photos cut round, initials, rings) hold in bytes, and the limit
// they stay within at any scale.
qint64 keptAvatarBytes();
qint64 keptAvatarLimit();

void paintSparkles(QPainter *painter, const QRectF &rect, const QList<QColor> &colours);
double paintStatusEmoji(QPainter *painter, double x, const QRectF &row, const QString &emoji);
double statusEmojiWidth(const QRectF &row, const QString &emoji);
