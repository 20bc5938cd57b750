// Media inside a bubble: picture and video tiles, stickers and gifts, video circles, voice
// messages with transcripts, file rows and link cards. Every picture may not be there yet:
// each has a placeholder, and the view repaints when it arrives.
#include "messages/messageview.h"

#include "messages/messagegeometry.h"
#include "messages/messageparts.h"
#include "services/images.h"
#include "services/player.h"
#include "services/posters.h"
#include "services/resolver.h"
#include "services/speech.h"
#include "ui/icons.h"
#include "ui/paintcache.h"
#include "ui/theme.h"

#include <QCache>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

// The flat fill of a video without its poster yet; on a dark look lifted off the bubble.
QColor videoPlaceholder()
{
    return Theme::instance().dark ? QColor(0x3A3D45) : QColor(0x2B2D31);
}

// Gives width over height, held between 1:4 and 4:1, so a 1000 x 100 picture counts as 4. The flag
// is only ever set to true, so the caller has to clear it first; null is allowed when the answer
// is not needed.
double mediaAspect(const Attachment &a, double fallback, bool *missing)
{
    const QImage picture = isVideoAttachment(a) ? Posters::instance()->poster(a.url) : Images::instance()->get(a.url);
    if (picture.isNull() || picture.height() <= 0) {
        if (missing)
            *missing = true;
        return fallback;
    }
    return qBound(0.25, double(picture.width()) / picture.height(), 4.0);
}

namespace {

// Must pick the same attachments in the same order as the layout does, because tile i is painted
// with entry i of this list.
QList<Attachment> visualOf(const Message &m)
{
    QList<Attachment> out;
    for (const Attachment &a : m.attachments)
        if (isVisualMedia(a))
            out.append(a);
    return out;
}

// Draws a pill: the corner radius is half the height of 22, and 14 px are added to the text's
// width. The painter is left with this font, pen and brush.
void badge(QPainter &p, QPointF topLeft, const QString &text)
{
    const QFont f = viewFont(12, 600);
    p.setFont(f);
    const double w = QFontMetricsF(f).horizontalAdvance(text) + 14;
    const QRectF r(topLeft.x(), topLeft.y(), w, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 120));
    p.drawRoundedRect(r, 11, 11);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, text);
}

// Pictures scaled to their tiles, kept so that a repaint copies instead of scaling again: up to
// 24 MiB of them (a few screens of tiles at 200 %), counted in kilobytes.
QImage scaledPart(const QImage &picture, const QRectF &source, const QSizeF &size, qreal ratio, const QString &key)
{
    static QCache<QString, QImage> cache(24 * 1024);
    // The size in device pixels: a 200 x 150 tile at 150 % is scaled to 300 x 225. A tile that
    // rounds to nothing still gets one pixel.
    const QSize target = (size * ratio).toSize().expandedTo(QSize(1, 1));
    // Holds all that changes the result: target size, cut and the picture's own cache key, so a
    // picture that has been replaced is not served from an old entry.
    const QString k = QStringLiteral("%1|%2x%3|%4,%5,%6,%7|%8")
                          .arg(key).arg(target.width()).arg(target.height())
                          .arg(source.x()).arg(source.y()).arg(source.width()).arg(source.height())
                          .arg(picture.cacheKey());
    if (const QImage *hit = cache.object(k))
        return *hit;
    auto *scaled = new QImage(picture.copy(source.toRect()).scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // Without the ratio the picture would be drawn at its size in device pixels, too large on a
    // scaled screen.
    scaled->setDevicePixelRatio(ratio);
    // The copy is taken before the insertion, since QCache owns what it is given and deletes it at
    // once if it costs more than the whole cache holds.
    const QImage out = *scaled;
    // The cost is in kilobytes, like the limit: 300 x 225 at four bytes a pixel costs 263. Tiny
    // pictures count as 1 so that none is free.
    cache.insert(k, scaled, int(qMax<qint64>(1, scaled->sizeInBytes() / 1024)));
    return out;
}

// Fills the tile and cuts what sticks out evenly on both sides. For a square tile a 1600 x 900
// picture gives its middle 900 x 900, starting at x = 350.
void drawCropped(QPainter &p, const QRectF &tile, const QImage &picture)
{
    const double ta = tile.width() / qMax(tile.height(), 1.0);
    const double pa = double(picture.width()) / qMax(picture.height(), 1);
    QRectF source(0, 0, picture.width(), picture.height());
    // A difference of up to 2 % in shape is stretched away instead of cut.
    if (pa > ta * 1.02) {
        const double w = picture.height() * ta;
        source = QRectF((picture.width() - w) / 2, 0, w, picture.height());
    } else if (pa < ta / 1.02) {
        const double h = picture.width() / ta;
        source = QRectF(0, (picture.height() - h) / 2, picture.width(), h);
    }
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    p.drawImage(tile.topLeft(), scaledPart(picture, source, tile.size(), ratio, QString()));
}

} // namespace

