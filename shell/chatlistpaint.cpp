// Painting of the chat list: chat rows with every mark, the archive entry, the search sections.
#include "shell/chatlist.h"

#include "core/clock.h"
#include "core/localsettings.h"
#include "store/store.h"
#include "ui/avatar.h"
#include "ui/emojitext.h"
#include "ui/icons.h"
#include "ui/paintcache.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>
#include <functional>

namespace {

// Row positions come from rowTop and rowHeightAt, so this must equal the height they give a
// header; otherwise the header would leave a gap or run into the next row.
constexpr int HeaderHeight = 34;

// The avatar's square in a row that starts at y, centred vertically: a row of 72 with an avatar of
// 52 puts it at y + 10. Row painting, ring layers and the online dot share this rectangle, which
// keeps them on the same spot.
QRectF avatarRect(int y)
{
    const Theme &t = Theme::instance();
    return QRectF(14, y + (t.rowHeight - t.avatarSize) * 0.5, t.avatarSize, t.avatarSize);
}

// Turns line breaks into spaces so that a text stays on its one line. Each character is replaced
// by itself, so "a\r\nb" becomes "a", two spaces, "b". The argument is a copy and the caller's
// string is untouched.
QString oneLine(QString s)
{
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QChar(0x2028), QLatin1Char(' '));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return s;
}

// The same test as in the context menu: a direct chat with no peer, or with the user as the peer.
bool isSaved(const Chat &c, const QString &myId)
{
    return c.type == QLatin1String("Direct") && (c.peerId.isEmpty() || c.peerId == myId);
}

} // namespace

// Tries the cheap ring frame first and paints the rows of the exposed rectangle when that is not
// possible.
void ChatList::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    // Only what the ring clock asked for: nothing under or over the rings has changed since.
    if (askedOnlyRings(event->region()) && paintRingFrame(p, event->region()))
        return;
    // A full repaint means that something besides the rings may have changed, so the kept layers
    // are dropped. The cleared flag makes the next ring frame build them afresh.
    ringLayers.clear();
    ringLayersMade = false;
    paintRows(p, viewport()->size(), verticalScrollBar()->value(), event->rect());
}


// Brings the ring layers up to date if needed, then answers whether they can draw the region asked
// for. ringLayersCover has the last word.
bool ChatList::ringFrameReady(qreal ratio, const QRegion &asked, bool opaque)
{
    // Everything that moves or restyles rows without necessarily changing a chat: scroll, viewport
    // size, pixel ratio, hover, the open chat and the number of chats. Changes inside a chat are
    // not in this hash; they arrive as a full paint, which clears the layers. The ratio is hashed
    // as an integer, 1.25 as 1280.
    const size_t look = qHashMulti(0, verticalScrollBar()->value(), viewport()->width(), viewport()->height(),
                                   qRound(ratio * 1024), hoverRow, currentId, shown.size());
    // The flag tells "not made yet" from "made, but there are none". Without it an empty result
    // could not be remembered.
    if (!ringLayersMade || look != ringLayersLook) {
        ringLayersLook = look;
        makeRingLayers(ratio);
    }
    return ringLayersCover(ringLayers, asked, opaque);
}

// Draws one frame from the layers: what lies under a ring, then the ring in motion, then what lies
// over it. The order is that of a full paint, so both ways give the same picture.
void ChatList::drawRingFrame(QPainter &p, const QRegion &asked)
{
    p.setRenderHint(QPainter::Antialiasing);
    // as_const keeps the loop from detaching the Qt container, which would copy it if it were
    // shared.
    for (const RingLayers &layers : std::as_const(ringLayers)) {
        if (!asked.intersects(layers.area))
            continue;
        layers.copyUnder(&p, asked);
        paintAvatarMotion(&p, layers.avatar, layers.ring);
        layers.copyOver(&p, asked);
    }
}

