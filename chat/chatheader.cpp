/*
 * Paints the bar over a conversation by hand and turns presses on it into signals, with no child
 * widgets for the buttons. setChat stores a key; title, second line and call button are then read
 * afresh from the Store whenever they are needed, so little beyond the key, the away line and the
 * hover point is kept here. Store, image and theme signals end in update(), chat changes only
 * after their hash has been compared. Painting and hit testing share the same rectangles, and the
 * title's width in paintEvent repeats their offsets, so these must change together.
 */
#include "chat/chatheader.h"

#include "core/clock.h"
#include "services/away.h"
#include "services/images.h"
#include "store/store.h"
#include "ui/avatar.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

// The chat's peer, or an empty person for anything but a direct chat.
Person peerOf(const Chat &c)
{
    // A peer absent from members gives the empty person as well, so callers read its fields
    // without a test.
    return c.isDirect() ? c.members.value(c.peerId) : Person();
}

} // namespace

ChatHeader::ChatHeader(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(60);
    // Without tracking, moves arrive only while a button is held, and neither the hover disc nor
    // the tooltip would follow the pointer.
    setMouseTracking(true);
    connect(ringTimer(), &Timer::timeout, this, [this] {
        // An empty region skips the tick; otherwise just the region returned is repainted, not the
        // whole bar.
        if (const QRegion rings = takeRingRegion(this); !rings.isEmpty())
            update(rings);
    });
    auto repaint = [this] { update(); };
    // Every draft keystroke changes the chats: the header repaints only when what it shows did.
    connect(Store::instance(), &Store::chatsChanged, this, [this] {
        const size_t key = shownKey();
        if (key != paintedKey) {
            paintedKey = key;
            update();
        }
    });
    connect(Store::instance(), &Store::typingChanged, this, repaint);
    // A picture that has just loaded changes the pixels but not shownKey, so this repaint skips
    // the comparison.
    connect(Images::instance(), &Images::ready, this, repaint);
    connect(&Theme::instance(), &Theme::changed, this, repaint);
}

ChatHeader::~ChatHeader() = default;

bool ChatHeader::inComments(QString *parent) const
{
    return splitCommentsKey(chatId, parent, nullptr);
}

void ChatHeader::setChat(const QString &id)
{
    chatId = id;
    // The previous chat's line would otherwise stand under the new title until an answer came, and
    // for good where no fetch is made.
    awayLine.clear();
    paintedKey = 0;
    update();
    const Store *store = Store::instance();
    const Chat *c = store->chat(id);
    // Only a direct chat with another person has an away record to ask for: groups, the saved
    // chat, bots and an unknown peer stop here.
    if (!c || !c->isDirect() || c->isSaved(store->myId()) || peerOf(*c).isBot || c->peerId.isEmpty())
        return;
    away::fetch(this, c->peerId, [this, id](const away::Public &record) {
        // The answer may come after another chat was opened; the captured id tells whether it
        // still belongs to the one shown.
        if (chatId != id)
            return;
        awayLine = away::statusLine(record);
        update();
    });
}

// Painting, tooltip, press and shownKey all ask this one method, so a call button that is not
// drawn cannot be pressed.
bool ChatHeader::canCall() const
{
    if (inComments())
        return false;
    const Store *store = Store::instance();
    const Chat *c = store->chat(chatId);
    if (!c || c->isChannel())
        return false;
    if (!c->isDirect())
        return true;
    return !c->isSaved(store->myId()) && !peerOf(*c).isBot;
}

// Russian picks the word by the last digit, except that 11 to 14 take the plural form. So 22 gives
// "участника" (last digit 2, last two 22), while 11 and 112 give "участников", because their last
// two digits, 11 and 12, are ruled out of the first two branches.
QString ChatHeader::countText(int n, bool channel)
{
    const int ten = n % 10;
    const int hundred = n % 100;
    const char *word;
    if (ten == 1 && hundred != 11)
        word = channel ? "подписчик" : "участник";
    else if (ten >= 2 && ten <= 4 && (hundred < 12 || hundred > 14))
        word = channel ? "подписчика" : "участника";
    else
        word = channel ? "подписчиков" : "участников";
    return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(word);
}

// The first case that applies wins: somebody typing, then the away line, then presence, and for
// groups and channels the count. The saved chat has an empty line unless typing is reported.
ChatHeader::Line ChatHeader::secondLine() const
{
    const Theme &t = Theme::instance();
    const Store *store = Store::instance();
    const Chat *c = store->chat(chatId);
    if (!c || inComments())
        return {QString(), t.muted};
    const QStringList typing = store->typingNames(c->id);
    // In a direct chat the title already names who is typing; elsewhere the names are joined in
    // front.
    if (!typing.isEmpty())
        return {c->isDirect() ? QStringLiteral("печатает…") : typing.join(QStringLiteral(", ")) + QStringLiteral(" печатает…"),
                t.accent};
    if (c->isDirect()) {
        if (c->isSaved(store->myId()))
            return {QString(), t.muted};
        if (!awayLine.isEmpty())
            return {awayLine, t.muted};
        const Person peer = peerOf(*c);
        // The accent colour marks a person who is online; a bot stays muted even when flagged
        // online.
        return {peer.presence(), peer.isOnline && !peer.isBot ? t.accent : t.muted};
    }
    // The service's count: the member table loaded may hold more, or fewer, than it says.
    return {countText(c->memberCount, c->isChannel()), t.muted};
}

