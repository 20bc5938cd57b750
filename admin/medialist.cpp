/*
 * Fetches a chat's shared attachments and links page by page and draws them itself, as a
 * three-column grid on tab 0 and as rows on the others. A request leaves from load and returns
 * through pageArrived, which turns messages into items; relayout then gives the items their
 * rectangles and the widget its height. Painting, clicks and the context menu read those stored
 * rectangles, so a change to items, hasMore or the width has to be followed by relayout. The
 * number in tab selects the request type, the filter, the geometry and the click action alike.
 */
#include "admin/medialist.h"

#include "chat/imageviewer.h"
#include "chat/videoviewer.h"
#include "core/api.h"
#include "core/jsonread.h"
#include "services/downloads.h"
#include "services/images.h"
#include "services/player.h"
#include "services/posters.h"
#include "services/restpath.h"
#include "store/store.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QJsonArray>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace {

constexpr double tabHeight = 40;
constexpr double top = 46;

// A video has no kind of its own here: it is an attachment of kind "file" whose url or name passes
// isVideoFile. Tabs 0 and 1 share this test, so a file lands in exactly one of them.
bool isVideo(const Attachment &a)
{
    return a.kind == QLatin1String("file") && isVideoFile(a.url, a.name);
}

// The filter runs on the client because tab 0 requests the type "all", which brings more than it
// shows. Links are not attachments: pageArrived handles tab 3 before it would call this.
bool keeps(int tab, const Attachment &a)
{
    switch (tab) {
    case 0:
        return a.kind == QLatin1String("image") || isVideo(a);
    case 1:
        return a.kind == QLatin1String("file") && !isVideo(a);
    case 2:
        return a.kind == QLatin1String("voice") || a.kind == QLatin1String("videocircle");
    default:
        return false;
    }
}

} // namespace

// The table follows the tab numbers 0 to 3 that tabTitles, keeps, relayout, paintEvent and open
// also use, so a new or moved tab has to be changed in all of them. Other numbers are clamped: 7
// gives "link".
QString MediaList::typeOf(int tab)
{
    static const char *const types[] = {"all", "file", "voice", "link"};
    return QString::fromLatin1(types[std::clamp(tab, 0, 3)]);
}

QStringList MediaList::tabTitles()
{
    return {QStringLiteral("Медиа"), QStringLiteral("Файлы"), QStringLiteral("Голосовые"), QStringLiteral("Ссылки")};
}

// Requests the first page right away. The starting tab is not announced through tabChanged, which
// setTab alone emits.
MediaList::MediaList(const QString &id, int startTab, QWidget *parent)
    : QWidget(parent)
    , chatId(id)
    , tab(std::clamp(startTab, 0, 3))
{
    setObjectName(QStringLiteral("mediaList"));
    setMouseTracking(true);
    setMinimumHeight(120);
    connect(Images::instance(), &Images::ready, this, qOverload<>(&QWidget::update));
    load(false);
}

MediaList::~MediaList() = default;

void MediaList::setTab(int newTab)
{
    newTab = std::clamp(newTab, 0, 3);
    if (newTab == tab)
        return;
    tab = newTab;
    emit tabChanged(tab);
    // A page of the old tab may still be on its way: its answer is dropped by its generation and
    // this tab asks at once.
    loading = false;
    load(false);
}

void MediaList::loadMore()
{
    if (hasMore)
        load(true);
}

// One request at a time: a call while loading is set does nothing, which is why setTab resets the
// flag first. With more false the list and its cursor start over; with more true new items are
// appended behind the old ones. A chat id without a usable path segment sends nothing and ends the
// paging.
void MediaList::load(bool more)
{
    if (loading)
        return;
    if (!more) {
        items.clear();
        before.clear();
    }
    const QString segment = pathSegment(chatId);
    if (segment.isEmpty()) {
        hasMore = false;
        relayout();
        return;
    }
    loading = true;
    QString path = QStringLiteral("/chats/%1/media?type=%2&limit=%3").arg(segment, typeOf(tab)).arg(pageSize);
    // before holds a timestamp, and a "+" in its zone offset could be read as a space in a query
    // if it were not percent-encoded.
    if (more && !before.isEmpty())
        path += QStringLiteral("&before=") + QString::fromLatin1(QUrl::toPercentEncoding(before));
    // The answer carries the number and the tab it was asked with. Going from tab 0 to 1 and back
    // makes the tab match again, but the first request was number 1 and the current one is number
    // 3, so the old answer is still dropped.
    const quint64 asked = ++generation;
    const int askedTab = tab;
    ++requests;
    Api::instance()->call(QStringLiteral("GET"), path, guarded(this, [this, asked, askedTab](const Reply &reply) {
        pageArrived(asked, askedTab, reply);
    }));
    relayout();
}

