// Reaction chips under a bubble: their layout, their painting and the one-time burst of a VIP
// reaction the first time its chip is wholly seen.
#include "messages/messageview.h"

#include "compose/sendfx.h"
#include "messages/messagegeometry.h"
#include "messages/messageparts.h"
#include "messages/reactionbursts.h"
#include "services/images.h"
#include "services/resolver.h"
#include "store/store.h"
#include "ui/avatar.h"
#include "ui/emoji.h"
#include "ui/paintcache.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QSettings>

#include <cmath>

namespace {

// Keys whose burst has played on this computer, oldest first.
QStringList &reactionSeenList()
{
    // Read from the settings once, on first use. Callers get a reference, so what they append or
    // remove changes the one list shared by every view.
    static QStringList list = QSettings().value(QStringLiteral("reactionSeen")).toStringList();
    return list;
}

} // namespace

void reloadReactionSeen()
{
    // Replaces the shared list in place with what the settings hold now. Keys a view has already
    // put in its own seenReactions stay blocked there.
    reactionSeenList() = QSettings().value(QStringLiteral("reactionSeen")).toStringList();
}

// Places chips left to right and returns the top of the last line, not its bottom; the cursor is
// left after the last chip and its gap. Without reactions y comes back unchanged and the cursor is
// 12. The content width is only ever raised, and it includes the 6 pixel gap after a chip.
double layoutChips(MessageView::Row &row, const Message &m, double y, double W, double *contentWidth, double *cursorX)
{
    const QFontMetricsF fm(viewFont(13, 400));
    double x = 12;
    for (const Reaction &r : m.reactions) {
        // One to three known users are shown as avatars; with none listed, or more than three, the
        // chip shows the count. paintChips makes the same choice, so the two limits must stay
        // equal.
        const int a = (r.userIds.size() >= 1 && r.userIds.size() <= 3) ? int(r.userIds.size()) : 0;
        // Avatars are 18 wide and step by 10, so three need 38. The 40 added below covers 8 before
        // the emoji, 18 for it, 5 after it and 9 at the right end, giving a chip of 78.
        const double inner = a > 0 ? 10.0 * a + 8 : fm.horizontalAdvance(QString::number(r.count));
        const double width = inner + 40;
        // The second test keeps a chip wider than the whole line from wrapping when it is already
        // first, which would only leave an empty line above it.
        if (x + width > W + 12 && x > 12) {
            x = 12;
            y += 30;
        }
        row.hits.append({QRectF(x, y, width, 26), MessageView::ReactionHit, r.emoji, {}});
        x += width + 6;
        *contentWidth = qMax(*contentWidth, x - 12);
    }
    *cursorX = x;
    return y;
}

QString customEmojiUrl(const QString &reaction)
{
    if (!isCustomReaction(reaction))
        return {};
    return Resolver::instance()->sticker(customReactionReference(reaction));
}

// Called while a chip is painted; returns the scale to draw it with, or a default one when no
// burst is due. It also starts the burst and records it as played, so it must not run for paints
// that shouldn't count as seeing the chip.
ChipScale MessageView::reactionBurstFor(const Message &m, const Reaction &r, const QRectF &chip)
{
    Store *store = Store::instance();
    bool vip = r.vip;
    const Chat *c = chat();
    // A reaction counts as VIP by its own flag or when any listed user has ring colours. The
    // user's own colours come from the store, the others' from the chat's members; an unknown
    // member doesn't count.
    for (const QString &id : r.userIds) {
        if (vip)
            break;
        if (id == store->myId()) {
            vip = !store->me.ringColors.isEmpty();
        } else if (c) {
            const auto member = c->members.constFind(id);
            vip = member != c->members.constEnd() && !member->ringColors.isEmpty();
        }
    }
    if (!vip)
        return {};
    const QString k = reactionKey(m.id, r.emoji);
    // Comes before the seen check because starting a burst marks its key as seen; the other way
    // round, the chip would lose its scale on the next paint. Following the centre keeps the burst
    // on the chip while the list moves.
    if (bursts->running(k)) {
        bursts->follow(k, chip.center());
        return bursts->chipScale(k);
    }
    // Wholly seen: inside the viewport and not behind the floating input plate, and the list
    // has been still for a moment.
    if (seenReactions.contains(k) || now() - lastScrollAt < 300 || chip.top() < 0
        || chip.bottom() > viewport()->height() - bottomInset)
        return {};
    // Marked in the view first, so later paints return early without searching the saved list.
    seenReactions.insert(k);
    QStringList &seen = reactionSeenList();
    if (seen.contains(k))
        return {};
    seen.append(k);
    // The saved list is kept to 600 keys by dropping the oldest.
    while (seen.size() > 600)
        seen.removeFirst();
    QSettings().setValue(QStringLiteral("reactionSeen"), seen);
    // Tested after the key is saved: a reaction seen with animations off is used up and won't
    // burst once they are turned on.
    if (!boolSetting("animations", true))
        return {};
    const bool custom = isCustomReaction(r.emoji);
    const QString url = custom ? customEmojiUrl(r.emoji) : QString();
    bursts->start(k, custom ? QString() : r.emoji, url, true, r.paid, chip.center());
    // The effect is centred 96 pixels above the chip but at least 70 below the viewport's top: a
    // chip at 300 gives 204, one at 100 gives 70 instead of 4.
    const QPoint point(int(std::lround(chip.center().x())), int(std::lround(qMax(70.0, chip.top() - 96))));
    const QImage image = custom ? Images::instance()->get(url) : QImage();
    sendfx::burst(viewport(), r.emoji, image, viewport()->mapToGlobal(point));
    return bursts->chipScale(k);
}

