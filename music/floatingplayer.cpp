/*
 * Draws and runs a small frameless music window that stays above the others. Player, image and
 * hover changes trigger repaints, and paintEvent() reads the current song and position afresh from
 * the player. controlRect() is the shared geometry: painting, hover and clicks use it, so a button
 * reacts where it is drawn. A press on a control acts at once; a press elsewhere starts a gesture
 * that ends as a drag or, if the mouse hardly moved, as a click that asks to open the main window.
 */
#include "music/floatingplayer.h"

#include "music/player.h"
#include "services/images.h"
#include "music/playerpaint.h"
#include "ui/emojitext.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <cstdlib>

namespace {

const QColor violetDeep(58, 31, 93);
const QColor navy(28, 37, 65);
const QColor lilac(230, 194, 255);
const QColor progressColor(224, 64, 251);

} // namespace

FloatingPlayer::FloatingPlayer()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // Without this the corners outside the rounded shape would be filled instead of showing what
    // lies behind the window.
    setAttribute(Qt::WA_TranslucentBackground);
    // Appearing must not take the keyboard focus from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Moves are needed with no button held too, or the hover marks would not follow the mouse.
    setAttribute(Qt::WA_MouseTracking);
    setWindowTitle(QStringLiteral("Музыка — ВорнАрдис"));
    resize(360, 72);
    music::Player *player = music::Player::instance();
    connect(player, &music::Player::changed, this, qOverload<>(&QWidget::update));
    // Position reports move only the progress line at the bottom.
    connect(player, &music::Player::progress, this, [this] { update(QRect(0, height() - 3, width(), 3)); });
    connect(Images::instance(), &Images::ready, this, qOverload<>(&QWidget::update));
}

FloatingPlayer::~FloatingPlayer() = default;

void FloatingPlayer::placeDefault()
{
    // Set by the first drag and not cleared here, so calling this on each showing does not undo
    // the user's choice of place.
    if (moved)
        return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // left + width - 1 is the last pixel column, less the window and a 12 px margin. On an area
    // 1920 wide starting at 0, a 360 px window lands at x = 1920 - 1 - 360 - 12 = 1547.
    move(area.left() + area.width() - 1 - width() - 12, area.top() + 148);
}

// Places are measured from the right edge. At 360 by 72, "prev" covers x 220 to 254, "play" 256 to
// 296, "next" 298 to 332 and "close" 336 to 354, so they do not overlap. An unknown name gives an
// empty rectangle, which contains no point.
QRectF FloatingPlayer::controlRect(const QString &name) const
{
    const double W = width();
    const double H = height();
    if (name == QLatin1String("prev"))
        return {W - 140, (H - 34) / 2, 34, 34};
    if (name == QLatin1String("play"))
        return {W - 104, (H - 40) / 2, 40, 40};
    if (name == QLatin1String("next"))
        return {W - 62, (H - 34) / 2, 34, 34};
    if (name == QLatin1String("close"))
        return {W - 24, 6, 18, 18};
    return {};
}

QString FloatingPlayer::controlAt(const QPointF &pos) const
{
    for (const char *name : {"prev", "play", "next", "close"})
        if (controlRect(QLatin1String(name)).contains(pos))
            return QLatin1String(name);
    return {};
}

