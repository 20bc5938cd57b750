/*
 * Draws the header strip and turns presses into signals by testing the pointer against the same
 * rectangles the painting uses. Changes in the shared stores only ask for a repaint; paintEvent
 * then reads their current values, and the text layout is the one result kept between paints. The
 * music button's pulse drives itself: a paint that touches its area arms pulseTimer or hands the
 * next frame to the ring timer, and that tick asks for the paint after it. Phases come from the
 * clock and not from a frame count, so a late or dropped frame does not shift the animation.
 */
#include "shell/sidetop.h"

#include "core/clock.h"
#include "core/hub.h"
#include "music/player.h"
#include "services/images.h"
#include "store/store.h"
#include "platform/screenpresence.h"
#include "ui/avatar.h"
#include "ui/drainedcache.h"
#include "ui/icons.h"
#include "ui/paintcache.h"
#include "ui/theme.h"
#include "ui/useridle.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

// The button rectangles and text lines are centred from this value. The size hint in the header
// repeats the 56, so the two must change together.
constexpr int Height = 56;

QFont boldAt(int px)
{
    return Theme::instance().font(px, 700);
}

// The music and stories buttons' gradient discs (radius 15, centred in a 32-pixel square),
// drawn once per pixel ratio: filling a gradient on every frame of the pulse cost more than
// the rest of the frame, spread over Qt's worker threads.
QPixmap discPicture(bool stories, qreal ratio)
{
    static DrainedCache<QHash<QString, QPixmap>> cache;
    QHash<QString, QPixmap> &kept = cache.items();
    const QString key = QString::number(stories) + QLatin1Char('@') + QString::number(ratio, 'g', 6);
    if (const auto hit = kept.constFind(key); hit != kept.constEnd())
        return *hit;
    QPixmap pm(QSize(32, 32) * ratio);
    // From here on the painter works in 32-unit coordinates whatever the ratio: at 1.25 the pixmap
    // has 40 x 40 pixels. Radius 15 leaves one unit around the disc for its smoothed edge.
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is copied into the cache and
        // returned.
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c(16, 16);
        QLinearGradient disc = stories ? QLinearGradient(QPointF(c.x() - 15, c.y() + 15), QPointF(c.x() + 15, c.y() - 15))
                                       : QLinearGradient(c - QPointF(15, 15), c + QPointF(15, 15));
        if (stories) {
            disc.setColorAt(0, QColor(0xFF9A3C));
            disc.setColorAt(0.5, QColor(0xFF3D7F));
            disc.setColorAt(1, QColor(0xB14DFF));
        } else {
            disc.setColorAt(0, QColor(0x7C4DFF));
            disc.setColorAt(1, QColor(0xE040FB));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(c, 15, 15);
    }
    kept.insert(key, pm);
    return pm;
}

void drawDisc(QPainter &p, QPointF centre, double radius, bool stories)
{
    const QPixmap disc = discPicture(stories, p.device() ? p.device()->devicePixelRatioF() : 1.0);
    // The whole 32-unit square is scaled, not only the disc in it: radius 15 gives a side of 32,
    // radius 15.75 gives 33.6.
    const double side = 32 * radius / 15;
    const bool smooth = p.testRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), disc, QRectF(disc.rect()));
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

} // namespace