// Whatever paintEvent takes from the chats has to be hashed here, or a change of it stays
// invisible until something else repaints the bar. The leading 1 and 2 are seeds that keep the two
// modes apart.
size_t ChatHeader::shownKey() const
{
    const Store *store = Store::instance();
    QString parent;
    if (inComments(&parent)) {
        const Chat *c = store->chat(parent);
        return qHashMulti(1, chatId, c ? c->title(store->myId()) : QString());
    }
    const Chat *c = store->chat(chatId);
    if (!c)
        return qHash(chatId);
    const Person peer = peerOf(*c);
    const Line line = secondLine();
    const size_t key = qHashMulti(2, chatId, c->title(store->myId()), c->avatar(), c->peerId, peer.ringColors,
                                  peer.statusEmoji, peer.staffBadge, peer.isComposer, peer.isVip);
    // The first hash seeds the second. The colour counts too, since the same text may turn from
    // muted to accent.
    return qHashMulti(key, canCall(), line.text, line.colour.rgba());
}

void ChatHeader::paintButton(QPainter *p, const QRectF &r, const QString &icon) const
{
    const Theme &t = Theme::instance();
    // The resting value (-1, -1) lies outside every button, so nothing is lit until the pointer
    // comes in.
    if (r.contains(hover)) {
        p->setPen(Qt::NoPen);
        p->setBrush(t.hover);
        p->drawEllipse(r);
    }
    if (!icon.isEmpty()) {
        // Seven pixels off each side of a 36 px button leave a 22 px icon.
        paintIcon(p, r.adjusted(7, 7, -7, -7), icon, t.subtext);
        return;
    }
    // An empty icon name stands for the "more" button, drawn as three dots 6 px apart.
    p->setPen(Qt::NoPen);
    p->setBrush(t.subtext);
    const QPointF centre = r.center();
    for (int dy : {-6, 0, 6})
        p->drawEllipse(centre + QPointF(0, dy), 2.2, 2.2);
}

void ChatHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme &t = Theme::instance();
    const Store *store = Store::instance();
    const int w = width();
    p.fillRect(rect(), t.panel);
    p.fillRect(QRect(0, height() - 1, w, 1), t.border);

    QString parent;
    if (inComments(&parent)) {
        paintButton(&p, backRect(), QStringLiteral("back"));
        p.setPen(t.text);
        p.setFont(t.font(16, 600));
        const QRectF title(60, 10, w - 80, 22);
        p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QStringLiteral("Комментарии"));
        if (const Chat *c = store->chat(parent)) {
            p.setPen(t.muted);
            p.setFont(t.font(13, 400));
            const QRectF sub(60, 32, w - 80, 18);
            p.drawText(sub, Qt::AlignLeft | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(c->title(store->myId()), Qt::ElideRight, int(sub.width())));
        }
        return;
    }

    const Chat *c = store->chat(chatId);
    if (!c)
        return;
    const bool call = canCall();
    const Person peer = peerOf(*c);
    const QString title = c->title(store->myId());
    paintAvatar(&p, QRectF(16, 10, 40, 40), c->avatar(), title, c->isDirect() ? c->peerId : c->id,
                c->isDirect() ? peer.ringColors : QString());

    // The x where the leftmost button begins. At a width of 400 with a call button this is 266, so
    // the title gets 186 px, from 68 to 254, and 12 px stay free before the button.
    const int left = call ? w - 134 : w - 92;
    const QFont titleFont = t.font(16, 600);
    p.setFont(titleFont);
    p.setPen(t.text);
    const QRectF titleRect(68, 10, left - 80, 22);
    // The clip must end with the title, or it would also cut off the marks and buttons drawn after
    // it.
    p.save();
    p.setClipRect(titleRect);
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(title, Qt::ElideRight, int(titleRect.width())));
    p.restore();
    // The marks follow the whole title, as wide as it would be uncut.
    paintName(&p, 68 + QFontMetricsF(titleFont).horizontalAdvance(title), QRectF(68, 10, 0, 22), peer);

    if (call)
        paintButton(&p, callRect(), QStringLiteral("phone"));
    paintButton(&p, searchRect(), QStringLiteral("search"));
    paintButton(&p, moreRect(), QString());

    const Line line = secondLine();
    if (!line.text.isEmpty()) {
        p.setFont(t.font(13, 400));
        p.setPen(line.colour);
        const QRectF sub(68, 32, w - 90, 18);
        p.save();
        // This line is cut at the edge without an ellipsis, as its text is drawn whole.
        p.setClipRect(sub);
        p.drawText(sub, Qt::AlignLeft | Qt::AlignVCenter, line.text);
        p.restore();
    }
}

void ChatHeader::mouseMoveEvent(QMouseEvent *event)
{
    hover = event->position();
    QString now = QStringLiteral("Профиль");
    if (moreRect().contains(hover))
        now = QStringLiteral("Ещё");
    else if (searchRect().contains(hover))
        now = QStringLiteral("Поиск");
    else if (canCall() && callRect().contains(hover))
        now = QStringLiteral("Позвонить");
    // The tooltip is set only when the pointer moves into another zone, not on each move.
    if (now != tip) {
        tip = now;
        setToolTip(tip);
    }
    update();
}

void ChatHeader::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // Puts the pointer outside all buttons, or the last one would stay lit.
    hover = QPointF(-1, -1);
    update();
}

void ChatHeader::mousePressEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    // Comment mode comes first because the other buttons are not drawn there: a press off the
    // arrow does nothing.
    if (inComments()) {
        if (backRect().contains(at))
            Q_EMIT backAsked();
        return;
    }
    // The menu's anchor is the right edge of the "more" button (width - 50 + 36 = width - 14), 4
    // px below its bottom at 48.
    if (moreRect().contains(at))
        Q_EMIT menuAsked(mapToGlobal(QPoint(width() - 14, 52)));
    else if (searchRect().contains(at))
        Q_EMIT searchAsked();
    else if (canCall() && callRect().contains(at))
        Q_EMIT callAsked(event->globalPosition().toPoint());
    else
        Q_EMIT clicked();
}
