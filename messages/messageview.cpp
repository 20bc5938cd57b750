// The message view's set-up and the operations its owner calls.
#include "messages/messageview.h"

#include "ui/framegate.h"

#include "core/clock.h"
#include "core/hub.h"
#include "messages/messagegeometry.h"
#include "messages/reactionbursts.h"
#include "platform/freedmemory.h"
#include "services/images.h"
#include "services/player.h"
#include "services/posters.h"
#include "services/resolver.h"
#include "services/speech.h"
#include "store/store.h"
#include "ui/avatar.h"
#include "ui/scrollthumb.h"
#include "ui/theme.h"

#include <QScrollBar>

MessageView::MessageView(QWidget *parent) : QAbstractScrollArea(parent)
{
    bursts = std::make_unique<ReactionBursts>(viewport());
    animTimer = new Timer(this);
    animTimer->setInterval(16);
    connect(animTimer, &Timer::timeout, this, &MessageView::tick);

    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(40);
    setFocusPolicy(Qt::StrongFocus);
    ScrollThumb::attach(this);

    followRingClock(this, viewport());
    // Messages pouring into the chat (a busy group) are built and drawn at most 20 times a
    // second: each arrival moves every row, and the whole view is drawn again for it. One after a
    // quiet moment still shows at once.
    arrivals = new FrameGate([this] { scheduleRebuild(true); }, this, FrameGate::BurstFrameMs);
    connect(Store::instance(), &Store::messagesChanged, this, [this](const QString &changed) {
        if (changed == key)
            arrivals->request();
    });
    Speech *speech = Speech::instance();
    connect(speech, &Speech::changed, this, [this] {
        // Voice rows and the row that had the read-aloud bar, and the one that gets it now.
        forgetLayouts(speechRows);
        layouts.remove(Speech::instance()->current);
        layoutsDropped = true;
        scheduleRebuild(true);
    });
    connect(speech, &Speech::progress, viewport(), qOverload<>(&QWidget::update));
    static bool relayed = false;
    if (!relayed) {
        relayed = true;
        connect(speech, &Speech::problem, Store::instance(), &Store::problem);
    }
    connect(Images::instance(), &Images::ready, this, &MessageView::onImageReady);
    connect(Images::instance(), &Images::frameChanged, this, [this](const QString &url) {
        if (paintedUrls.contains(url))
            viewport()->update();
    });
    connect(Resolver::instance(), &Resolver::resolved, this, [this] {
        for (auto it = pictures.begin(); it != pictures.end();)
            it = it->unresolved ? pictures.erase(it) : std::next(it);
        if (paintedUnresolved)
            viewport()->update();
        if (resolverRows.isEmpty())
            return;
        forgetLayouts(resolverRows);
        scheduleRebuild(true);
    });
    connect(Player::instance(), &Player::changed, viewport(), qOverload<>(&QWidget::update));
    connect(Posters::instance(), &Posters::ready, this, [this] {
        if (!posterRows.isEmpty()) {
            forgetLayouts(posterRows);
            scheduleRebuild(true);
        } else if (!paintedUrls.isEmpty()) {
            viewport()->update();
        }
    });
    connect(&Theme::instance(), &Theme::changed, this, [this] {
        ++generation;
        scheduleRebuild(true);
    });
    // A chip that comes to rest fully visible is looked at again once the list is still: one
    // timer, restarted by every scroll step, so a long scroll gives one repaint after it.
    settleTimer = new Timer(this);
    settleTimer->setSingleShot(true);
    settleTimer->setInterval(320);
    connect(settleTimer, &Timer::timeout, viewport(), qOverload<>(&QWidget::update));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        lastScrollAt = now();
        settleTimer->start();
    });
}

MessageView::~MessageView()
{
    if (shownIn)
        shownIn->viewClosed(key);
}

qint64 MessageView::now() const
{
    return Clock::instance().monotonicMs();
}

const Chat *MessageView::chat() const
{
    return Store::instance()->chat(isComments ? commentsChatId : key);
}

