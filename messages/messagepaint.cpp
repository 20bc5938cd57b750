// Painting of one row: the unread divider, centred labels, and a message with its bubble,
// header lines, text, time, ticks and comments bar (media, polls and chips in their own units).
#include "messages/messageview.h"

#include "messages/messagegeometry.h"
#include "messages/messageparts.h"
#include "services/images.h"
#include "services/resolver.h"
#include "services/speech.h"
#include "store/store.h"
#include "ui/avatar.h"
#include "ui/bubble.h"
#include "ui/emojitext.h"
#include "ui/icons.h"
#include "ui/paintcache.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

// On a dark bubble the theme's accent gives way to white; alpha sets the strength, as in
// accent(60) for the disc behind the play button.
QColor RowPaint::accent(int alpha) const
{
    QColor c = dark ? QColor(Qt::white) : Theme::instance().accent;
    c.setAlpha(alpha);
    return c;
}

// The address is recorded before the picture is asked for, so the set also names pictures that
// were not ready, and the view can tell which ones its rows depend on. An empty address gives a
// null image, which callers test before drawing. With painted null nothing is recorded.
QImage RowPaint::frame(const QString &url) const
{
    if (url.isEmpty())
        return {};
    if (painted)
        painted->insert(url);
    return Images::instance()->frame(url);
}

// Same bookkeeping as frame(), but the picture comes from Images::get() instead of
// Images::frame().
QImage RowPaint::still(const QString &url) const
{
    if (url.isEmpty())
        return {};
    if (painted)
        painted->insert(url);
    return Images::instance()->get(url);
}

// Unlike frame() and still(), an empty address does not end the call: paintAvatar() still receives
// the name and colour key to draw from.
void RowPaint::avatar(const QRectF &rect, const QString &url, const QString &name, const QString &colorKey,
                      const QString &ring) const
{
    if (painted && !url.isEmpty())
        painted->insert(url);
    paintAvatar(&p, rect, url, name, colorKey, ring);
}