// A message can give several items, one per matching attachment or link, or none. A failed reply
// counts as an empty page, which also ends the paging.
void MediaList::pageArrived(quint64 asked, int askedTab, const Reply &reply)
{
    if (asked != generation || askedTab != tab)
        return; // an answer for a tab or a page no longer asked for
    loading = false;
    const QJsonArray page = reply.ok() ? reply.data().toArray() : QJsonArray();
    // Counted in messages, not in items: 60 messages without a single picture still mean there may
    // be more, while 59 mean the end is reached.
    hasMore = page.size() >= pageSize;
    static const QRegularExpression linkPattern(QStringLiteral("(https?://[^\\s<>()\\[\\]]+)"));
    const QString me = Store::instance()->myId();
    for (const QJsonValue &value : page) {
        const QJsonObject object = value.toObject();
        const Message m = parseMessage(object, me);
        // Read from messages that add no item as well, so the cursor ends at the last message of
        // the page and the next request continues from there.
        before = object.value(QStringLiteral("sentAt")).toString();
        if (tab == 3) {
            // A match stops at whitespace and at angle, round and square brackets, so an address
            // written in parentheses comes out without the closing one. Two addresses in one text
            // make two items that share the message.
            for (auto it = linkPattern.globalMatch(m.text); it.hasNext();)
                items.append({m, Attachment(), it.next().captured(1), QRectF()});
            continue;
        }
        for (const Attachment &a : m.attachments)
            if (keeps(tab, a)) {
                items.append({m, a, QString(), QRectF()});
                if (isVideo(a))
                    hookPosters();
                else if (tab == 2)
                    hookPlayer();
            }
    }
    relayout();
}

// The poster service and the player each own a media player: they are started only for a list
// that has a video or a voice message to show.
void MediaList::hookPosters()
{
    if (postersHooked)
        return;
    postersHooked = true;
    connect(Posters::instance(), &Posters::ready, this, qOverload<>(&QWidget::update));
}

void MediaList::hookPlayer()
{
    if (playerHooked)
        return;
    playerHooked = true;
    connect(Player::instance(), &Player::changed, this, qOverload<>(&QWidget::update));
}

// Derives the rectangles and the fixed height from items, hasMore and the width. On tab 0 with a
// width of 304 a tile is (304 - 4) / 3 = 100 wide, so item 4 sits in column 1, row 1, at x 102 and
// y 46 + 102 = 148. Five items end at 46 + 2 * 102 = 250; with more to load, the row for that
// starts at 256 and the height becomes 300.
void MediaList::relayout()
{
    const double w = width();
    double end = top;
    if (tab == 0) {
        const double s = (w - 4) / 3;
        for (int i = 0; i < items.size(); ++i)
            items[i].rect = QRectF((i % 3) * (s + 2), top + (i / 3) * (s + 2), s, s);
        end = top + std::ceil(items.size() / 3.0) * (s + 2);
    } else {
        for (int i = 0; i < items.size(); ++i)
            items[i].rect = QRectF(0, top + 54.0 * i, w, 52);
        end = top + 54.0 * items.size();
    }
    if (hasMore) {
        moreRect = QRectF(0, end + 6, w, 34);
        end += 44;
    } else {
        moreRect = QRectF();
    }
    setFixedHeight(int(std::ceil(items.isEmpty() ? end + 70 + 6 : end + 6)));
    update();
}

// setFixedHeight in relayout can bring another resize, which settles at once: the height depends
// on the width and the contents, so the second pass asks for the height already set.
void MediaList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

int MediaList::itemAt(const QPointF &point) const
{
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).rect.contains(point))
            return i;
    return -1;
}

// The name in the chat's member table wins over the one in the message. A sender missing from the
// table yields a default Person; if its name is empty, the message's own name is used, as for an
// unknown chat.
QString MediaList::senderName(const Message &m) const
{
    if (const Chat *c = Store::instance()->chat(chatId)) {
        const QString name = c->members.value(m.senderId).displayName;
        if (!name.isEmpty())
            return name;
    }
    return m.senderName;
}