void MessageView::setChat(const QString &newKey)
{
    // A long chat left: its rows, layouts and pictures go, many small blocks at once.
    const bool largeRelease = messages.size() >= 400;
    Store *store = Store::instance();
    store->viewOpened(newKey);
    if (shownIn)
        shownIn->viewClosed(key);
    shownIn = store;
    key = newKey;
    selMessageId.clear();
    selecting = false;
    selStart = selEnd = -1;
    jumpTarget.clear();
    highlightId.clear();
    if (!selected.isEmpty()) {
        selected.clear();
        emit selectionChanged(0);
    }
    dividerId.clear();
    dividerFadeStart = -1;
    dividerSeen = false;
    dissolves.clear();
    gaps.clear();
    pictures.clear();
    messages.clear();
    seenReactions.clear();
    lastMessageId.clear();
    newBelow = 0;
    layouts.clear();
    layoutsDropped = true;
    layoutUrls.clear();
    resolverRows.clear();
    speechRows.clear();
    posterRows.clear();

    const Chat *c = Store::instance()->chat(key);
    unreadAtOpen = c ? c->unreadCount : 0;
    dividerPending = true;
    commentsChatId.clear();
    isComments = splitCommentsKey(key, &commentsChatId, nullptr);
    channelMode = c && c->isChannel();
    if (!c || c->isDirect() || c->isChannel())
        showSenders = isComments;
    else
        showSenders = true;
    rows.clear();
    if (largeRelease)
        platform::returnFreedMemory();
    rebuild(false);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void MessageView::jumpTo(const QString &messageId)
{
    jumpTarget = messageId;
    jumpTries = 0;
    rebuild(false);
}

void MessageView::setBottomInset(int pixels)
{
    if (pixels == bottomInset)
        return;
    bottomInset = pixels;
    scheduleRebuild(true);
}

void MessageView::scrollToBottom()
{
    flushRebuild();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QPoint MessageView::messageCenter(const QString &messageId) const
{
    flushRebuild();
    double top = 0;
    if (const Row *row = rowOf(messageId, &top)) {
        const QRectF b = row->bubble.translated(0, top);
        if (b.bottom() > 0 && b.top() < viewport()->height())
            return viewport()->mapToGlobal(b.center().toPoint());
    }
    return viewport()->mapToGlobal(QPoint(viewport()->width() / 2, viewport()->height() - 80));
}

QList<Message> MessageView::selectedMessages() const
{
    QList<Message> out;
    for (const Message &m : Store::instance()->messages(key))
        if (selected.contains(m.id))
            out.append(m);
    return out;
}

void MessageView::clearSelection()
{
    if (selected.isEmpty())
        return;
    selected.clear();
    rebuild(true);
    viewport()->update();
    emit selectionChanged(0);
}

void MessageView::selectLast(int n)
{
    const QList<Message> &list = Store::instance()->messages(key);
    for (qsizetype i = list.size() - 1, taken = 0; i >= 0 && taken < n; --i, ++taken)
        selected.insert(list.at(i).id);
    rebuild(true);
    viewport()->update();
    emit selectionChanged(int(selected.size()));
}

void MessageView::toggleSelected(const QString &messageId)
{
    const bool was = !selected.isEmpty();
    if (!selected.remove(messageId))
        selected.insert(messageId);
    if (was != !selected.isEmpty())
        rebuild(true);
    viewport()->update();
    emit selectionChanged(int(selected.size()));
}

const QStringList &MessageView::defaultReactions()
{
    return defaultReactionList();
}

QRegion MessageView::ringsToDraw(const QRegion &rings) const
{
    QRegion clear;
    for (const QRect &r : rings)
        clear += clearOfOverlays(r);
    return clear;
}

QRegion MessageView::clearOfOverlays(const QRect &area) const
{
    QRegion clear(area);
    const QWidget *parent = parentWidget();
    if (!parent)
        return clear;
    // Asked at every frame of a ring: the siblings below this one are passed over unexamined.
    const QObjectList &siblings = parent->children();
    const QPoint offset = viewport()->mapFrom(parent, QPoint(0, 0));
    for (qsizetype i = siblings.indexOf(this) + 1; i > 0 && i < siblings.size(); ++i) {
        if (!siblings.at(i)->isWidgetType())
            continue;
        const auto *w = static_cast<const QWidget *>(siblings.at(i));
        // Layers that clicks pass through (the send effects') lie over everything and draw
        // only now and then: the rings move under them.
        const QRect over(w->pos() + offset, w->size());
        if (over.intersects(area) && !w->isWindow() && w->isVisible()
            && !w->testAttribute(Qt::WA_TransparentForMouseEvents))
            clear -= over;
    }
    return clear;
}

bool MessageView::animating() const
{
    return animTimer->isActive() || !bursts->isEmpty();
}

void MessageView::toggleReaction(const QString &messageId, const QString &emoji)
{
    // The hub drops what it cannot send; the user hears why instead of seeing nothing happen.
    if (!Hub::instance()->isConnected()) {
        emit Store::instance()->problem(QStringLiteral("Нет связи"));
        return;
    }
    Store::instance()->toggleReaction(key, messageId, emoji);
}