SideTop::SideTop(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(Height);
    // Every paint fills the whole widget: the widgets under it need not paint first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
    // Without tracking, move events come only while a button is held, and the tool tip would not
    // follow a hovering pointer.
    setMouseTracking(true);
    auto repaint = [this] { update(); };
    connect(Store::instance(), &Store::meChanged, this, repaint);
    connect(Hub::instance(), &Hub::stateChanged, this, repaint);
    connect(Images::instance(), &Images::ready, this, repaint);
    connect(&Theme::instance(), &Theme::changed, this, [this] {
        // paintText compares only the text and the width, so a new font would go unnoticed: the
        // kept layout is dropped here.
        laid = LaidText();
        update();
    });
    connect(music::Player::instance(), &music::Player::changed, this, repaint);
    connect(ringTimer(), &Timer::timeout, this, [this] {
        QRegion dirty = takeRingRegion(this);
        // The ring's tick carries the pulse frame that paintEvent left to it. The fallback timer
        // is stopped first, or it would ask for the same frame again.
        if (pulseOnRing) {
            pulseOnRing = false;
            pulseTimer.stop();
            dirty += pulseArea();
        }
        if (!dirty.isEmpty())
            update(dirty);
    });
    // Single-shot, armed by the paint of the music button for its next frame: a window that is
    // not on screen paints nothing and so wakes nobody; its first paint starts the pulse again.
    pulseTimer.setSingleShot(true);
    // Covered by other windows it would still be painted: no frame then, and the expose that
    // uncovers it paints and so starts the pulse again.
    connect(&pulseTimer, &Timer::timeout, this, [this] {
        if (ScreenPresence::instance()->anyExposed())
            update(pulseArea());
    });
    connect(ScreenPresence::instance(), &ScreenPresence::changed, this, [this](bool exposed) {
        if (exposed)
            update(pulseArea());
    });
    // Left alone, the button rests between tracks; the next input brings the pulse back.
    connect(UserIdle::instance(), &UserIdle::changed, this, [this] { update(pulseArea()); });
}

SideTop::~SideTop() = default;

QRectF SideTop::musicRect() const
{
    return QRectF(width() - 128, Height / 2 - 17, 34, 34);
}

QRect SideTop::pulseArea() const
{
    // 14 more on each side makes 62 x 62, so 31 from the centre. The ring grows to radius 25 plus
    // its stroke, and a ring drawn outside this area would be cut off or leave traces.
    return musicRect().adjusted(-14, -14, 14, 14).toAlignedRect();
}

int SideTop::nextPulseFrame(qint64 t, bool playing)
{
    if (playing)
        return PulseFrameMs;
    // The ring shows for 900 ms of every 4000; the frames run a little longer, until it is gone.
    const int phase = int(t % 4000);
    // The wait runs to the start of the next cycle: at phase 1000 it is 3000 ms.
    return phase < 960 ? PulseFrameMs : 4000 - phase;
}

QRectF SideTop::storiesRect() const
{
    return QRectF(width() - 86, Height / 2 - 17, 34, 34);
}

// Tries three layouts in turn: one line at 17 px, one line shrunk to no less than 12 px, then two
// lines at 11 to 14 px. The second line may still be wider than w; paintText elides it.
SideTop::NameLayout SideTop::layoutName(const QString &name, int w)
{
    NameLayout out;
    const double a = QFontMetricsF(boldAt(17)).horizontalAdvance(name) + 1;
    if (w >= a) {
        out.line1 = name;
        return out;
    }
    if (w * 17.0 / a >= 12) {
        out.line1 = name;
        // Assumes the width grows in step with the pixel size, and rounds down so the text stays
        // inside: 150 px for a name of 200 gives 12.75, so 12.
        out.pixelSize = int(std::floor(w * 17.0 / a));
        return out;
    }
    out.twoLines = true;
    // Two lines offer twice the width, less 15% for a break that falls unevenly between words.
    // With w = 126 and a = 300 this gives 12.1, so 12 px.
    out.pixelSize = int(std::clamp(w * 17.0 * 2 * 0.85 / a, 11.0, 14.0));
    const QFontMetricsF fm(boldAt(out.pixelSize));
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    int fit = 0;
    for (int i = 1; i <= words.size(); ++i) {
        if (fm.horizontalAdvance(words.mid(0, i).join(QLatin1Char(' '))) > w)
            break;
        fit = i;
    }
    // Not even the first word fits, or the name holds nothing but spaces. The elided name takes
    // line1, and line2 stays empty with twoLines still set.
    if (fit == 0) {
        out.line1 = fm.elidedText(name, Qt::ElideRight, w);
        return out;
    }
    out.line1 = words.mid(0, fit).join(QLatin1Char(' '));
    out.line2 = words.mid(fit).join(QLatin1Char(' '));
    return out;
}

void SideTop::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    QString tip;
    if (musicRect().contains(pos))
        tip = QStringLiteral("Музыка");
    else if (storiesRect().contains(pos))
        tip = QStringLiteral("Истории");
    else if (inMenuArea(pos))
        tip = QStringLiteral("Меню");
    else
        tip = QStringLiteral("Настройки");
    // Moves arrive in a stream; the tip is set only when the pointer has entered another zone.
    if (toolTip() != tip)
        setToolTip(tip);
}