void paintMediaTiles(const RowPaint &rp)
{
    const MessageView::Row &row = rp.row;
    if (row.mediaRects.isEmpty())
        return;
    QPainter &p = rp.p;
    const Theme &theme = Theme::instance();
    const QList<Attachment> visual = visualOf(rp.m);
    const QRectF B = rp.bubble;
    const double radius = theme.bubbleRadius;
    // The list may be longer than the tiles, as an album stops at ten; both bounds are checked.
    for (int i = 0; i < row.mediaRects.size() && i < visual.size(); ++i) {
        const Attachment &a = visual.at(i);
        const bool video = isVideoAttachment(a);
        const QRectF tile = row.mediaRects.at(i).translated(B.left(), rp.top);
        // Tiles share the bubble's rounded corners where they touch its edge.
        QRectF grown = tile;
        if (tile.left() - B.left() <= 1)
            grown.setLeft(tile.left() - 2);
        if (B.right() - tile.right() <= 1)
            grown.setRight(tile.right() + 2);
        if (tile.top() - B.top() <= 1)
            grown.setTop(tile.top() - 2);
        if (B.bottom() - tile.bottom() <= 1)
            grown.setBottom(tile.bottom() + 2);
        // Reports which videos were painted, to a set that the caller may leave out.
        if (rp.painted && video)
            rp.painted->insert(a.url);
        const QImage picture = video ? Posters::instance()->poster(a.url) : rp.frame(a.url);
        const bool more = i == row.mediaRects.size() - 1 && row.moreMedia > 0;
        // Takes the painter as an argument because it draws either into the kept picture or
        // straight into the view.
        const auto drawTile = [&](QPainter *q) {
            QPainterPath shape, clip;
            shape.addRoundedRect(row.bareMedia ? B : B.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
            clip.addRect(grown);
            q->save();
            q->setClipPath(shape.intersected(clip));
            if (picture.isNull()) {
                q->fillRect(tile, video ? videoPlaceholder() : theme.control);
            } else {
                const double ta = tile.width() / qMax(tile.height(), 1.0);
                const double pa = double(picture.width()) / qMax(picture.height(), 1);
                // A single tile may differ in shape from its picture, since the aspect is bounded
                // and the height capped. The picture is then shown whole instead of being cut.
                if (row.mediaRects.size() == 1 && std::abs(ta - pa) > 0.02) {
                    // Scaled down to about 24 px and stretched back over the tile, the picture
                    // becomes its own blurred backdrop, which the next fill darkens.
                    const QImage small = picture.scaled(24, 24, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
                    q->drawImage(tile, small);
                    q->fillRect(tile, QColor(0, 0, 0, 50));
                    // A 600 x 300 picture in a 300 x 300 tile becomes 300 x 150, centred with 75
                    // px of backdrop above and below.
                    const QSizeF fit = QSizeF(picture.size()).scaled(tile.size(), Qt::KeepAspectRatio);
                    q->drawImage(tile.center() - QPointF(fit.width() / 2, fit.height() / 2),
                                 scaledPart(picture, QRectF(picture.rect()), fit,
                                            q->device() ? q->device()->devicePixelRatioF() : 1.0, QString()));
                } else {
                    drawCropped(*q, tile, picture);
                }
            }
            if (more) {
                q->fillRect(tile, QColor(0, 0, 0, 120));
                q->setFont(viewFont(24, 600));
                q->setPen(Qt::white);
                q->drawText(tile, Qt::AlignCenter, QStringLiteral("+%1").arg(row.moreMedia));
            }
            q->restore();
        };
        // A still tile cut to the bubble's corners is the same on every repaint: drawn once and
        // kept. An animation's frames are drawn as they come.
        const bool still = picture.isNull() || video || Images::instance()->get(a.url).cacheKey() == picture.cacheKey();
        QString key;
        if (still) {
            key.reserve(48);
            key += QStringLiteral("tile:");
            // A placeholder is known by its colour, so a change of theme or the arrival of the
            // picture leads to another key.
            putKey(key, picture.isNull() ? (video ? videoPlaceholder() : theme.control).rgba() : picture.cacheKey());
            for (double v : {tile.left() - B.left(), tile.top() - B.top(), tile.width(), tile.height(), B.width(),
                             B.height(), radius})
                putKey(key, qRound64(v * 64));
            // Bit 0 marks bare media, bit 1 a single tile, and the count of further pictures sits
            // above them: an album tile with "+3" in a bubble gives 12.
            putKey(key, (row.bareMedia ? 1 : 0) | (row.mediaRects.size() == 1 ? 2 : 0) | (qint64(more ? row.moreMedia : 0) << 2));
        }
        // Draws directly when the picture is a moving frame or could not be drawn from the cache.
        if (!still || !drawCachedPicture(&p, grown, key, drawTile, true))
            drawTile(&p);
        // The play mark and the length are drawn over the kept tile, not into it: the length is
        // not part of the key, so a kept one could go stale.
        if (video) {
            const QPointF c = tile.center();
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 110));
            p.drawEllipse(c, 26, 26);
            p.setBrush(Qt::white);
            p.drawPolygon(QPolygonF{QPointF(c.x() - 7, c.y() - 11), QPointF(c.x() + 12, c.y()), QPointF(c.x() - 7, c.y() + 11)});
            const qint64 d = Posters::instance()->duration(a.url);
            if (d > 0)
                badge(p, QPointF(tile.left() + 8, tile.top() + 8), durationText(d));
        }
    }
}