void MediaList::paintEvent(QPaintEvent *)
{
    const Theme &t = Theme::instance();
    const double w = width();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    const QStringList titles = tabTitles();
    p.setFont(t.font(13, 600));
    for (int i = 0; i < 4; ++i) {
        const QRectF cell(i * w / 4, 0, w / 4, tabHeight);
        p.setPen(i == tab ? t.accent : cell.contains(hover) ? t.text : t.muted);
        p.drawText(cell, Qt::AlignCenter, titles.at(i));
        if (i == tab) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.accent);
            p.drawRoundedRect(QRectF(cell.center().x() - 20, 37, 40, 3), 1.5, 1.5);
        }
    }
    p.fillRect(QRectF(0, tabHeight, w, 1), t.border);

    if (items.isEmpty()) {
        p.setFont(t.font(13, 400));
        p.setPen(t.muted);
        p.drawText(QRectF(0, top, w, 70), Qt::AlignCenter, loading ? QStringLiteral("Загружаем…") : QStringLiteral("Здесь пока пусто"));
        return;
    }

    const QRect visible = p.clipBoundingRect().isEmpty() ? rect() : p.clipBoundingRect().toAlignedRect();
    for (int i = 0; i < items.size(); ++i) {
        const Item &item = items.at(i);
        const QRectF r = item.rect;
        if (!visible.intersects(r.toAlignedRect()))
            continue;
        if (tab == 0) {
            p.save();
            QPainterPath clip;
            clip.addRoundedRect(r, 4, 4);
            p.setClipPath(clip);
            const bool video = isVideo(item.attachment);
            const QImage image = video ? Posters::instance()->poster(item.attachment.url) : Images::instance()->get(item.attachment.url);
            if (image.isNull()) {
                p.fillRect(r, t.control);
            } else {
                // The middle square of the picture fills the tile: a 400 x 300 image gives side
                // 300 and a source starting at x 50, y 0.
                const int side = std::min(image.width(), image.height());
                const QRect source((image.width() - side) / 2, (image.height() - side) / 2, side, side);
                p.drawImage(r, image, source);
            }
            if (r.contains(hover))
                p.fillRect(r, QColor(255, 255, 255, 30));
            if (video) {
                // A duration of zero or less leaves the bare triangle. 65000 ms gives 65000 /
                // 60000 = 1 minute and 65 % 60 = 5 seconds, padded to "1:05".
                const qint64 ms = Posters::instance()->duration(absoluteUrl(item.attachment.url));
                const QString text = ms > 0 ? QStringLiteral("▶ %1:%2").arg(ms / 60000).arg((ms / 1000) % 60, 2, 10, QLatin1Char('0'))
                                            : QStringLiteral("▶");
                const QFont font = t.font(11, 600);
                p.setFont(font);
                const QRectF badge(r.left() + 4, r.top() + 4, QFontMetricsF(font).horizontalAdvance(text) + 10, 18);
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0, 0, 0, 130));
                p.drawRoundedRect(badge, 9, 9);
                p.setPen(Qt::white);
                p.drawText(badge, Qt::AlignCenter, text);
            }
            p.restore();
            continue;
        }
        if (r.contains(hover)) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.hover);
            p.drawRoundedRect(r, 10, 10);
        }
        const QRectF icon(r.left() + 6, r.top() + 6, 40, 40);
        QString titleText, subtitle;
        QColor subtitleColour = t.muted;
        const QString date = item.message.time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
        p.setPen(Qt::NoPen);
        if (tab == 1) {
            p.setBrush(t.accent);
            p.drawRoundedRect(icon, 10, 10);
            paintIcon(&p, icon.adjusted(9, 9, -9, -9), QStringLiteral("file"), Qt::white);
            titleText = item.attachment.name.isEmpty() ? QStringLiteral("Файл") : item.attachment.name;
            subtitle = date;
        } else if (tab == 2) {
            p.setBrush(t.accent);
            p.drawEllipse(icon);
            p.setBrush(Qt::white);
            const QPointF c = icon.center();
            if (playerHooked && Player::instance()->isPlayingUrl(item.attachment.url)) {
                p.drawRect(QRectF(c.x() - 6, c.y() - 7, 4, 14));
                p.drawRect(QRectF(c.x() + 2, c.y() - 7, 4, 14));
            } else {
                const QPointF triangle[] = {{c.x() - 4, c.y() - 8}, {c.x() + 8, c.y()}, {c.x() - 4, c.y() + 8}};
                p.drawPolygon(triangle, 3);
            }
            titleText = (item.attachment.kind == QLatin1String("videocircle") ? QStringLiteral("Кружок · ") : QStringLiteral("Голосовое · "))
                        + senderName(item.message);
            subtitle = date;
        } else {
            p.setBrush(t.control);
            p.drawRoundedRect(icon, 10, 10);
            paintIcon(&p, icon.adjusted(9, 9, -9, -9), QStringLiteral("link"), t.accent);
            titleText = QUrl(item.link).host(QUrl::FullyDecoded);
            subtitle = item.link;
            subtitleColour = t.accent;
        }
        const QFont titleFont = t.font(14, 600);
        p.setFont(titleFont);
        p.setPen(t.text);
        const QRectF titleRect(r.left() + 56, r.top() + 7, w - 62, 20);
        p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(titleFont).elidedText(titleText, Qt::ElideMiddle, titleRect.width()));
        const QFont subFont = t.font(12, 400);
        p.setFont(subFont);
        p.setPen(subtitleColour);
        const QRectF subRect(r.left() + 56, r.top() + 27, w - 62, 18);
        p.drawText(subRect, Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(subFont).elidedText(subtitle, Qt::ElideRight, subRect.width()));
    }
    if (hasMore) {
        p.setFont(t.font(13, 600));
        p.setPen(t.accent);
        p.drawText(moreRect, Qt::AlignCenter, loading ? QStringLiteral("Загружаем…") : QStringLiteral("Показать ещё"));
    }
}