// Paints the surroundings of each moving ring into two images, so that a frame needs no row
// painting. It leaves the list of layers empty when there is no usable step or when rings overlap.
void ChatList::makeRingLayers(qreal ratio)
{
    ringLayers.clear();
    // Set before the early returns, so that giving up is remembered too and not tried again on
    // every frame with the same look.
    ringLayersMade = true;
    const int step = wholeStep(ratio);
    if (step == 0)
        return;
    const QString myId = Store::instance()->myId();
    const int count = rowCount();
    const int first = hasArchiveRow() ? 1 : 0;
    const int found = foundHeaderRow();
    const int scroll = verticalScrollBar()->value();
    const QSize size = viewport()->size();
    QList<std::pair<int, RingLayers>> rings; // row, its layers
    // Rings are gathered before anything is painted, because the overlap test needs them all. Rows
    // outside first to found are the archive entry and the search sections, which have no ring
    // layers.
    forVisibleRows(scroll, size.height(), [&](int row, int y, int) {
        if (row < first || row >= found || row >= count)
            return;
        const QString ring = movingRing(shown.at(chatIndex(row)), myId);
        if (ring.isEmpty())
            return;
        rings.append({row, RingLayers(avatarRect(y), ring, step)});
    });
    // Compares each pair once: for three rings 0-1, 0-2 and 1-2. One overlap gives up the layers
    // for all of them.
    for (qsizetype k = 0; k < rings.size(); ++k)
        for (qsizetype j = k + 1; j < rings.size(); ++j)
            if (rings.at(k).second.area.intersects(rings.at(j).second.area))
                return; // one ring's layers would hold the other's motion
    for (auto &[row, layers] : rings) {
        for (QImage *image : {&layers.under, &layers.over}) {
            *image = layers.blank(ratio);
            // Declared inside the loop so that painting on the image has ended before settle()
            // works on the layers.
            QPainter q(image);
            // Moves the area's corner to the image's origin, so paintRows can go on using viewport
            // coordinates. With an area at (6, 140), the point (10, 150) lands on (4, 10).
            q.translate(-layers.area.topLeft());
            // paintRows reads these two members to learn which half of the stack to paint; they
            // are not passed as arguments.
            layerRow = row;
            layerOver = image == &layers.over;
            paintRows(q, size, scroll, layers.area);
        }
        // Back to the ordinary state. If layerRow kept its value, the next normal paint would
        // leave out the rows on one side of it.
        layerRow = -1;
        layerOver = false;
        layers.settle(size);
        ringLayers.append(layers);
    }
}

