// The rows of the message view: rebuilding them from the store (reusing unchanged layouts),
// scrolling, the unread divider, the animation tick and the paint of the whole viewport.
#include "messages/messageview.h"

#include "core/clock.h"
#include "core/localsettings.h"
#include "messages/messagegeometry.h"
#include "messages/reactionbursts.h"
#include "services/images.h"
#include "store/store.h"
#include "ui/avatar.h"
#include "ui/framegate.h"
#include "ui/paintcache.h"
#include "ui/theme.h"
#include "ui/wallpaper.h"

#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>

#include <cmath>

namespace {

bool sameReactions(const QList<Reaction> &a, const QList<Reaction> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const Reaction &x = a.at(i), &y = b.at(i);
        if (x.emoji != y.emoji || x.count != y.count || x.mine != y.mine || x.userIds != y.userIds || x.vip != y.vip
            || x.paid != y.paid)
            return false;
    }
    return true;
}

bool sameKeyboard(const QList<QList<BotButton>> &a, const QList<QList<BotButton>> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i).size() != b.at(i).size())
            return false;
        for (qsizetype j = 0; j < a.at(i).size(); ++j)
            if (a.at(i).at(j).text != b.at(i).at(j).text || a.at(i).at(j).url != b.at(i).at(j).url)
                return false;
    }
    return true;
}

template<class T>
bool same(const T &a, const T &b)
{
    return a.isSharedWith(b) || a == b;
}

// Everything of a message its layout reads. Unchanged messages share their strings and lists
// with the copy kept in the cache, so most comparisons end at the first pointer test.
bool sameForLayout(const Message &a, const Message &b)
{
    if (a.isRead != b.isRead || a.isEdited != b.isEdited || a.pending != b.pending || a.viewCount != b.viewCount
        || a.commentCount != b.commentCount || a.isThreadHead != b.isThreadHead || a.autoReply != b.autoReply
        || a.time != b.time || a.commenters.size() != b.commenters.size())
        return false;
    if (!same(a.id, b.id) || !same(a.content, b.content) || !same(a.text, b.text) || !same(a.senderId, b.senderId)
        || !same(a.senderName, b.senderName) || !same(a.forwardedName, b.forwardedName)
        || !same(a.quoteAuthor, b.quoteAuthor) || !same(a.quoteText, b.quoteText) || !same(a.customEmoji, b.customEmoji))
        return false;
    return (a.reactions.isSharedWith(b.reactions) || sameReactions(a.reactions, b.reactions))
           && (a.inlineKeyboard.isSharedWith(b.inlineKeyboard) || sameKeyboard(a.inlineKeyboard, b.inlineKeyboard));
}

QDate localDay(const QDateTime &t)
{
    return t.toLocalTime().date();
}

// From this many messages on, rows far from the viewport are laid out only when they come near.
constexpr qsizetype LazyFrom = 400;
// A view that follows the newest messages keeps at most TrimFrom of them (several screens, all
// laid out as they came), trimmed down to TrimTo in one step every hundred and fifty arrivals.
constexpr qsizetype TrimFrom = 300;
constexpr qsizetype TrimTo = 150;
static_assert(TrimFrom < LazyFrom, "a followed chat's rows are laid out as they come, none estimated");

} // namespace

QString MessageView::dayLabel(const QDate &d, const QDate &today)
{
    if (d == today)
        return QStringLiteral("Сегодня");
    if (d == today.addDays(-1))
        return QStringLiteral("Вчера");
    static const char *const months[12] = {"января", "февраля", "марта", "апреля", "мая", "июня",
                                           "июля", "августа", "сентября", "октября", "ноября", "декабря"};
    QString out = QString::number(d.day()) + QLatin1Char(' ') + QString::fromUtf8(months[qBound(1, d.month(), 12) - 1]);
    if (d.year() != today.year())
        out += QLatin1Char(' ') + QString::number(d.year());
    return out;
}

void MessageView::scheduleRebuild(bool keepScroll)
{
    queuedKeepScroll = rebuildQueued ? (queuedKeepScroll && keepScroll) : keepScroll;
    if (rebuildQueued)
        return;
    rebuildQueued = true;
    // One rebuild per turn of the event loop, however many signals asked for it; a paint that
    // comes first runs it.
    QTimer::singleShot(0, this, [this] { flushRebuild(); });
}

void MessageView::flushRebuild() const
{
    auto *self = const_cast<MessageView *>(this);
    self->arrivals->flush();
    if (!rebuildQueued)
        return;
    self->rebuild(queuedKeepScroll);
}

void MessageView::forgetLayouts(const QSet<QString> &ids)
{
    layoutsDropped = true;
    for (const QString &id : ids)
        layouts.remove(id);
}

void MessageView::dropPicturesShowing(const QString &url)
{
    for (auto it = pictures.begin(); it != pictures.end();)
        it = it->urls.contains(url) ? pictures.erase(it) : std::next(it);
}

qint64 MessageView::keptPictureBytes() const
{
    qint64 bytes = 0;
    for (const RowPicture &picture : pictures)
        bytes += picture.image.sizeInBytes();
    return bytes;
}

void MessageView::onImageReady(const QString &url)
{
    dropPicturesShowing(url);
    const auto it = layoutUrls.constFind(url);
    if (it != layoutUrls.constEnd()) {
        forgetLayouts(it.value());
        layoutUrls.erase(it);
        scheduleRebuild(true);
        return;
    }
    if (paintedUrls.contains(url))
        viewport()->update();
}

bool MessageView::layoutStillValid(const CachedLayout &c, const Message &m, const Row &flags, int width) const
{
    return c.width == width && c.generation == generation && c.selectionMode == !selected.isEmpty()
           && c.mine == flags.mine && c.showName == flags.showName && c.showAvatar == flags.showAvatar
           && c.lastInRun == flags.lastInRun && sameForLayout(c.message, m);
}

size_t MessageView::layoutInputs() const
{
    const Store *store = Store::instance();
    size_t seed = qHashMulti(0, store->me.isVip);
    const Chat *c = chat();
    if (!c)
        return seed;
    seed = qHashMulti(seed, c->allowComments, c->name, c->title(store->myId()));
    // The member table has no order: the names are summed.
    size_t names = 0;
    for (auto it = c->members.cbegin(); it != c->members.cend(); ++it)
        names += qHash(it.key(), qHash(it->displayName));
    return qHashMulti(seed, names);
}