void FloatingPlayer::paintEvent(QPaintEvent *)
{
    music::Player *player = music::Player::instance();
    const Theme &t = Theme::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double W = width();
    const double H = height();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    p.setClipPath(shape);
    QLinearGradient background(0, 0, W, H);
    background.setColorAt(0, violetDeep);
    background.setColorAt(1, navy);
    p.fillRect(rect(), background);

    const music::Song *song = player->current();
    const QRectF cover(12, (H - 48) / 2, 48, 48);
    // The image may be null, for lack of a cover or because it is not there yet. The placeholder
    // is drawn then, and Images::ready repaints the window.
    const QImage image = song && !song->coverUrl.isEmpty() ? Images::instance()->get(song->coverUrl) : QImage();
    // The cover's clip is intersected with the window's rounded one. restore() brings the window
    // clip back; without it the texts and buttons would be cut to the cover.
    p.save();
    QPainterPath coverClip;
    coverClip.addRoundedRect(cover, 10, 10);
    p.setClipPath(coverClip, Qt::IntersectClip);
    if (image.isNull()) {
        p.fillRect(cover, QColor(255, 255, 255, 30));
        paintIcon(&p, cover.adjusted(13, 13, -13, -13), QStringLiteral("music"), QColor(255, 255, 255, 200));
    } else {
        music::drawCovering(&p, cover, image);
    }
    p.restore();

    p.setFont(t.font(14, 600));
    p.setPen(Qt::white);
    // At 360 px the text is 140 wide and ends at x 212, 8 px before "prev". A change to the button
    // places must change this 220 as well.
    drawEmojiText(&p, QRectF(72, H / 2 - 20, W - 220, 20), song ? song->title : QString(), Qt::AlignLeft | Qt::AlignVCenter);
    p.setFont(t.font(12, 400));
    p.setPen(lilac);
    drawEmojiText(&p, QRectF(72, H / 2 + 1, W - 220, 18), song ? song->composerName : QString(), Qt::AlignLeft | Qt::AlignVCenter);

    p.setPen(Qt::NoPen);
    for (const char *name : {"prev", "next"}) {
        // Alpha 0 when not hovered: the disc is still drawn but cannot be seen.
        p.setBrush(QColor(255, 255, 255, hovered == QLatin1String(name) ? 60 : 0));
        p.drawEllipse(controlRect(QLatin1String(name)));
    }
    const QRectF play = controlRect(QStringLiteral("play"));
    p.setBrush(QColor(255, 255, 255, hovered == QLatin1String("play") ? 255 : 235));
    p.drawEllipse(play);

    p.setBrush(Qt::white);
    // d mirrors one drawing. For 1 the tip is 4 px right of the centre with the bar just beyond
    // it; for -1 the tip is 4 px to the left and the bar runs from -6 to -4.
    for (int d : {-1, 1}) {
        const QPointF c = controlRect(d < 0 ? QStringLiteral("prev") : QStringLiteral("next")).center();
        const QPointF triangle[] = {{c.x() - 5 * d, c.y() - 6}, {c.x() + 4 * d, c.y()}, {c.x() - 5 * d, c.y() + 6}};
        p.drawPolygon(triangle, 3);
        p.drawRect(QRectF(d > 0 ? c.x() + 4 : c.x() - 6, c.y() - 6, 2, 12));
    }
    const QPointF c = play.center();
    p.setBrush(violetDeep);
    if (player->isPlaying()) {
        p.drawRoundedRect(QRectF(c.x() - 6, c.y() - 7, 4, 14), 1.5, 1.5);
        p.drawRoundedRect(QRectF(c.x() + 2, c.y() - 7, 4, 14), 1.5, 1.5);
    } else {
        const QPointF triangle[] = {{c.x() - 4, c.y() - 8}, {c.x() + 8, c.y()}, {c.x() - 4, c.y() + 8}};
        p.drawPolygon(triangle, 3);
    }

    const QRectF close = controlRect(QStringLiteral("close")).adjusted(5, 5, -5, -5);
    p.setPen(QPen(QColor(255, 255, 255, hovered == QLatin1String("close") ? 255 : 150), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    p.drawLine(close.topLeft(), close.bottomRight());
    p.drawLine(close.topRight(), close.bottomLeft());

    const qint64 duration = player->duration();
    // An unknown length of 0 would be a division by zero, so no line is drawn then. Position 45 of
    // 180 gives 0.25, or 90 of 360 px. The strip is 3 px high, the same as the area the progress
    // signal repaints in the constructor.
    if (duration > 0) {
        const double f = qBound(0.0, double(player->position()) / double(duration), 1.0);
        p.fillRect(QRectF(0, H - 3, W, 3), QColor(255, 255, 255, 40));
        p.fillRect(QRectF(0, H - 3, W * f, 3), progressColor);
    }
}

void FloatingPlayer::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    music::Player *player = music::Player::instance();
    const QString control = controlAt(event->position());
    if (control == QLatin1String("prev")) {
        player->previous();
    } else if (control == QLatin1String("play")) {
        player->toggle();
    } else if (control == QLatin1String("next")) {
        player->next();
    } else if (control == QLatin1String("close")) {
        emit closeAsked();
    } else {
        // Reached only outside the controls, so releasing the mouse after a button press cannot
        // also open the main window.
        pressed = true;
        pressPos = event->globalPosition().toPoint();
        dragOffset = pressPos - frameGeometry().topLeft();
    }
}

void FloatingPlayer::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint global = event->globalPosition().toPoint();
    if (pressed) {
        // The sum of both axes, in screen coordinates because the window itself moves during the
        // drag. 2 across and 1 down is 3 and still a click; one pixel more starts a drag.
        const int d = std::abs(global.x() - pressPos.x()) + std::abs(global.y() - pressPos.y());
        if (d > 3) {
            moved = true;
            // Keeps the grabbed point under the mouse. A window at (1547, 148) pressed at (1600,
            // 160) has the offset (53, 12), so a mouse at (1650, 200) puts it at (1597, 188).
            move(global - dragOffset);
        }
    } else {
        const QString now = controlAt(event->position());
        // Repaints only when the control under the mouse changes, not on every move.
        if (now != hovered) {
            hovered = now;
            update();
        }
    }
    setCursor(Qt::PointingHandCursor);
}

void FloatingPlayer::mouseReleaseEvent(QMouseEvent *event)
{
    if (pressed) {
        const QPoint global = event->globalPosition().toPoint();
        const int d = std::abs(global.x() - pressPos.x()) + std::abs(global.y() - pressPos.y());
        if (d <= 3)
            emit openAsked();
    }
    // Cleared for any button, so later moves go back to hover tracking.
    pressed = false;
}

void FloatingPlayer::leaveEvent(QEvent *)
{
    if (hovered.isEmpty())
        return;
    hovered.clear();
    update();
}

void FloatingPlayer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window draws its own rounded shape; there is no system border or corner rounding to
    // switch off on this platform's native windows.
}