// Paints the list in one of three ways. With layerRow at -1 it paints everything; with a row set
// it paints either what lies under that row's ring or what lies over it. A null rectangle asks for
// the whole viewport, any other is clipped to it.
void ChatList::paintRows(QPainter &p, const QSize &size, int scroll, const QRect &only)
{
    settleIfHidden();
    const Theme &t = Theme::instance();
    p.setRenderHint(QPainter::Antialiasing);
    const QRect whole(QPoint(0, 0), size);
    const QRect area = only.isNull() ? whole : only & whole;
    // The upper layer gets no background, which would cover the ring it is copied over.
    if (layerRow < 0 || !layerOver)
        p.fillRect(area, t.window);
    const QString myId = Store::instance()->myId();
    const int w = size.width();

    const int count = rowCount();
    // An empty list shows a single message, and its wording depends on whether a search is
    // running.
    if (count == 0) {
        p.setPen(t.muted);
        p.setFont(t.font(14, 400));
        const QRect r = QRect(QPoint(0, 0), size).adjusted(20, 40, -20, 0);
        p.drawText(r, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   query.isEmpty() ? QStringLiteral("Здесь пока пусто")
                                   : QStringLiteral("Ничего не нашлось"));
        return;
    }

    const bool onlineDot = LocalSettings::instance()->flag(QStringLiteral("onlineDot"), true);
    const bool archiveRow = hasArchiveRow();
    const int found = foundHeaderRow();
    const int messages = messagesHeaderRow();
    // Asked about neighbouring rows too, so it has to withstand -1 and a row past the end.
    const auto isChatRow = [&](int row) { return row >= (archiveRow ? 1 : 0) && row < found && row < count; };
    // A frame of a ring paints its area only, which reaches into the rows above and below.
    const bool part = !area.contains(whole);
    forVisibleRows(scroll, size.height(), [&](int row, int y, int h) {
        // QRect::bottom() is the last line inside, hence the + 1. For an area with top 100 and
        // height 50, bottom() is 149: a row starting at 149 is painted, one starting at 150 is
        // not.
        if (y + h <= area.top() || y >= area.bottom() + 1)
            return;
        // Rows are painted from top to bottom, so the ring's row and those above it lie under the
        // ring, and the rows below it lie over it. The ring's own row passes in both layers and is
        // split below.
        if (layerRow >= 0 && (layerOver ? row < layerRow : row > layerRow))
            return;
        const bool hovered = row == hoverRow;
        if (archiveRow && row == 0) {
            paintArchiveRow(p, y, w, hovered);
        } else if (row < found) {
            const Chat &c = shown.at(chatIndex(row));
            ++rowPaintCount;
            if (row == layerRow) {
                // The ring's own row: without its motion, under it; its online dot over it.
                if (!layerOver)
                    p.drawPixmap(QPoint(0, y), keptRow(p, c, y, w, myId, onlineDot, hovered, true));
                else if (onlineDot)
                    paintOnlineDot(p, c, avatarRect(y));
                // Leaves the callback for this row only; the walk goes on to the next one.
                return;
            }
            // True means that the row is finished, ring and dot included.
            if (paintRingRow(p, c, y, w, myId, onlineDot, hovered))
                return;
            // Partial repaints come with the ring's frames, so the rows directly above and below a
            // ring are copied from kept pictures instead of being laid out again.
            const auto ringAt = [&](int r) {
                return isChatRow(r) && !movingRing(shown.at(chatIndex(r)), myId).isEmpty();
            };
            if (part && (ringAt(row - 1) || ringAt(row + 1))) {
                p.drawPixmap(QPoint(0, y), keptRow(p, c, y, w, myId, onlineDot, hovered, false));
            } else {
                // The highlight goes first because the avatar and the text lie on it.
                paintHighlight(p, y, w, c.id == currentId, hovered);
                paintChatRow(p, c, y, w, myId, onlineDot);
            }
        } else if (row < messages) {
            // The header takes the section's first row, so results are shifted by one: with found
            // at 4, row 5 shows foundRows[0]. The message section counts in the same way from its
            // own header.
            if (row == found)
                paintHeader(p, QStringLiteral("Глобальный поиск"), y, w);
            else
                paintFoundRow(p, foundRows.at(row - found - 1), y, w, hovered);
        } else {
            if (row == messages)
                paintHeader(p, QStringLiteral("Сообщения"), y, w);
            else
                paintMessageRow(p, messageHits.at(row - messages - 1), y, w, hovered, myId);
        }
    });
}

// Calls each(row, y, h) from top to bottom for the rows in view, with y in viewport coordinates.
// Painting, ring layers and change detection all walk the rows through here, so they agree on
// which are visible and where.
void ChatList::forVisibleRows(int scroll, int height, const std::function<void(int, int, int)> &each) const
{
    const int count = rowCount();
    // Used only to guess the starting row, with a guard against dividing by zero. At a height of
    // 72 and a scroll of 1000 the guess is 13 - 2 = 11.
    const int r = Theme::instance().rowHeight;
    // Jump straight to the first row that can be visible; only the header rows differ in height.
    int row = r > 0 ? qMax(0, scroll / r - 2) : 0;
    // Corrects a guess that lies too far down; one that lies too far up costs a few skipped rows.
    while (row > 0 && rowTop(row) > scroll)
        --row;
    for (; row < count; ++row) {
        const int y = rowTop(row) - scroll;
        const int h = rowHeightAt(row);
        if (y + h < 0)
            continue;
        // Tops grow with the row number, so nothing after this row can be visible.
        if (y >= height)
            break;
        each(row, y, h);
    }
}

