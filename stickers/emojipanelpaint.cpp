// Painting the emoji panel: frame, tabs, the grid of the current tab, the scroll thumb, the
// bottom bar with its section strip and plus button, empty states and the status toast.
#include "stickers/emojipanel.h"

#include "services/images.h"
#include "ui/emoji.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// The emoji pictures scaled to the size they are drawn at. Scaling 64 px pictures down while
// painting cost more than the rest of a paint; a scaled copy is drawn without scaling. Keyed by
// emoji and pixel side, bounded (dropped whole when full: a panel shows one or two sizes).
QImage scaledEmoji(const QString &emoji, int side)
{
    // Shared by all callers for the life of the program. The size is tested before an insert, so
    // the cache peaks at 4001 pictures and is then emptied.
    static QHash<QString, QImage> cache;
    const QString key = emoji + QLatin1Char('@') + QString::number(side);
    const auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    const QImage img = emojiImage(emoji);
    // A missing picture is not cached, so the next paint asks for it again.
    if (img.isNull())
        return img;
    if (cache.size() > 4000)
        cache.clear();
    const QImage scaled = img.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    cache.insert(key, scaled);
    return scaled;
}

// Draws the emoji from its picture, centred in the box, and falls back to a glyph of the emoji
// font, in the given colour, when there is no picture.
void drawEmoji(QPainter *p, const QRectF &rect, const QString &emoji, const QColor &fallback)
{
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    // The side is in device pixels so the copy stays sharp on scaled screens: a 28 px box at ratio
    // 1.5 needs a 42 px picture. Dividing by the ratio below brings it back to 28 logical pixels.
    const int side = int(std::lround(std::min(rect.width(), rect.height()) * dpr));
    QImage img = side > 0 ? scaledEmoji(emoji, side) : QImage();
    if (!img.isNull()) {
        // Changes only this local image; QImage detaches on write, so the cached one keeps its own
        // ratio.
        img.setDevicePixelRatio(dpr);
        const QSizeF s = QSizeF(img.size()) / dpr;
        p->drawImage(QRectF(rect.center() - QPointF(s.width() / 2, s.height() / 2), s), img);
        return;
    }
    QFont f = Theme::instance().font(int(rect.height() * 0.8), 400);
    f.setFamilies({Theme::emojiFamily()});
    p->setFont(f);
    p->setPen(fallback);
    p->drawText(rect, Qt::AlignCenter, emoji);
}

// The picture scaled to fit the box, aspect kept, centred.
void drawFitted(QPainter *p, const QRectF &box, const QImage &img)
{
    // A picture that is not available leaves its box blank.
    if (img.isNull())
        return;
    // Small pictures are enlarged as well as large ones reduced: 100 by 50 in a 24 by 24 box
    // becomes 24 by 12.
    QSizeF s = img.size();
    s.scale(box.size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(), s);
    target.moveCenter(box.center());
    p->drawImage(target, img);
}

} // namespace