void MessageView::rebuild(bool keepScroll)
{
    rebuildQueued = false;
    QScrollBar *bar = verticalScrollBar();
    const int fromBottom = bar->maximum() - bar->value();
    Store *store = Store::instance();
    const QList<Message> &list = store->messages(key);
    const QString me = store->myId();
    readTicks = LocalSettings::instance()->flag(QStringLiteral("readTicks"), true);

    if (!messages.isEmpty() && !rows.isEmpty() && keepScroll) {
        // Both lists are in order: a walk finds the old messages in the new list unless some
        // went away, and only then are the ids looked up one by one.
        qsizetype j = 0;
        bool allThere = true;
        for (const Message &m : std::as_const(messages)) {
            while (j < list.size() && !same(list.at(j).id, m.id))
                ++j;
            if (j == list.size()) {
                allThere = false;
                break;
            }
        }
        if (!allThere) {
            QSet<QString> current;
            current.reserve(list.size());
            for (const Message &m : list)
                current.insert(m.id);
            QSet<QString> vanished;
            for (const Message &m : std::as_const(messages))
                if (!m.pending && !current.contains(m.id))
                    vanished.insert(m.id);
            if (!vanished.isEmpty() && vanished.size() < 50)
                startDissolve(vanished);
        }
    }

    if (!list.isEmpty()) {
        if (dividerPending) {
            dividerPending = false;
            int n = unreadAtOpen;
            for (qsizetype i = list.size() - 1; i >= 0 && n >= 1; --i) {
                const Message &m = list.at(i);
                if (m.senderId == me || m.isSystem)
                    continue;
                dividerId = m.id;
                --n;
            }
            if (!dividerId.isEmpty() && jumpTarget.isEmpty())
                jumpTarget = dividerId;
            lastMessageId = list.last().id;
        } else if (list.last().id != lastMessageId) {
            if (fromBottom >= 40 && !lastMessageId.isEmpty() && list.last().senderId != me)
                ++newBelow;
            lastMessageId = list.last().id;
        }
    }

    const int width = viewport()->width();
    const QDate today = Clock::instance().today();
    // A member renamed, comments switched on, VIP gained: no message changed, yet every layout
    // made before is stale.
    const size_t inputs = layoutInputs();
    if (inputs != builtInputs) {
        builtInputs = inputs;
        ++generation;
    }
    if (patchRows(list, width, today)) {
        finishRebuild(keepScroll, fromBottom, list);
        return;
    }

    // Where the previous snapshot lies in the new list: whole and in order, with older pages put
    // in front or newer messages after it. Then only the new messages and the two at the seams
    // are built again; the rows between are kept.
    qsizetype offset = -1;
    if (!rows.isEmpty() && !messages.isEmpty() && list.size() > messages.size() && gaps.isEmpty() && !builtGaps
        && !isComments && width == builtWidth && generation == builtGeneration
        && builtSelectionMode == !selected.isEmpty() && today == builtDay && dividerId == builtDividerId
        && rowIndexOf.size() == messages.size()) {
        const QString &first = messages.first().id;
        qsizetype k = 0;
        const qsizetype room = list.size() - messages.size();
        while (k <= room && !same(list.at(k).id, first))
            ++k;
        if (k <= room) {
            offset = k;
            for (qsizetype i = 0; i < messages.size(); ++i) {
                const Message &a = messages.at(i), &b = list.at(k + i);
                if (!same(a.id, b.id) || !same(a.senderId, b.senderId) || a.time != b.time
                    || a.isSystem != b.isSystem || a.isThreadHead != b.isThreadHead) {
                    offset = -1;
                    break;
                }
            }
        }
    }
    // Newer messages after the same ones, the usual arrival: the rows up to the one before the
    // last old message stay where they are, and only the seam and the new rows are built.
    const bool appendOnly = offset == 0 && messages.size() >= 2 && list.size() > messages.size();
    // When the store has only put newer messages after the ones built last time, this view's
    // copy takes just those. Sharing the store's list instead would copy every message at the
    // store's next change, once for each arrival.
    const bool extend = appendOnly && store->reshapedAt(key) == builtReshape;
    const qsizetype oldCount = messages.size();
    QList<Row> oldRows;
    QList<int> oldIndex;
    QList<Message> oldCopy;
    if (offset >= 0) {
        if (!extend)
            oldCopy = messages;
        if (!appendOnly) {
            oldRows = std::move(rows);
            oldIndex = rowIndexOf;
        }
    }
    // The old messages in their old order: this view's own copy keeps them in front when it is
    // extended.
    const QList<Message> &old = extend ? messages : oldCopy;

    if (appendOnly) {
        // (No reserve: asked for exactly what this arrival adds, it would move every row each
        // time, where appending grows the list by halves.)
        rows.resize(rowIndexOf.at(oldCount - 2) + 1);
        rowIndexOf.resize(list.size());
        std::fill(rowIndexOf.begin() + (oldCount - 1), rowIndexOf.end(), -1);
    } else {
        rows.clear();
        rows.reserve(list.size() + list.size() / 8 + 4);
        rowIndexOf.fill(-1, list.size());
    }
    contentHeight = 12;
    if (extend)
        messages.append(list.sliced(oldCount));
    else
        messages = list;
    builtReshape = store->reshapedAt(key);
    builtWidth = width;
    builtGeneration = generation;
    builtSelectionMode = !selected.isEmpty();
    builtDay = today;
    builtDividerId = dividerId;
    builtGaps = !gaps.isEmpty();

    // The cached layout of a message and its local day (from the cache where the time is
    // unchanged), looked up when first needed. New layouts go into the cache after the walk, so
    // these pointers stay valid through it.
    QList<const CachedLayout *> cached(list.size(), nullptr);
    QList<QDate> days(list.size());
    auto dayAt = [&](qsizetype i) -> QDate {
        if (days.at(i).isValid())
            return days.at(i);
        const Message &m = list.at(i);
        const auto it = layouts.constFind(m.id);
        if (it != layouts.constEnd()) {
            cached[i] = &it.value();
            if (it->message.time == m.time && it->day.isValid())
                return days[i] = it->day;
        }
        return days[i] = localDay(m.time);
    };
    QList<CachedLayout> fresh;
    const bool lazy = list.size() >= LazyFrom;
    anyEstimated = false;

    QDate prevDay;
    auto addRows = [&](qsizetype i) {
        const Message &m = list.at(i);
        const QDate day = dayAt(i);
        if (i == 0 || day != prevDay) {
            Row label;
            label.kind = 1;
            label.text = dayLabel(day, today);
            label.height = 40;
            rows.append(label);
            contentHeight += 40;
        }
        prevDay = day;
        if (!dividerId.isEmpty() && dividerId == m.id) {
            Row divider;
            divider.kind = 1;
            divider.isDivider = true;
            divider.text = QStringLiteral("Новые сообщения");
            divider.height = 36;
            rows.append(divider);
            contentHeight += 36;
        }
        if (m.isSystem) {
            Row label;
            label.kind = 1;
            label.text = m.text;
            label.messageIndex = int(i);
            label.height = 40;
            rowIndexOf[i] = int(rows.size());
            rows.append(label);
            contentHeight += 40;
            return;
        }
        Row flags;
        flags.messageIndex = int(i);
        flags.mine = m.senderId == me && !channelMode && !m.isThreadHead;
        const bool prevSame = i > 0 && list.at(i - 1).senderId == m.senderId && dayAt(i - 1) == day;
        const bool nextSame = i + 1 < list.size() && list.at(i + 1).senderId == m.senderId && dayAt(i + 1) == day;
        flags.showName = m.isThreadHead || (showSenders && !flags.mine && !prevSame);
        flags.showAvatar = showSenders && !flags.mine && !nextSame && !m.isThreadHead;
        flags.lastInRun = !nextSame;

        rowIndexOf[i] = int(rows.size());
        const CachedLayout *hit = cached.at(i);
        if (hit && layoutStillValid(*hit, m, flags, width)) {
            rows.append(hit->row);
            rows.last().messageIndex = int(i);
        } else if (lazy) {
            Row row = flags;
            row.estimated = true;
            row.height = estimatedHeight(m, row, width);
            rows.append(std::move(row));
            anyEstimated = true;
        } else {
            Row row = flags;
            layoutMessage(row, m, width);
            ++layoutCount;
            fresh.append(cacheEntry(row, m, width, day));
            rows.append(std::move(row));
        }
        contentHeight += rows.last().height;
        for (int g = 0; g < gaps.size(); ++g) {
            if (gaps.at(g).messageId != m.id)
                continue;
            Row gap;
            gap.gapIndex = g;
            gap.height = gaps.at(g).height;
            rows.append(gap);
        }
        if (m.isThreadHead) {
            Row label;
            label.kind = 1;
            label.text = i + 1 < list.size() ? QStringLiteral("Комментарии")
                                             : QStringLiteral("Комментариев пока нет — будьте первым");
            label.height = 40;
            rows.append(label);
            contentHeight += 40;
        }
    };

    // A kept row of an old message, now message j: its text if it is a day's system line, its
    // layout again if the message changed.
    auto refreshKept = [&](Row &row, qsizetype j, qsizetype k, int at) {
        if (row.messageIndex >= 0) {
            row.messageIndex = int(j);
            const Message &m = list.at(j);
            rowIndexOf[j] = at;
            if (m.isSystem) {
                row.text = m.text;
            } else if (row.estimated) {
                anyEstimated = true;
            } else if (!sameForLayout(old.at(j - k), m) || (layoutsDropped && !layouts.contains(m.id))) {
                Row again = layOutAgain(row, int(j), m, width);
                fresh.append(cacheEntry(again, m, width, dayAt(j)));
                row = std::move(again);
            }
        }
        contentHeight += row.height;
    };

    if (offset < 0) {
        for (qsizetype i = 0; i < list.size(); ++i)
            addRows(i);
    } else if (appendOnly) {
        const qsizetype lastOld = oldCount - 1;
        for (int r = 0; r < rows.size(); ++r)
            refreshKept(rows[r], rows.at(r).messageIndex, 0, r);
        prevDay = dayAt(lastOld - 1);
        for (qsizetype i = lastOld; i < list.size(); ++i)
            addRows(i);
    } else {
        const qsizetype k = offset, n0 = oldCount;
        const qsizetype lastOld = k + n0 - 1;
        const bool after = lastOld + 1 < list.size();
        // Built again: the new older messages with the first old one, and (when newer ones came)
        // the last old one with them, each with the day label and divider before it. The rows of
        // the old messages between are kept.
        for (qsizetype i = 0; i <= k; ++i)
            addRows(i);
        if (n0 > 1 || !after) {
            const int from = oldIndex.at(0) + 1;
            const int to = after ? oldIndex.at(n0 - 2) + 1 : int(oldRows.size());
            for (int r = from; r < to; ++r) {
                Row row = std::move(oldRows[r]);
                refreshKept(row, row.messageIndex + k, k, int(rows.size()));
                rows.append(std::move(row));
            }
            prevDay = dayAt(after ? lastOld - 1 : lastOld);
        }
        if (after)
            for (qsizetype i = qMax(k + 1, lastOld); i < list.size(); ++i)
                addRows(i);
    }
    cached.clear();
    for (CachedLayout &c : fresh) {
        const QString id = c.message.id;
        layouts.insert(id, std::move(c));
    }
    // Layouts of messages that left the list go with them.
    if (layouts.size() > list.size()) {
        QSet<QString> alive;
        alive.reserve(list.size());
        for (const Message &m : list)
            alive.insert(m.id);
        for (auto it = layouts.begin(); it != layouts.end();)
            it = alive.contains(it.key()) ? std::next(it) : layouts.erase(it);
    }
    layoutsDropped = false;

    contentHeight += bottomInset + 8;
    builtInset = bottomInset;
    if (anyEstimated) {
        // What will be on screen, and a screen either side, measured from the bottom (where
        // the view stays, or keeps its distance from).
        const double vh = viewport()->height();
        const double shown = keepScroll && fromBottom >= 40 ? fromBottom : 0;
        double d = bottomInset + 8;
        for (qsizetype r = rows.size() - 1; r >= 0 && d <= shown + 2 * vh; --r) {
            if (rows.at(r).estimated && d + rows.at(r).height >= shown - vh)
                layOutEstimated(int(r));
            d += rows.at(r).height;
        }
    }
    settleCursor = rows.size() - 1;
    if (anyEstimated && !settleQueued) {
        settleQueued = true;
        QTimer::singleShot(0, this, &MessageView::settleSome);
    }
    finishRebuild(keepScroll, fromBottom, list);
}

