/*
 * Draws a card with two views, a scrolling list of packs and the page of one pack, and turns
 * presses into service calls. open() starts on the list and loads it, while openAt() starts on a
 * pack handed in. The Body's fields hold the state that painting reads, so handlers change them
 * and ask for a repaint. act() picks a settings page, a purchase or a panel change by the same
 * fields from which buttonFor() makes the label. While busyId is set, further actions are dropped;
 * a successful purchase or panel change ends in reload(), which refreshes the list and the open
 * page's copy.
 */
#include "stickers/packwindow.h"
#include "core/accountsession.h"

#include "core/navigator.h"
#include "core/api.h"
#include "core/clock.h"
#include "services/images.h"
#include "services/restpath.h"
#include "store/store.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int toastMs = 2000;
// Both page numbers are cast to Navigator::SettingsPage in openSettings(), so they have to keep
// step with that enum.
constexpr int vipPage = 6;
constexpr int coinsPage = 10;

// VIP is inferred from the user's own profile having ring colours, and read afresh on each call.
bool userHasVip()
{
    return !Store::instance()->me.ringColors.isEmpty();
}

QString countOf(const StickerPack &pack)
{
    const int n = int(pack.stickers.size());
    return pack.emoji ? pluralCount(n, "смайлик", "смайлика", "смайликов")
                      : pluralCount(n, "стикер", "стикера", "стикеров");
}

// Scales to the largest size that fits the box and centres it: a 200×100 image in a 44×44 box is
// drawn 44×22, with 11 free above and below. A null image leaves the place empty; the repaint on
// Images::ready gives it another chance.
void drawFitted(QPainter &p, const QRectF &box, const QImage &img)
{
    if (img.isNull())
        return;
    QSizeF s = img.size();
    s.scale(box.size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(), s);
    target.moveCenter(box.center());
    p.drawImage(target, img);
}

// A reply without a numeric balance reads as 0, a known empty balance, unlike the -1 that means
// not asked yet.
int coinsOf(const Reply &reply)
{
    return reply.data().toObject().value(QLatin1String("coins")).toInt(0);
}

} // namespace

QString packSummary(const StickerPack &pack)
{
    QString s = countOf(pack);
    if (pack.vipOnly)
        s += QStringLiteral(" · VIP");
    if (pack.price > 0 && !pack.owned)
        s += QStringLiteral(" · %1 🪙").arg(pack.price);
    if (!pack.author.isEmpty())
        s += QStringLiteral(" · ") + pack.author;
    return s;
}

// ---- the window

PackWindow::PackWindow(QWidget *window, bool emoji) : ModalCard(window, 0.3, true)
{
    body = new Body(this, emoji);
    layout->addWidget(body);
    const int h = window ? window->height() : 700;
    // Takes 86% of the window's height, at most 660: a height of 700 gives 602, while 800 would
    // give 688 and is cut to 660.
    preferredSize = QSize(440, std::min(int(std::lround(0.86 * h)), 660));
    // The base constructor ran before preferredSize was set, so the card's geometry is computed
    // again here.
    card->setGeometry(cardGeometry(size(), widthRatio, preferredSize));
}

PackWindow::~PackWindow() = default;

QWidget *PackWindow::open(QWidget *from, bool emoji)
{
    auto *w = new PackWindow(from ? from->window() : nullptr, emoji);
    AccountSession::adopt(w);
    w->body->packOpen = false;
    w->body->scroll = 0;
    w->body->reload();
    w->show();
    w->raise();
    w->setFocus(Qt::OtherFocusReason);
    return w;
}

QWidget *PackWindow::openAt(QWidget *from, const StickerPack &pack)
{
    // The kind comes from the pack, so a reload() after an action asks for the list this pack
    // belongs to.
    auto *w = new PackWindow(from ? from->window() : nullptr, pack.emoji);
    AccountSession::adopt(w);
    Body *b = w->body;
    b->current = pack;
    b->packOpen = true;
    b->showBack = false;
    b->scroll = 0;
    // Only a locked pack with a price has a label that depends on the balance.
    if (pack.locked && pack.price > 0)
        b->loadCoins();
    b->update();
    w->show();
    w->raise();
    w->setFocus(Qt::OtherFocusReason);
    return w;
}

// ---- the body

