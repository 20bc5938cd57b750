/*
 * Draws the card of an empty chat and reports a click on its wave through signals, leaving the
 * sending to whoever listens. setChat resets the card, works out its kind and, for a bot or a
 * person, may ask the service for more; the answer fills in the fields later and runs updateShown
 * again. updateShown reads the store at the moment it is called, so it has to run again when the
 * chat's messages change. sizeForWidth, stickerArea and paintEvent rely on the same margins and
 * must be changed together.
 */
#include "stickers/chatgreeting.h"

#include "core/accountsession.h"
#include "core/api.h"
#include "services/images.h"
#include "services/restpath.h"
#include "stickers/emojisearch.h"
#include "stickers/stickerpack.h"
#include "store/store.h"
#include "ui/emoji.h"
#include "ui/theme.h"

#include <QFontMetrics>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace {

// The sticker packs every greeting picks from, fetched once per account. They belong to the
// account that asked: another account (or the same one signed in anew) starts empty, so nobody
// is greeted with the previous account's stickers.
struct GreetingPacks
{
    QList<StickerPack> packs;
    bool requested = false;
    QPointer<AccountSession> account; // whose packs these are
};

GreetingPacks &shared()
{
    // Built on the first call and shared by all cards, so a second card reuses the packs the first
    // one fetched.
    static GreetingPacks g;
    return g;
}

// The packs of the account signed in now: when another one is (or none), they start empty.
GreetingPacks &packsOfThisAccount()
{
    GreetingPacks &g = shared();
    AccountSession *now = AccountSession::active();
    // The QPointer turns null when its session is deleted, so a new session that happens to get
    // the same address still counts as another account.
    if (g.account != now) {
        g.packs.clear();
        g.requested = false;
        g.account = now;
    }
    return g;
}

} // namespace

ChatGreeting::ChatGreeting(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    // An explicit hide keeps the card hidden when its parent is shown; otherwise Qt would show the
    // child along with it.
    hide();
    connect(Images::instance(), &Images::ready, this, qOverload<>(&QWidget::update));
    connect(Images::instance(), &Images::frameChanged, this, qOverload<>(&QWidget::update));
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

ChatGreeting::~ChatGreeting() = default;

// Everything from the previous chat is cleared first, because pickSticker leaves the sticker
// fields untouched when it finds nothing and a late answer may never fill the rest.
void ChatGreeting::setChat(const QString &id)
{
    chatId = id;
    botDescription.clear();
    stickerId.clear();
    stickerUrl.clear();
    kind = None;
    picked = false;
    const Store *store = Store::instance();
    if (const Chat *c = id.isEmpty() ? nullptr : store->chat(id); c && c->type == QLatin1String("Direct")) {
        // A direct chat with no peer, or with oneself as the peer, is the saved-messages chat.
        // Other chat types leave kind at None, which updateShown never shows.
        if (c->peerId.isEmpty() || c->peerId == store->myId())
            kind = Saved;
        else
            kind = c->members.value(c->peerId).isBot ? Bot : User;
    }
    if (kind == Bot) {
        const QString segment = pathSegment(id);
        if (!segment.isEmpty())
            Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/chats/%1/bot-info").arg(segment),
                                  guarded(this, [this, id](const Reply &reply) {
                                      // The user may have opened another chat while this was under
                                      // way; the captured id keeps one bot's text off another
                                      // chat's card.
                                      if (id != chatId || !reply.ok())
                                          return;
                                      const QJsonValue d = QJsonDocument::fromJson(reply.body).object().value(
                                          QLatin1String("description"));
                                      botDescription = d.isString() ? d.toString().trimmed() : QString();
                                      updateShown();
                                      // The card was probably visible already, in which case
                                      // updateShown stayed silent. Announcing it again lets the
                                      // listener measure the card anew, as the description changes
                                      // the height sizeForWidth gives.
                                      if (isVisible())
                                          Q_EMIT shownChanged(true);
                                      update();
                                  }));
    } else if (kind == User) {
        GreetingPacks &g = packsOfThisAccount();
        if (!g.packs.isEmpty()) {
            pickSticker();
        } else if (!g.requested) {
            // Set before the call, so that opening more chats while the answer is pending does not
            // send the request again. It stays set after a successful but empty answer too.
            g.requested = true;
            Api::instance()->call(QStringLiteral("GET"), packListPath(false), guarded(this, [this](const Reply &reply) {
                                      // A cancelled answer belongs to an account that has gone.
                                      if (reply.cancelled)
                                          return;
                                      GreetingPacks &g = shared();
                                      if (!reply.ok()) {
                                          // Lets the next setChat for a person try again after a
                                          // failure.
                                          g.requested = false;
                                          return;
                                      }
                                      g.packs += parseStickerPacks(reply.data(), false);
                                      // The chat may have changed since the request, so the pick
                                      // is made for the chat open now, and not at all if that one
                                      // is no person's.
                                      if (kind == User) {
                                          pickSticker();
                                          updateShown();
                                          update();
                                      }
                                  }));
        }
    }
    updateShown();
}