void paintSticker(const RowPaint &rp)
{
    QPainter &p = rp.p;
    const MessageView::Row &row = rp.row;
    const QRectF Q = row.stickerRect.translated(rp.bubble.left(), rp.top);
    // Asked for anew on each paint, so that an animated sticker shows its present frame.
    const QImage picture = rp.frame(row.stickerImage);
    if (picture.isNull()) {
        p.setPen(Qt::NoPen);
        p.setBrush(row.noBubble ? Theme::instance().control : QColor(0, 0, 0, 25));
        p.drawRoundedRect(Q, 20, 20);
    } else {
        // Fitted whole into the square without distortion: 512 x 256 in 180 x 180 becomes 180 x
        // 90, centred.
        const QSizeF fit = QSizeF(picture.size()).scaled(Q.size(), Qt::KeepAspectRatio);
        p.drawImage(QRectF(Q.center() - QPointF(fit.width() / 2, fit.height() / 2), fit), picture);
    }
    if (!row.giftTitle.isEmpty()) {
        p.setFont(viewFont(14, 600));
        p.setPen(rp.ink);
        // A gift's title comes from the service: plain text, cut to its line.
        const QRectF line(Q.left(), Q.bottom() + 2, Q.width() + 40, 20);
        p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(p.font()).elidedText(row.giftTitle, Qt::ElideRight, line.width()));
    }
}

