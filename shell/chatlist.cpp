/*
 * Keeps the chat column's rows as plain records and works out where each lies, what a click or key
 * hits and which signal follows. Store changes pass through a frame gate to rebuild, which filters
 * the chats, merges in the service's hits, sets the scroll range and asks for a repaint of changed
 * rows. Row numbers run in a fixed order that the index helpers share: archive row, chats, found
 * header and rows, messages header and rows. While the list is hidden the gate holds rebuilds
 * back, so readers run an owed one first.
 */
#include "shell/chatlist.h"

#include "core/clock.h"
#include "services/images.h"
#include "store/store.h"
#include "ui/avatar.h"
#include "ui/framegate.h"
#include "ui/scrollthumb.h"
#include "ui/paintcache.h"
#include "ui/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

namespace {

constexpr int HeaderHeight = 34;
constexpr int SearchDelayMs = 400;

} // namespace

// The timer and the gate must exist before the connections and the closing rebuild, which uses the
// gate. That rebuild is called directly, past the held gate, so the list has its rows before it is
// first shown.
ChatList::ChatList(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    // Every paint fills what it repaints: nothing beneath the list needs painting first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(Theme::instance().rowHeight / 2);
    ScrollThumb::attach(this);

    searchTimer = new Timer(this);
    searchTimer->setSingleShot(true);
    searchTimer->setInterval(SearchDelayMs);
    rebuildGate = new FrameGate([this] { rebuild(); }, this, FrameGate::BurstFrameMs);
    rebuildGate->hold(true); // until shown

    followRingClock(this, viewport());
    connect(Store::instance(), &Store::chatsChanged, rebuildGate, &FrameGate::request);
    connect(Store::instance(), &Store::foldersChanged, rebuildGate, &FrameGate::request);
    // "печатает…" takes a row's second line: only the rows whose line changed repaint.
    connect(Store::instance(), &Store::typingChanged, this, [this] { updateChangedRows(); });
    // Emoji pictures and avatars arrive late; a cached line would keep the gap.
    connect(Images::instance(), &Images::ready, viewport(), [this] {
        clearCachedPictures();
        ringRows.clear();
        viewport()->update();
    });
    // The row height belongs to the theme, so the scroll range is computed again. The full update
    // is needed as well, since rebuild itself asks only for rows whose content changed.
    connect(&Theme::instance(), &Theme::changed, this, [this] {
        clearCachedPictures();
        ringRows.clear();
        rebuild();
        viewport()->update();
    });
    connect(searchTimer, &Timer::timeout, this, &ChatList::search);
    rebuild();
}

ChatList::~ChatList() = default;

// The comparison is strict: a last message with the same time as the archiving leaves the chat
// archived, and so does having no last message.
bool ChatList::listsAsArchived(const Chat &c)
{
    if (!c.archivedAt.isValid())
        return false;
    const bool revived = !c.isMuted && c.hasLastMessage && c.lastMessage.time > c.archivedAt;
    return !revived;
}

// A query looks through archived and ordinary chats alike; showArchive matters only without one.
// The archive numbers cover the selected folder and ignore the query.
ChatList::Filtered ChatList::filter(const QList<Chat> &chats, const QList<Folder> &folders,
                                    const QString &folderId, const QString &query,
                                    bool showArchive, const QString &myId)
{
    Filtered out;
    QSet<QString> allowed;
    // Kept apart from the set being empty: a folder without chats must show nothing, while an id
    // that matches no folder shows every chat.
    bool filtered = false;
    for (const Folder &f : folders) {
        if (f.id == folderId) {
            filtered = true;
            allowed = QSet<QString>(f.chatIds.begin(), f.chatIds.end());
            break;
        }
    }
    out.shown.reserve(filtered ? allowed.size() : chats.size());
    for (const Chat &c : chats) {
        if (filtered && !allowed.contains(c.id))
            continue;
        const bool archived = listsAsArchived(c);
        if (archived) {
            ++out.archivedCount;
            out.archivedUnread += c.unreadCount;
        }
        if (query.isEmpty()) {
            if (archived != showArchive)
                continue;
        } else if (!c.title(myId).contains(query, Qt::CaseInsensitive)) {
            continue;
        }
        out.shown.append(c);
    }
    return out;
}

