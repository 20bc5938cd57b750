#include "stickers/chatgreeting.h"

#include "services/images.h"
#include "services/resolver.h"
#include "store/store.h"
#include "ui/emojitext.h"
#include "ui/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
const QString helloText = QStringLiteral("Привет! 👋");
}

ChatGreeting::ChatGreeting(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    hide();
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(Images::instance(), &Images::ready, this, qOverload<>(&QWidget::update));
    connect(Resolver::instance(), &Resolver::resolved, this, qOverload<>(&QWidget::update));
}

void ChatGreeting::setChat(const QString &newKey)
{
    key = newKey;
    updateShown();
}

void ChatGreeting::updateShown()
{
    const Store *store = Store::instance();
    const bool want = !key.isEmpty() && store->history.contains(key) && store->messages(key).isEmpty();
    if (want == shown)
        return;
    shown = want;
    setVisible(shown);
    Q_EMIT shownChanged(shown);
}

QSize ChatGreeting::sizeForWidth(int width) const
{
    return QSize(std::min(width, 280), 250);
}

QRectF ChatGreeting::stickerRect() const
{
    return QRectF((width() - 120) / 2.0, 76, 120, 120);
}

QRectF ChatGreeting::textRect() const
{
    return QRectF(24, height() - 44, width() - 48, 32);
}

void ChatGreeting::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const Theme &t = Theme::instance();
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    QColor bg = t.panel;
    bg.setAlpha(235);
    p.fillPath(card, bg);
    p.setPen(t.text);
    p.setFont(t.font(15, 600));
    p.drawText(QRectF(16, 16, width() - 32, 24), Qt::AlignCenter, QStringLiteral("Здесь пока пусто"));
    p.setPen(t.subtext);
    p.setFont(t.font(13, 400));
    p.drawText(QRectF(16, 42, width() - 32, 22), Qt::AlignCenter, QStringLiteral("Отправьте стикер или приветствие"));
    const QImage sticker = Images::instance()->get(Resolver::instance()->sticker(greetingSticker()));
    if (!sticker.isNull()) {
        QSizeF s = sticker.size();
        s.scale(stickerRect().size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), s);
        target.moveCenter(stickerRect().center());
        p.drawImage(target, sticker);
    }
    const QRectF b = textRect();
    QPainterPath pill;
    pill.addRoundedRect(b, 16, 16);
    p.fillPath(pill, t.hover);
    p.setPen(t.accent);
    p.setFont(t.font(14, 600));
    drawEmojiText(&p, b, helloText, Qt::AlignCenter);
}

void ChatGreeting::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    setCursor(stickerRect().contains(at) || textRect().contains(at) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ChatGreeting::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (stickerRect().contains(event->position()))
        Q_EMIT stickerPicked(greetingSticker());
    else if (textRect().contains(event->position()))
        Q_EMIT textPicked(helloText);
}