// A hash of what a chat row shows. updateChangedRows uses it to find the rows to repaint and
// keptRow to tell whether a picture is still good, so anything new that paintChatRow draws must be
// added here, or the row will stay stale.
size_t ChatList::rowKey(const Chat &c, const QString &myId, bool onlineDot) const
{
    const Person person = chatPeer(c);
    const SecondLine second = secondLine(c, myId);
    // Must be the same choice as in paintChatRow. Only the minute is hashed, so 10:05:10 and
    // 10:05:50 give the same key; an invalid time counts as -1.
    const QDateTime time = c.hasLastMessage ? c.lastMessage.time : c.createdAt;
    size_t key = qHashMulti(0, c.id, c.type, c.peerId, c.title(myId), c.avatar(), person.ringColors,
                            person.statusEmoji, person.staffBadge);
    // The online state counts only where a dot could appear: with the setting off, or for a bot,
    // someone coming online does not change the key.
    key = qHashMulti(key, isSaved(c, myId), onlineDot && person.isOnline && !person.isBot, person.isComposer,
                     person.isVip, c.isMuted, c.isPinned, c.unreadCount, c.id == currentId);
    // The time label follows from the minute and today's date: the label itself is made only
    // when the row is painted.
    return qHashMulti(key, time.isValid() ? time.toMSecsSinceEpoch() / 60000 : -1, keyedDay, int(second.kind),
                      second.text);
}

// Compares the visible rows with the keys of the previous call and asks for a repaint of those
// that differ, or of the whole viewport when the comparison does not apply.
void ChatList::updateChangedRows()
{
    const int count = rowCount();
    // The search sections and the empty list have no row keys: they repaint whole, as does any
    // change of the list's shape (rows added or gone, the archive row's numbers).
    const bool plain = query.isEmpty() && foundRows.isEmpty() && messageHits.isEmpty() && count > 0;
    const QList<int> shape{count, hasArchiveRow(), archivedCount, archivedUnread, showArchive};
    const bool whole = !plain || shape != keyedShape;
    // Outside the plain list an empty shape is stored. It can never equal the five numbers above,
    // so the first plain call after a search repaints everything.
    keyedShape = plain ? shape : QList<int>();
    // Built anew on each call with the visible rows only. A row that has just come into view finds
    // no old key and counts as changed.
    QHash<int, size_t> keys;
    QRegion dirty;
    if (plain) {
        const QString myId = Store::instance()->myId();
        const bool onlineDot = LocalSettings::instance()->flag(QStringLiteral("onlineDot"), true);
        const int scroll = verticalScrollBar()->value();
        const int width = viewport()->width();
        const bool archiveRow = hasArchiveRow();
        // Set before the walk because rowKey reads it. After midnight it alters every key, so
        // labels that depend on today are drawn again.
        keyedDay = Clock::instance().today().toJulianDay();
        forVisibleRows(scroll, viewport()->height(), [&](int row, int y, int h) {
            if (archiveRow && row == 0)
                return; // its numbers are in the shape
            const size_t key = rowKey(shown.at(chatIndex(row)), myId, onlineDot);
            keys.insert(row, key);
            const auto was = rowKeys.constFind(row);
            if (was == rowKeys.cend() || *was != key)
                dirty += QRect(0, y, width, h);
        });
    }
    // Stored even when the whole list is repainted, so that the next call has something to compare
    // with. After a search it is empty.
    rowKeys = std::move(keys);
    if (whole)
        viewport()->update();
    else if (!dirty.isEmpty())
        viewport()->update(dirty);
}

// One line of emoji-aware text on whole pixels, cut off at its rectangle. drawEmojiText keeps
// the line's picture: the list repaints the same rows on every hover move and ring tick, and
// text layout is most of a row's cost.
void ChatList::drawLine(QPainter &p, const QRectF &rect, const QString &text)
{
    // A narrow list can leave a title or second line with a negative width; such a line is simply
    // not drawn.
    if (text.isEmpty() || rect.width() <= 0 || rect.height() <= 0)
        return;
    // The position is rounded and the size rounded up: x 78.4 and width 100.2 become 78 and 101.
    const QRectF snapped(QPointF(qRound(rect.x()), qRound(rect.y())), QSizeF(qCeil(rect.width()), qCeil(rect.height())));
    drawEmojiText(&p, snapped, text, Qt::AlignLeft | Qt::AlignVCenter, true);
}

