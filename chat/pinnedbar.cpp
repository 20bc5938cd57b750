#include "chat/pinnedbar.h"

#include "core/markup.h"
#include "store/store.h"
#include "ui/emojitext.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QMouseEvent>
#include <QPainter>

PinnedBar::PinnedBar(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(48);
    setCursor(Qt::PointingHandCursor);
    hide();
}

void PinnedBar::setChat(const QString &newKey)
{
    key = newKey;
    refresh();
}

void PinnedBar::refresh()
{
    const Chat *c = key.isEmpty() ? nullptr : Store::instance()->chat(key);
    count = c ? int(c->pinned.size()) : 0;
    if (count == 0) {
        messageId.clear();
        hide();
        return;
    }
    const PinnedRef &newest = c->pinned.constLast();
    if (messageId == newest.messageId && isVisible())
        return;
    messageId = newest.messageId;
    preview = previewText(newest.content, 120);
    preview.replace(QLatin1Char('\n'), QLatin1Char(' '));
    show();
    update();
}

void PinnedBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme &t = Theme::instance();
    p.fillRect(rect(), t.panel);
    p.fillRect(QRect(0, height() - 1, width(), 1), t.border);
    p.fillRect(QRectF(14, 9, 3, 30), t.accent);
    p.setPen(t.accent);
    p.setFont(t.font(13, 600));
    const QString title = count > 1 ? QStringLiteral("Закреплённое сообщение (%1)").arg(count)
                                    : QStringLiteral("Закреплённое сообщение");
    p.drawText(QRectF(26, 6, width() - 70, 18), Qt::AlignLeft | Qt::AlignVCenter, title);
    p.setPen(t.text);
    p.setFont(t.font(13, 400));
    drawEmojiText(&p, QRectF(26, 24, width() - 70, 18), elideEmojiText(p.font(), preview, width() - 70),
                  Qt::AlignLeft | Qt::AlignVCenter);
    paintIcon(&p, QRectF(width() - 38, 14, 20, 20), QStringLiteral("pin"), t.subtext);
}

void PinnedBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !messageId.isEmpty())
        Q_EMIT go(messageId);
}