PackWindow::Body::Body(PackWindow *owner, bool forEmoji) : QWidget(owner), window(owner), emoji(forEmoji)
{
    // Without tracking, move events arrive only while a button is held, and the hover highlights
    // would not follow the pointer.
    setMouseTracking(true);
    connect(Images::instance(), &Images::ready, this, qOverload<>(&QWidget::update));
    connect(Images::instance(), &Images::frameChanged, this, qOverload<>(&QWidget::update));
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

PackWindow::Body::~Body() = default;

// Follows rowRect(), and so the scroll position. In a row 440 wide the button spans 328 to 428,
// with 16 free above and below.
QRectF PackWindow::Body::rowButtonRect(int i) const
{
    const QRectF row = rowRect(i);
    return QRectF(row.right() - 112, row.center().y() - 16, 100, 32);
}

void PackWindow::Body::reload()
{
    Api::instance()->call(QStringLiteral("GET"), packListPath(emoji), guarded(this, [this](const Reply &reply) {
                              // Set before the reply is checked, so that a failed load also ends
                              // the loading text; packs from an earlier load then stay.
                              loaded = true;
                              if (!reply.ok()) {
                                  update();
                                  return;
                              }
                              packs.clear();
                              // Packs without stickers are left out, and paintList() relies on it
                              // when it takes the first sticker as a cover.
                              for (const StickerPack &p : parseStickerPacks(reply.data(), emoji))
                                  if (!p.stickers.isEmpty())
                                      packs.append(p);
                              // The open page shows a copy, so it has to be renewed by id for its
                              // button to show the new state. If the id is no longer listed, the
                              // old copy stays.
                              if (packOpen) {
                                  for (const StickerPack &p : std::as_const(packs))
                                      if (p.id == current.id) {
                                          current = p;
                                          break;
                                      }
                              }
                              update();
                              Q_EMIT window->changed();
                          }));
}

// On failure the balance keeps its former value; if that is still -1, act() asks again before
// buying.
void PackWindow::Body::loadCoins()
{
    Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/coins"), guarded(this, [this](const Reply &reply) {
                              if (!reply.ok())
                                  return;
                              coins = coinsOf(reply);
                              update();
                          }));
}

// Checks run in a fixed order: lock, VIP, balance, purchase. An unlocked pack goes straight to the
// panel change at the end. buttonFor() follows the same conditions, so a change to one needs the
// same change in the other.
void PackWindow::Body::act(const StickerPack &pack)
{
    // One action at a time for the whole window, not one per pack.
    if (!busyId.isEmpty())
        return;
    if (pack.locked) {
        // A locked pack with no price cannot be bought, so VIP is the only way offered, even when
        // vipOnly is not set.
        if ((pack.vipOnly && !userHasVip()) || pack.price < 1) {
            openSettings(vipPage);
            return;
        }
        if (coins < 0) {
            // The balance first; the pack counts as busy meanwhile, so a second press cannot
            // start a second query whose late answer would buy the pack again.
            busyId = pack.id;
            update();
            Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/coins"), guarded(this, [this, pack](const Reply &reply) {
                                      // Has to be cleared before act() is called again below, or
                                      // its first check would return and nothing would be bought.
                                      busyId.clear();
                                      if (!reply.ok()) {
                                          toast(QStringLiteral("Не удалось узнать, сколько у вас монет"));
                                          return;
                                      }
                                      coins = coinsOf(reply);
                                      // Runs the checks again with the balance now known. A reply
                                      // that lacked it counts as 0, which leads to the coins page
                                      // and not to another query.
                                      act(pack);
                                  }));
            return;
        }
        // With 30 coins and a price of 50 the coins page opens; a balance equal to the price is
        // enough to buy.
        if (coins < pack.price) {
            openSettings(coinsPage);
            return;
        }
        const QString segment = pathSegment(pack.id);
        if (segment.isEmpty()) {
            toast(QStringLiteral("Не удалось купить набор"));
            return;
        }
        // Set before the call, so the button turns to "…" and presses are ignored until the reply.
        busyId = pack.id;
        update();
        Api::instance()->call(QStringLiteral("POST"), QStringLiteral("/coins/buy-pack/") + segment,
                              guarded(this, [this](const Reply &reply) {
                                  busyId.clear();
                                  if (!reply.ok()) {
                                      const QString text = reply.errorText();
                                      toast(text.isEmpty() ? QStringLiteral("Не удалось купить набор") : text);
                                      return;
                                  }
                                  // The purchase reply carries the balance that later labels and
                                  // checks use.
                                  coins = coinsOf(reply);
                                  toast(QStringLiteral("Набор куплен"));
                                  // The pack's lock and ownership are not changed locally; the new
                                  // list brings them.
                                  reload();
                              }));
        return;
    }
    const QString path = packMembershipPath(pack.id);
    if (path.isEmpty()) {
        toast(QStringLiteral("Не получилось"));
        return;
    }
    // Remembered by value, so that the message matches the request sent even if the list is
    // replaced meanwhile. Adding and removing share one path and differ only in the HTTP method.
    const bool wasInPanel = pack.inPanel;
    busyId = pack.id;
    update();
    Api::instance()->call(wasInPanel ? QStringLiteral("DELETE") : QStringLiteral("POST"), path,
                          guarded(this, [this, wasInPanel](const Reply &reply) {
                              busyId.clear();
                              if (!reply.ok()) {
                                  const QString text = reply.errorText();
                                  toast(text.isEmpty() ? QStringLiteral("Не получилось") : text);
                                  return;
                              }
                              toast(wasInPanel ? QStringLiteral("Набор убран из панели") : QStringLiteral("Набор добавлен"));
                              reload();
                          }));
}