// Stickers matching the wave from packs in the user's panel come first; other unlocked packs serve
// only when those give none. With no match the fields stay empty, and the card falls back to the
// plain emoji. The collected pointers point into the shared packs, so the packs must not change
// while this runs.
void ChatGreeting::pickSticker()
{
    const EmojiMatcher matcher({wave()});
    QList<const Sticker *> inPanel, others;
    for (const StickerPack &p : std::as_const(shared().packs)) {
        if (p.locked)
            continue;
        for (const Sticker &s : p.stickers)
            if (matcher.matches(s.emoji))
                (p.inPanel ? inPanel : others).append(&s);
    }
    const QList<const Sticker *> &candidates = inPanel.isEmpty() ? others : inPanel;
    if (candidates.isEmpty())
        return;
    // The fixed seed 0 gives a chat the same sticker each time, as long as the candidates stay the
    // same. A hash of 17 with 5 candidates picks index 2.
    const quint64 index = quint64(qHash(chatId, 0)) % quint64(candidates.size());
    stickerId = candidates.at(qsizetype(index))->id;
    stickerUrl = candidates.at(qsizetype(index))->imageUrl;
}

void ChatGreeting::updateShown()
{
    const Store *store = Store::instance();
    // A chat missing from history has not been loaded, which is different from being loaded and
    // empty; without this test the card would flash up before the messages arrive.
    const bool shown = kind != None && !chatId.isEmpty() && store->history.contains(chatId)
                       && store->messages(chatId).isEmpty();
    if (shown == isVisible())
        return;
    if (shown) {
        picked = false;
        show();
        raise();
    } else {
        hide();
    }
    Q_EMIT shownChanged(shown);
}

// The id is compared because the failure may come after the user has moved on, and must not unlock
// the card of another chat.
void ChatGreeting::pickFailed(const QString &id)
{
    if (id == chatId)
        picked = false;
}

QString ChatGreeting::bodyText() const
{
    switch (kind) {
    case User:
        return QStringLiteral("Отправьте сообщение или нажмите на приветствие ниже.");
    case Saved:
        return QStringLiteral("• Пересылайте сюда сообщения\n• Сохраняйте файлы, снимки и заметки\n"
                              "• Открывайте их на любом устройстве");
    case Bot:
        return botDescription.isEmpty() ? QStringLiteral("Нажмите «НАЧАТЬ» внизу, чтобы начать разговор с ботом.")
                                        : botDescription;
    case None:
        break;
    }
    return QString();
}