// Fills a rectangle set in by 6 at the sides and 2 at top and bottom: 288 by 68 in a row of 300 by
// 72. Selection wins over hover, and with neither nothing is drawn.
void ChatList::paintHighlight(QPainter &p, int y, int w, bool selected, bool hovered)
{
    const Theme &t = Theme::instance();
    const QRect r(6, y + 2, w - 12, t.rowHeight - 4);
    if (selected)
        p.fillRect(r, t.selection);
    else if (hovered)
        p.fillRect(r, t.hover);
}

void ChatList::paintHeader(QPainter &p, const QString &title, int y, int w)
{
    const Theme &t = Theme::instance();
    p.fillRect(QRect(0, y, w, HeaderHeight), t.panel);
    p.setPen(t.muted);
    p.setFont(t.font(13, 600));
    p.drawText(QRect(16, y, w - 32, HeaderHeight), Qt::AlignLeft | Qt::AlignVCenter, title);
}

// Returns the ring's colours if the row needs animation and an empty string otherwise, also for a
// ring that stands still. Such a ring is drawn by paintChatRow with the avatar.
QString ChatList::movingRing(const Chat &c, const QString &myId) const
{
    if (c.type != QLatin1String("Direct") || isSaved(c, myId))
        return {};
    const QString ring = chatPeer(c).ringColors;
    return ringMoves(ring) ? ring : QString();
}

// A row with a turning ring repaints 20 times a second, mostly where its ring is: the rest of the
// row (text, marks, the avatar itself) is kept as a picture until the row's inputs change, and a
// frame copies its part of that picture and draws the ring and the sparkles over it.
bool ChatList::paintRingRow(QPainter &p, const Chat &c, int y, int w, const QString &myId, bool onlineDot,
                            bool hovered)
{
    const QString ring = movingRing(c, myId);
    if (ring.isEmpty())
        return false;
    p.drawPixmap(QPoint(0, y), keptRow(p, c, y, w, myId, onlineDot, hovered, true));
    const QRectF av = avatarRect(y);
    // Drawn on every call and never into the kept picture, which would freeze it.
    paintAvatarMotion(&p, av, ring);
    // The dot lies over the sparkles, as when the row is drawn whole.
    if (onlineDot)
        paintOnlineDot(p, c, av);
    return true;
}

// A row kept as a picture: a ring row without its ring, on the list's colour; a row beside one
// on nothing, so that the sparkles reaching into it stay under what it draws, as when it is
// drawn directly after the ring row above it.
const QPixmap &ChatList::keptRow(QPainter &p, const Chat &c, int y, int w, const QString &myId, bool onlineDot,
                                 bool hovered, bool ringRow)
{
    const Theme &t = Theme::instance();
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // rowKey covers the chat; the rest is how it is painted. The row's y is left out because the
    // picture does not depend on it, so scrolling does not spoil it.
    const size_t key = qHashMulti(rowKey(c, myId, onlineDot), hovered, w, t.rowHeight, qRound(ratio * 1024), ringRow);
    // Checked before the reference below is taken, because clearing would leave it dangling. The
    // returned reference is just as short-lived: a later call may clear or grow the table, so
    // callers draw from it at once.
    if (ringRows.size() > 16 && !ringRows.contains(c.id))
        ringRows.clear(); // rows scrolled away long ago; a screen holds a few
    // One picture per chat. A ring row and a row beside one differ in their key, so a chat that
    // changes from one to the other is painted again.
    RingRow &kept = ringRows[c.id];
    if (kept.key != key || kept.picture.isNull()) {
        kept.key = key;
        // Sized in device pixels: 300 by 72 at a ratio of 1.5 is 450 by 108. Setting the ratio on
        // the pixmap lets the painting below stay in logical units.
        kept.picture = QPixmap(QSize(w, t.rowHeight) * ratio);
        kept.picture.setDevicePixelRatio(ratio);
        kept.picture.fill(ringRow ? t.window : QColor(Qt::transparent));
        QPainter rp(&kept.picture);
        rp.setRenderHint(QPainter::Antialiasing);
        // The row paints itself at y, so this brings it to the top of the picture.
        rp.translate(0, -y);
        paintHighlight(rp, y, w, c.id == currentId, hovered);
        // A ring row leaves out its ring and dot, which paintRingRow or the layers add later; a
        // neighbour is painted complete.
        paintChatRow(rp, c, y, w, myId, onlineDot, !ringRow);
    }
    return kept.picture;
}