// Callers return right after this, and after close() it uses only its argument.
void PackWindow::Body::openSettings(int page)
{
    window->close();
    Navigator::openSettings(Navigator::SettingsPage(page));
}

void PackWindow::Body::toast(const QString &text)
{
    toastText = text;
    update();
    Timer::singleShot(toastMs, this, [this, text] {
        // Clears only its own text. If another message replaces this one after 1.5 s, this timer
        // finds a different text at 2 s and leaves it for the later timer.
        if (toastText == text) {
            toastText.clear();
            update();
        }
    });
}

// Both views share one scroll value, so it restarts at 0 here and again on the way back, and the
// list returns to its top.
void PackWindow::Body::openPack(const StickerPack &pack, bool withBack)
{
    current = pack;
    packOpen = true;
    showBack = withBack;
    scroll = 0;
    if (pack.locked && pack.price > 0)
        loadCoins();
    update();
}

// The busy state wins over everything else. full picks the long wording of the pack page; the list
// has room only for the short one.
PackButton PackWindow::Body::buttonFor(const StickerPack &pack, bool full) const
{
    if (!busyId.isEmpty() && busyId == pack.id)
        return {QStringLiteral("…"), false};
    if (pack.locked) {
        if ((pack.vipOnly && !userHasVip()) || pack.price < 1)
            return {full ? QStringLiteral("Доступно с VIP — подробнее") : QStringLiteral("VIP"), false};
        // A negative balance is unknown and gets the ordinary buy label. With 30 coins and a price
        // of 50 the page tells of the shortage, while the list still shows the price.
        if (coins >= 0 && coins < pack.price) {
            if (full)
                return {QStringLiteral("Монет не хватает (у вас %1) — пополнить").arg(coins), false};
            return {QStringLiteral("🪙 %1").arg(pack.price), true};
        }
        return {full ? QStringLiteral("Купить за %1 🪙").arg(pack.price) : QStringLiteral("🪙 %1").arg(pack.price), true};
    }
    if (!pack.inPanel)
        return {full ? QStringLiteral("Добавить ") + countOf(pack) : QStringLiteral("Добавить"), true};
    return {full ? QStringLiteral("Убрать из панели") : QStringLiteral("Убрать"), false};
}

// ---- input

void PackWindow::Body::mousePressEvent(QMouseEvent *event)
{
    const QPointF p = event->position();
    if (closeRect().contains(p)) {
        window->close();
        return;
    }
    if (packOpen) {
        if (showBack && backRect().contains(p)) {
            packOpen = false;
            scroll = 0;
            update();
        } else if (bottomButtonRect().contains(p)) {
            act(current);
        }
        return;
    }
    // Rows scrolled up reach under the header: at scroll 40 the first one spans 18 to 82. Presses
    // there must not hit it.
    if (!QRectF(0, 54, width(), height() - 54).contains(p))
        return;
    for (int i = 0; i < packs.size(); ++i) {
        if (!rowRect(i).contains(p))
            continue;
        const StickerPack pack = packs.at(i); // act and openPack may change the list
        // The button lies inside the row, so it is tested first.
        if (rowButtonRect(i).contains(p))
            act(pack);
        else
            openPack(pack, true);
        return;
    }
}

