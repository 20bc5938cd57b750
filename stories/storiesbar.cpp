/*
 * Draws a horizontally scrolled strip of story circles and turns clicks on it into requests to
 * compose a story or to open someone's. Changes in the feed, the user's profile and the chats lead
 * to rebuild(), which fills items and asks for a repaint only if the circles or the scroll came
 * out different. Painting and hit testing each work out positions from the index, scroll and the
 * same constants, so a layout change has to be made in both. The mouse handlers rely on index 0
 * being the user's own circle, the one with the plus badge.
 */
#include "stories/storiesbar.h"

#include "services/images.h"
#include "stories/feed.h"
#include "store/store.h"
#include "ui/avatar.h"
#include "ui/framegate.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QConicalGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace {
// Circle i has its slot at i * 82 + 8 - scroll and its centre 41 px further in; centreY is the
// middle of the 59 px ring that starts at y 6.5.
constexpr double slot = 82;
constexpr double margin = 8;
constexpr double centreY = 36;

// QPainter::drawArc takes whole sixteenths of a degree, so 84.95 degrees becomes 1359.
int sixteenths(double degrees)
{
    return int(std::round(degrees * 16));
}
} // namespace

StoriesBar::StoriesBar(QWidget *parent)
    : QWidget(parent)
{
    // Without tracking, move events come only while a button is held, and hovering would show
    // nothing.
    setMouseTracking(true);
    setFixedHeight(92);
    connect(story::Feed::instance(), &story::Feed::changed, this, &StoriesBar::rebuild);
    connect(Store::instance(), &Store::meChanged, this, &StoriesBar::rebuild);
    // Only the members' rings matter here: a burst of messages rebuilds the bar 20 times a second.
    chatsGate = new FrameGate([this] { rebuild(); }, this, FrameGate::BurstFrameMs);
    connect(Store::instance(), &Store::chatsChanged, chatsGate, &FrameGate::request);
    connect(Images::instance(), &Images::ready, this, qOverload<>(&QWidget::update));
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
    // Has to follow the creation of chatsGate, which rebuild() uses at once. It also puts the own
    // circle into items before the first paint or mouse event.
    rebuild();
}

QSize StoriesBar::sizeHint() const
{
    return QSize(320, 92);
}

// The 16 is the margin at both ends. Five circles in a 320 px bar give 5 * 82 + 16 - 320 = 106; a
// row that fits gives 0.
double StoriesBar::maxScroll() const
{
    return std::max(0.0, double(items.size()) * slot + 16 - width());
}

void StoriesBar::rebuild()
{
    chatsGate->settled();
    const Store *store = Store::instance();
    const Person me = store->me;
    const QString myId = store->myId();
    QHash<QString, QString> rings;
    // Feed groups are given their ring colours from chat members. A user met in several chats gets
    // the colours of the last one that has any; empty ones do not overwrite them.
    for (const Chat &c : store->chats)
        for (auto it = c.members.cbegin(); it != c.members.cend(); ++it)
            if (!it.value().ringColors.isEmpty())
                rings.insert(it.key(), it.value().ringColors);

    const story::Feed *feed = story::Feed::instance();
    // The chat list changes with every message that arrives; the circles seldom do.
    const QList<Item> before = std::move(items);
    items.clear();
    Item own;
    own.userId = myId;
    own.name = QStringLiteral("Моя история");
    own.avatarUrl = me.avatarUrl;
    own.ring = me.ringColors;
    const story::Group *mine = feed->group(myId);
    own.hasStory = mine != nullptr;
    own.vip = !me.ringColors.isEmpty();
    if (mine)
        own.unviewedRuns = story::unseenRuns(*mine);
    items.append(own);
    // The user's own group is skipped here because it already stands first, present even when
    // there is no story.
    for (const story::Group &g : feed->groups) {
        if (g.userId == myId)
            continue;
        Item item;
        item.userId = g.userId;
        item.name = g.displayName;
        item.avatarUrl = g.avatarUrl;
        item.ring = rings.value(g.userId);
        item.hasStory = true;
        item.vip = g.isVip;
        item.unviewedRuns = story::unseenRuns(g);
        items.append(item);
    }
    // A shorter row or a wider bar can leave scroll past the new end, so it is clamped before the
    // comparison; a changed scroll needs a paint even if the circles are equal.
    const double scrolled = std::clamp(scroll, 0.0, maxScroll());
    if (items == before && scrolled == scroll)
        return;
    scroll = scrolled;
    update();
}

// Gives the circle whose slot holds x, or -1 right of the last one. With scroll 0, x = 95 gives 87
// / 82, so circle 1.
int StoriesBar::indexAt(double x) const
{
    const double at = (x + scroll - margin) / slot;
    if (at < 0 && at > -1) // truncation toward zero puts the left margin on the first circle
        return 0;
    const int i = int(at);
    return i >= 0 && i < items.size() ? i : -1;
}

// Tests a disc of radius 19 (361 is 19 squared) around the badge centre that paintEvent() uses,
// more generous than the 14.5 px drawn. Unscrolled it spans x 48.72 to 86.72, inside the first
// slot, which ends at 90, so the index test cuts nothing off.
bool StoriesBar::badgeHit(double x, double y, int index) const
{
    if (index != 0)
        return false;
    const double bx = margin - scroll + 41 + 18.72;
    return (x - bx) * (x - bx) + (y - 54.72) * (y - 54.72) <= 361;
}