// Checks for itself that the chat is with another person who is online and not a bot. The
// onlineDot setting is left to the callers.
void ChatList::paintOnlineDot(QPainter &p, const Chat &c, const QRectF &av) const
{
    const Person person = chatPeer(c);
    if (c.type != QLatin1String("Direct") || isSaved(c, Store::instance()->myId()) || !person.isOnline || person.isBot)
        return;
    const Theme &t = Theme::instance();
    p.save();
    // The outline in the window's colour sets the dot apart from the avatar.
    p.setPen(QPen(t.window, 2.5));
    p.setBrush(t.online);
    p.drawEllipse(QPointF(av.right() - 6, av.bottom() - 6), 6.5, 6.5);
    p.restore();
}

// Lays the row out around its middle line: name and time above it, second line and badge below.
// Widths are settled from the right, the time before the name and the badge before the second
// line. Without withRing both the ring and the online dot are left out.
void ChatList::paintChatRow(QPainter &p, const Chat &c, int y, int w, const QString &myId,
                            bool onlineDot, bool withRing)
{
    const Theme &t = Theme::instance();
    const int R = t.rowHeight;
    const int A = t.avatarSize;
    const int h = R / 2;
    const int x = 14 + A + 12;
    const int E = w - 14;
    const QRectF av = avatarRect(y);
    const bool direct = c.type == QLatin1String("Direct");
    const bool saved = isSaved(c, myId);
    const Person person = chatPeer(c);
    const QString title = c.title(myId);

    // Avatar.
    if (saved) {
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF, 0xB3, 0x00));
        p.drawEllipse(av);
        p.setPen(Qt::white);
        p.setFont(t.font(22, 400));
        p.drawText(av, Qt::AlignCenter, QString(QChar(0x2605)));
        p.restore();
    } else {
        // The key is the peer's id for a direct chat and the chat's own id otherwise;
        // paintMessageRow chooses the same way for chats it finds in the store.
        paintAvatar(&p, av, c.avatar(), title, direct ? c.peerId : c.id,
                    direct && withRing ? person.ringColors : QString());
    }

    // Online dot (over the sparkles: a row with a moving ring draws it again after them).
    if (onlineDot && withRing)
        paintOnlineDot(p, c, av);

    // Time.
    const bool unread = c.unreadCount > 0;
    const QFont timeFont = t.font(12, 400);
    p.setFont(timeFont);
    p.setPen(unread ? t.accent : t.muted);
    const QString time = timeLabel(c.hasLastMessage ? c.lastMessage.time : c.createdAt);
    // Measured before the name, which gets what the time leaves over.
    const int tw = qCeil(labelAdvance(timeFont, time));
    drawTextLine(&p, QRect(E - tw, y + h - 22, tw, 18), Qt::AlignRight | Qt::AlignVCenter, time);

    // Name, then the status emoji and marks after it, then the mute mark.
    const QFont nameFont = t.font(15, 600);
    p.setFont(nameFont);
    p.setPen(t.text);
    const int marks = int(!person.statusEmoji.isEmpty()) + int(!person.staffBadge.isEmpty())
        + int(person.isComposer) + int(person.isVip);
    // With E at 386, a time 34 wide, x at 78, a mute mark and one other mark, the name gets 386 -
    // 34 - 8 - 78 - 20 - 22 = 224.
    const int nw = E - tw - 8 - x - (c.isMuted ? 20 : 0) - 22 * marks;
    drawLine(p, QRectF(x, y + h - 24, nw, 22), title);
    // The marks follow the visible end of the name: the text's width if it fits, the room it had
    // if it was cut. The inner maximum keeps a negative room from pulling them left of x.
    const double nameEnd = x + qMin<double>(qMax(nw, 0), emojiTextWidth(nameFont, title));
    const double mw = paintName(&p, nameEnd, QRectF(x, y + h - 24, 0, 22), person);
    if (c.isMuted)
        paintIcon(&p, QRectF(nameEnd + mw + 4, y + h - 21, 16, 16), QStringLiteral("mute"), t.muted);

    // Room kept on the right of the second line for the badge or the pin.
    const QFont badgeFont = t.font(12, 600);
    // A count 7 wide needs 7 + 12 = 19, is raised to 20 and with the gap takes 28; one 21 wide
    // takes 41. Unread messages displace the pin, so room is never kept for both.
    int d = 0;
    if (unread)
        d = qMax(qCeil(labelAdvance(badgeFont, QString::number(c.unreadCount))) + 12, 20) + 8;
    else if (c.isPinned)
        d = 24;

    // Second line: who types, or the draft, or the last message.
    const QFont lineFont = t.font(14, 400);
    p.setFont(lineFont);
    const SecondLine second = secondLine(c, myId);
    int left = x;
    if (second.kind == SecondLine::Draft) {
        const QString label = QStringLiteral("Черновик: ");
        p.setPen(t.danger);
        drawTextLine(&p, QRectF(x, y + h + 2, E - d - x, 22), Qt::AlignLeft | Qt::AlignVCenter, label);
        // The draft starts where its red label ends and goes on in the muted colour.
        left = x + qCeil(labelAdvance(lineFont, label));
    }
    p.setPen(second.kind == SecondLine::Typing ? t.accent : t.muted);
    drawLine(p, QRectF(left, y + h + 2, E - d - left, 22), second.text);

    // Badge or pin.
    if (unread)
        paintBadge(&p, QPointF(E, y + h + 13), c.unreadCount, c.isMuted ? t.badgeMuted : t.badge);
    else if (c.isPinned)
        paintIcon(&p, QRectF(w - 32, y + h + 4, 18, 18), QStringLiteral("pin"), t.muted);
}