void MessageView::settleSome()
{
    settleQueued = false;
    if (!anyEstimated || rebuildQueued)
        return;
    QScrollBar *bar = verticalScrollBar();
    const bool atBottom = bar->maximum() - bar->value() < 40;
    // The first row on screen stays where it is.
    int anchor = 0;
    for (double y = firstTop(); anchor < rows.size(); ++anchor) {
        y += rowHeight(rows.at(anchor));
        if (y > 0)
            break;
    }
    QElapsedTimer budget;
    budget.start();
    double shift = 0;
    qsizetype r = qMin(settleCursor, rows.size() - 1);
    for (; r >= 0 && budget.elapsed() < 4; --r) {
        if (!rows.at(r).estimated)
            continue;
        const double delta = layOutEstimated(int(r));
        if (r < anchor)
            shift += delta;
    }
    settleCursor = r;
    anyEstimated = r >= 0;
    // What is on screen does not move: the thumb is not woken, the viewport not repainted.
    const QSignalBlocker still(bar);
    updateRange();
    bar->setValue(atBottom ? bar->maximum() : bar->value() + qRound(shift));
    if (anyEstimated) {
        settleQueued = true;
        QTimer::singleShot(0, this, &MessageView::settleSome);
    }
}

double MessageView::estimatedHeight(const Message &m, const Row &flags, double vw) const
{
    const double bubble = qMax(72.0, (channelMode || m.isThreadHead)
                                         ? qMin((vw - 32) * 0.86, 620.0)
                                         : qMin((vw - (showSenders ? 56 : 16) - 16) * 0.78, 560.0));
    const int px = Theme::instance().textPx;
    const double perLine = qMax(8.0, (bubble - 24) / (px * 0.55));
    const double lines = std::ceil(double(m.text.size()) / perLine) + double(m.text.count(QLatin1Char('\n')));
    double h = 16 + qMax(1.0, lines) * px * 1.4;
    if (flags.showName)
        h += 20;
    if (!m.attachments.isEmpty())
        h += 240;
    if (!m.reactions.isEmpty())
        h += 34;
    return h + (flags.lastInRun ? 8 : 2);
}