// Shows the player's frame if this video is the current one, otherwise the poster, otherwise a
// flat fill. The circle shares stickerRect with stickers and gifts, and circleUrl names its video.
void paintCircle(const RowPaint &rp)
{
    QPainter &p = rp.p;
    const MessageView::Row &row = rp.row;
    const QRectF Q = row.stickerRect.translated(rp.bubble.left(), rp.top);
    Player *player = Player::instance();
    const bool current = player->isCurrent(row.circleUrl);
    QImage picture = current ? player->currentFrame() : QImage();
    if (picture.isNull())
        picture = Posters::instance()->poster(row.circleUrl);
    if (rp.painted)
        rp.painted->insert(row.circleUrl);
    // The round clip is meant for the picture alone; the restore below lifts it before the mark,
    // the length and the arc are drawn.
    p.save();
    QPainterPath clip;
    clip.addEllipse(Q);
    p.setClipPath(clip);
    if (picture.isNull()) {
        p.fillRect(Q, videoPlaceholder());
    } else {
        // Uses the largest centred square, so the circle is not distorted: 1280 x 720 gives 720 x
        // 720 from x = 280.
        const int side = qMin(picture.width(), picture.height());
        p.drawImage(Q, picture, QRectF((picture.width() - side) / 2.0, (picture.height() - side) / 2.0, side, side));
    }
    p.restore();
    const QPointF c = Q.center();
    // Tests for playing, not for being current, so a paused video shows the mark as well.
    if (!player->isPlayingUrl(row.circleUrl)) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 110));
        p.drawEllipse(c, 24, 24);
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF{QPointF(c.x() - 6, c.y() - 10), QPointF(c.x() + 11, c.y()), QPointF(c.x() - 6, c.y() + 10)});
    }
    // The current video counts down the time left; any other shows its full length, and an unknown
    // length shows no badge.
    const qint64 d = current && player->duration() > 0 ? player->duration() - player->position()
                                                       : Posters::instance()->duration(row.circleUrl);
    if (d > 0)
        badge(p, QPointF(Q.left() + 4, Q.bottom() - 24), durationText(d));
    if (current && player->duration() > 0) {
        QPen arc(Theme::instance().accent, 4);
        arc.setCapStyle(Qt::RoundCap);
        p.setPen(arc);
        p.setBrush(Qt::NoBrush);
        const double span = double(player->position()) / player->duration() * 360.0;
        // Qt counts arcs in sixteenths of a degree, from three o'clock and anticlockwise. 90 * 16
        // therefore starts at the top and the minus runs clockwise: a quarter played gives -1440.
        // The inset of 2 px keeps the 4 px pen inside the circle.
        p.drawArc(Q.adjusted(2, 2, -2, -2), 90 * 16, -int(span * 16));
    }
}

void paintTranscribeButtons(const RowPaint &rp)
{
    QPainter &p = rp.p;
    const Theme &theme = Theme::instance();
    // The areas already include the bubble's left edge, so only the row's top is added, as for
    // voice messages and files.
    for (const MessageView::HitArea &h : rp.row.hits) {
        if (h.kind != MessageView::TranscribeHit)
            continue;
        const QRectF r = h.rect.translated(0, rp.top);
        p.setPen(Qt::NoPen);
        p.setBrush(rp.dark ? QColor(255, 255, 255, 60) : theme.control);
        p.drawRoundedRect(r, 8, 8);
        p.setFont(viewFont(13, 600));
        p.setPen(rp.dark ? QColor(Qt::white) : theme.accent);
        // The dots stand for an address that is among those asked for.
        p.drawText(r, Qt::AlignCenter, Speech::instance()->asked.contains(h.target) ? QStringLiteral("…") : QStringLiteral("Аа"));
    }
}

void paintTranscript(const RowPaint &rp)
{
    if (rp.row.transcript.isEmpty())
        return;
    // The layout measured the transcript's height with this very font; a change must be made in
    // both places.
    rp.p.setFont(viewFont(13, 400));
    rp.p.setPen(rp.meta);
    rp.p.drawText(rp.row.transcriptRect.translated(0, rp.top), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                  rp.row.transcript);
}