// Paints from the hit areas laid out earlier, finding each reaction by its emoji. Without side
// effects the burst callback isn't called, so such a paint neither starts nor records a burst.
void paintChips(const RowPaint &rp, const Chat *c, bool sideEffects,
                const std::function<ChipScale(const Reaction &, const QRectF &)> &burstFor)
{
    const Theme &theme = Theme::instance();
    QPainter &p = rp.p;
    Store *store = Store::instance();
    for (const MessageView::HitArea &h : rp.row.hits) {
        if (h.kind != MessageView::ReactionHit)
            continue;
        const QRectF chip = h.rect.translated(0, rp.top);
        Reaction r;
        for (const Reaction &candidate : rp.m.reactions)
            if (candidate.emoji == h.target)
                r = candidate;
        const ChipScale s = sideEffects ? burstFor(r, chip) : ChipScale{};
        p.save();
        // Scaling around the chip's centre makes it grow in place, with its emoji and avatars. The
        // save and restore around each chip keep the transform from reaching the next one.
        if (s.running && s.scale != 1) {
            p.translate(chip.center());
            p.scale(s.scale, s.scale);
            p.translate(-chip.center());
        }
        QColor fill, outline;
        if (rp.dark) {
            fill = QColor(255, 255, 255, r.mine ? 90 : 38);
            outline = r.mine ? QColor(255, 255, 255, 150) : QColor(0, 0, 0, 0);
        } else if (r.mine) {
            fill = theme.accent;
            fill.setAlpha(56);
            outline = theme.accent;
        } else {
            fill = theme.dark ? QColor(0x263340) : QColor(0xFFFFFF);
            outline = theme.dark ? QColor(255, 255, 255, 18) : QColor(0, 0, 0, 22);
        }
        p.setBrush(fill);
        p.setPen(outline.alpha() > 0 ? QPen(outline, 1) : QPen(Qt::NoPen));
        // Chips are the same few shapes on every repaint: drawn once per look and kept.
        const auto drawChip = [&chip](QPainter *q) { q->drawRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), 13, 13); };
        const QString chipKey = QStringLiteral("chip:") + QString::number(fill.rgba(), 16) + QLatin1Char(':')
                                + QString::number(outline.rgba(), 16);
        if (!drawCachedPicture(&p, chip.adjusted(-1, -1, 1, 1), chipKey, drawChip, true))
            drawChip(&p);
        const QRectF square(chip.left() + 8, chip.center().y() - 9, 18, 18);
        // If no reaction matched, r is empty and the hit area's target decides the kind instead.
        if (isCustomReaction(r.emoji.isEmpty() ? h.target : r.emoji)) {
            // While the picture isn't there its place stays empty; frame remembers the URL, so its
            // arrival repaints the row.
            const QImage img = rp.frame(customEmojiUrl(h.target));
            if (!img.isNull())
                p.drawImage(square, img);
        } else {
            const QImage img = emojiImage(h.target);
            if (!img.isNull()) {
                p.drawImage(square, img);
            } else {
                QFont f = viewFont(15, 400);
                f.setFamilies({Theme::emojiFamily(), QStringLiteral("Segoe UI Emoji")});
                p.setFont(f);
                p.setPen(rp.ink);
                p.drawText(square.adjusted(-3, -3, 3, 3), Qt::AlignCenter, h.target);
            }
        }
        const double e = square.right();
        const qsizetype users = r.userIds.size();
        if (users >= 1 && users <= 3) {
            // Drawn from last to first so that each avatar overlaps the one to its right and the
            // first user ends up on top.
            for (qsizetype i = users - 1; i >= 0; --i) {
                const QString id = r.userIds.at(i);
                Person person;
                if (id == store->myId())
                    person = store->me;
                else if (c)
                    person = c->members.value(id);
                const QRectF a(e + 5 + 10 * i, chip.center().y() - 9, 18, 18);
                rp.avatar(a, person.avatarUrl, person.displayName, id, QString());
                p.setBrush(Qt::NoBrush);
                // The ring separates overlapping avatars. A translucent chip, such as one with
                // alpha 56, would let the avatar beneath show through its own colour, so the
                // bubble's fill is used; above alpha 200 the chip's colour serves.
                p.setPen(QPen(fill.alpha() <= 200 ? rp.fill : fill, 1.5));
                p.drawEllipse(a.adjusted(-0.5, -0.5, 0.5, 0.5));
            }
        } else {
            p.setFont(viewFont(13, 600));
            p.setPen(r.mine && !rp.dark ? theme.accent : rp.ink);
            drawTextLine(&p, QRectF(e + 5, chip.top(), chip.right() - (e + 5) - 6, chip.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, QString::number(r.count));
        }
        p.restore();
    }
}