double MessageView::layOutEstimated(int index)
{
    Row &old = rows[index];
    if (!old.estimated || old.messageIndex < 0 || old.messageIndex >= messages.size())
        return 0;
    const Message &m = messages.at(old.messageIndex);
    Row row;
    row.messageIndex = old.messageIndex;
    row.mine = old.mine;
    row.showName = old.showName;
    row.showAvatar = old.showAvatar;
    row.lastInRun = old.lastInRun;
    const int width = viewport()->width();
    layoutMessage(row, m, width);
    ++layoutCount;
    layouts.insert(m.id, cacheEntry(row, m, width, localDay(m.time)));
    const double delta = row.height - old.height;
    contentHeight += delta;
    old = std::move(row);
    return delta;
}

void MessageView::settleAround(int index)
{
    if (!anyEstimated)
        return;
    const double vh = viewport()->height();
    double up = 0, down = 0;
    for (int r = index; r >= 0 && up < 1.5 * vh; --r) {
        layOutEstimated(r);
        up += rows.at(r).height;
    }
    for (int r = index + 1; r < rows.size() && down < 2 * vh; ++r) {
        layOutEstimated(r);
        down += rows.at(r).height;
    }
    updateRange();
}

void MessageView::settleNearViewport()
{
    if (!anyEstimated || rows.isEmpty())
        return;
    const double vh = viewport()->height();
    QList<int> todo;
    int anchor = -1;
    double y = firstTop();
    for (int r = 0; r < rows.size() && y <= 2 * vh; ++r) {
        const double h = rowHeight(rows.at(r));
        if (y + h >= -vh) {
            if (anchor < 0 && y + h > 0)
                anchor = r;
            if (rows.at(r).estimated)
                todo.append(r);
        }
        y += h;
    }
    if (todo.isEmpty())
        return;
    QScrollBar *bar = verticalScrollBar();
    const bool atBottom = bar->maximum() - bar->value() < 40;
    double shift = 0;
    for (int r : std::as_const(todo)) {
        const double delta = layOutEstimated(r);
        if (r < anchor)
            shift += delta;
    }
    // What is on screen does not move: the thumb is not woken, the viewport not repainted.
    const QSignalBlocker still(bar);
    updateRange();
    bar->setValue(atBottom ? bar->maximum() : bar->value() + qRound(shift));
}

bool MessageView::patchRows(const QList<Message> &list, int width, const QDate &today)
{
    // The same messages in the same places, some of them changed (an edit, a reaction, a read
    // mark): only those rows are laid out again, and nothing else of the list is touched.
    if (rows.isEmpty() || list.size() != messages.size() || rowIndexOf.size() != list.size() || !gaps.isEmpty()
        || !jumpTarget.isEmpty() || width != builtWidth || generation != builtGeneration
        || builtSelectionMode != !selected.isEmpty() || today != builtDay || dividerId != builtDividerId || builtGaps)
        return false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const Message &a = messages.at(i), &b = list.at(i);
        if (!same(a.id, b.id) || !same(a.senderId, b.senderId) || a.time != b.time || a.isSystem != b.isSystem
            || a.isThreadHead != b.isThreadHead || (a.isSystem && !same(a.text, b.text)))
            return false;
    }
    for (qsizetype i = 0; i < list.size(); ++i) {
        const Message &m = list.at(i);
        const int r = rowIndexOf.at(i);
        // A layout forgotten because what it showed has arrived (a sticker's or gift's record, a
        // picture) is made again even though the message itself is unchanged.
        if (r < 0 || m.isSystem || rows.at(r).estimated || (sameForLayout(messages.at(i), m) && layouts.contains(m.id)))
            continue;
        Row row = layOutAgain(rows.at(r), int(i), m, width);
        layouts[m.id] = cacheEntry(row, m, width, localDay(m.time));
        contentHeight += row.height - rows.at(r).height;
        rows[r] = std::move(row);
    }
    // A new bottom inset (the input plate grew or shrank) changes only the space below the rows.
    contentHeight += bottomInset - builtInset;
    builtInset = bottomInset;
    messages = list;
    builtReshape = Store::instance()->reshapedAt(key);
    return true;
}