// Paints back to front: frame, tabs, clipped grid, scroll thumb, bottom bar, then the messages on
// top. The frame and bars are redrawn on every call; in the grid, cells outside the dirty
// rectangle are skipped, since pictures are the costly part.
void EmojiPanel::paintEvent(QPaintEvent *event)
{
    ++paints;
    const Theme &t = Theme::instance();
    const double W = width();
    const double H = height();
    const QRectF dirty = event->rect();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    // frame
    p.setPen(QPen(t.border, 1));
    p.setBrush(t.panel);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);

    // tabs
    const QFont tabFont = t.font(14, 600);
    const QFontMetricsF tabMetrics(tabFont);
    p.setFont(tabFont);
    // Reaction mode has a single tab with its own label; otherwise tab 0 is emoji and tab 1
    // stickers, which is what the comparison with stickerTab relies on.
    for (int k = 0; k < (reactionMode ? 1 : 2); ++k) {
        const QRectF r = tabRect(k);
        const QString label = reactionMode ? QStringLiteral("Отклик") : (k == 0 ? QStringLiteral("Эмодзи") : QStringLiteral("Стикеры"));
        const bool selected = (k == 1) == stickerTab;
        p.setPen(selected ? t.accent : (r.contains(hover) ? t.text : t.subtext));
        p.drawText(r, Qt::AlignCenter, label);
        if (selected) {
            const double w = tabMetrics.horizontalAdvance(label) + 16;
            p.setPen(Qt::NoPen);
            p.setBrush(t.accent);
            p.drawRoundedRect(QRectF(r.center().x() - w / 2, 41, w, 3), 1.5, 1.5);
        }
    }
    p.setPen(QPen(t.border, 1));
    p.drawLine(QPointF(0.5, 44.5), QPointF(W - 0.5, 44.5));

    // grid
    const QRectF grid = gridRect();
    const QList<StickerPack> &packs = currentPacks();
    const QList<PanelSection> &sections = currentSections();
    const double inset = stickerTab ? 6 : 5;
    const QFont headerFont = t.font(13, 600);
    const QFont onlyFont = t.font(14, 600);
    const QFont buttonFont = t.font(12, 600);
    const QFont moreFont = stickerTab ? t.font(15, 600) : t.font(12, 600);
    const bool gridDirty = dirty.intersects(grid);
    if (gridDirty)
        shownPictures.clear();
    p.save();
    // Keeps half-scrolled rows off the tabs and the bottom bar: 92 px above and 50 px below are
    // left out, so at height 500 the grid may paint from 92 to 450.
    p.setClipRect(QRectF(0, 92, W, H - 142));
    for (const PanelSection &s : sections) {
        // A section without cells, such as an empty recent list, gets no title either. The heading
        // above the offered packs has no cells by design and is let through by headerOnly.
        if (s.cells.isEmpty() && !s.headerOnly)
            continue;
        const double top = grid.top() + s.y - scroll;
        // Sections run downwards in order of y, so the first one below the grid ends the loop.
        if (top > grid.bottom())
            break;
        if (!s.title.isEmpty() && top + 32 >= grid.top()) {
            const bool pack = s.packIndex >= 0;
            QRectF button;
            QString buttonText;
            if (pack) {
                button = packButtonRect(s);
                buttonText = packButtonText(s);
            }
            // The title may reach up to the button less an 8 px gap, and expandable packs give up
            // 18 px more for the arrow. Without this a long name would run under both.
            double right = grid.right();
            if (pack)
                right = button.left() - 8 - (s.expandable ? 18 : 0);
            const QFont &font = s.headerOnly ? onlyFont : headerFont;
            p.setFont(font);
            p.setPen(s.headerOnly ? t.subtext : t.muted);
            const QFontMetricsF fm(font);
            const QString title = fm.elidedText(s.title, Qt::ElideRight, std::max(0.0, right - 16));
            p.drawText(QRectF(16, top, std::max(0.0, right - 16), 32), Qt::AlignLeft | Qt::AlignVCenter, title);
            if (s.expandable) {
                // The arrow follows the title as drawn, so its place is measured from the elided
                // text.
                const double x = 16 + fm.horizontalAdvance(title) + 10;
                const double y = top + 16;
                // The sign flips the arrow. For a closed pack the middle point lies 5 px below the
                // ends, pointing down; for an open one it lies 5 px above them, pointing up.
                const double d = openPacks.contains(packs.value(s.packIndex).id) ? -2.5 : 2.5;
                p.setPen(QPen(t.muted, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.setBrush(Qt::NoBrush);
                const QPointF pts[3] = {{x - 4, y - d}, {x, y + d}, {x + 4, y - d}};
                p.drawPolyline(pts, 3);
            }
            if (pack && !buttonText.isEmpty()) {
                const bool hot = button.contains(hover);
                p.setFont(buttonFont);
                // The look is chosen by comparing the text with the labels of packButtonText:
                // three dots drawn by hand, a filled pill for adding, and an outlined pill for
                // everything else, that is the price, the VIP label and the "…" of a running
                // addition.
                if (buttonText == QStringLiteral("⋯")) {
                    p.setPen(Qt::NoPen);
                    if (hot) {
                        p.setBrush(t.hover);
                        p.drawRoundedRect(button, 8, 8);
                    }
                    p.setBrush(t.muted);
                    for (int k = -1; k <= 1; ++k)
                        p.drawEllipse(button.center() + QPointF(6 * k, 0), 1.8, 1.8);
                } else if (buttonText == QStringLiteral("Добавить")) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(hot ? t.accent.lighter(110) : t.accent);
                    p.drawRoundedRect(button, button.height() / 2, button.height() / 2);
                    p.setPen(t.onAccent);
                    p.drawText(button, Qt::AlignCenter, buttonText);
                } else {
                    p.setPen(QPen(t.accent, 1));
                    p.setBrush(hot ? QBrush(t.hover) : QBrush(Qt::NoBrush));
                    const QRectF pill = button.adjusted(0.5, 0.5, -0.5, -0.5);
                    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
                    p.setPen(t.accent);
                    p.drawText(button, Qt::AlignCenter, buttonText);
                }
            }
        }
        for (const PanelCell &c : s.cells) {
            // Cell rectangles are stored in content coordinates; this shifts them to the widget by
            // the scroll position.
            const QRectF r = c.rect.translated(0, grid.top() - scroll);
            if (r.bottom() < grid.top() || r.top() > grid.bottom())
                continue;
            if (!c.url.isEmpty())
                shownPictures[c.url].append(r);
            if (!r.intersects(dirty))
                continue;
            // The pointer must be inside the grid too, since a partly scrolled cell extends under
            // the tabs or the bottom bar and would light up from there.
            if (r.contains(hover) && grid.contains(hover)) {
                p.setPen(Qt::NoPen);
                p.setBrush(t.hover);
                p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 8, 8);
            }
            const QRectF box = r.adjusted(inset, inset, -inset, -inset);
            // A cell is one of three kinds, told apart by its fields: a plain emoji, the "+N"
            // count, or a picture from a pack.
            if (!c.emoji.isEmpty()) {
                drawEmoji(&p, box, c.emoji, t.text);
            } else if (c.more > 0) {
                p.setFont(moreFont);
                p.setPen(t.muted);
                p.drawText(box, Qt::AlignCenter, QStringLiteral("+%1").arg(c.more));
            } else {
                const QImage img = Images::instance()->frame(c.url);
                if (c.locked)
                    p.setOpacity(0.4);
                drawFitted(&p, box, img);
                // Opacity belongs to the painter, not to one call, so it is restored or every
                // later cell would be faded too.
                p.setOpacity(1);
            }
        }
    }
    p.restore();

    // scroll thumb
    const double h = grid.height();
    if (contentHeight > h) {
        // The thumb's share of the track equals the visible share of the content, with a floor of
        // 28 px. For h 400 and content 1600 it is 100 px long; at the largest scroll, 1200, y is
        // 92 + 300 = 392, so it ends at 492, the end of the track. Content that fits draws no
        // thumb, which also keeps the divisor above zero.
        const double th = std::max(28.0, h * h / contentHeight);
        const double y = 92 + scroll / (contentHeight - h) * (h - th);
        p.setPen(Qt::NoPen);
        p.setBrush(t.muted);
        p.setOpacity(0.5);
        p.drawRoundedRect(QRectF(W - 6, y, 3, th), 1.5, 1.5);
        p.setOpacity(1);
    }
    p.setPen(QPen(t.border, 1));
    p.drawLine(QPointF(0.5, H - 49.5), QPointF(W - 0.5, H - 49.5));

    // plus button
    if (!reactionMode) {
        const QRectF plus = plusRect();
        if (plus.contains(hover)) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.hover);
            p.drawRoundedRect(plus.adjusted(3, 4, -3, -4), 9, 9);
        }
        paintIcon(&p, QRectF(plus.center() - QPointF(10, 10), QSizeF(20, 20)), QStringLiteral("plus"), t.muted);
    }

    // section strip
    const QRectF strip = stripRect();
    // Each entry is an index into the current sections, while j is only the slot on the strip;
    // currentStripSlot() is compared with slots, not with section indexes.
    const QList<int> shortcuts = stripSections();
    const int currentSlot = currentStripSlot();
    p.save();
    p.setClipRect(strip);
    for (int j = 0; j < shortcuts.size(); ++j) {
        const QRectF slotRect(strip.left() + 38 * j - stripScroll, strip.top(), 38, strip.height());
        if (slotRect.right() < barRect().left() || slotRect.left() > barRect().right())
            continue;
        const QRectF item = slotRect.adjusted(3, 4, -3, -4);
        const bool isCurrent = j == currentSlot;
        if (isCurrent || item.contains(hover)) {
            p.setPen(Qt::NoPen);
            p.setBrush(isCurrent ? t.selection : t.hover);
            p.drawRoundedRect(item, 9, 9);
        }
        const PanelSection &s = sections.at(shortcuts.at(j));
        const QRectF box(item.center() - QPointF(11, 11), QSizeF(22, 22));
        // The icon depends on the section: a clock for recent, an emoji for a catalogue group,
        // which has no pack index, and a cover for a pack.
        if (s.recent) {
            paintIcon(&p, box, QStringLiteral("clock"), isCurrent ? t.accent : t.muted);
        } else if (s.packIndex < 0) {
            p.setOpacity(isCurrent ? 1 : 0.55);
            drawEmoji(&p, box, s.icon, t.text);
            p.setOpacity(1);
        } else {
            // The first cell's picture stands in where a section brings no cover of its own.
            const QString cover = s.cover.isEmpty() && !s.cells.isEmpty() ? s.cells.first().url : s.cover;
            if (!s.cells.isEmpty() && s.cells.first().locked)
                p.setOpacity(0.5);
            drawFitted(&p, QRectF(item.center() - QPointF(12, 12), QSizeF(24, 24)), Images::instance()->get(cover));
            p.setOpacity(1);
        }
    }
    p.restore();

    // empty states
    QString empty;
    // With a query, an empty result means nothing was found, unless the sticker packs are still to
    // arrive. Without one, only the sticker tab has a message, shown when its sole section is an
    // empty recent list.
    if (!query.isEmpty()) {
        if (sections.isEmpty())
            empty = stickerTab && !packsLoaded ? QStringLiteral("Загружаем…") : QStringLiteral("Ничего не нашлось");
    } else if (stickerTab && sections.size() == 1 && sections.first().recent && sections.first().cells.isEmpty()) {
        empty = packsLoaded ? QStringLiteral("Наборов пока нет.\nНажмите «+» внизу — каталог наборов.")
                            : QStringLiteral("Загружаем…");
    }
    if (!empty.isEmpty()) {
        p.setFont(t.font(14, 400));
        p.setPen(t.muted);
        p.drawText(grid, Qt::AlignCenter | Qt::TextWordWrap, empty);
    }

    // status toast
    if (!status.isEmpty()) {
        // Painted last so that it lies over the grid and stays readable; the colours are fixed
        // rather than taken from the theme.
        const QRectF toast(20, H - 100, W - 40, 36);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 200));
        p.drawRoundedRect(toast, 12, 12);
        p.setFont(t.font(13, 400));
        p.setPen(Qt::white);
        p.drawText(toast, Qt::AlignCenter, status);
    }
}
