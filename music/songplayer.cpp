/*
 * Shows the current track on a card that is painted by hand: the buttons are not child widgets, so
 * one set of rectangle functions describes the layout and serves both the painting and the mouse
 * handlers' hit tests. Track, position and modes are not stored here but read from music::Player
 * at each paint, and the player's signals request the repaint. A click goes from the release
 * handler to the player, to musicui or out through openComposer. The body itself remembers just
 * the hover point and whether a seek drag is running.
 */
#include "music/songplayer.h"
#include "core/accountsession.h"

#include "music/player.h"
#include "music/playerpaint.h"
#include "music/song.h"
#include "music/songmenu.h"
#include "services/images.h"
#include "ui/emojitext.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QFrame>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor base(17, 24, 39);
const QColor plainTint(42, 31, 74);
const QColor linkColor(230, 194, 255);

// Null when the player has no current track, so callers test it first. The pointer belongs to the
// player and is good for immediate reading; code that opens a menu or changes the track works on a
// copy instead.
const music::Song *currentSong()
{
    return music::Player::instance()->current();
}

QColor withAlpha(QColor c, int a)
{
    c.setAlpha(a);
    return c;
}

} // namespace

// Registers the card with AccountSession before showing it, then lifts it above its siblings and
// gives it the keyboard focus. The returned pointer lets the caller connect openComposer.
SongPlayer *SongPlayer::open(QWidget *anchor)
{
    QWidget *window = anchor->window();
    auto *card = new SongPlayer(window);
    AccountSession::adopt(card);
    card->show();
    card->raise();
    card->setFocus(Qt::OtherFocusReason);
    return card;
}

SongPlayer::SongPlayer(QWidget *window)
    : ModalCard(window, 0.3, true)
{
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Body(this));
    // Nine tenths of the window's height, at most 760: a window 800 high gives 720, one 900 high
    // gives 810 and is cut to 760. It must be set before the next line, which passes it to
    // cardGeometry.
    preferredSize = QSize(440, qMin(int(std::lround(0.9 * window->height())), 760));
    card->setGeometry(cardGeometry(size(), widthRatio, preferredSize));
}

// Two different things are called card here. The parent, owner->card, is the panel inside the
// ModalCard, while the body's own card member is the SongPlayer itself, the object to close and to
// emit from.
SongPlayer::Body::Body(SongPlayer *owner)
    : QWidget(owner->card), card(owner)
{
    // Without mouse tracking, move events would arrive only while a button is held, and neither
    // the hover effects nor the hand cursor would work.
    setAttribute(Qt::WA_MouseTracking);
    // The player's changed signal covers both cases: with no track left there is nothing to show
    // and the card closes, otherwise a repaint picks up the new track or mode. With this as
    // context the connection ends together with the body.
    connect(music::Player::instance(), &music::Player::changed, this, [this] {
        if (!currentSong()) {
            card->close();
            return;
        }
        update();
    });
    connect(music::Player::instance(), &music::Player::progress, this, qOverload<>(&QWidget::update));
    // A cover that was not available at the last paint gets its chance here, because paintEvent
    // asks Images for it again.
    connect(Images::instance(), &Images::ready, this, qOverload<>(&QWidget::update));
}

SongPlayer::Body::~Body() = default;

double SongPlayer::Body::artHeight() const
{
    // The 190 below the art hold the seek bar (10 to 46), the times (46 to 64) and the controls,
    // whose big button ends at 160. On a card of 440 by 760 this gives max(396, 570) = 570; on a
    // low card the art keeps at least nine tenths of the width.
    return qMax(0.9 * width(), double(height()) - 190);
}

bool SongPlayer::Body::hasDownload() const
{
    const music::Song *song = currentSong();
    return song && (song->canDownload || song->isMine());
}