void MessageView::finishRebuild(bool keepScroll, int fromBottom, const QList<Message> &list)
{
    Store *store = Store::instance();
    QScrollBar *bar = verticalScrollBar();
    updateRange();
    if (keepScroll)
        bar->setValue(fromBottom < 40 ? bar->maximum() : bar->maximum() - fromBottom);
    // Read at the bottom while messages pour in, the chat would hold every one of them for as
    // long as it stays open: the oldest go, far above what shows, and load again on the way up.
    if (list.size() > TrimFrom && bar->maximum() - bar->value() < 40 && !isComments && selected.isEmpty()
        && jumpTarget.isEmpty() && gaps.isEmpty()) {
        QTimer::singleShot(0, this, [this, trimmed = key] {
            const QScrollBar *b = verticalScrollBar();
            if (key == trimmed && b->maximum() - b->value() < 40 && selected.isEmpty())
                Store::instance()->trimFollowed(trimmed, TrimTo);
        });
    }

    if (!jumpTarget.isEmpty()) {
        double y = 12;
        bool found = false;
        for (qsizetype r = 0; r < rows.size(); ++r) {
            const Row &row = rows.at(r);
            if (row.kind == 0 && row.gapIndex < 0 && row.messageIndex >= 0 && row.messageIndex < messages.size()
                && messages.at(row.messageIndex).id == jumpTarget) {
                if (anyEstimated) {
                    // Rows above change height as they are laid out: sum them again.
                    settleAround(int(r));
                    y = 12;
                    for (qsizetype above = 0; above < r; ++above)
                        y += rows.at(above).height;
                }
                bar->setValue(int(y - viewport()->height() / 3.0));
                highlightId = jumpTarget;
                jumpTarget.clear();
                found = true;
                const QString lit = highlightId;
                Timer::singleShot(1600, this, [this, lit] {
                    if (highlightId == lit) {
                        highlightId.clear();
                        viewport()->update();
                    }
                });
                break;
            }
            y += row.height;
        }
        if (!found && !list.isEmpty()) {
            if (!store->historyComplete.contains(key) && jumpTries++ < 30)
                store->loadOlder(key);
            else
                jumpTarget.clear();
        }
    }
    viewport()->update();
}

MessageView::Row MessageView::layOutAgain(const Row &was, int index, const Message &m, int width)
{
    Row row;
    row.messageIndex = index;
    row.mine = was.mine;
    row.showName = was.showName;
    row.showAvatar = was.showAvatar;
    row.lastInRun = was.lastInRun;
    layoutMessage(row, m, width);
    ++layoutCount;
    return row;
}

MessageView::CachedLayout MessageView::cacheEntry(const Row &row, const Message &m, int width, const QDate &day) const
{
    CachedLayout c;
    c.message = m;
    c.width = width;
    c.generation = generation;
    c.selectionMode = !selected.isEmpty();
    c.mine = row.mine;
    c.showName = row.showName;
    c.showAvatar = row.showAvatar;
    c.lastInRun = row.lastInRun;
    c.row = row;
    c.day = day;
    return c;
}

void MessageView::updateRange()
{
    QScrollBar *bar = verticalScrollBar();
    const int h = viewport()->height();
    bar->setPageStep(h);
    bar->setRange(0, qMax(0, int(contentHeight) - h));
}

double MessageView::firstTop() const
{
    return qMax(0.0, viewport()->height() - contentHeight) + 12 - verticalScrollBar()->value();
}

double MessageView::rowHeight(const Row &row) const
{
    if (row.gapIndex >= 0) {
        if (row.gapIndex >= gaps.size())
            return 0;
        const double c = qBound(0.0, double(now() - gaps.at(row.gapIndex).start) / 220.0, 1.0);
        return row.height * (1 - (3 - 2 * c) * c * c);
    }
    if (row.isDivider && dividerFadeStart >= 0) {
        const double p = qBound(0.0, double(now() - dividerFadeStart - 400) / 220.0, 1.0);
        return row.height * (1 - (3 - 2 * p) * p * p);
    }
    return row.height;
}

double MessageView::rowTop(int index) const
{
    double top = firstTop();
    for (int i = 0; i < index && i < rows.size(); ++i)
        top += rowHeight(rows.at(i));
    return top;
}

const MessageView::Row *MessageView::rowAt(QPointF p, double *top) const
{
    double y = firstTop();
    for (const Row &row : rows) {
        const double h = rowHeight(row);
        if (p.y() >= y && p.y() < y + h) {
            if (row.gapIndex >= 0)
                return nullptr;
            if (top)
                *top = y;
            return &row;
        }
        y += h;
    }
    return nullptr;
}

const MessageView::Row *MessageView::rowOf(const QString &messageId, double *top) const
{
    double y = firstTop();
    for (const Row &row : rows) {
        if (row.gapIndex < 0 && row.kind == 0 && row.messageIndex >= 0 && row.messageIndex < messages.size()
            && messages.at(row.messageIndex).id == messageId) {
            if (top)
                *top = y;
            return &row;
        }
        y += rowHeight(row);
    }
    return nullptr;
}

const Message *MessageView::messageAt(QPointF p) const
{
    double top = 0;
    const Row *row = rowAt(p, &top);
    if (!row || row->kind != 0 || !row->bubble.translated(0, top).contains(p))
        return nullptr;
    if (row->messageIndex < 0 || row->messageIndex >= messages.size())
        return nullptr;
    return &messages.at(row->messageIndex);
}

void MessageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    scheduleRebuild(true);
}

void MessageView::scrollContentsBy(int, int)
{
    if (verticalScrollBar()->value() < 200 && !key.isEmpty() && !messages.isEmpty())
        Store::instance()->loadOlder(key);
    viewport()->update();
}