QSize ChatGreeting::sizeForWidth(int width) const
{
    const Theme &t = Theme::instance();
    const int w = std::min(width, kind == Bot ? 420 : 320);
    int h = QFontMetrics(t.font(15, 600)).height();
    const QString body = bodyText();
    if (body.isEmpty()) {
        h += 22;
    } else {
        const int align = Qt::TextWordWrap | (kind == Saved ? Qt::AlignLeft : Qt::AlignHCenter);
        // 30 is the top margin of 22 plus a gap of 8, and w - 44 leaves 22 on both sides, matching
        // the body rectangle in paintEvent. The max keeps the width positive for a very narrow
        // card.
        h += 30 + QFontMetrics(t.font(13, 400)).boundingRect(QRect(0, 0, std::max(1, w - 44), 10000), align, body).height();
    }
    if (kind == User)
        h += 164;
    return QSize(w, h + 22);
}

QRectF ChatGreeting::stickerArea() const
{
    // The square is centred and ends 22 above the bottom edge (172 - 150). On a card 320 wide it
    // starts at x = 85.
    return QRectF((width() - 150) / 2.0, height() - 172, 150, 150);
}

void ChatGreeting::paintEvent(QPaintEvent *)
{
    const Theme &t = Theme::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QColor card = t.panel;
    card.setAlpha(235);
    p.setPen(Qt::NoPen);
    p.setBrush(card);
    p.drawRoundedRect(rect(), 18, 18);

    const QString title = kind == Saved ? QStringLiteral("Избранное")
                          : kind == Bot ? QStringLiteral("Что умеет этот бот?")
                                        : QStringLiteral("Сообщений пока нет…");
    const QFont titleFont = t.font(15, 600);
    const int line = QFontMetrics(titleFont).height();
    p.setFont(titleFont);
    p.setPen(t.text);
    p.drawText(QRectF(22, 22, width() - 44, line), Qt::AlignCenter, title);

    const QString body = bodyText();
    if (!body.isEmpty()) {
        p.setFont(t.font(13, 400));
        p.setPen(kind == Bot && !botDescription.isEmpty() ? t.text : t.subtext);
        p.drawText(QRectF(22, line + 30, width() - 44, height()),
                   Qt::TextWordWrap | Qt::AlignTop | (kind == Saved ? Qt::AlignLeft : Qt::AlignHCenter), body);
    }

    if (kind != User)
        return;
    const QRectF s = stickerArea();
    if (stickerHover) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.hover);
        p.drawRoundedRect(s, 14, 14);
    }
    // Without a sticker the wave emoji stands in. A picture that is still null draws nothing this
    // time; the Images signals connected in the constructor repaint the card later.
    const QImage img = stickerId.isEmpty() ? emojiImage(wave()) : Images::instance()->frame(stickerUrl);
    if (img.isNull())
        return;
    const QRectF box = stickerId.isEmpty() ? s.adjusted(30, 30, -30, -30) : s.adjusted(6, 6, -6, -6);
    QSizeF size = img.size();
    // Fits the picture inside the box without distortion: 512 by 256 in the 138-wide sticker box
    // becomes 138 by 69, then gets centred.
    size.scale(box.size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(), size);
    target.moveCenter(box.center());
    p.drawImage(target, img);
}

void ChatGreeting::mouseMoveEvent(QMouseEvent *event)
{
    if (kind != User)
        return;
    const bool over = stickerArea().contains(event->position());
    if (over == stickerHover)
        return;
    stickerHover = over;
    setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void ChatGreeting::leaveEvent(QEvent *)
{
    if (!stickerHover)
        return;
    stickerHover = false;
    unsetCursor();
    update();
}

void ChatGreeting::mousePressEvent(QMouseEvent *event)
{
    if (kind != User || picked || !stickerArea().contains(event->position()))
        return;
    // Set before the signal goes out, so that a listener calling pickFailed straight away is not
    // overruled afterwards.
    picked = true;
    if (!stickerId.isEmpty())
        Q_EMIT stickerPicked(stickerId);
    else
        Q_EMIT textPicked(wave());
}