void PackWindow::Body::mouseMoveEvent(QMouseEvent *event)
{
    hover = event->position();
    update();
}

void PackWindow::Body::leaveEvent(QEvent *)
{
    // An x of -1 lies outside all the rectangles, so nothing stays highlighted.
    hover = QPointF(-1, -1);
    update();
}

void PackWindow::Body::wheelEvent(QWheelEvent *event)
{
    // Columns and cell size have to equal those in paintPack(), or the scroll range would not fit
    // the grid. At width 440 a cell is 52 for emoji and 83 for stickers.
    const int columns = current.emoji ? 8 : 5;
    const int cell = (width() - 24) / columns;
    double content = 0;
    double viewport = 0;
    if (packOpen) {
        // The 30 is the summary's space between the header and the grid; the 130 below is the
        // header's 54 plus the footer's 76. With 30 stickers at width 440, six rows give 498 + 30
        // = 528.
        content = std::ceil(double(current.stickers.size()) / columns) * cell + 30;
        viewport = height() - 130;
    } else {
        content = 64.0 * packs.size();
        viewport = height() - 54;
    }
    // std::clamp needs a maximum no less than its minimum, so short content gives 0. Ten packs at
    // height 602 give 640 + 8 - 548 = 100.
    const double maximum = std::max(0.0, content + 8 - viewport);
    // A usual wheel notch of 120 moves the content by 80 pixels.
    scroll = std::clamp(scroll - event->angleDelta().y() / 1.5, 0.0, maximum);
    update();
    // Keeps the wheel from going on to the parent widgets.
    event->accept();
}

// ---- painting

void PackWindow::Body::paintEvent(QPaintEvent *)
{
    const Theme &t = Theme::instance();
    const double W = width();
    const double H = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    const bool back = packOpen && showBack;
    if (back)
        paintIcon(&p, backRect().adjusted(4, 4, -4, -4), QStringLiteral("back"),
                  backRect().contains(hover) ? t.text : t.subtext);
    const double x0 = back ? 50 : 20;
    const QFont titleFont = t.font(16, 600);
    p.setFont(titleFont);
    p.setPen(t.text);
    const QString title = packOpen ? current.name
                                   : (emoji ? QStringLiteral("Наборы смайликов") : QStringLiteral("Наборы стикеров"));
    // Leaves room for the close button: at width 440 with a back button the title gets 340, and a
    // longer one is elided.
    const double titleWidth = std::max(0.0, W - 42 - x0 - 8);
    p.drawText(QRectF(x0, 0, titleWidth, 54), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(titleFont).elidedText(title, Qt::ElideRight, titleWidth));
    paintIcon(&p, closeRect().adjusted(5, 5, -5, -5), QStringLiteral("close"),
              closeRect().contains(hover) ? t.text : t.muted);
    p.setPen(QPen(t.border, 1));
    p.drawLine(QPointF(0, 53.5), QPointF(W, 53.5));

    if (packOpen)
        paintPack(p);
    else
        paintList(p);

    // Painted last to lie over the content. The bottom edge stays 16 above the footer on a pack
    // page, or 16 above the window's edge in the list.
    if (!toastText.isEmpty()) {
        const QFont f = t.font(13, 400);
        const double c = QFontMetricsF(f).horizontalAdvance(toastText);
        const QRectF r((W - (c + 32)) / 2, H - (packOpen ? 76 : 0) - 52, c + 32, 36);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 200));
        p.drawRoundedRect(r, 12, 12);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, toastText);
    }
}