// Chooses the second line: typing comes before a draft, and a draft before the last message's
// preview. rowKey hashes the result, so a change of any of them repaints the row.
ChatList::SecondLine ChatList::secondLine(const Chat &c, const QString &myId) const
{
    SecondLine out;
    const QStringList typing = Store::instance()->typingNames(c.id);
    if (!typing.isEmpty()) {
        out.kind = SecondLine::Typing;
        out.text = c.isDirect() ? QStringLiteral("печатает…")
                                : typing.join(QStringLiteral(", ")) + QStringLiteral(" печатает…");
    } else if (const QString draft = c.draft.trimmed(); !draft.isEmpty() && c.id != currentId) {
        // The open chat's draft is in its input box already.
        out.kind = SecondLine::Draft;
        // Already trimmed, so a draft of nothing but spaces never gets here and the preview is
        // shown instead.
        out.text = draft;
    } else {
        out.text = c.preview(myId);
    }
    // Done last, so that typing names, draft and preview all become a single line.
    out.text = oneLine(out.text);
    return out;
}

// One row with two faces: the way into the archive, with a number on the right, and, while the
// archive is shown, the way back without one.
void ChatList::paintArchiveRow(QPainter &p, int y, int w, bool hovered)
{
    const Theme &t = Theme::instance();
    const int R = t.rowHeight;
    const int E = w - 14;
    paintHighlight(p, y, w, false, hovered);
    const QRectF av = avatarRect(y);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(t.control);
    p.drawEllipse(av);
    p.restore();
    // An avatar of 52 set in by 14 on each side leaves 24 for the icon.
    paintIcon(&p, av.adjusted(14, 14, -14, -14),
              showArchive ? QStringLiteral("back") : QStringLiteral("archive"), t.subtext);
    p.setPen(t.text);
    p.setFont(t.font(15, 600));
    const int ax = int(av.right()) + 12;
    p.drawText(QRect(ax, y, w - int(av.right()) - 60, R), Qt::AlignLeft | Qt::AlignVCenter,
               showArchive ? QStringLiteral("Назад к чатам") : QStringLiteral("Архив"));
    if (showArchive)
        return;
    // Unread messages in the archive take the place of the number of archived chats.
    if (archivedUnread > 0) {
        paintBadge(&p, QPointF(E, y + R * 0.5), archivedUnread, t.badgeMuted);
    } else {
        p.setPen(t.muted);
        p.setFont(t.font(13, 400));
        p.drawText(QRect(0, y, E, R), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(archivedCount));
    }
}

