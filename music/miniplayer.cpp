/*
 * Shows the current track in a bar and turns clicks on it into player commands. The player's
 * changed signal shows or hides the bar, while progress repaints only the parts that move.
 * Painting and clicks both take their places from controlRect(), with the kind numbers as the link
 * between them. The bar keeps no song of its own: it asks the player at each paint and click.
 */
#include "music/miniplayer.h"

#include "music/player.h"
#include "music/playerpaint.h"
#include "music/songplayer.h"
#include "services/images.h"
#include "ui/emojitext.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QMouseEvent>
#include <QPainter>

MiniPlayer::MiniPlayer(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_MouseTracking);
    setFixedHeight(50);
    // Starts hidden; the changed handler below shows it once the player has a track.
    hide();
    music::Player *player = music::Player::instance();
    connect(player, &music::Player::changed, this, [this, player] {
        setVisible(player->hasCurrent());
        update();
    });
    // Position reports only move the line and the times: repaint just those.
    connect(player, &music::Player::progress, this, [this] {
        update(QRect(0, height() - 2, width(), 2));
        // The same rectangle as the subtitle in paintEvent(): the two must be changed together, or
        // old digits stay on screen. qMax keeps the width from going negative on a bar narrower
        // than 266 px.
        update(QRect(166, 26, qMax(0, width() - 266), 18));
    });
    connect(Images::instance(), &Images::ready, this, qOverload<>(&QWidget::update));
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

MiniPlayer::~MiniPlayer() = default;

// The first three stand at the left edge, like and close follow the right one. At 400 by 50 the
// discs start at y 9, like at x 316 and close at x 356. Any other number gives the close place.
QRectF MiniPlayer::controlRect(int kind) const
{
    const double y = height() / 2.0 - 16;
    switch (kind) {
    case 0: return {10, y, 32, 32};
    case 1: return {44, y, 32, 32};
    case 2: return {78, y, 32, 32};
    case 3: return {width() - 84.0, y, 32, 32};
    default: return {width() - 44.0, y, 32, 32};
    }
}

void MiniPlayer::paintEvent(QPaintEvent *)
{
    const Theme &t = Theme::instance();
    music::Player *player = music::Player::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double W = width();
    const double H = height();
    p.fillRect(rect(), t.panel);
    p.setPen(QPen(t.border, 1));
    p.drawLine(QPointF(0, H - 0.5), QPointF(W, H - 0.5));
    const music::Song *song = player->current();
    // The background is already painted, so a repaint without a track leaves an empty bar and not
    // stale pixels.
    if (!song)
        return;
    // Changes the painter's pen and brush when it draws, so whatever is painted next has to set
    // its own.
    auto hoverDisc = [&](const QRectF &r) {
        if (!r.contains(hover))
            return;
        p.setPen(Qt::NoPen);
        p.setBrush(t.hover);
        p.drawEllipse(r);
    };
    for (int kind = 0; kind < 3; ++kind) {
        const QRectF r = controlRect(kind);
        hoverDisc(r);
        music::drawGlyph(&p, r.adjusted(8, 8, -8, -8), kind, kind == 1 ? t.accent : t.subtext, player->isPlaying());
    }
    music::paintCover(&p, QRectF(122, H / 2 - 17, 34, 34), song->coverUrl, 8);
    p.setFont(t.font(14, 600));
    p.setPen(t.text);
    // At 400 px the text gets 134 px and ends at x 300, 16 px before the like button.
    drawEmojiText(&p, QRectF(166, 6, W - 266, 20), song->title, Qt::AlignLeft | Qt::AlignVCenter);
    p.setFont(t.font(12, 400));
    p.setPen(t.muted);
    const QString subtitle = song->composerName + QStringLiteral("  ·  ") + music::formatDuration(int(player->position()))
                             + QStringLiteral(" / ") + music::formatDuration(int(player->duration()));
    drawEmojiText(&p, QRectF(166, 26, W - 266, 18), subtitle, Qt::AlignLeft | Qt::AlignVCenter);

    const QRectF like = controlRect(3);
    const QRectF close = controlRect(4);
    hoverDisc(like);
    hoverDisc(close);
    const QPainterPath heart = music::heartPath(like.adjusted(7, 7, -7, -7));
    if (song->liked) {
        p.setPen(Qt::NoPen);
        p.setBrush(music::heartColor);
    } else {
        // An outline on the bar, in the light look as in the dark.
        p.setPen(QPen(t.muted, 1.6, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        p.setBrush(Qt::NoBrush);
    }
    p.drawPath(heart);
    paintIcon(&p, close.adjusted(7, 7, -7, -7), QStringLiteral("close"), close.contains(hover) ? t.text : t.muted);

    const qint64 duration = player->duration();
    if (duration > 0) {
        // Clamped, as a position past the reported length would draw beyond the bar. Position 30
        // of 120 on 400 px gives a line of 100 px.
        const double f = qBound(0.0, double(player->position()) / double(duration), 1.0);
        p.fillRect(QRectF(0, H - 2, W * f, 2), t.accent);
    }
}

void MiniPlayer::mouseMoveEvent(QMouseEvent *event)
{
    hover = event->position();
    setCursor(Qt::PointingHandCursor);
    update();
}

void MiniPlayer::leaveEvent(QEvent *)
{
    // A point outside the bar, so no control contains it and the hover discs vanish.
    hover = QPointF(-1, -1);
    update();
}

void MiniPlayer::mouseReleaseEvent(QMouseEvent *event)
{
    music::Player *player = music::Player::instance();
    const QPointF at = event->position();
    const qint64 duration = player->duration();
    // The seek strip is taller than the painted line, to be easier to hit. In a 50 px bar it
    // begins below y 44 and the buttons end at 41, so it takes no clicks from them. At x 100 of
    // 400 a track of length 200 goes to 50.
    if (at.y() > height() - 6 && duration > 0) {
        player->seek(qint64(double(duration) * at.x() / width()));
        return;
    }
    if (controlRect(0).contains(at)) {
        player->previous();
    } else if (controlRect(1).contains(at)) {
        player->toggle();
    } else if (controlRect(2).contains(at)) {
        player->next();
    } else if (controlRect(4).contains(at)) {
        player->stop();
    } else if (controlRect(3).contains(at)) {
        if (const music::Song *song = player->current())
            music::like(*song, [id = song->id](bool liked, int likes) {
                music::Player *pl = music::Player::instance();
                // The track may have changed before the answer comes, so the song is looked up
                // again and compared by id. Otherwise the like would be put on the wrong track.
                if (const music::Song *now = pl->current(); now && now->id == id) {
                    music::Song copy = *now;
                    copy.liked = liked;
                    copy.likes = likes;
                    pl->updateLike(copy);
                }
            });
    } else {
        // Reached when no control was hit. The card's request to open a composer is passed on as
        // this bar's own signal.
        SongPlayer *card = SongPlayer::open(this);
        connect(card, &SongPlayer::openComposer, this, &MiniPlayer::openComposer);
    }
}