QRectF SongPlayer::Body::closeRect() const { return {14, 14, 36, 36}; }
QRectF SongPlayer::Body::menuRect() const { return {width() - 50.0, 14, 36, 36}; }
QRectF SongPlayer::Body::titleRect() const
{
    // The title stops short of the buttons to its right. At width 440 it ends at 24 + 296 = 320
    // when the download button starts at 330, and at 24 + 344 = 368 when only the like button,
    // starting at 378, is there.
    return {24, artHeight() - 78, width() - (hasDownload() ? 144.0 : 96.0), 36};
}
QRectF SongPlayer::Body::linkRect() const
{
    const music::Song *song = currentSong();
    // Measured with the same font paintEvent uses for the handle, so the clickable area fits the
    // visible text. The cap of width - 150 ends a long name at 314 on a card 440 wide, before the
    // download button.
    const double a = QFontMetricsF(Theme::instance().font(16, 600))
                         .horizontalAdvance(QStringLiteral("@") + (song ? song->composerName : QString()));
    return {24, artHeight() - 40, qMin(width() - 150.0, a + 4), 24};
}
QRectF SongPlayer::Body::downloadRect() const { return {width() - 110.0, artHeight() - 62, 48, 48}; }
QRectF SongPlayer::Body::likeRect() const { return {width() - 62.0, artHeight() - 62, 48, 48}; }
QRectF SongPlayer::Body::seekRect() const { return {18, artHeight() + 10, width() - 36.0, 36}; }
// Index 0 to 4 stands for shuffle, previous, play or pause, next and repeat, the order that
// paintEvent and mouseReleaseEvent rely on; other values would read past offsets. At width 440 the
// centres lie at 84, 148, 220, 292 and 356, and the middle button has radius 34 instead of 22.
QRectF SongPlayer::Body::controlRect(int i) const
{
    static const double offsets[] = {-136, -72, 0, 72, 136};
    const double r = i == 2 ? 34 : 22;
    const QPointF c(width() / 2.0 + offsets[i], artHeight() + 126);
    return {c.x() - r, c.y() - r, 2 * r, 2 * r};
}