void SideTop::mousePressEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    const QPoint global = mapToGlobal(pos.toPoint());
    // The order matters: the stories target, widened by 4, reaches width - 48, past the menu's
    // edge at width - 54, and the menu wins there. The widened music and stories targets just meet
    // at width - 90.
    if (inMenuArea(pos))
        emit menuAsked(global);
    else if (musicRect().adjusted(-4, -4, 4, 4).contains(pos))
        emit musicAsked(global);
    else if (storiesRect().adjusted(-4, -4, 4, 4).contains(pos))
        emit storiesAsked(global);
    else
        emit settingsAsked();
}

void SideTop::paintEvent(QPaintEvent *event)
{
    const Theme &t = Theme::instance();
    const Person &me = Store::instance()->me;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Required by WA_OpaquePaintEvent: Qt does not clear the background, so old pixels would show
    // through.
    p.fillRect(rect(), t.window);

    // Most paints are the music button's pulse or the avatar's ring: the rest lies outside them.
    const QRect asked = event->rect();
    const QRectF avatar(14, 10, 36, 36);
    if (asked.intersects(ringArea(avatar).toAlignedRect()))
        paintAvatar(&p, avatar, me.avatarUrl, me.displayName, me.id, me.ringColors);
    paintText(p, asked);

    // One reading serves both the drawing and the schedule, so the next frame is worked out from
    // the phase just drawn.
    const qint64 now = Clock::instance().epochMs();
    const bool playing = music::Player::instance()->isPlaying();
    const bool resting = !playing && UserIdle::instance()->isIdle();
    paintMusic(p, now, playing, !resting);
    // Tests the region, not its bounding rectangle: two small updates on either side of the button
    // would span it without painting it.
    if (!resting && event->region().intersects(pulseArea())) {
        const int next = nextPulseFrame(now, playing);
        if (next <= PulseFrameMs && ringClockRunning()) {
            // Rings are moving too: the pulse takes their frames rather than waking the
            // program for frames of its own in between.
            pulseOnRing = true;
            // A fallback, one ring frame later than needed: it keeps the pulse going if the ring
            // timer stops before its next tick.
            pulseTimer.start(next + RingFrameMs);
        } else if (!pulseTimer.isActive() || pulseTimer.remainingTime() > next) {
            // An earlier frame stands: another paint (a ring's) must not put the pulse's off.
            pulseTimer.start(next);
        }
    }
    if (asked.intersects(storiesRect().adjusted(-1, -1, 1, 1).toAlignedRect()))
        paintStories(p);

    if (asked.right() >= width() - 36) {
        QPen pen(t.subtext, 2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        for (int dy : {-6, 0, 6})
            p.drawLine(QPointF(width() - 34, Height / 2 + dy), QPointF(width() - 16, Height / 2 + dy));
    }
}

void SideTop::paintText(QPainter &p, const QRect &asked)
{
    const Person &me = Store::instance()->me;
    // 60 px are taken on the left by the avatar and 134 on the right, which ends the text 6 px
    // before the music button. A 320 px header leaves 126.
    const int w = width() - 194;
    const bool connected = Hub::instance()->isConnected();
    const bool status = !connected || me.displayName.isEmpty();
    // A narrow column must not push the status under the music button: shrink it like a long
    // name (down to 12 px), then elide what still does not fit.
    const QString text = !connected ? QStringLiteral("Соединение…")
                         : status   ? QStringLiteral("ВорнАрдис")
                                    : me.displayName;
    if (laid.text != text || laid.width != w) {
        laid.text = text;
        laid.width = w;
        if (status) {
            const double advance = QFontMetricsF(boldAt(17)).horizontalAdvance(text) + 1;
            laid.layout = NameLayout();
            // The status never takes a second line: an advance of 150 in 126 px gives 14 px, and
            // below 12 px eliding takes over.
            laid.layout.pixelSize = advance <= w ? 17 : std::max(12, int(std::floor(w * 17.0 / advance)));
            laid.layout.line1 = QFontMetricsF(boldAt(laid.layout.pixelSize)).elidedText(text, Qt::ElideRight, w);
        } else {
            laid.layout = layoutName(text, w);
            if (laid.layout.twoLines)
                laid.layout.line2 = QFontMetricsF(boldAt(laid.layout.pixelSize)).elidedText(laid.layout.line2, Qt::ElideRight, w);
        }
        const QFontMetricsF fm(boldAt(laid.layout.pixelSize));
        laid.right = 60 + std::min<double>(w, std::max(fm.horizontalAdvance(laid.layout.line1),
                                                       fm.horizontalAdvance(laid.layout.line2)) + 2);
    }
    // In a 320 px header the pulse area starts at 178. Text ending at 162 is skipped in a pulse
    // frame, while text filling the column ends at 186 and is drawn again.
    if (asked.left() > laid.right)
        return;
    const QFont font = boldAt(laid.layout.pixelSize);
    p.setPen(Theme::instance().text);
    p.setFont(font);
    if (!laid.layout.twoLines) {
        drawTextLine(&p, QRectF(60, 0, w, Height), Qt::AlignLeft | Qt::AlignVCenter, laid.layout.line1);
        return;
    }
    const double h = QFontMetricsF(font).height() * 1.05;
    const double top = (Height - 2 * h) / 2;
    drawTextLine(&p, QRectF(60, top, w, h), Qt::AlignLeft | Qt::AlignVCenter, laid.layout.line1);
    drawTextLine(&p, QRectF(60, top + h, w, h), Qt::AlignLeft | Qt::AlignVCenter, laid.layout.line2);
}

void SideTop::paintMusic(QPainter &p, qint64 t, bool playing, bool pulse)
{
    const QPointF cm = musicRect().center();
    const qint64 period = playing ? 1200 : 4000;
    // While music plays the ring fills the whole period, so one follows another without a pause;
    // otherwise it shows for 900 ms of 4000.
    const qint64 active = playing ? 1200 : 900;
    const qint64 phase = t % period;
    if (pulse && phase < active) {
        // Runs from 0 to 1 as the ring widens, thins and fades. Without music, phase 450 gives
        // 0.5: radius 20, width 1.4, opacity 0.25.
        const double o = double(phase) / active;
        QColor ring(0xE0, 0x40, 0xFB);
        ring.setAlphaF(float((1 - o) * (playing ? 0.69 : 0.5)));
        strokeCircle(&p, cm, 15 + 10 * o, (1 - 0.6 * o) * 2, ring);
    }
    const double r = playing ? 15 * (1 + 0.05 * std::sin(2 * M_PI * t / 1200.0)) : 15;
    drawDisc(p, cm, r, false);
    p.setPen(Qt::NoPen);
    if (playing) {
        static const double f[] = {1.0, 1.45, 0.85, 1.25};
        static const double ph[] = {0.0, 1.3, 2.4, 0.7};
        p.setBrush(Qt::white);
        for (int i = 0; i < 4; ++i) {
            // Heights swing between 4 and 12 above a common base line. The differing speeds and
            // offsets keep the four bars from moving together.
            const double h = 4 + 8 * (std::sin(2 * M_PI * t / 1000.0 * f[i] + ph[i]) + 1) / 2;
            p.drawRoundedRect(QRectF(cm.x() - 8.05 + 4.5 * i, cm.y() + 6 - h, 2.6, h), 1.3, 1.3);
        }
    } else {
        paintIcon(&p, QRectF(cm.x() - 8.5, cm.y() - 8.5, 17, 17), QStringLiteral("music"), Qt::white);
    }
}

void SideTop::paintStories(QPainter &p)
{
    const QPointF cs = storiesRect().center();
    drawDisc(p, cs, 15, true);
    QPen pen(Qt::white, 1.95);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF arcBox(cs.x() - 8.4, cs.y() - 8.4, 16.8, 16.8);
    // Qt counts arcs in sixteenths of a degree, and a negative span runs clockwise. Five arcs of
    // 60 degrees, 72 apart, leave gaps of 12, one of them centred at the top.
    for (int k = 0; k < 5; ++k)
        p.drawArc(arcBox, (84 - 72 * k) * 16, -60 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(cs, 3.15, 3.15);
}