// Works from the clickable areas instead of the attachments: each play button is paired with the
// waveform area that has the same target, so what is drawn is what can be clicked.
void paintVoice(const RowPaint &rp)
{
    QPainter &p = rp.p;
    const Theme &theme = Theme::instance();
    Player *player = Player::instance();
    for (const MessageView::HitArea &h : rp.row.hits) {
        if (h.kind != MessageView::VoicePlayHit)
            continue;
        const QRectF button = h.rect.translated(0, rp.top);
        const bool current = player->isCurrent(h.target);
        const bool playing = player->isPlayingUrl(h.target);
        p.setPen(Qt::NoPen);
        p.setBrush(rp.accent(255));
        p.drawEllipse(button);
        p.setBrush(rp.row.mine ? theme.bubbleOut : QColor(Qt::white));
        const QPointF c = button.center();
        if (playing) {
            p.drawRect(QRectF(c.x() - 6, c.y() - 7, 4, 14));
            p.drawRect(QRectF(c.x() + 2, c.y() - 7, 4, 14));
        } else {
            p.drawPolygon(QPolygonF{QPointF(c.x() - 4, c.y() - 8), QPointF(c.x() - 4, c.y() + 8), QPointF(c.x() + 8, c.y())});
        }
        double bandWidth = 0;
        for (const MessageView::HitArea &w : rp.row.hits)
            if (w.kind == MessageView::WaveformHit && w.target == h.target)
                bandWidth = w.rect.width();
        // Repeats the place of the layout's waveform area: 10 px right of the button and 8 px
        // below its top.
        const QRectF band(button.right() + 10, button.top() + 8, bandWidth, 24);
        // One bar every 5 px, 3 of them filled: a band of 210 px has 42 bars. Without a waveform
        // area the width is 0, and the loop that divides by count does not run.
        const int count = int(bandWidth / 5);
        const double progress = current && player->duration() > 0 ? double(player->position()) / player->duration() : 0;
        quint32 seed = 0;
        // The bars do not show the sound: their heights are pseudo-random, seeded from the address
        // so that each message keeps its pattern on every repaint. Overflow simply wraps, as the
        // type is unsigned.
        for (QChar ch : h.target)
            seed = seed * 31 + ch.unicode();
        for (int i = 0; i < count; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Heights run from 5 to 19 px within a band of 24. The upper half of the seed is used
            // because the low bits of such a generator repeat quickly.
            const double height = (seed / 65536) % 15 + 5;
            // A bar counts as played once the progress reaches its middle: at half of 42 bars the
            // first 21 are filled, and at 0 none is.
            const bool played = progress >= (i + 0.5) / count;
            QColor colour;
            if (rp.dark)
                colour = played ? QColor(Qt::white) : QColor(255, 255, 255, 110);
            else
                colour = played ? theme.accent : theme.muted;
            p.setBrush(colour);
            p.drawRoundedRect(QRectF(band.left() + 5 * i, band.center().y() - height / 2, 3, height), 1.5, 1.5);
        }
        p.setFont(viewFont(12, 400));
        p.setPen(rp.meta);
        p.drawText(QRectF(band.left(), band.bottom() + 1, 120, 14), Qt::AlignLeft | Qt::AlignVCenter,
                   current ? durationText(player->position()) + QStringLiteral(" / ") + durationText(player->duration())
                           : QStringLiteral("Голосовое"));
    }
}