namespace {

QColor shifted(const QColor &c, int hue, int lightness)
{
    // hslHue() is -1 for greys. Zero serves as well, because their saturation is 0 and the hue
    // then has no effect.
    int h = c.hslHue();
    if (h < 0)
        h = 0;
    // The double modulo wraps negative sums, since % keeps the sign in C++: hue 2 shifted by -6
    // gives -4, then 356. Lightness is clamped instead: 250 + 18 becomes 255.
    h = ((h + hue) % 360 + 360) % 360;
    return QColor::fromHsl(h, c.hslSaturation(), qBound(0, c.lightness() + lightness, 255), c.alpha());
}

void paintLabel(QPainter &p, const QString &text, double top, double width)
{
    const Theme &t = Theme::instance();
    const QFont f = viewFont(13, 600);
    p.setFont(f);
    // Label rows carry peer text (service messages): drawn as plain text, cut to fit.
    const QString shown = elidedLabel(f, text, 0.8 * width);
    const double tw = labelAdvance(f, shown);
    // The pill is the text plus 12 pixels on either side, centred in the row. At width 500 the
    // text is cut at 400, so the pill is at most 424 wide and starts no further left than 38.
    const QRectF pill((width - (tw + 24)) * 0.5, top + 8, tw + 24, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(t.control);
    p.drawRoundedRect(pill, 12, 12);
    p.setPen(t.subtext);
    drawTextLine(&p, pill, Qt::AlignCenter, shown);
}

} // namespace

void MessageView::paintRowAvatar(QPainter &p, const Message &m, const QRectF &bubble)
{
    // The chat's member record is preferred, and the fields carried by the message fill in for an
    // empty address or name. Without a chat, or with a sender who is not among its members, the
    // record is a default one and the message's fields are used.
    Person member;
    if (const Chat *c = chat())
        member = c->members.value(m.senderId);
    // In selection mode the avatar moves right by 38, to x = 48, clear of the selection circle
    // that paintMessage() draws from 12 to 32.
    const double S = selected.isEmpty() ? 0 : 38;
    const QString url = member.avatarUrl.isEmpty() ? m.senderAvatarUrl : member.avatarUrl;
    if (!url.isEmpty())
        paintedUrls.insert(url);
    const QRectF rect(S + 10, bubble.bottom() - 34, 34, 34);
    // A moving ring is kept out of the plain avatar and painted over it by paintRingMotion(); with
    // ringsStill set, this pass leaves it out.
    const bool moves = ringMoves(member.ringColors);
    paintAvatar(&p, rect, url, member.displayName.isEmpty() ? m.senderName : member.displayName, m.senderId,
                moves ? QString() : member.ringColors);
    if (moves && !ringsStill)
        paintRingMotion(p, rect, member.ringColors);
}

void MessageView::paintRingMotion(QPainter &p, const QRectF &avatar, const QString &ring, const QRegion *clearOnly)
{
    // Device coordinates, rounded outwards to whole pixels, because the regions it is compared
    // with are in device pixels too.
    const QRect area = p.transform().mapRect(ringArea(avatar)).toAlignedRect();
    if (clearOnly) {
        // The paint is clipped to what was asked for: nothing over the overlays.
        if (clearOnly->intersects(area))
            paintAvatarMotion(&p, avatar, ring);
        return;
    }
    const QRegion clear = clearOfOverlays(area);
    if (clear.isEmpty())
        return;
    p.save();
    // The clip is set only when an overlay covers part of the ring. It is mapped back to the
    // painter's own coordinates, and intersecting keeps a clip that is already in force.
    if (clear != QRegion(area))
        p.setClipRegion(p.transform().inverted().map(clear), Qt::IntersectClip);
    paintAvatarMotion(&p, avatar, ring);
    p.restore();
}

Person MessageView::nameMarksOf(const Message &m) const
{
    Person member;
    if (const Chat *c = chat())
        member = c->members.value(m.senderId);
    // The four marks are taken as one set. If the member record has even one, the message's marks
    // are ignored: a member with only isVip set shows no status emoji, even when the message
    // carries one.
    if (member.statusEmoji.isEmpty() && member.staffBadge.isEmpty() && !member.isComposer && !member.isVip) {
        member.statusEmoji = m.senderStatusEmoji;
        member.staffBadge = m.senderStaffBadge;
        member.isComposer = m.senderIsComposer;
        member.isVip = m.senderIsVip;
    }
    return member;
}

// Right edge of the name line, whose marks may reach past the bubble. Font, 12-pixel indent and
// width cap must match the header step of paintMessage(). With a bubble from 50 to 250, a name of
// 170 and marks of 30, the result is 50 + 12 + 170 + 30 = 262 instead of 250.
double MessageView::nameLineRight(const Row &row, const Message &m) const
{
    const QRectF &B = row.bubble;
    if (!row.showName || m.isThreadHead)
        return B.right();
    const QFont f = viewFont(13, 600);
    const double adv = qMin(labelAdvance(f, row.senderName), B.width() - 24);
    return qMax(B.right(), B.left() + 12 + adv + nameWidth(QRectF(0, 0, 0, 18), nameMarksOf(m)));
}

// Row geometry is stored relative to the row, and top moves it to its place on screen. Dividers
// and labels are finished early; a message is painted back to front, so the order of the numbered
// steps decides what covers what. The sideEffects flag is only handed on to paintChips().
void MessageView::paintMessage(QPainter &p, const Row &row, double top, bool sideEffects)
{
    const Theme &theme = Theme::instance();
    const double vw = viewport()->width();
    if (row.isDivider) {
        // A negative start means no fade is running. Otherwise opacity falls from 1 to 0 over 400
        // ticks of now(): 100 after the start it is 0.75.
        double opacity = 1;
        if (dividerFadeStart >= 0)
            opacity = qBound(0.0, 1.0 - double(now() - dividerFadeStart) / 400.0, 1.0);
        if (opacity <= 0)
            return;
        p.save();
        p.setOpacity(opacity);
        p.fillRect(QRectF(0, top + 6, vw, 24), theme.panel);
        p.setFont(viewFont(13, 600));
        p.setPen(theme.accent);
        drawTextLine(&p, QRectF(0, top + 6, vw, 24), Qt::AlignCenter, row.text);
        p.restore();
        return;
    }
    if (row.kind == 1) {
        paintLabel(p, row.text, top, vw);
        return;
    }
    // A row whose index does not fit the current list is skipped before messages.at() is reached.
    if (row.messageIndex < 0 || row.messageIndex >= messages.size())
        return;
    const Message &m = messages.at(row.messageIndex);
    const bool dark = onDarkBubble(row.mine);
    // The members are filled by position, so this order has to follow the declaration of RowPaint.
    // Passing paintedUrls lets the helpers record the pictures they use.
    RowPaint rp{p, row, m, top, row.bubble.translated(0, top), row.mine ? theme.bubbleOut : theme.bubbleIn,
                row.mine ? theme.bubbleOutText : theme.text, dark ? QColor(255, 255, 255, 185) : theme.muted, dark,
                &paintedUrls};
    const QRectF B = rp.bubble;
    const double x0 = B.left() + 12;
    const Chat *c = chat();
    // Pairs with the restore() at the end. A return added between the two would leave the
    // painter's state stack unbalanced.
    p.save();

    // 1. Inline keyboard.
    for (const HitArea &h : row.hits) {
        if (h.kind != BotKeyHit)
            continue;
        // The target is "row:column", so "1:0" is the first key of the second row. A part that is
        // missing or not a number reads as 0, and indices outside the keyboard are skipped below.
        const QStringList rc = h.target.split(QLatin1Char(':'));
        const int r = rc.value(0).toInt(), j = rc.value(1).toInt();
        if (r < 0 || r >= m.inlineKeyboard.size() || j < 0 || j >= m.inlineKeyboard.at(r).size())
            continue;
        const BotButton &button = m.inlineKeyboard.at(r).at(j);
        const QRectF rect = h.rect.translated(0, top);
        // The key is message id, a bar and the target; the code that sets hoverKey must build it
        // the same way, or no button lights up.
        const bool hovered = hoverKey == m.id + QLatin1Char('|') + h.target;
        QColor fill = theme.dark ? theme.bubbleIn.lighter(hovered ? 175 : 145) : theme.bubbleIn.darker(hovered ? 112 : 104);
        fill.setAlpha(hovered ? 240 : 205);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(rect, 8, 8);
        const bool link = !button.url.isEmpty() || !button.webApp.isEmpty();
        // A link button gives up 20 pixels on the right: its icon starts 15 from the edge, which
        // leaves a gap of 5 after the text.
        const QRectF textRect = rect.adjusted(12, 0, link ? -20 : -12, 0);
        const QFont f = viewFont(14, 600);
        p.setFont(f);
        p.setPen(theme.text);
        p.drawText(textRect, Qt::AlignCenter, QFontMetricsF(f).elidedText(button.text, Qt::ElideRight, textRect.width()));
        if (link)
            paintIcon(&p, QRectF(rect.right() - 15, rect.top() + 4, 11, 11), QStringLiteral("open"), theme.subtext);
    }

    // 2. Highlight after a jump; 3. selection mode.
    if (!highlightId.isEmpty() && m.id == highlightId)
        p.fillRect(QRectF(0, B.top() - 3, vw, B.height() + 6), theme.selection);
    // Once one message is selected, each message row gets a circle, filled or empty, and avatars
    // shift to make room for it.
    const bool selectionMode = !selected.isEmpty();
    if (selectionMode) {
        const bool on = selected.contains(m.id);
        if (on)
            p.fillRect(QRectF(0, B.top() - 3, vw, B.height() + 6), theme.selection);
        const QRectF circle(12, B.center().y() - 10, 20, 20);
        p.setPen(QPen(on ? theme.accent : theme.muted, 1.6));
        p.setBrush(on ? QBrush(theme.accent) : QBrush(Qt::NoBrush));
        p.drawEllipse(circle);
        if (on)
            paintIcon(&p, circle.adjusted(3, 3, -3, -3), QStringLiteral("check"), Qt::white);
    }

    // 4. Avatar.
    if (row.showAvatar && !avatarsApart)
        paintRowAvatar(p, m, B);

    // 5. Bubble.
    const QColor outline = theme.dark ? QColor(255, 255, 255, 16) : QColor(0, 0, 0, 18);
    const double radius = theme.bubbleRadius;
    if (!row.noBubble) {
        if (row.mine) {
            // The gradient spans the viewport, not the bubble, so a bubble's shade depends on
            // where it stands on screen and neighbours blend into one sweep. In a viewport 800
            // high, a point at y = 400 gets the middle colour.
            QLinearGradient g(0, 0, 0, viewport()->height());
            g.setColorAt(0, shifted(rp.fill, -6, 18));
            g.setColorAt(1, shifted(rp.fill, 8, -10));
            p.setBrush(g);
        } else {
            p.setBrush(rp.fill);
        }
        p.setPen(Qt::NoPen);
        paintBubble(&p, B, radius, p.brush(), outline);
        if (m.pending) {
            // A thin dark layer over the bubble marks a message that is still pending.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 30));
            p.drawRoundedRect(B, radius, radius);
        }
    }

    // 6. Sticker, circle or gift; 7. poll; 8. transcribe buttons.
    if (!row.stickerRect.isNull())
        row.circleUrl.isEmpty() ? paintSticker(rp) : paintCircle(rp);
    if (!row.pollRect.isNull())
        paintPoll(rp, pollPicks, Store::instance()->myId());
    paintTranscribeButtons(rp);

    // 9. Read-aloud bar.
    if (row.speechBarY >= 0) {
        // The player is shared, so its state is read afresh at each paint, while the positions
        // come from the row's hit areas; that keeps what is drawn and what can be clicked in the
        // same place.
        Speech *speech = Speech::instance();
        const QColor P = dark ? QColor(Qt::white) : theme.accent;
        for (const HitArea &h : row.hits) {
            const QRectF r = h.rect.translated(0, top);
            const QPointF cc = r.center();
            if (h.kind == SpeechPlayHit) {
                p.setPen(Qt::NoPen);
                p.setBrush(rp.accent(60));
                p.drawEllipse(r);
                p.setBrush(Qt::white);
                if (speech->loading) {
                    for (int k = -1; k <= 1; ++k)
                        p.drawEllipse(QPointF(cc.x() + 6 * k, cc.y()), 2, 2);
                } else if (speech->isPlaying()) {
                    p.drawRect(QRectF(cc.x() - 5, cc.y() - 6, 3.5, 12));
                    p.drawRect(QRectF(cc.x() + 1.5, cc.y() - 6, 3.5, 12));
                } else {
                    p.drawPolygon(QPolygonF{QPointF(cc.x() - 3.5, cc.y() - 6.5), QPointF(cc.x() - 3.5, cc.y() + 6.5),
                                            QPointF(cc.x() + 6.5, cc.y())});
                }
            } else if (h.kind == SpeechProgressHit) {
                const QFont f = viewFont(12, 400);
                p.setFont(f);
                p.setPen(rp.meta);
                if (speech->loading) {
                    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Озвучиваю…"));
                    // While loading, the caption takes the place of track and times.
                    continue;
                }
                const qint64 d = speech->duration(), pos = speech->position();
                const QString text = durationText(pos) + QStringLiteral(" / ") + durationText(d);
                const double tw = QFontMetricsF(f).horizontalAdvance(text);
                // A duration below 1 gives 0 and avoids dividing by zero; the bounds keep the bar
                // inside its track if the position runs past the end.
                const double progress = d < 1 ? 0 : qBound(0.0, double(pos) / d, 1.0);
                // The track gets what the time text leaves, but at least 20 pixels. With an area
                // 200 wide and text of 70 it is 120 long, and at a quarter of the playing time 30
                // of it is filled.
                const double trackW = qMax(r.width() - (tw + 10), 20.0);
                QColor track = P;
                track.setAlpha(70);
                p.setPen(Qt::NoPen);
                p.setBrush(track);
                p.drawRoundedRect(QRectF(r.left(), r.center().y() - 1.5, trackW, 3), 1.5, 1.5);
                p.setBrush(P);
                p.drawRoundedRect(QRectF(r.left(), r.center().y() - 1.5, trackW * progress, 3), 1.5, 1.5);
                p.setPen(rp.meta);
                p.drawText(QRectF(r.left() + trackW + 8, r.top(), tw + 10, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                           text);
            } else if (h.kind == SpeechCloseHit) {
                paintIcon(&p, r.adjusted(5, 5, -5, -5), QStringLiteral("close"), rp.meta);
            }
        }
    }

    // 10. Transcript; 11. voice.
    paintTranscript(rp);
    paintVoice(rp);

    // 12. Header lines.
    double y = B.top() + 8;
    if (row.showName) {
        const QFont f = viewFont(13, 600);
        p.setFont(f);
        p.setPen(m.isThreadHead ? theme.accent : avatarColor(m.senderId));
        const QRectF line(x0, y, B.width() - 24, 18);
        drawTextLine(&p, line, Qt::AlignLeft | Qt::AlignVCenter, elidedLabel(f, row.senderName, line.width()));
        if (!m.isThreadHead) {
            const Person member = nameMarksOf(m);
            // A custom status emoji arrives twice late: its address from the resolver, then its
            // picture; either brings the row back.
            bool unresolved = false;
            const QString emoji = statusEmojiPicture(member.statusEmoji, &unresolved);
            if (!emoji.isEmpty())
                paintedUrls.insert(emoji);
            // Accumulated, never reset here: a later row with a resolved emoji must not wipe out
            // an earlier unresolved one.
            paintedUnresolved = paintedUnresolved || unresolved;
            // A long name is cut to the line, so its advance is capped too; otherwise the marks
            // would be placed after the uncut name.
            const double adv = qMin(labelAdvance(f, row.senderName), line.width());
            paintName(&p, x0 + adv, QRectF(x0, y, 0, 18), member);
        }
        y += 20;
    }
    if (!m.forwardedName.isEmpty()) {
        const QFont f = viewFont(12, 400);
        p.setFont(f);
        p.setPen(rp.meta);
        const QRectF line(x0, y, B.width() - 24, 18);
        drawTextLine(&p, line, Qt::AlignLeft | Qt::AlignVCenter,
                     elidedLabel(f, QStringLiteral("Переслано от ") + m.forwardedName, line.width()));
        y += 20;
    }
    if (!m.quoteText.isEmpty() || !m.quoteAuthor.isEmpty()) {
        const QRectF block(x0, y, B.width() - 24, 40);
        p.setPen(Qt::NoPen);
        p.setBrush(dark ? QColor(255, 255, 255, 40) : [&] {
            QColor a = theme.accent;
            a.setAlpha(30);
            return a;
        }());
        p.drawRoundedRect(block, 6, 6);
        p.setBrush(dark ? QColor(Qt::white) : theme.accent);
        p.drawRoundedRect(QRectF(block.left(), block.top(), 3, 40), 1.5, 1.5);
        p.setFont(viewFont(13, 600));
        p.setPen(dark ? QColor(Qt::white) : theme.accent);
        // A quote without an author gets a general caption. The block also appears when only the
        // author is known, with its second line empty.
        const QString author = m.quoteAuthor.isEmpty() ? QStringLiteral("Ответ") : Store::instance()->displayName(m.quoteAuthor);
        drawEmojiText(&p, QRectF(block.left() + 10, block.top() + 3, block.width() - 14, 17), author,
                      Qt::AlignLeft | Qt::AlignVCenter);
        p.setFont(viewFont(13, 400));
        p.setPen(rp.ink);
        // The quote has one line, so line breaks become spaces, in a copy that leaves the message
        // untouched.
        QString quoted = m.quoteText;
        quoted.replace(QLatin1Char('\n'), QLatin1Char(' '));
        drawEmojiText(&p, QRectF(block.left() + 10, block.top() + 20, block.width() - 14, 17), quoted,
                      Qt::AlignLeft | Qt::AlignVCenter);
    }

    // 13. Media tiles; 14. files.
    paintMediaTiles(rp);
    paintFiles(rp);

    // 15. Text.
    if (row.layout) {
        // The two offsets have different bases: x counts from the bubble's left edge, y from the
        // top of the row.
        const QPointF origin(B.left() + row.textOrigin.x(), top + row.textOrigin.y());
        p.setPen(rp.ink);
        QList<QTextLayout::FormatRange> selection;
        if (!selMessageId.isEmpty() && selMessageId == m.id && selStart != selEnd) {
            QTextLayout::FormatRange r;
            // Selecting backwards leaves selStart above selEnd: 9 and 4 become start 4 and length
            // 5.
            r.start = qMin(selStart, selEnd);
            r.length = qAbs(selEnd - selStart);
            QColor bg = dark ? QColor(255, 255, 255, 90) : theme.accent;
            if (!dark)
                bg.setAlpha(90);
            r.format.setBackground(bg);
            selection.append(r);
        }
        // textShown is the clip rectangle of QTextLayout::draw(): lines wholly outside it are
        // skipped, which spares work on long messages.
        row.layout->draw(&p, origin, selection, textShown);
        drawEmojiImages(&p, *row.layout, origin, row.emojiRuns, row.emojiSize);
        // Custom emoji are drawn over the laid-out text. The inner loop finds the line that holds
        // the run's character and stops there, as a position belongs to one line.
        for (const EmojiRun &run : row.customEmojiRuns) {
            for (int i = 0; i < row.layout->lineCount(); ++i) {
                const QTextLine line = row.layout->lineAt(i);
                if (run.position < line.textStart() || run.position >= line.textStart() + line.textLength())
                    continue;
                // The picture is centred on the width of its one character: with x1 = 100, x2 =
                // 124 and a size of 20 it starts at 102.
                const double x1 = line.cursorToX(run.position), x2 = line.cursorToX(run.position + 1);
                const double s = row.emojiSize;
                const QImage img = rp.frame(Resolver::instance()->sticker(run.text));
                if (!img.isNull())
                    p.drawImage(QRectF(origin.x() + x1 + (x2 - x1 - s) / 2, origin.y() + line.y() + (line.height() - s) / 2,
                                       s, s),
                                img);
                break;
            }
        }
    }

    // 16. Link card; 17. reaction chips.
    paintLinkCard(rp);
    paintChips(rp, c, sideEffects, [this, &m](const Reaction &r, const QRectF &chip) { return reactionBurstFor(m, r, chip); });

    // 18. Comments bar.
    if (row.commentsY >= 0) {
        // The bar is 42 high, so 21 below its top is the middle line on which avatars, bubble sign
        // and arrow are centred.
        const double cy = top + row.commentsY + 21;
        const QColor K = dark ? QColor(Qt::white) : theme.accent;
        p.fillRect(QRectF(B.left(), top + row.commentsY, B.width(), 1), dark ? QColor(255, 255, 255, 50) : theme.border);
        double x = x0;
        const int shown = int(qMin<qsizetype>(3, m.commenters.size()));
        if (shown > 0) {
            // Painted from last to first so that the first commenter ends up on top. Avatars are
            // 22 wide and 14 apart, and the ring in the bubble's colour separates those that
            // overlap.
            for (int i = shown - 1; i >= 0; --i) {
                const auto &[name, avatar] = m.commenters.at(i);
                const QRectF a(x + i * 14, cy - 11, 22, 22);
                rp.avatar(a, avatar, name, name, QString());
                p.setBrush(Qt::NoBrush);
                p.setPen(QPen(rp.fill, 1.5));
                p.drawEllipse(a.adjusted(-0.75, -0.75, 0.75, 0.75));
            }
            // Past the last avatar plus a gap of 8: three avatars end at 2 * 14 + 22 = 50, and 3 *
            // 14 + 16 = 58.
            x += shown * 14 + 16;
        } else {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(K, 1.6));
            p.drawRoundedRect(QRectF(x, cy - 8, 18, 14), 5, 5);
            x += 26;
        }
        const int n = m.commentCount;
        // Russian needs three noun forms after a number, as in 1 комментарий, 2 комментария, 5
        // комментариев; with no comments an invitation to write one stands here.
        const QString label = n > 0 ? QStringLiteral("%1 %2").arg(n).arg(countWord(n, QStringLiteral("комментарий"),
                                                                                  QStringLiteral("комментария"),
                                                                                  QStringLiteral("комментариев")))
                                    : QStringLiteral("Комментировать");
        p.setFont(viewFont(13, 600));
        p.setPen(K);
        drawTextLine(&p, QRectF(x, top + row.commentsY, B.right() - x - 30, 42), Qt::AlignLeft | Qt::AlignVCenter, label);
        const double r = B.right() - 14;
        p.setPen(QPen(K, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF{QPointF(r - 5, cy - 5), QPointF(r, cy), QPointF(r - 5, cy + 5)});
    }

    // 19. Time, ticks and views.
    {
        const QFont f = viewFont(12, 400);
        p.setFont(f);
        // Room for a 16-pixel tick icon and a gap of 4, only on one's own messages and only when
        // readTicks is set.
        const double ticks = row.mine && readTicks ? 20 : 0;
        const double t = row.timeWidth + ticks;
        // The time sits beside the reaction chips if the row reserves a place there, otherwise
        // just above the comments bar, otherwise at the foot of the bubble. With the bottom at 200
        // it runs from 176 to 192.
        QRectF tr;
        if (row.reactionsTimeY >= 0)
            tr = QRectF(B.right() - 12 - t, top + row.reactionsTimeY + 5, t, 16);
        else
            tr = QRectF(B.right() - 12 - t, (row.commentsY >= 0 ? top + row.commentsY : B.bottom()) - 24, t, 16);
        // Pending is tested first, so an unsent message shows the clock whatever its read flag
        // says.
        const QString tick = m.pending ? QStringLiteral("clock") : m.isRead ? QStringLiteral("checks") : QStringLiteral("check");
        QColor colour = rp.meta;
        auto drawTime = [&](const QRectF &r, const QColor &ink) {
            p.setPen(ink);
            drawTextLine(&p, r.adjusted(0, 0, -ticks, 0), Qt::AlignRight | Qt::AlignVCenter, row.timeText);
            if (ticks > 0)
                paintIcon(&p, QRectF(r.right() - 16, r.top(), 16, 16), tick, ink);
        };
        if (row.noBubble && row.reactionsTimeY >= 0) {
            // Without a bubble the time would stand on the chat background, so it gets a dark
            // plate and white ink.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 110));
            p.drawRoundedRect(tr.adjusted(-7, -3, 7, 3), 10, 10);
            colour = Qt::white;
            drawTime(tr, colour);
        } else if (((row.noBubble && (!row.layout || row.emojiOnly)) || (!row.mediaRects.isEmpty() && !row.layout))
                   && m.reactions.isEmpty()) {
            // Here the time lies over a picture, a sticker or bare emoji, so it moves 4 pixels
            // inwards and gets a plate as well. The rectangle itself is moved, so the eye drawn
            // below follows it.
            tr.translate(-4, -4);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 110));
            p.drawRoundedRect(tr.adjusted(-6, -2, 6, 2), 9, 9);
            colour = Qt::white;
            drawTime(tr, colour);
        } else {
            drawTime(tr, colour);
        }
        if (row.views > 0) {
            // The eye takes the leftmost 12 pixels while the time is aligned right, so
            // row.timeWidth has to cover both. It uses the colour chosen above and turns white
            // together with the time on a plate.
            const QPointF cc(tr.left() + 6, tr.center().y());
            QPainterPath eye(QPointF(cc.x() - 6, cc.y()));
            eye.quadTo(QPointF(cc.x(), cc.y() - 5.5), QPointF(cc.x() + 6, cc.y()));
            eye.quadTo(QPointF(cc.x(), cc.y() + 5.5), QPointF(cc.x() - 6, cc.y()));
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(colour, 1.3));
            p.drawPath(eye);
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(cc, 1.8, 1.8);
        }
    }

    // 20. The bubble's edge over its media.
    if (!row.noBubble && !row.mediaRects.isEmpty()) {
        // The tiles were painted over the outline from step 5, so the edge is drawn again with the
        // same radius and colour.
        paintBubbleEdge(&p, B, radius, outline);
    }
    p.restore();
}
