/*
 * Lays out, paints and hit-tests a row of chips from a copy of the store's topics. chipRects() is
 * the one source of chip geometry: painting, presses, select() and the wheel use it, and its list
 * runs parallel to topics, so one index serves both. A press just emits picked(); the highlight
 * moves when select() is called with the new topic. setGroup() and the store's topicsChanged both
 * lead to reload(), which takes the topics afresh and shows or hides the strip.
 */
#include "chat/topicbar.h"

#include "store/store.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace {

bool isGeneral(const Chat &topic)
{
    return topic.parentChatId.isEmpty() || topic.parentChatId == topic.id;
}

// The minimum of 18 px equals the pill's painted height, so a short count gives a circle: text 7
// px wide makes 17, raised to 18, while 14 px makes 24.
double pillWidth(const Chat &topic)
{
    const double c = QFontMetricsF(Theme::instance().font(11, 600)).horizontalAdvance(QString::number(topic.unreadCount));
    return std::max(c + 10, 18.0);
}

// The font has to stay the one paintEvent() draws the names with, or the chips would not fit their
// text.
double titleWidth(const Chat &topic)
{
    return QFontMetricsF(Theme::instance().font(13, 600)).horizontalAdvance(topic.name);
}

} // namespace

TopicBar::TopicBar(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(46);
    // Without tracking, moves arrive only while a button is held, and the hover would not follow
    // the pointer.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    hide();
    connect(Store::instance(), &Store::topicsChanged, this, [this](const QString &id) {
        if (id == groupId)
            reload();
    });
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

TopicBar::~TopicBar() = default;

void TopicBar::setGroup(const QString &id)
{
    groupId = id;
    // Cleared before reload(): a topic of the previous group is not among the new ones, so it
    // would be taken for deleted and picked() emitted.
    current.clear();
    scroll = 0;
    reload();
}

void TopicBar::reload()
{
    topics = groupId.isEmpty() ? QList<Chat>() : Store::instance()->topics.value(groupId);
    setVisible(!topics.isEmpty());
    if (!topics.isEmpty() && !current.isEmpty()) {
        const bool known = std::any_of(topics.cbegin(), topics.cend(), [this](const Chat &t) { return t.id == current; });
        // The topic shown was deleted: back to the group's general conversation.
        if (!known)
            Q_EMIT picked(groupId);
    }
    update();
}

QList<QRectF> TopicBar::chipRects() const
{
    QList<QRectF> out;
    double x = 12 - scroll;
    for (const Chat &topic : topics) {
        // 50 is what surrounds the name: 12 padding, 20 icon, 6 gap and 12 padding at the right. A
        // 60 px name without a counter gives a 110 px chip, so the first spans 12 to 122
        // unscrolled and the next starts at 128. paintEvent() places the parts by the same
        // numbers.
        double w = titleWidth(topic) + 50;
        if (topic.unreadCount != 0)
            w += pillWidth(topic) + 6;
        out.append(QRectF(x, 7, w, 32));
        x += w + 6;
    }
    return out;
}

void TopicBar::select(const QString &topicId)
{
    current = topicId;
    const QList<QRectF> rects = chipRects();
    const double w = width();
    for (int i = 0; i < topics.size(); ++i) {
        if (topics.at(i).id != topicId)
            continue;
        const QRectF r = rects.at(i);
        // Keeps 12 px free at the edge. In a 400 px strip a chip ending at 450 adds 62 to scroll
        // and then ends at 388. An id without a chip leaves the scroll alone.
        if (r.right() > w - 12)
            scroll += r.right() - (w - 12);
        if (r.left() < 12)
            scroll -= 12 - r.left();
        break;
    }
    update();
}

void TopicBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme &t = Theme::instance();
    const int w = width();
    p.fillRect(rect(), t.panel);
    p.fillRect(QRect(0, height() - 1, w, 1), t.border);
    const QList<QRectF> rects = chipRects();
    const QFont titleFont = t.font(13, 600);
    const QFont countFont = t.font(11, 600);
    QFont emojiFont = t.font(14, 400);
    emojiFont.setFamilies({Theme::emojiFamily()});
    for (int i = 0; i < topics.size(); ++i) {
        const Chat &topic = topics.at(i);
        const QRectF r = rects.at(i);
        if (r.right() < 0 || r.left() > w)
            continue;
        const bool selected = topic.id == current;
        p.setPen(Qt::NoPen);
        if (selected || r.contains(hover)) {
            p.setBrush(selected ? t.selection : t.hover);
            p.drawRoundedRect(r, 16, 16);
        }
        const QRectF icon(r.left() + 12, r.center().y() - 10, 20, 20);
        if (isGeneral(topic)) {
            paintIcon(&p, icon.adjusted(1, 1, -1, -1), QStringLiteral("group"), selected ? t.accent : t.subtext);
        } else if (topic.topicIcon.isEmpty()) {
            // A colour of 0 counts as none and gives the accent.
            p.setBrush(topic.topicColor ? QColor::fromRgb(topic.topicColor | 0xff000000u) : t.accent);
            p.drawEllipse(icon.adjusted(3, 3, -3, -3));
        } else {
            p.setPen(t.text);
            p.setFont(emojiFont);
            p.drawText(icon, Qt::AlignCenter, topic.topicIcon);
        }
        const double tw = titleWidth(topic);
        const QRectF title(icon.right() + 6, r.top(), tw + 2, r.height());
        p.setPen(selected ? t.accent : t.text);
        p.setFont(titleFont);
        p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, topic.name);
        if (topic.unreadCount != 0) {
            const QRectF pill(title.left() + tw + 6, r.center().y() - 9, pillWidth(topic), 18);
            p.setPen(Qt::NoPen);
            p.setBrush(topic.isMuted ? t.badgeMuted : t.badge);
            p.drawRoundedRect(pill, 9, 9);
            p.setPen(Qt::white);
            p.setFont(countFont);
            p.drawText(pill, Qt::AlignCenter, QString::number(topic.unreadCount));
        }
    }
}

void TopicBar::mousePressEvent(QMouseEvent *event)
{
    const QList<QRectF> rects = chipRects();
    for (int i = 0; i < rects.size(); ++i) {
        if (!rects.at(i).contains(event->position()))
            continue;
        if (topics.at(i).id != current)
            Q_EMIT picked(topics.at(i).id);
        return;
    }
}

void TopicBar::mouseMoveEvent(QMouseEvent *event)
{
    hover = event->position();
    update();
}

void TopicBar::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // The chips start at y 7, so a point at y -1 is inside none of them, whatever the scroll.
    hover = QPointF(-1, -1);
    update();
}

void TopicBar::wheelEvent(QWheelEvent *event)
{
    const QList<QRectF> rects = chipRects();
    // The rectangles are already shifted by scroll, so adding it back gives the full width. With
    // the last chip ending at 500 after scrolling by 100, content is 612, and a 400 px strip may
    // scroll up to 212.
    const double content = rects.isEmpty() ? 0 : rects.last().right() + scroll + 12;
    const double limit = std::max(content - width(), 0.0);
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    // Half a pixel per unit of angle: a usual notch of 120 moves the chips 60 px, and turning up
    // goes back towards the first.
    scroll = std::clamp(scroll - delta * 0.5, 0.0, limit);
    update();
    event->accept();
}