// Paints a global search result, either a person or a group or channel. It is painted directly
// each time, without the kept pictures of the chat rows.
void ChatList::paintFoundRow(QPainter &p, const FoundRow &row, int y, int w, bool hovered)
{
    const Theme &t = Theme::instance();
    const int R = t.rowHeight;
    const int h = R / 2;
    const int x = 14 + t.avatarSize + 12;
    const int E = w - 14;
    paintHighlight(p, y, w, false, hovered);

    QString name;
    QString subtitle;
    if (row.isUser) {
        const Person &person = row.person;
        // A person without a display name is listed under the username.
        name = person.displayName.isEmpty() ? person.username : person.displayName;
        if (!person.username.isEmpty())
            subtitle = QLatin1Char('@') + person.username;
        paintAvatar(&p, avatarRect(y), person.avatarUrl, name, person.id, person.ringColors);
    } else {
        name = row.chat.name;
        subtitle = row.chat.type == QLatin1String("Channel")
            ? QStringLiteral("канал · %1 подп.").arg(row.chat.memberCount)
            : QStringLiteral("группа · %1 уч.").arg(row.chat.memberCount);
        paintAvatar(&p, avatarRect(y), row.chat.avatarUrl, name, row.chat.id, QString());
    }

    const QFont nameFont = t.font(15, 600);
    p.setFont(nameFont);
    p.setPen(t.text);
    const int nw = E - x - (row.isUser ? 66 : 0);
    // Without a subtitle the name is centred: in a row of 72 it starts at y + 25 instead of y +
    // 12.
    const double top = subtitle.isEmpty() ? y + (R - 22) * 0.5 : y + h - 24;
    drawLine(p, QRectF(x, top, nw, 22), name);
    // Marks belong to people only, which is why just their names gave up width above.
    if (row.isUser)
        paintName(&p, x + qMin<double>(qMax(nw, 0), emojiTextWidth(nameFont, name)),
                  QRectF(x, top, 0, 22), row.person);
    if (!subtitle.isEmpty()) {
        p.setFont(t.font(14, 400));
        p.setPen(t.muted);
        drawLine(p, QRectF(x, y + h + 2, E - x, 22), subtitle);
    }
}

// Paints a found message under the title of its chat, with the message's own time and text.
void ChatList::paintMessageRow(QPainter &p, const MessageHit &hit, int y, int w, bool hovered,
                               const QString &myId)
{
    const Theme &t = Theme::instance();
    const int h = t.rowHeight / 2;
    const int E = w - 14;
    paintHighlight(p, y, w, false, hovered);

    // The chat may not be in the store. The hit's own name and picture are then used, and its chat
    // id serves as the avatar key.
    const Chat *chat = Store::instance()->chat(hit.chatId);
    const QString title = chat ? chat->title(myId) : hit.chatName;
    const QString image = chat ? chat->avatar() : hit.chatAvatarUrl;
    const QString key = chat && chat->type == QLatin1String("Direct") ? chat->peerId : hit.chatId;
    paintAvatar(&p, avatarRect(y), image, title, key, QString());

    const QFont timeFont = t.font(12, 400);
    p.setFont(timeFont);
    p.setPen(t.muted);
    const QString time = timeLabel(hit.time);
    const int tw = qCeil(labelAdvance(timeFont, time));
    drawTextLine(&p, QRect(E - tw, y + h - 22, tw, 18), Qt::AlignRight | Qt::AlignVCenter, time);

    p.setFont(t.font(15, 600));
    p.setPen(t.text);
    drawLine(p, QRectF(78, y + h - 24, E - tw - 8 - 78, 22), title);

    p.setFont(t.font(14, 400));
    p.setPen(t.muted);
    // A message may span several lines; they are joined to fit the row's second line.
    drawLine(p, QRectF(78, y + h + 2, E - 78, 22), oneLine(hit.content));
}