void StoriesBar::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF p = event->position();
    const int index = indexAt(p.x());
    const bool badge = badgeHit(p.x(), p.y(), index);
    if (index != hover || badge != plusHover) {
        hover = index;
        plusHover = badge;
        update();
    }
    setCursor(index >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void StoriesBar::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF p = event->position();
    const int index = indexAt(p.x());
    if (index < 0)
        return;
    // The own circle opens the composer from anywhere on it while it has no story; once it has
    // one, only the badge does.
    if (index == 0 && (badgeHit(p.x(), p.y(), 0) || !items.at(0).hasStory))
        emit compose();
    else
        emit openUser(items.at(index).userId);
}

void StoriesBar::wheelEvent(QWheelEvent *event)
{
    // Horizontal movement counts only when there is no vertical one. A usual wheel notch of 120
    // moves the row by 60 px.
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    scroll = std::clamp(scroll - delta * 0.5, 0.0, maxScroll());
    update();
}

void StoriesBar::leaveEvent(QEvent *)
{
    hover = -1;
    plusHover = false;
    update();
}

void StoriesBar::paintEvent(QPaintEvent *)
{
    // Stays ahead of the loop, which holds references into items: a rebuild() run from here
    // replaces that list.
    chatsGate->flush();
    const Theme &theme = Theme::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), theme.window);
    const QString myName = Store::instance()->me.displayName;
    for (int i = 0; i < items.size(); ++i) {
        const Item &item = items.at(i);
        const double left = i * slot + margin - scroll;
        if (left + slot < 0 || left > width())
            continue;
        const double cx = left + 41;
        const QRectF ring(cx - 29.5, 6.5, 59, 59);

        QBrush coloured(theme.accent);
        if (item.vip) {
            QConicalGradient g(QPointF(cx, centreY), 90);
            const QList<QColor> colours = ringColors(item.ring);
            const int k = int(colours.size());
            // The colours are spread evenly from the top of the ring: three of them sit at 0, 0.5
            // and 1. The max() keeps a single colour from dividing by zero.
            for (int j = 0; j < k; ++j)
                g.setColorAt(double(j) / std::max(k - 1, 1), colours.at(j));
            coloured = QBrush(g);
        }
        const QBrush viewed(QColor(0x9E, 0x9E, 0x9E));
        const double penWidth = item.vip ? 2.5 : 2.2;
        p.setBrush(Qt::NoBrush);
        if (item.hasStory && item.unviewedRuns.size() > 1) {
            const int n = int(item.unviewedRuns.size());
            // The gap is a length along the ring turned into degrees. Round caps reach half a pen
            // beyond each end of an arc, so adding the pen width leaves about 3 px visible: 5.2 px
            // on radius 29.5 is 10.1 degrees. From ten stories on the arcs get no gap.
            const double gap = n < 10 ? (penWidth + 3) / 29.5 * 180 / 3.14159 : 0;
            for (int j = 0; j < n; ++j) {
                p.setPen(QPen(item.unviewedRuns.at(j) ? coloured : viewed, penWidth, Qt::SolidLine, Qt::RoundCap));
                // Qt measures angles counter-clockwise from three o'clock, so 90 is the top and
                // the negative span runs clockwise. With four stories the first arc starts at
                // 84.95 degrees and covers 79.9.
                const double start = 90 - (j * 360.0 / n + gap / 2);
                p.drawArc(ring, sixteenths(start), -sixteenths(360.0 / n - gap));
            }
        } else if (item.hasStory) {
            // One story gets a closed ring without a gap; an empty list of runs counts as viewed.
            const bool unseen = !item.unviewedRuns.isEmpty() && item.unviewedRuns.first();
            p.setPen(QPen(unseen ? coloured : viewed, penWidth));
            p.drawEllipse(ring);
        } else {
            p.setPen(QPen(theme.dark ? QColor(255, 255, 255, 61) : QColor(0, 0, 0, 31), 2.2));
            p.drawEllipse(ring);
        }

        // The own item's name is a fixed caption, so the avatar is given the real display name
        // instead.
        paintAvatar(&p, QRectF(cx - 26, 10, 52, 52), item.avatarUrl, i == 0 ? myName : item.name, item.userId, QString());
        if (i == hover) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 24));
            p.drawEllipse(QPointF(cx, centreY), 26, 26);
        }
        if (i == 0) {
            // The offset must match badgeHit(). The larger disc in the panel colour leaves a 2.5
            // px rim that sets the badge off from the avatar.
            const QPointF badge(cx + 18.72, 54.72);
            p.setPen(Qt::NoPen);
            p.setBrush(theme.panel);
            p.drawEllipse(badge, 14.5, 14.5);
            p.setBrush(hover == 0 && plusHover ? theme.accent.lighter(115) : theme.accent);
            p.drawEllipse(badge, 12, 12);
            paintIcon(&p, QRectF(badge.x() - 8, badge.y() - 8, 16, 16), QStringLiteral("plus"), Qt::white);
        }
        p.setFont(theme.font(11, 400));
        p.setPen(theme.subtext);
        p.drawText(QRectF(left + 2, 68, 78, 16), Qt::AlignHCenter | Qt::AlignTop,
                   p.fontMetrics().elidedText(item.name, Qt::ElideRight, 76));
    }
}