void MessageView::tick()
{
    const qint64 t = now();
    for (qsizetype i = dissolves.size() - 1; i >= 0; --i)
        if (t - dissolves.at(i).start > 1100 || t < dissolves.at(i).start)
            dissolves.removeAt(i);
    bool gapsDone = !gaps.isEmpty();
    for (const Gap &g : std::as_const(gaps))
        if (t - g.start < 220 && t >= g.start - 600)
            gapsDone = false;
    const bool dividerDone = dividerFadeStart >= 0 && t - dividerFadeStart > 620;
    // The message under the pointer stays under it while the divider closes: a click aimed at
    // it must not land on another. Heights follow the clock, so the place it must keep is the
    // one it had when the pointer came to rest over it, not the one of this moment.
    // A scroll made by anything else (the wheel, a jump) moves the pointer over other content:
    // that is what stays from then on.
    if (dividerFadeStart < 0 || pointer.y() < 0 || verticalScrollBar()->value() != pointerAnchorScroll) {
        pointerAnchorId.clear();
    }
    if (dividerFadeStart >= 0 && pointer.y() >= 0 && pointerAnchorId.isEmpty()) {
        double top = 0;
        const Row *row = rowAt(pointer, &top);
        if (row && row->kind == 0 && row->messageIndex >= 0 && row->messageIndex < messages.size()) {
            pointerAnchorId = messages.at(row->messageIndex).id;
            pointerAnchorTop = top;
        }
    }
    const QString anchorId = pointerAnchorId;
    bool rebuilt = false;
    if (gapsDone) {
        gaps.clear();
        if (!dividerDone) {
            rebuild(true);
            rebuilt = true;
        }
    }
    if (dividerDone) {
        dividerId.clear();
        dividerFadeStart = -1;
        rebuild(true);
        rebuilt = true;
    }
    if (!rebuilt) {
        QScrollBar *bar = verticalScrollBar();
        const bool atBottom = bar->maximum() - bar->value() < 40;
        double sum = 0;
        for (const Row &row : std::as_const(rows))
            sum += rowHeight(row);
        contentHeight = bottomInset + 20 + sum;
        builtInset = bottomInset;
        updateRange();
        if (atBottom)
            bar->setValue(bar->maximum());
    }
    double top = 0;
    if (!anchorId.isEmpty() && rowOf(anchorId, &top) && std::abs(top - pointerAnchorTop) >= 0.5) {
        QScrollBar *bar = verticalScrollBar();
        bar->setValue(bar->value() + int(std::lround(top - pointerAnchorTop)));
    }
    pointerAnchorScroll = verticalScrollBar()->value();
    if (dividerFadeStart < 0)
        pointerAnchorId.clear();
    if (dissolves.isEmpty() && gaps.isEmpty() && dividerFadeStart < 0)
        animTimer->stop();
    viewport()->update();
}

void MessageView::checkDivider(const Row &row, double top, double bottom)
{
    if (!row.isDivider || !(bottom > 0 && top < viewport()->height()))
        return;
    QScrollBar *bar = verticalScrollBar();
    if (dividerFadeStart >= 0 || dividerSeen || bar->maximum() - bar->value() >= 300 || !window()->isActiveWindow())
        return;
    dividerSeen = true;
    const QString seenIn = key;
    Timer::singleShot(2000, this, [this, seenIn] {
        if (key != seenIn || dividerId.isEmpty())
            return;
        dividerFadeStart = now();
        animTimer->start();
    });
}

void MessageView::paintEvent(QPaintEvent *event)
{
    flushRebuild();
    settleNearViewport();
    ++paintCount;
    ++paintSerial;
    // Only what was asked for is painted (a ring's turn, a chip's burst); the pictures the rest
    // of the viewport shows are still on screen, so they are forgotten only by a whole paint.
    const QRect asked = event->rect();
    const bool whole = asked.contains(viewport()->rect());
    if (whole) {
        paintedUrls.clear();
        paintedUnresolved = false;
        // Rings drawn here since the clock's last frame were drawn by paints this one replaces,
        // where the rows lay then: the next frame asks only for the rings this paint draws. (A
        // frame asking also for where a ring was before an arrival moved it finds no ring there
        // and would fall back to painting every row.)
        takeRingRegion(viewport());
    }
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Only what the ring clock asked for: nothing under or over the rings has changed since.
    const bool ringsOnly = askedOnlyRings(event->region()) && !whole;
    if (ringsOnly && paintRingFrame(p, event->region()))
        return;
    ringLayers.clear();
    const Theme &theme = Theme::instance();
    const QRectF area = viewport()->rect();
    // The wallpaper is drawn once per size and look, then copied.
    const QString wallKey = QStringLiteral("%1x%2:%3:%4:%5:%6").arg(viewport()->width()).arg(viewport()->height())
                                .arg(theme.wallpaper).arg(generation).arg(theme.dark).arg(devicePixelRatioF());
    if (wallKey != wallpaperKey || wallpaper.isNull()) {
        wallpaper = QPixmap(viewport()->size() * devicePixelRatioF());
        wallpaper.setDevicePixelRatio(devicePixelRatioF());
        QPainter wp(&wallpaper);
        paintChatWallpaper(&wp, area, theme.wallpaper);
        wallpaperKey = wallKey;
    }
    // Copied rect by rect of what was asked: the whole view is asked less the opaque input field
    // that floats over it, and through a clip with a hole the copy is blended span by span,
    // handed out to the thread pool, instead of being copied line by line.
    const QRegion region = event->region();
    for (const QRect &r : region) {
        if (region.rectCount() > 1)
            p.setClipRect(r);
        copyWallpaper(p, r);
    }
    p.setClipping(false);
    // The rows' pictures likewise (copyPicture).
    pieces = region.rectCount() > 1 ? region : QRegion();
    const auto done = qScopeGuard([this] { pieces = QRegion(); });

    const double h = viewport()->height();
    const double from = qMax(0, asked.top()), to = qMin(h, double(asked.bottom() + 1));
    double top = firstTop();
    for (const Row &row : std::as_const(rows)) {
        const double bottom = top + rowHeight(row);
        if (bottom >= from && top <= to && row.gapIndex < 0
            && (whole || event->region().intersects(QRect(0, int(top) - 1, viewport()->width(), int(bottom - top) + 3)))) {
            const bool hidden = row.messageIndex >= 0 && row.messageIndex < messages.size()
                                && !vanishing.isEmpty() && vanishing.contains(messages.at(row.messageIndex).id);
            if (!hidden)
                paintRow(p, row, top);
            checkDivider(row, top, bottom);
        }
        top = bottom;
        if (top > to)
            break;
    }
    if (whole && keepRowPictures) {
        // Pictures of rows gone from the screen are dropped (a paint that keeps none forgets none).
        for (auto it = pictures.begin(); it != pictures.end();)
            it = it->paint == paintSerial ? std::next(it) : pictures.erase(it);
    }
    paintDissolves(p);
    paintScrollButton(p, event->region());
    if (rows.isEmpty() && !greetingShown) {
        p.setFont(theme.font(14, 400));
        p.setPen(theme.muted);
        p.drawText(area, Qt::AlignCenter, QStringLiteral("Сообщений пока нет"));
    }
    bursts->paint(&p);
}