void paintFiles(const RowPaint &rp)
{
    QPainter &p = rp.p;
    for (const MessageView::HitArea &h : rp.row.hits) {
        if (h.kind != MessageView::FileHit)
            continue;
        const QRectF r = h.rect.translated(0, rp.top);
        p.setPen(Qt::NoPen);
        p.setBrush(rp.accent(60));
        p.drawEllipse(QRectF(r.left(), r.top() + 2, 40, 40));
        paintIcon(&p, QRectF(r.left() + 9, r.top() + 11, 22, 22), QStringLiteral("download"), Qt::white);
        const QFont name = viewFont(14, 600);
        p.setFont(name);
        p.setPen(rp.ink);
        const QString label = h.attachment.name.isEmpty() ? QStringLiteral("Файл") : h.attachment.name;
        // Shortened in the middle, so that both the start of the name and its extension remain
        // readable.
        p.drawText(QRectF(r.left() + 50, r.top() + 2, r.width() - 50, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(name).elidedText(label, Qt::ElideMiddle, r.width() - 50));
        p.setFont(viewFont(12, 400));
        p.setPen(rp.meta);
        p.drawText(QRectF(r.left() + 50, r.top() + 22, r.width() - 50, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Скачать"));
    }
}

void paintLinkCard(const RowPaint &rp)
{
    const MessageView::Row &row = rp.row;
    if (row.cardRect.isNull())
        return;
    QPainter &p = rp.p;
    const Theme &theme = Theme::instance();
    // The card's texts are looked up again here, while its frame and picture height are those
    // stored by the layout.
    const LinkCard card = Resolver::instance()->link(row.cardUrl);
    const QRectF R = row.cardRect.translated(rp.bubble.left(), rp.top);
    const QColor K = rp.dark ? QColor(Qt::white) : theme.accent;
    QColor bg = rp.dark ? QColor(255, 255, 255, 36) : theme.accent;
    if (!rp.dark)
        bg.setAlpha(26);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    // The card's shape and its picture are the same on every repaint: drawn once and kept.
    const auto drawShape = [&](QPainter *q) {
        q->setBrush(bg);
        q->drawRoundedRect(R, 8, 8);
        q->setBrush(K);
        q->drawRoundedRect(QRectF(R.left(), R.top(), 3, R.height()), 1.5, 1.5);
    };
    QString shapeKey = QStringLiteral("card:");
    // Both colours packed into one number, background above and accent below, so a change of theme
    // leads to another entry.
    putKey(shapeKey, (qint64(bg.rgba()) << 32) | K.rgba());
    if (!drawCachedPicture(&p, R, shapeKey, drawShape, true))
        drawShape(&p);
    p.setBrush(K);
    // Leaves 12 px on the left, past the 3 px stripe, and 6 px on the right: a 380 px card has 362
    // for its text.
    const double x = R.left() + 12, w = R.width() - 18;
    // Each field present moves y by a fixed step, and the layout added up the same steps for the
    // card's height. Change them together.
    double y = R.top() + 6;
    // Every field comes from the linked page: plain text only, cut to its place.
    if (!card.siteName.isEmpty()) {
        const QFont f = viewFont(13, 600);
        p.setFont(f);
        p.setPen(K);
        drawTextLine(&p, QRectF(x, y, w, 18), Qt::AlignLeft | Qt::AlignVCenter, elidedLabel(f, card.siteName, w));
        y += 18;
    }
    if (!card.title.isEmpty()) {
        const QFont f = viewFont(14, 600);
        p.setFont(f);
        p.setPen(rp.ink);
        drawTextLine(&p, QRectF(x, y, w, 20), Qt::AlignLeft | Qt::AlignVCenter, elidedLabel(f, card.title, w));
        y += 20;
    }
    if (!card.description.isEmpty()) {
        const QFont f = viewFont(13, 400);
        p.setFont(f);
        p.setPen(rp.ink);
        QString d = card.description;
        // Line breaks of the page would use up the two lines there is room for, and the text is
        // cut by its running width.
        d.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // Cut to the width of two lines less 20 px, as wrapping at words leaves the first line
        // partly empty: 704 px for w = 362.
        drawTextLine(&p, QRectF(x, y, w, 36), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     elidedLabel(f, d, 2 * w - 20));
        y += 36;
    }
    if (row.cardImageHeight > 0) {
        const QRectF r(x, y + 4, w, row.cardImageHeight);
        const QImage picture = rp.still(card.imageUrl);
        const auto drawPicture = [&](QPainter *q) {
            q->save();
            QPainterPath clip;
            clip.addRoundedRect(r, 6, 6);
            q->setClipPath(clip);
            if (picture.isNull()) {
                q->fillRect(r, QColor(0, 0, 0, 30));
            } else {
                // The larger of the two scales covers the whole place. For 1200 x 630 in 362 x
                // 193.2 it is 0.3067, so about 1180 x 630 of the picture is used, from its middle.
                const double s = qMax(r.height() / picture.height(), r.width() / picture.width());
                const QSizeF part(r.width() / s, r.height() / s);
                const QRectF source(QPointF((picture.width() - part.width()) / 2, (picture.height() - part.height()) / 2),
                                    part);
                q->drawImage(r.topLeft(), scaledPart(picture, source, r.size(),
                                                     q->device() ? q->device()->devicePixelRatioF() : 1.0, QString()));
            }
            q->restore();
        };
        QString pictureKey = QStringLiteral("card-picture:");
        // The arriving picture has another cache key than the missing one, so the grey placeholder
        // kept earlier is not drawn in its place.
        putKey(pictureKey, picture.cacheKey());
        if (!drawCachedPicture(&p, r, pictureKey, drawPicture, true))
            drawPicture(&p);
    }
}