void ChatList::rebuild()
{
    // Comes first because hasArchiveRow and rowCount, used below, call settleIfHidden: on a hidden
    // list with a rebuild still owed they would enter this method again.
    rebuildGate->settled();
    ++rebuildCount;
    const Store &store = *Store::instance();
    const QString myId = store.myId();
    Filtered f = filter(store.chats, store.folders, folderId, query, showArchive, myId);
    shown = std::move(f.shown);
    archivedCount = f.archivedCount;
    archivedUnread = f.archivedUnread;
    // The second pass runs with showArchive off, so the recursion ends after one step; it adds one
    // more to rebuildCount.
    if (showArchive && archivedCount == 0) {
        // The archive closes itself once nothing is left in it.
        showArchive = false;
        rebuild();
        return;
    }

    foundRows.clear();
    if (!query.isEmpty()) {
        QSet<QString> chatIds;
        // People with a direct chat are left out of the found section because that chat is already
        // the user's own; the user and records without an id are left out too.
        QSet<QString> peers;
        chatIds.reserve(store.chats.size());
        for (const Chat &c : store.chats) {
            chatIds.insert(c.id);
            if (c.type == QLatin1String("Direct"))
                peers.insert(c.peerId);
        }
        for (const Person &p : userHits) {
            if (p.id.isEmpty() || p.id == myId || peers.contains(p.id))
                continue;
            FoundRow row;
            row.isUser = true;
            row.person = p;
            foundRows.append(row);
        }
        // Compared with all of the store's chats, not just those shown, so a chat hidden by the
        // folder or the archive is not offered for joining.
        for (const Chat &c : chatHits) {
            if (c.id.isEmpty() || chatIds.contains(c.id))
                continue;
            FoundRow row;
            row.chat = c;
            foundRows.append(row);
        }
    }

    const int total = rowTop(rowCount());
    QScrollBar *bar = verticalScrollBar();
    // A total of 600 in a viewport of 400 gives a range of 0 to 200; a list shorter than the
    // viewport gives 0 instead of a negative maximum.
    bar->setRange(0, qMax(0, total - viewport()->height()));
    bar->setPageStep(viewport()->height());
    updateChangedRows();
}

// The cast lets const readers bring the rows up to date: the rebuild they trigger is one the store
// has already asked for.
void ChatList::settle() const
{
    if (rebuildGate->owed())
        const_cast<ChatList *>(this)->rebuild();
}

void ChatList::settleIfHidden() const
{
    // Nothing of a hidden list was seen: whoever looks at it (a test, a render, a click sent to
    // it) looks at the store's state.
    if (!isVisible())
        settle();
}

// The reference is to the member that the next rebuild replaces, so copy what must outlive it.
const QList<Chat> &ChatList::shownChats() const
{
    settle();
    return shown;
}

const QList<ChatList::FoundRow> &ChatList::foundSection() const
{
    settle();
    return foundRows;
}

const QList<ChatList::MessageHit> &ChatList::messageSection() const
{
    settle();
    return messageHits;
}

bool ChatList::archiveMode() const
{
    settle();
    return showArchive;
}

// In archive mode the row stays even at a count of zero, as it is also the way back.
bool ChatList::hasArchiveRow() const
{
    settleIfHidden();
    return query.isEmpty() && folderId.isEmpty() && (showArchive || archivedCount > 0);
}

int ChatList::chatIndex(int row) const
{
    return hasArchiveRow() ? row - 1 : row;
}

// The number of rows above the found section. It is returned even when nothing was found, so
// callers check foundRows before treating it as a header.
int ChatList::foundHeaderRow() const
{
    return int(shown.size()) + (hasArchiveRow() ? 1 : 0);
}

// With the archive row, 5 chats and 2 found rows, the found header is row 6 and this one is 6 + 2
// + 1 = 9. Three message hits then make rowCount 13.
int ChatList::messagesHeaderRow() const
{
    const int found = foundHeaderRow();
    return foundRows.isEmpty() ? found : found + int(foundRows.size()) + 1;
}

int ChatList::rowCount() const
{
    settleIfHidden();
    const int messages = messagesHeaderRow();
    return messageHits.isEmpty() ? messages : messages + int(messageHits.size()) + 1;
}

int ChatList::rowHeightAt(int row) const
{
    if ((row == foundHeaderRow() && !foundRows.isEmpty())
        || (row == messagesHeaderRow() && !messageHits.isEmpty()))
        return HeaderHeight;
    return Theme::instance().rowHeight;
}

// The top of a row (or, for row == rowCount(), the total height): every row is rowHeight tall
// except the at most two section headers, so the sum is arithmetic rather than a walk.
int ChatList::rowTop(int row) const
{
    const int r = Theme::instance().rowHeight;
    // Starts as if all rows were equal, then corrects for each header above. With r = 64 and the
    // found header at row 6, row 7 starts at 448 + 34 - 64 = 418.
    int top = row * r;
    if (!foundRows.isEmpty() && row > foundHeaderRow())
        top += HeaderHeight - r;
    if (!messageHits.isEmpty() && row > messagesHeaderRow())
        top += HeaderHeight - r;
    return top;
}

int ChatList::rowAt(int y) const
{
    settleIfHidden();
    const int pos = y + verticalScrollBar()->value();
    if (pos < 0)
        return -1;
    const int r = Theme::instance().rowHeight;
    if (r <= 0)
        return -1;
    const int count = rowCount();
    // First guess by uniform height, then correct for the headers before it.
    int row = qMin(pos / r, count);
    // With the same numbers, position 420 is first guessed as row 6, and the second loop moves it
    // to row 7, which starts at 418. The first loop serves the opposite case, headers taller than
    // rows.
    while (row > 0 && rowTop(row) > pos)
        --row;
    while (row < count && rowTop(row + 1) <= pos)
        ++row;
    return row < count ? row : -1;
}