bool MessageView::keepsPicture(const Row &row, const Message *m) const
{
    if (row.gapIndex >= 0 || row.isDivider || row.estimated || row.height > viewport()->height())
        return false;
    if (row.kind == 1)
        return true;
    // Whatever moves by itself or answers the pointer is drawn every time: media, stickers,
    // polls, cards, voice, chips, buttons, comments, custom emoji; so are the user's own
    // bubbles, whose shade follows the viewport, and rows highlighted or selected.
    if (!m || !row.layout || (row.mine && !row.noBubble) || !m->attachments.isEmpty() || !m->reactions.isEmpty()
        || !m->inlineKeyboard.isEmpty() || row.commentsY >= 0 || !row.stickerRect.isNull() || !row.pollRect.isNull()
        || !row.cardRect.isNull() || !row.mediaRects.isEmpty() || row.speechBarY >= 0 || !row.transcript.isEmpty()
        || !row.customEmojiRuns.isEmpty() || !m->customEmoji.isEmpty())
        return false;
    return selected.isEmpty() && m->id != highlightId && m->id != selMessageId && !vanishing.contains(m->id);
}

size_t MessageView::pictureLook(const Row &row, const Message *m, int offset, const QRect &pixels) const
{
    // Everything the row's picture shows. The strings are hashed rather than the layout's
    // address: a layout made again may land where a freed one was.
    size_t seed = qHashMulti(0, offset, pixels.width(), pixels.height(), viewport()->width(), generation, readTicks,
                             Theme::instance().dark, row.kind, row.text);
    seed = qHashMulti(seed, row.height, row.bubble.x(), row.bubble.y(), row.bubble.width(), row.bubble.height(),
                      row.textOrigin.x(), row.textOrigin.y(), row.plainText, row.timeText, row.senderName);
    seed = qHashMulti(seed, row.mine, row.showName, row.lastInRun, row.noBubble, row.emojiOnly, row.emojiSize,
                      row.emojiRuns.size(), row.views, row.reactionsTimeY, row.timeInline, row.timeWidth);
    if (!m)
        return seed;
    seed = qHashMulti(seed, m->isRead, m->pending, m->isEdited, m->forwardedName, m->quoteAuthor, m->quoteText);
    if (!m->quoteAuthor.isEmpty())
        seed = qHashMulti(seed, Store::instance()->displayName(m->quoteAuthor));
    if (row.showName) {
        Person member;
        if (const Chat *c = chat())
            member = c->members.value(m->senderId);
        seed = qHashMulti(seed, member.statusEmoji, member.staffBadge, member.isComposer, member.isVip,
                          m->senderStatusEmoji, m->senderStaffBadge, m->senderIsComposer, m->senderIsVip);
    }
    return seed;
}


void MessageView::copyWallpaper(QPainter &p, const QRect &r) const
{
    const qreal ratio = wallpaper.devicePixelRatio();
    p.drawPixmap(QRectF(r), wallpaper, QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio));
}

void MessageView::copyPicture(QPainter &p, const QPointF &at, const QImage &picture) const
{
    // As with the wallpaper: the paint's own clip of several rectangles would send the copy down
    // Qt's slow path.
    if (pieces.isEmpty() || p.hasClipping())
        p.drawImage(at, picture);
    else
        copyRectByRect(&p, at, picture, pieces);
}

bool MessageView::ringFrameReady(qreal ratio, const QRegion &asked, bool opaque)
{
    const size_t look = qHashMulti(0, verticalScrollBar()->value(), viewport()->width(), viewport()->height(),
                                   qRound(ratio * 1024), generation, rows.size(), qRound64(firstTop() * 64),
                                   bottomInset, selected.size());
    if (animating() || !dissolves.isEmpty())
        return false;
    if (ringLayers.isEmpty() || look != ringLayersLook) {
        ringLayersLook = look;
        if (!makeRingLayers(ratio))
            return false;
    }
    return ringLayersCover(ringLayers, asked, opaque);
}

void MessageView::drawRingFrame(QPainter &p, const QRegion &asked)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const RingLayers &layers : std::as_const(ringLayers)) {
        if (!asked.intersects(layers.area))
            continue;
        layers.copyUnder(&p, asked);
        paintRingMotion(p, layers.avatar, layers.ring, &asked);
        layers.copyOver(&p, asked);
    }
}

bool MessageView::makeRingLayers(qreal ratio)
{
    ringLayers.clear();
    const int step = wholeStep(ratio);
    if (step == 0 || !keepRowPictures)
        return false;
    const double h = viewport()->height();
    const double S = selected.isEmpty() ? 0 : 38;
    // The turning rings on screen, with the rows they lie on.
    struct Found
    {
        int row;
        double top;
        RingLayers layers;
    };
    QList<Found> found;
    double top = firstTop();
    for (int i = 0; i < rows.size() && top <= h; ++i) {
        const Row &row = rows.at(i);
        const double bottom = top + rowHeight(row);
        const Message *m = row.messageIndex >= 0 && row.messageIndex < messages.size() ? &messages.at(row.messageIndex)
                                                                                      : nullptr;
        if (bottom >= 0 && m && row.kind == 0 && row.showAvatar && row.gapIndex < 0) {
            const Chat *c = chat();
            const QString ring = c ? c->members.value(m->senderId).ringColors : QString();
            if (ringMoves(ring)) {
                found.append({i, top, RingLayers(QRectF(S + 10, row.bubble.bottom() + top - 34, 34, 34), ring, step)});
            }
        }
        top = bottom;
    }
    for (int k = 0; k < found.size(); ++k)
        for (int j = k + 1; j < found.size(); ++j)
            if (found.at(k).layers.area.intersects(found.at(j).layers.area))
                return false; // one ring's layers would hold the other's motion
    const QSize size = viewport()->size();
    for (Found &f : found) {
        RingLayers &layers = f.layers;
        const QRect area = layers.area;
        for (QImage *image : {&layers.under, &layers.over}) {
            *image = layers.blank(ratio);
            QPainter q(image);
            q.setRenderHint(QPainter::Antialiasing);
            q.setRenderHint(QPainter::SmoothPixmapTransform);
            q.translate(-area.topLeft());
            q.setClipRect(area & QRect(QPoint(0, 0), size));
            const bool under = image == &layers.under;
            if (under)
                copyWallpaper(q, area);
            double rowTop = firstTop();
            ringsStill = true;
            for (int i = 0; i < rows.size() && rowTop <= area.bottom() + 1; ++i) {
                const Row &row = rows.at(i);
                const double bottom = rowTop + rowHeight(row);
                if ((under ? i <= f.row : i > f.row) && bottom >= area.top() - 3 && row.gapIndex < 0)
                    paintRow(q, row, rowTop);
                rowTop = bottom;
            }
            ringsStill = false;
            if (!under)
                paintScrollButton(q, QRegion(area));
        }
        layers.settle(size);
        ringLayers.append(layers);
    }
    return !ringLayers.isEmpty();
}

