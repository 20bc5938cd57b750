/*
 * Shows one pinned message of the chat given to setChat() and steps to the next on every click. It
 * keeps only the chat id and an index, and looks the pins up in Store whenever it needs them, so
 * the index has to be checked against a list that may have shrunk. With no pins the bar hides
 * itself.
 */
#include "chat/pinnedbar.h"

#include "core/markup.h"
#include "store/store.h"
#include "ui/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

PinnedBar::PinnedBar(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(48);
    setCursor(Qt::PointingHandCursor);
    hide();
    connect(Store::instance(), &Store::chatsChanged, this, &PinnedBar::refresh);
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

PinnedBar::~PinnedBar() = default;

void PinnedBar::setChat(const QString &id)
{
    chatId = id;
    index = 0;
    refresh();
}

void PinnedBar::refresh()
{
    const Chat *c = chatId.isEmpty() ? nullptr : Store::instance()->chat(chatId);
    const int n = c ? int(c->pinned.size()) : 0;
    setVisible(n > 0);
    // With index 2 and only two pins left, the bar starts again at the first; an emptied list
    // leaves 0 too.
    if (index >= n)
        index = 0;
    update();
}

QString PinnedBar::title() const
{
    const Chat *c = Store::instance()->chat(chatId);
    const int n = c ? int(c->pinned.size()) : 0;
    // The position is counted from 1 for the reader and left out for a single pin.
    return n < 2 ? QStringLiteral("Закреплённое сообщение") : QStringLiteral("Закреплённое %1 из %2").arg(index + 1).arg(n);
}

void PinnedBar::paintEvent(QPaintEvent *)
{
    const Chat *c = Store::instance()->chat(chatId);
    if (!c || c->pinned.isEmpty())
        return;
    const int n = int(c->pinned.size());
    // Keeps at(shown) below within the list, whatever index holds.
    const int shown = std::min(index, n - 1);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme &t = Theme::instance();
    const int w = width();
    const int h = height();
    p.fillRect(rect(), t.panel);
    p.fillRect(QRect(0, h - 1, w, 1), t.border);

    // The height less 6 pixels above and below is shared among the pins. With three pins each gets
    // 36 / 3 = 12: strokes 10 high at y 7, 19 and 31, the shown one in full accent.
    const double s = double(h - 12) / n;
    QColor faint = t.accent;
    faint.setAlpha(70);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < n; ++i) {
        p.setBrush(i == shown ? t.accent : faint);
        p.drawRoundedRect(QRectF(16, 6 + i * s + 1, 3, s - 2), 1.5, 1.5);
    }

    p.setPen(t.accent);
    p.setFont(t.font(13, 600));
    p.drawText(QRectF(28, 5, w - 40, 18), Qt::AlignLeft | Qt::AlignVCenter, title());

    QString preview = previewText(c->pinned.at(shown).content, 120);
    // The preview has a single line, so line breaks become spaces before it is elided to the
    // width.
    preview.replace(QLatin1Char('\n'), QLatin1Char(' '));
    preview.replace(QLatin1Char('\r'), QLatin1Char(' '));
    p.setPen(t.text);
    p.setFont(t.font(13, 400));
    p.drawText(QRectF(28, 24, w - 40, 18), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(preview, Qt::ElideRight, w - 40));
}

void PinnedBar::mousePressEvent(QMouseEvent *)
{
    const Chat *c = Store::instance()->chat(chatId);
    if (!c || c->pinned.isEmpty())
        return;
    const int n = int(c->pinned.size());
    if (index >= n)
        index = 0;
    // Copies, because slots of go() may change the store's list and this bar's own members.
    const QString id = c->pinned.at(index).messageId;
    const QString shownChat = chatId;
    const int at = index;
    QPointer<PinnedBar> self(this);
    // The jump first, while the bar still shows the pin it goes to; then the next pin.
    Q_EMIT go(id);
    // The jump may have reloaded the chat, opened another one or taken the bar away.
    if (!self || chatId != shownChat || index != at)
        return;
    // Looked up again, since the earlier pointer may no longer be valid after the signal. The step
    // uses the present count: from the last of three pins, (2 + 1) % 3 leads back to 0.
    const Chat *now = Store::instance()->chat(chatId);
    if (!now || now->pinned.isEmpty())
        return;
    index = (at + 1) % int(now->pinned.size());
    update();
}