void ChatList::setCurrent(const QString &chatId)
{
    currentId = chatId;
    viewport()->update();
}

void ChatList::setFolder(const QString &id)
{
    folderId = id;
    rebuild();
    scrollTo(0);
}

void ChatList::setQuery(const QString &text)
{
    query = text.trimmed();
    // Each keystroke restarts the delay, so the service is asked only after a pause. Under two
    // characters nothing is asked and earlier hits are dropped, but the local filter applies at
    // once.
    if (query.size() > 1)
        searchTimer->start();
    else
        cancelSearch();
    rebuild();
}

void ChatList::forgetResults()
{
    cancelSearch();
    rebuild();
}

// Clears the hits but not foundRows, which was built from them; setQuery and forgetResults
// therefore rebuild right after.
void ChatList::cancelSearch()
{
    ++searchSerial;
    messageHits.clear();
    userHits.clear();
    chatHits.clear();
    searchTimer->stop();
}

void ChatList::scrollTo(int value)
{
    verticalScrollBar()->setValue(value);
    viewport()->update();
}

void ChatList::mousePressEvent(QMouseEvent *event)
{
    settleIfHidden();
    if (event->button() != Qt::LeftButton)
        return;
    const int row = rowAt(qRound(event->position().y()));
    if (row < 0)
        return;
    // Sections are tested from the bottom of the order that needs offsets: without found rows both
    // numbers are equal and the first branch cannot match. Headers swallow the click.
    const int found = foundHeaderRow();
    const int messages = messagesHeaderRow();
    if (row >= found && row < messages) {
        if (row == found)
            return;
        const FoundRow &hit = foundRows.at(row - found - 1);
        if (hit.isUser)
            Q_EMIT openedUser(hit.person.id);
        else
            Q_EMIT joinAsked(hit.chat.id, hit.chat.name, hit.chat.type == QLatin1String("Channel"));
        return;
    }
    if (row >= messages) {
        if (row == messages)
            return;
        // A copy, so the signal's arguments stay valid even if a slot clears messageHits.
        const MessageHit hit = messageHits.at(row - messages - 1);
        currentId = hit.chatId;
        viewport()->update();
        Q_EMIT openedMessage(hit.chatId, hit.messageId, hit.sentAt);
        return;
    }
    if (hasArchiveRow() && row == 0) {
        showArchive = !showArchive;
        rebuild();
        scrollTo(0);
        return;
    }
    currentId = shown.at(chatIndex(row)).id;
    viewport()->update();
    Q_EMIT opened(currentId);
}

void ChatList::mouseMoveEvent(QMouseEvent *event)
{
    const int row = rowAt(qRound(event->position().y()));
    if (row != hoverRow) {
        hoverRow = row;
        viewport()->update();
    }
}

void ChatList::leaveEvent(QEvent *event)
{
    QAbstractScrollArea::leaveEvent(event);
    hoverRow = -1;
    viewport()->update();
}

void ChatList::keyPressEvent(QKeyEvent *event)
{
    settleIfHidden();
    if (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (shown.isEmpty())
        return;
    // Stays -1 when the open chat is not among the shown ones; Down then gives 0 and Up gives -2,
    // bounded to 0, so both pick the first chat.
    int cur = -1;
    for (int i = int(shown.size()) - 1; i >= 0; --i) {
        if (shown.at(i).id == currentId) {
            cur = i;
            break;
        }
    }
    const int target = qBound(0, event->key() == Qt::Key_Down ? cur + 1 : cur - 1,
                              int(shown.size()) - 1);
    currentId = shown.at(target).id;

    const int r = Theme::instance().rowHeight;
    // Chats come before both headers, so plain multiples of the row height are exact here.
    const int top = r * (hasArchiveRow() ? target + 1 : target);
    QScrollBar *bar = verticalScrollBar();
    // Scrolls just far enough: in a viewport of 400 at value 0, a row from 384 to 448 moves the
    // value to 48.
    if (top < bar->value())
        bar->setValue(top);
    else if (viewport()->height() + bar->value() < top + r)
        bar->setValue(top + r - viewport()->height());
    viewport()->update();
    Q_EMIT opened(currentId);
}

void ChatList::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    rebuildGate->hold(false);
}

void ChatList::hideEvent(QHideEvent *event)
{
    QAbstractScrollArea::hideEvent(event);
    rebuildGate->hold(true);
}

// The scroll range and page step depend on the viewport's height.
void ChatList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    rebuild();
}

Person chatPeer(const Chat &chat)
{
    if (!chat.isDirect())
        return Person();
    return chat.members.value(chat.peerId);
}

// An empty result can mean a group or channel, a peer missing from the members, or a peer without
// ring colours.
QString chatPeerRing(const Chat &chat)
{
    return chat.isDirect() ? chat.members.value(chat.peerId).ringColors : QString();
}
