#include "stickers/emojisuggest.h"

#include "ui/emoji.h"
#include "ui/emojikeywords.h"
#include "ui/emojitext.h"
#include "ui/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int cell = 40;
constexpr int pad = 6;
constexpr int maxShown = 8;
} // namespace

EmojiSuggest::EmojiSuggest(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    hide();
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void EmojiSuggest::setText(const QString &newText, bool stickers)
{
    Q_UNUSED(stickers);
    if (newText != dismissed)
        dismissed.clear();
    text = newText;
    shown.clear();
    if (!text.isEmpty() && text != dismissed && !isSingleEmoji(text) && text.size() >= 2) {
        shown = searchEmoji(text);
        if (shown.size() > maxShown)
            shown = shown.mid(0, maxShown);
    }
    setVisible(!shown.isEmpty());
    if (!shown.isEmpty()) {
        place(anchor, maxWidth);
        raise();
    }
    update();
}

void EmojiSuggest::place(const QPoint &at, int width)
{
    anchor = at;
    maxWidth = width;
    const int w = std::min(width, int(shown.size()) * cell + 2 * pad);
    setGeometry(at.x(), at.y() - (cell + 2 * pad), std::max(w, 1), cell + 2 * pad);
}

void EmojiSuggest::dismiss()
{
    dismissed = text;
    shown.clear();
    hide();
}

void EmojiSuggest::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const Theme &t = Theme::instance();
    QPainterPath bg;
    bg.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    p.fillPath(bg, t.popup);
    p.setPen(t.border);
    p.drawPath(bg);
    for (int i = 0; i < shown.size(); ++i) {
        const QRectF r(pad + i * cell + 6, pad + 6, cell - 12, cell - 12);
        const QImage img = emojiImage(shown.at(i));
        if (!img.isNull())
            p.drawImage(r, img);
    }
}

void EmojiSuggest::mousePressEvent(QMouseEvent *event)
{
    const int i = (int(event->position().x()) - pad) / cell;
    if (i >= 0 && i < shown.size()) {
        const QString emoji = shown.at(i);
        hide();
        Q_EMIT emojiPicked(emoji);
    }
}