QColor SongPlayer::Body::tintOf(const QImage &image)
{
    if (image.isNull())
        return plainTint;
    // Scaling to 24 by 24 averages the cover cheaply and bounds the loop whatever the image's
    // size. Rows 18 to 23 are its bottom quarter, the part that meets the tinted area, and 6 * 24
    // = 144 pixels is the divisor below.
    const QImage small = image.scaled(24, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    int r = 0, g = 0, b = 0;
    for (int y = 18; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            const QRgb px = small.pixel(x, y);
            r += qRed(px);
            g += qGreen(px);
            b += qBlue(px);
        }
    const QColor mean(r / 144, g / 144, b / 144);
    float h = 0, s = 0, v = 0;
    mean.getHsvF(&h, &s, &v);
    // A grey mean has hue -1, which fromHsvF does not accept, so it becomes 0. The value is held
    // between 0.14 and 0.3 so that white text stays legible: a mean of (200, 100, 100) has
    // saturation 0.5 and value 0.78 and turns into 0.575 and 0.3.
    return QColor::fromHsvF(qMax(0.0f, h), qMin(0.85f, s * 1.15f), qBound(0.14f, v, 0.3f));
}

// Below 1000 the exact number is shown and plural picks the noun form that agrees with it. From
// 1000 on, formatCount shortens the number and the abbreviated noun avoids the agreement.
QString SongPlayer::Body::playsText(qint64 p)
{
    if (p >= 1000)
        return music::formatCount(p) + QStringLiteral(" прослуш.");
    return QString::number(p) + QLatin1Char(' ')
           + music::plural(p, QStringLiteral("прослушивание"), QStringLiteral("прослушивания"), QStringLiteral("прослушиваний"));
}

void SongPlayer::Body::paintEvent(QPaintEvent *)
{
    const Theme &t = Theme::instance();
    music::Player *player = music::Player::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double W = width();
    const double H = height();
    QPainterPath clip;
    clip.addRoundedRect(rect(), 16, 16);
    // The rounded clip stays in force for the whole paint, so the fills below can use plain
    // rectangles and still leave round corners.
    p.setClipPath(clip);

    const music::Song *song = currentSong();
    const bool tallCover = song && !song->coverTallUrl.isEmpty();
    const QString address = !song ? QString() : tallCover ? song->coverTallUrl : song->coverUrl;
    const QImage image = address.isEmpty() ? QImage() : Images::instance()->get(address);
    const QColor tint = tintOf(image);
    p.fillRect(rect(), base);
    // Everything after this point dereferences song. A paint can still come between the loss of
    // the track and the closing of the card, and then it shows just the base colour.
    if (!song)
        return;

    const double s = artHeight();
    p.fillRect(QRectF(0, 0, W, s), tint);
    // A tall cover fills the whole art area, an ordinary one a square at the top at most. At 440
    // by 760 the square ends at 440, and the tint filled in above covers the strip from there down
    // to 570.
    const QRectF art = tallCover ? QRectF(0, 0, W, s) : QRectF(0, 0, W, qMin(s, W));
    if (image.isNull()) {
        QLinearGradient wash(art.topLeft(), art.bottomRight());
        wash.setColorAt(0, music::coverFrom);
        wash.setColorAt(1, music::coverTo);
        p.fillRect(art, wash);
        paintIcon(&p, QRectF(art.center().x() - 48, art.center().y() - 48, 96, 96), QStringLiteral("music"), QColor(255, 255, 255, 220));
    } else {
        p.save();
        // IntersectClip narrows the rounded clip; replacing it would let the cover paint over the
        // card's corners. The restore afterwards lifts the narrowing for the rest of the paint.
        p.setClipRect(art, Qt::IntersectClip);
        music::drawCovering(&p, art, image);
        p.restore();
    }
    // Darkens the top so that the close and menu buttons stand out, leaves the middle clear and
    // ends in the opaque tint. The lower edge of the cover thus merges into the area beneath
    // without a seam.
    QLinearGradient veil(art.topLeft(), art.bottomLeft());
    veil.setColorAt(0, QColor(0, 0, 0, 89));
    veil.setColorAt(0.25, QColor(0, 0, 0, 0));
    veil.setColorAt(0.5, QColor(0, 0, 0, 0));
    veil.setColorAt(0.75, withAlpha(tint, 140));
    veil.setColorAt(1, tint);
    p.fillRect(art, veil);
    QLinearGradient under(0, s, 0, H);
    under.setColorAt(0, tint);
    // The midpoint is 55 % base and 45 % tint. With plainTint the red part is 17 * 0.55 + 42 *
    // 0.45 = 28.25, so 28, and the whole colour is (28, 27, 55).
    under.setColorAt(0.5, QColor(int(std::lround(base.red() * 0.55 + tint.red() * 0.45)),
                                 int(std::lround(base.green() * 0.55 + tint.green() * 0.45)),
                                 int(std::lround(base.blue() * 0.55 + tint.blue() * 0.45))));
    under.setColorAt(1, base);
    p.fillRect(QRectF(0, s, W, H - s), under);

    auto disc = [&](const QRectF &r) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, r.contains(hover) ? 110 : 70));
        p.drawEllipse(r);
    };
    const QRectF close = closeRect();
    disc(close);
    QPointF c = close.center();
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF chevron[] = {{c.x() - 7, c.y() - 3}, {c.x(), c.y() + 4}, {c.x() + 7, c.y() - 3}};
    p.drawPolyline(chevron, 3);
    const QRectF menu = menuRect();
    disc(menu);
    c = menu.center();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (int i = -1; i <= 1; ++i)
        p.drawEllipse(QPointF(c.x(), c.y() + 6 * i), 2.2, 2.2);

    const QRectF title = titleRect();
    p.setFont(t.font(26, 700));
    p.setPen(QColor(0, 0, 0, 120));
    // The shadow has to come first, since the white text is drawn over it 1.5 higher. The handle
    // below follows the same order.
    drawEmojiText(&p, title.translated(0, 1.5), song->title, Qt::AlignLeft | Qt::AlignVCenter);
    p.setPen(Qt::white);
    drawEmojiText(&p, title, song->title, Qt::AlignLeft | Qt::AlignVCenter);

    const QRectF link = linkRect();
    const QString handle = QStringLiteral("@") + song->composerName;
    p.setFont(t.font(16, 600));
    p.setPen(QColor(0, 0, 0, 120));
    drawEmojiText(&p, link.translated(0, 1), handle, Qt::AlignLeft | Qt::AlignVCenter);
    p.setPen(link.contains(hover) ? QColor(Qt::white) : linkColor);
    drawEmojiText(&p, link, handle, Qt::AlignLeft | Qt::AlignVCenter);

    // The play mark and count start from the link's right edge, so they move with the length of
    // the composer's name.
    const double X = link.right() + 14;
    const double Y = link.center().y();
    const QPointF playMark[] = {{X, Y - 5}, {X + 9, Y}, {X, Y + 5}};
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 190));
    p.drawPolygon(playMark, 3);
    p.setFont(t.font(13, 400));
    p.setPen(QColor(255, 255, 255, 190));
    p.drawText(QRectF(X + 14, link.top(), 220, link.height()), Qt::AlignLeft | Qt::AlignVCenter, playsText(song->plays));

    auto hoverDisc = [&](const QRectF &r, int inset, int a) {
        if (!r.contains(hover))
            return;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, a));
        p.drawEllipse(r.adjusted(inset, inset, -inset, -inset));
    };
    if (hasDownload()) {
        const QRectF d = downloadRect();
        hoverDisc(d, 4, 38);
        paintIcon(&p, d.adjusted(12, 12, -12, -12), QStringLiteral("download"), QColor(255, 255, 255, 230));
    }
    const QRectF like = likeRect();
    hoverDisc(like, 4, 38);
    const QPainterPath heart = music::heartPath(like.adjusted(11, 12, -11, -10));
    if (song->liked) {
        p.setPen(Qt::NoPen);
        p.setBrush(music::heartColor);
    } else {
        p.setPen(QPen(QColor(255, 255, 255, 230), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        p.setBrush(QColor(0, 0, 0)); // opaque black inside the outline, not see-through
    }
    p.drawPath(heart);

    const QRectF bar = seekRect();
    const qint64 duration = player->duration();
    const qint64 position = player->position();
    // A duration of 0, as before the length is known, would divide by zero, so 1 stands in. With
    // position 45000 of 180000, f is 0.25; on a card 440 wide the groove runs from 24 over 392,
    // which puts the knob at 24 + 98 = 122.
    const double d = duration < 2 ? 1 : double(duration);
    const double f = qBound(0.0, double(position) / d, 1.0);
    const double cy = bar.center().y();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawRoundedRect(QRectF(bar.left() + 6, cy - 2.5, bar.width() - 12, 5), 2.5, 2.5);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(bar.left() + 6, cy - 2.5, (bar.width() - 12) * f, 5), 2.5, 2.5);
    // The extra 6 above and below match the press handler, so the knob grows exactly where a press
    // would start a seek. During a drag it stays large even when the cursor leaves the bar.
    const bool active = seeking || bar.adjusted(0, -6, 0, 6).contains(hover);
    p.drawEllipse(QPointF(bar.left() + 6 + (bar.width() - 12) * f, cy), active ? 9 : 7, active ? 9 : 7);
    p.setFont(t.font(12, 400));
    p.setPen(QColor(255, 255, 255, 153));
    p.drawText(QRectF(24, bar.bottom(), 80, 18), Qt::AlignLeft | Qt::AlignVCenter, music::formatDuration(int(position)));
    p.drawText(QRectF(W - 104, bar.bottom(), 80, 18), Qt::AlignRight | Qt::AlignVCenter,
               QChar(0x2212) + music::formatDuration(int(duration - position)));

    for (int i = 0; i < 5; ++i) {
        const QRectF r = controlRect(i);
        const QPointF cc = r.center();
        const double half = r.width() / 2;
        const bool over = r.contains(hover);
        if (i == 2) {
            p.setPen(Qt::NoPen);
            if (over) {
                p.setBrush(QColor(255, 255, 255, 46));
                p.drawEllipse(cc, half + 6, half + 6);
            }
            p.setBrush(Qt::white);
            p.drawEllipse(cc, over ? half + 2 : half, over ? half + 2 : half);
            music::drawGlyph(&p, r.adjusted(20, 20, -20, -20), 1, tint.darker(110), player->isPlaying());
            continue;
        }
        hoverDisc(r, 2, 38);
        if (i == 1 || i == 3) {
            music::drawGlyph(&p, r.adjusted(10, 10, -10, -10), i == 1 ? 0 : 2, Qt::white, false);
            continue;
        }
        // Only shuffle (0) and repeat (4) get this far. Both show their state by a brighter stroke
        // and a dot beneath; repeat has a third state, One, which adds the digit.
        const bool on = i == 4 ? player->repeat != music::Player::Off : player->shuffle;
        p.setPen(QPen(on ? QColor(Qt::white) : QColor(255, 255, 255, 110), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        if (i == 4) {
            const QRectF loop = r.adjusted(12, 15, -12, -15);
            p.drawRoundedRect(loop, 5, 5);
            const QPointF tr = loop.topRight();
            p.drawLine(QPointF(tr.x() - 4, tr.y() - 4), tr);
            p.drawLine(QPointF(tr.x() - 4, tr.y() + 4), tr);
            if (player->repeat == music::Player::One) {
                p.setFont(t.font(10, 700));
                p.drawText(loop, Qt::AlignCenter, QStringLiteral("1"));
            }
        } else {
            const QRectF R = r.adjusted(12, 14, -12, -14);
            const QPointF m = R.center();
            p.drawLine(R.bottomLeft(), R.topRight());
            // This diagonal is broken by a gap of 2 on each side of the centre, so it seems to
            // pass under the unbroken one.
            p.drawLine(R.topLeft(), m - QPointF(2, 2));
            p.drawLine(m + QPointF(2, 2), R.bottomRight());
            const QPointF a = R.topRight();
            p.drawLine(a, QPointF(a.x() - 6, a.y()));
            p.drawLine(a, QPointF(a.x(), a.y() + 6));
            const QPointF b = R.bottomRight();
            p.drawLine(b, QPointF(b.x() - 6, b.y()));
            p.drawLine(b, QPointF(b.x(), b.y() - 6));
        }
        if (on) {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(cc.x(), r.bottom() - 4), 2, 2);
        }
    }
}

void SongPlayer::Body::seekTo(double x)
{
    const QRectF bar = seekRect();
    // Reverses the knob formula in paintEvent and must keep the same inset of 6: x = 122 on a card
    // 440 wide gives (122 - 18 - 6) / 392 = 0.25. Beyond either end the clamp yields the start or
    // the full duration.
    const double f = qBound(0.0, (x - bar.left() - 6) / (bar.width() - 12), 1.0);
    music::Player *player = music::Player::instance();
    player->seek(qint64(double(player->duration()) * f));
}

void SongPlayer::Body::mousePressEvent(QMouseEvent *event)
{
    // Only seeking begins on the press; the buttons act on release. A press elsewhere does nothing
    // but is still accepted, as this override does not ignore it, and so it is not passed on to
    // the parent widget.
    if (seekRect().adjusted(0, -6, 0, 6).contains(event->position())) {
        seeking = true;
        seekTo(event->position().x());
    }
}

void SongPlayer::Body::mouseMoveEvent(QMouseEvent *event)
{
    hover = event->position();
    if (seeking)
        seekTo(hover.x());
    bool hand = closeRect().contains(hover) || menuRect().contains(hover) || likeRect().contains(hover)
                || (hasDownload() && downloadRect().contains(hover)) || seekRect().adjusted(0, -6, 0, 6).contains(hover)
                || (currentSong() && linkRect().contains(hover));
    for (int i = 0; i < 5 && !hand; ++i)
        hand = controlRect(i).contains(hover);
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void SongPlayer::Body::leaveEvent(QEvent *)
{
    // No rectangle contains (-1, -1), so the next paint shows nothing as hovered.
    hover = QPointF(-1, -1);
    update();
}

void SongPlayer::Body::mouseReleaseEvent(QMouseEvent *event)
{
    // The release that ends a drag stops here, otherwise letting go above a button would also
    // trigger it.
    if (seeking) {
        seeking = false;
        return;
    }
    const music::Song *current = currentSong();
    if (!current)
        return;
    // A copy, because the calls below can change or drop the player's current track while its data
    // is still needed, for example during the modal menu.
    const music::Song song = *current;
    const QPointF at = event->position();
    music::Player *player = music::Player::instance();
    if (closeRect().contains(at)) {
        card->close();
        return;
    }
    const int controls[] = {0, 1, 2, 3, 4};
    for (int i : controls) {
        if (!controlRect(i).contains(at))
            continue;
        switch (i) {
        case 0:
            // Shuffle is a plain field, so the changed signal that repaints the card has to be
            // emitted by hand.
            player->shuffle = !player->shuffle;
            emit player->changed();
            break;
        case 1: player->previous(); break;
        case 2: player->toggle(); break;
        case 3: player->next(); break;
        default: player->cycleRepeat(); break;
        }
        return;
    }
    if (linkRect().contains(at)) {
        emit card->openComposer(song.composerId);
        card->close();
        return;
    }
    if (hasDownload() && downloadRect().contains(at)) {
        musicui::download(this, song);
        return;
    }
    if (likeRect().contains(at)) {
        // The answer may come after the card has closed or the track has changed. The callback
        // therefore holds the id and not this, and applies the result only if that track is still
        // current.
        music::like(song, [id = song.id](bool liked, int likes) {
            music::Player *pl = music::Player::instance();
            if (const music::Song *now = pl->current(); now && now->id == id) {
                music::Song copy = *now;
                copy.liked = liked;
                copy.likes = likes;
                pl->updateLike(copy);
            }
        });
        return;
    }
    if (menuRect().contains(at)) {
        // The menu runs its own event loop, during which the card can be closed and destroyed; the
        // QPointer then turns null and the composer callback does nothing. For the same reason
        // nothing after songMenu may touch this.
        QPointer<SongPlayer> owner(card);
        musicui::songMenu(
            this, song, mapToGlobal(menuRect().bottomLeft()).toPoint(),
            [](const music::Song &edited) { music::Player::instance()->updateLike(edited); }, {},
            [owner](const QString &id) {
                if (!owner)
                    return;
                emit owner->openComposer(id);
                owner->close();
            });
    }
}