// hover is kept for paintEvent, which compares it with the rectangles to choose highlights;
// leaveEvent moves it to (-1, -1), outside them.
void MediaList::mouseMoveEvent(QMouseEvent *event)
{
    hover = event->position();
    const bool hot = itemAt(hover) >= 0 || hover.y() < tabHeight || moreRect.contains(hover);
    setCursor(hot ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void MediaList::leaveEvent(QEvent *)
{
    hover = {-1, -1};
    update();
}

void MediaList::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF pos = event->position();
    if (pos.y() < tabHeight) {
        const int clicked = std::clamp(int(pos.x() / (width() / 4.0)), 0, 3);
        setTab(clicked);
        return;
    }
    if (hasMore && moreRect.contains(pos)) {
        load(true);
        return;
    }
    const int index = itemAt(pos);
    if (index >= 0)
        open(index);
}

void MediaList::open(int index)
{
    const Item item = items.at(index);
    switch (tab) {
    case 0:
        if (isVideo(item.attachment)) {
            VideoViewer::open(this, item.attachment);
        } else {
            QStringList urls;
            int at = 0;
            // The viewer pages through pictures alone, so index has to be converted: for picture,
            // video, picture the third item becomes position 1 of two urls. Comparing addresses
            // instead of urls finds the clicked one even when the same picture was sent twice;
            // as_const keeps the loop from detaching the list, which could move its elements.
            for (const Item &other : std::as_const(items)) {
                if (other.attachment.kind != QLatin1String("image"))
                    continue;
                if (&other == &items.at(index))
                    at = int(urls.size());
                urls.append(other.attachment.url);
            }
            ImageViewer::open(this, urls, at);
        }
        break;
    case 1:
        downloadFile(item.attachment);
        break;
    case 2:
        hookPlayer();
        Player::instance()->toggle(item.attachment.url);
        break;
    default: {
        const QUrl url(item.link);
        if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
            QDesktopServices::openUrl(url);
        break;
    }
    }
}

void MediaList::contextMenuEvent(QContextMenuEvent *event)
{
    const int index = itemAt(event->pos());
    if (index < 0)
        return;
    const Item item = items.at(index); // the list may change while the menu is up
    const QString chat = chatId;
    const Theme &t = Theme::instance();
    // popup returns at once and the menu deletes itself on closing, so the actions hold copies of
    // the ids, the attachment and the link, not references to locals.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("mediaMenu"));
    menu->addAction(tintedIcon(QStringLiteral("forward"), t.subtext), QStringLiteral("Перейти к сообщению"), this,
                   [this, chat, id = item.message.id] { emit goToMessage(chat, id); });
    if (!item.attachment.url.isEmpty())
        menu->addAction(tintedIcon(QStringLiteral("download"), t.subtext), QStringLiteral("Сохранить"), this,
                       [a = item.attachment] { downloadFile(a); });
    if (!item.link.isEmpty())
        menu->addAction(tintedIcon(QStringLiteral("copy"), t.subtext), QStringLiteral("Скопировать ссылку"), this,
                       [link = item.link] { QApplication::clipboard()->setText(link); });
    menu->popup(event->globalPos());
}