void MessageView::paintRow(QPainter &p, const Row &row, double top)
{
    const Message *m = row.messageIndex >= 0 && row.messageIndex < messages.size() ? &messages.at(row.messageIndex)
                                                                                  : nullptr;
    // Pictures are kept for a painter that maps the viewport onto the device by a plain scale
    // (the screen's pixel ratio), the only one whose pictures can be copied as drawn.
    const QTransform &device = p.deviceTransform();
    const double ratio = device.m11();
    const int step = device.type() <= QTransform::TxScale && ratio > 0 && device.m22() == ratio ? wholeStep(ratio) : 0;
    // An avatar with a ring is drawn over its row, a still one with it: the ring's frames then
    // draw only the ring over the row.
    Person sender;
    if (m && row.kind == 0 && row.showAvatar) {
        if (const Chat *c = chat())
            sender = c->members.value(m->senderId);
    }
    const bool avatarApart = !sender.ringColors.isEmpty();
    if (!keepRowPictures || step == 0 || !keepsPicture(row, m)) {
        ++rowPaintCount;
        // A row taller than the viewport draws only the lines of its text that show; for any
        // other the clip would cost more than it saves.
        if (row.height > viewport()->height())
            textShown = QRectF(viewport()->rect());
        avatarsApart = avatarApart;
        paintMessage(p, row, top, true);
        avatarsApart = false;
        textShown = QRectF();
        if (avatarApart)
            paintRowAvatar(p, *m, row.bubble.translated(0, top));
        return;
    }
    const int vw = viewport()->width();
    int left = 0, right = vw;
    if (row.kind == 0 && !row.noBubble) {
        left = row.showAvatar && !avatarApart ? 0 : qMax(0, int(std::floor(row.bubble.left())) - 2);
        right = qMin(vw, int(std::ceil(row.bubble.right())) + 2);
    }
    // The picture's corner stands on a whole logical and a whole device pixel at once, so that
    // the picture lands on the very device pixels a direct draw covers; the row keeps its
    // fraction of a pixel inside it. A row moved by a whole number of steps (every arrival at
    // the bottom moves them by whole pixels) copies it as it is.
    constexpr int margin = 3;
    const double cornerX = std::floor(double(left) / step) * step;
    const double cornerY = std::floor((top - margin) / step) * step;
    const auto pixelsTo = [&](int rightEdge) {
        return QRect(qRound(cornerX * ratio), qRound(cornerY * ratio), int(std::ceil((rightEdge - cornerX) * ratio)),
                     int(std::ceil((top + std::ceil(row.height) + margin + 1 - cornerY) * ratio)));
    };
    const int offset = qRound((top - cornerY) * 64);
    // The look holds all that decides how far the name line reaches, so that is measured only
    // when the picture is drawn.
    size_t look = qHashMulti(pictureLook(row, m, offset, pixelsTo(right)), ratio);
    if (row.showAvatar && m)
        look = qHashMulti(look, avatarApart, sender.avatarUrl, sender.displayName, m->senderAvatarUrl, m->senderName);
    RowPicture &picture = pictures[m ? m->id : QLatin1Char('\1') + row.text];
    if (picture.image.isNull() || picture.look != look) {
        if (m && row.kind == 0 && !row.noBubble && row.showName)
            right = qMax(right, qMin(vw, int(std::ceil(nameLineRight(row, *m))) + 2));
        picture.image = QImage(pixelsTo(right).size(), QImage::Format_ARGB32_Premultiplied);
        picture.image.setDevicePixelRatio(ratio);
        picture.image.fill(Qt::transparent);
        picture.look = look;
        QPainter pp(&picture.image);
        pp.setRenderHints(p.renderHints());
        pp.translate(-cornerX, -cornerY);
        // What the drawing asks for is noted with the picture: it is noted again at every paint
        // that copies the picture, and its arrival draws the picture anew.
        const QSet<QString> before = std::exchange(paintedUrls, {});
        const bool unresolvedBefore = std::exchange(paintedUnresolved, false);
        avatarsApart = avatarApart;
        ++rowPaintCount;
        paintMessage(pp, row, top, true);
        avatarsApart = false;
        picture.urls = std::exchange(paintedUrls, before);
        picture.unresolved = std::exchange(paintedUnresolved, unresolvedBefore);
    }
    picture.paint = paintSerial;
    paintedUrls.unite(picture.urls);
    paintedUnresolved = paintedUnresolved || picture.unresolved;
    copyPicture(p, QPointF(cornerX, cornerY), picture.image);
    if (avatarApart)
        paintRowAvatar(p, *m, row.bubble.translated(0, top));
}

void MessageView::paintScrollButton(QPainter &p, const QRegion &asked)
{
    QScrollBar *bar = verticalScrollBar();
    if (bar->maximum() - bar->value() < 300) {
        newBelow = 0;
        return;
    }
    const Theme &theme = Theme::instance();
    const QRectF square(viewport()->width() - 62, viewport()->height() - bottomInset - 62, 44, 44);
    // With its badge beside it.
    if (!asked.intersects(square.adjusted(-2, -12, 6, 2).toAlignedRect()))
        return;
    p.save();
    // The button looks the same on every repaint: drawn once and kept.
    const auto drawButton = [&](QPainter *q) {
        q->setPen(QPen(theme.border, 1));
        q->setBrush(theme.control);
        q->drawEllipse(square);
        const QPointF c = square.center();
        QPen chevron(theme.subtext, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        q->setPen(chevron);
        q->drawPolyline(QPolygonF{QPointF(c.x() - 7, c.y() - 3), QPointF(c.x(), c.y() + 4), QPointF(c.x() + 7, c.y() - 3)});
    };
    QString key = QStringLiteral("scroll-down:");
    putKey(key, (qint64(theme.border.rgba()) << 32) | theme.control.rgba());
    putKey(key, theme.subtext.rgba());
    if (!drawCachedPicture(&p, square.adjusted(-1, -1, 1, 1), key, drawButton, true))
        drawButton(&p);
    p.restore();
    if (newBelow > 0)
        paintBadge(&p, QPointF(square.right() + 4, square.top() + 2), newBelow, theme.accent);
}