void PackWindow::Body::paintPack(QPainter &p)
{
    const Theme &t = Theme::instance();
    const double W = width();
    const double H = height();
    const QRectF content(0, 54, W, H - 54 - 76);
    // The clip keeps scrolled stickers off the header and footer. It is restored before the footer
    // is drawn, since the button lies outside it.
    p.save();
    p.setClipRect(content);
    p.setPen(t.muted);
    p.setFont(t.font(13, 400));
    p.drawText(QRectF(20, 58 - scroll, W - 40, 24), Qt::AlignLeft | Qt::AlignVCenter, packSummary(current));
    const int columns = current.emoji ? 8 : 5;
    const int cell = (width() - 24) / columns;
    for (int i = 0; i < current.stickers.size(); ++i) {
        // Integer division gives the row: with 5 columns of 83, sticker 7 falls in column 2 of row
        // 1, at x 178 and y 167 before scrolling.
        const QRectF r(12 + (i % columns) * cell, 84 + (i / columns) * cell - scroll, cell, cell);
        // Cells out of view are skipped before their image is requested.
        if (!r.intersects(content))
            continue;
        p.setOpacity(current.locked ? 0.55 : 1);
        drawFitted(p, r.adjusted(6, 6, -6, -6), Images::instance()->frame(current.stickers.at(i).imageUrl));
        p.setOpacity(1);
    }
    p.restore();

    p.setPen(QPen(t.border, 1));
    p.drawLine(QPointF(0, H - 75.5), QPointF(W, H - 75.5));
    const QRectF b = bottomButtonRect();
    const PackButton button = buttonFor(current, true);
    const bool hot = b.contains(hover);
    p.setPen(Qt::NoPen);
    p.setBrush(button.primary ? (hot ? t.accent.lighter(108) : t.accent) : (hot ? t.hover : t.control));
    p.drawRoundedRect(b, 12, 12);
    // The danger colour is left for taking an unlocked pack out of the panel.
    p.setPen(button.primary ? t.onAccent : (!current.inPanel || current.locked ? t.accent : t.danger));
    p.setFont(t.font(15, 600));
    p.drawText(b, Qt::AlignCenter, button.text);
}

void PackWindow::Body::paintList(QPainter &p)
{
    const Theme &t = Theme::instance();
    const double W = width();
    const double H = height();
    const QRectF content(0, 54, W, H - 54);
    p.save();
    p.setClipRect(content);
    if (packs.isEmpty()) {
        p.setPen(t.muted);
        p.setFont(t.font(14, 400));
        p.drawText(content, Qt::AlignCenter, loaded ? QStringLiteral("Наборов пока нет") : QStringLiteral("Загружаем…"));
    }
    const QFont nameFont = t.font(15, 600);
    const QFont summaryFont = t.font(13, 400);
    const QFont buttonFont = t.font(13, 600);
    for (int i = 0; i < packs.size(); ++i) {
        const QRectF row = rowRect(i);
        if (!row.intersects(content))
            continue;
        const StickerPack &pack = packs.at(i);
        // The pointer must also be below the header, as for presses, so a row hidden beneath it
        // does not light up.
        if (content.contains(hover) && row.contains(hover))
            p.fillRect(row, t.hover);
        // first() needs a non-empty list, which the filter in reload() ensures.
        const QString cover = pack.coverUrl.isEmpty() ? pack.stickers.first().imageUrl : pack.coverUrl;
        drawFitted(p, QRectF(18, row.center().y() - 22, 44, 44), Images::instance()->get(cover));
        const QRectF br = rowButtonRect(i);
        // The text ends 8 before the button: 328 - 76 - 8 = 244 at width 440.
        const double textWidth = std::max(0.0, br.left() - 76 - 8);
        p.setFont(nameFont);
        p.setPen(t.text);
        p.drawText(QRectF(76, row.top() + 12, textWidth, 22), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(nameFont).elidedText(pack.name, Qt::ElideRight, textWidth));
        p.setFont(summaryFont);
        p.setPen(t.muted);
        p.drawText(QRectF(76, row.top() + 34, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(summaryFont).elidedText(packSummary(pack), Qt::ElideRight, textWidth));
        const PackButton button = buttonFor(pack, false);
        if (button.primary) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.accent);
        } else {
            p.setPen(QPen(t.border, 1));
            p.setBrush(br.contains(hover) ? QBrush(t.hover) : QBrush(Qt::NoBrush));
        }
        p.drawRoundedRect(br, 16, 16);
        p.setFont(buttonFont);
        p.setPen(button.primary ? t.onAccent : (pack.locked ? t.accent : t.subtext));
        p.drawText(br, Qt::AlignCenter, button.text);
    }
    p.restore();
}
