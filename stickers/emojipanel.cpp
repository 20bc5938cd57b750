/*
 * Builds the picker's sections, places their cells and turns mouse, wheel and key input into
 * scrolling, tab changes and picks. Catalogue, packs and recent entries pass through rebuild into
 * one section list per tab; relayout then gives the current tab's cells their rectangles, which
 * hit testing compares with the pointer after applying the scroll. Sections must therefore be laid
 * out again after a change of content, tab or size. The query decides whether rebuild makes the
 * normal sections or search results. Recent picks are kept in QSettings and read back on a normal
 * rebuild.
 */
#include "stickers/emojipanel.h"

#include "services/images.h"
#include "stickers/emojisearch.h"
#include "ui/clearbutton.h"
#include "ui/emoji.h"
#include "ui/theme.h"

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSettings>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// With 9 emoji or 5 stickers to a row, as relayout has it, both limits come to three full rows.
constexpr int recentEmojiLimit = 27;
constexpr int recentStickerLimit = 15;
constexpr double slot = 38;

// Unlike std::clamp this is also defined when lo exceeds hi, and lo wins then.
double bounded(double v, double lo, double hi)
{
    return std::max(lo, std::min(v, hi));
}

// The catalogue is the same for every panel; reading it once keeps building a panel cheap.
const QList<PanelSection> &builtInCatalogue()
{
    // If the resource can't be opened, the empty list is what stays cached for the rest of the
    // run.
    static const QList<PanelSection> sections = [] {
        QFile f(QStringLiteral(":/emoji.txt"));
        return f.open(QIODevice::ReadOnly) ? EmojiPanel::parseCatalogue(f.readAll()) : QList<PanelSection>();
    }();
    return sections;
}

} // namespace

// A line holds icon, title and space-separated emoji, with tabs between the three. Blank lines,
// lines starting with # and lines with fewer than three fields are skipped; further fields are
// ignored. Trimming the line also removes a leading tab, so a line with an empty icon loses a
// field and is dropped.
QList<PanelSection> EmojiPanel::parseCatalogue(const QByteArray &text)
{
    QList<PanelSection> out;
    for (const QByteArray &raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 3)
            continue;
        PanelSection s;
        s.icon = fields.at(0).trimmed();
        s.title = fields.at(1).trimmed();
        for (const QString &e : fields.at(2).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // Emoji that hasEmoji rejects get no cell, and a section left with none is not added
            // below.
            if (!hasEmoji(e))
                continue;
            PanelCell c;
            c.emoji = e;
            s.cells.append(c);
        }
        if (!s.cells.isEmpty())
            out.append(s);
    }
    return out;
}

EmojiPanel::EmojiPanel(QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    // On a widget not yet shown Qt holds the resize event back until show, so resizeEvent doesn't
    // run here, before search exists.
    resize(376, 480);
    connect(Images::instance(), &Images::ready, this, qOverload<>(&QWidget::update));
    // A new frame repaints just the cells with that picture, while the ready signal above repaints
    // the whole panel.
    connect(Images::instance(), &Images::frameChanged, this, &EmojiPanel::pictureChanged);
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));

    search = new QLineEdit(this);
    addClearButton(search);
    search->setPlaceholderText(QStringLiteral("Поиск"));
    applyStyle();
    connect(&Theme::instance(), &Theme::changed, this, &EmojiPanel::applyStyle);
    connect(search, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Trimmed, so a line of nothing but spaces counts as no search.
        query = text.trimmed();
        scroll = 0;
        stripScroll = 0;
        rebuild();
        update();
    });

    const QStringList open = QSettings().value(QStringLiteral("openPacks")).toStringList();
    openPacks = QSet<QString>(open.cbegin(), open.cend());
    catalogue = builtInCatalogue();
    search->setGeometry(12, 52, width() - 24, 34);
    rebuild();
}

EmojiPanel::~EmojiPanel() = default;

// The style sheet holds the colours as text, so it has to be set again on each theme change. The
// radius of 17 is half the line's height of 34, which rounds the ends fully.
void EmojiPanel::applyStyle()
{
    const Theme &t = Theme::instance();
    search->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: 17px; "
                                         "padding: 0 14px; font-size: 14px; }")
                              .arg(t.control.name(), t.text.name()));
}

// ---- entry points

void EmojiPanel::popupFor(const QPoint &anchor, const QString &chat)
{
    reactionMode = false;
    chatId = chat;
    status.clear();
    search->clear();
    search->setPlaceholderText(stickerTab ? QStringLiteral("Поиск стикеров") : QStringLiteral("Поиск"));
    loadPacks();
    // clear() emits textChanged only if there was text, so this call is what brings in the picks
    // remembered since the last rebuild.
    rebuild();
    // The height follows the parent's window within limits: a window 700 high gives 480, one 900
    // high stops at 560, one 500 high stays at 360.
    if (parentWidget() && parentWidget()->window())
        resize(376, std::clamp(parentWidget()->window()->height() - 220, 360, 560));
    relayout();
    // The anchor is the bottom-left corner, so the move must come after the resize that settles
    // the height.
    move(anchor.x(), anchor.y() - height());
    show();
    search->setFocus(Qt::OtherFocusReason);
    warmSearch();
}

void EmojiPanel::popupForReaction(const QPoint &topLeft)
{
    reactionMode = true;
    stickerTab = false;
    status.clear();
    search->clear();
    search->setPlaceholderText(QStringLiteral("Поиск"));
    // Reaction mode makes do with packs loaded earlier, whereas popupFor calls loadPacks on each
    // opening.
    if (!packsLoaded)
        loadPacks();
    rebuild();
    move(topLeft);
    show();
    search->setFocus(Qt::OtherFocusReason);
    warmSearch();
}

void EmojiPanel::warmSearch()
{
    // The keyword index takes a while to build: right after the panel has painted, not on the
    // first keystroke.
    static bool warmed = false;
    if (warmed)
        return;
    warmed = true;
    // The result is thrown away; the call is made for the index it builds. The zero timer lets
    // show() and the focus change finish first.
    QTimer::singleShot(0, this, [] { findEmoji(QStringLiteral("..")); });
}

void EmojiPanel::embed()
{
    // Replaces the popup flags from the constructor. Changing window flags hides a widget, so the
    // host has to show it afterwards.
    setWindowFlags(Qt::Widget);
    reactionMode = true;
    stickerTab = false;
    status.clear();
    search->setPlaceholderText(QStringLiteral("Поиск"));
    if (!packsLoaded)
        loadPacks();
    rebuild();
}

// Goes through pressCell with a section and cell that belong to no pack, so it takes the same path
// as a click.
void EmojiPanel::pick(const QString &text)
{
    PanelCell cell;
    cell.emoji = text;
    PanelSection none;
    pressCell(none, cell);
}

// ---- geometry

QRectF EmojiPanel::tabRect(int k) const
{
    // At a width of 376 the tabs are 176 wide and start at 12 and 188. In reaction mode the single
    // tab is centred at 100, and the empty rectangle returned for the other contains no point, so
    // it can't be hit.
    const double f = (width() - 24) / 2.0;
    if (reactionMode)
        return k == 0 ? QRectF((width() - f) / 2, 6, f, 38) : QRectF();
    return QRectF(12 + k * f, 6, f, 38);
}

QRectF EmojiPanel::gridRect() const
{
    // At 376 by 480 the grid runs from y = 92 to 430, leaving 4 pixels above the bar at 434.
    return QRectF(10, 92, width() - 20, height() - 142);
}

QRectF EmojiPanel::barRect() const
{
    return QRectF(8, height() - 46, width() - 16, 40);
}

QRectF EmojiPanel::stripRect() const
{
    QRectF r = barRect();
    if (!reactionMode)
        r.setWidth(r.width() - 40);
    return r;
}

QRectF EmojiPanel::plusRect() const
{
    return reactionMode ? QRectF() : QRectF(width() - 46, height() - 46, 38, 40);
}

// ---- sections

void EmojiPanel::rebuild()
{
    // Both tabs are built together, so switchTab only needs a new layout.
    if (query.isEmpty()) {
        emojiSections = buildSections(false);
        stickerSections = buildSections(true);
    } else {
        emojiSections = searchSections(false);
        stickerSections = searchSections(true);
    }
    relayout();
}

QList<PanelSection> EmojiPanel::buildSections(bool stickers) const
{
    QList<PanelSection> out;
    PanelSection recent;
    recent.icon = QStringLiteral("clock");
    recent.recent = true;
    const QStringList entries =
        QSettings().value(stickers ? QStringLiteral("recentStickers") : QStringLiteral("recentEmoji")).toStringList();
    packSections(stickers, out, recent, entries);
    return out;
}

QList<PanelSection> EmojiPanel::searchSections(bool stickers) const
{
    QList<PanelSection> out;
    const QStringList results = findEmoji(query, 0);
    // Plain emoji belong to the emoji tab alone, but the matches are handed to packSearch for
    // both. The section has no title, so relayout reserves no heading row.
    if (!stickers && !results.isEmpty()) {
        PanelSection s;
        for (const QString &e : results) {
            PanelCell c;
            c.emoji = e;
            s.cells.append(c);
        }
        out.append(s);
    }
    packSearch(stickers, results, out);
    return out;
}

// Stacks the current tab's sections from y = 0, independent of the scroll. At a grid width of 356
// with 9 columns a cell is about 39.6 wide; a titled section of 20 cells takes 32 for the heading,
// three rows and a gap of 4, and its cell 10 lands in row 1, column 1. An empty section gets a
// position but no height.
void EmojiPanel::relayout()
{
    QList<PanelSection> &sections = stickerTab ? stickerSections : emojiSections;
    const QRectF grid = gridRect();
    const int columns = stickerTab ? 5 : 9;
    const double d = grid.width() / columns;
    double y = 0;
    for (PanelSection &s : sections) {
        s.y = y;
        if (s.headerOnly) {
            y += 36;
            continue;
        }
        if (s.cells.isEmpty())
            continue;
        if (!s.title.isEmpty())
            y += 32;
        for (int i = 0; i < s.cells.size(); ++i)
            s.cells[i].rect = QRectF(grid.left() + (i % columns) * d, y + (i / columns) * d, d, d);
        y += std::ceil(double(s.cells.size()) / columns) * d + 4;
    }
    contentHeight = y;
    // The content may have become shorter than the old scroll position allows.
    scroll = bounded(scroll, 0, std::max(0.0, contentHeight - grid.height()));
}

int EmojiPanel::currentSection() const
{
    const QList<PanelSection> &sections = currentSections();
    int current = 0;
    for (int i = 0; i < sections.size(); ++i) {
        const PanelSection &s = sections.at(i);
        // The last section starting at or above the top edge wins; the extra pixel absorbs
        // rounding after a jump to a section. Empty sections are passed over because they share
        // their y with the next one. With no sections at all the result is 0.
        if ((!s.cells.isEmpty() || s.headerOnly) && s.y <= scroll + 1)
            current = i;
    }
    return current;
}

QList<int> EmojiPanel::stripSections() const
{
    QList<int> out;
    if (!query.isEmpty())
        return out;
    const QList<PanelSection> &sections = currentSections();
    for (int i = 0; i < sections.size(); ++i) {
        const PanelSection &s = sections.at(i);
        if (!s.cells.isEmpty() && !s.offered && !s.headerOnly)
            out.append(i);
    }
    return out;
}

int EmojiPanel::currentStripSlot() const
{
    return int(stripSections().indexOf(currentSection()));
}

void EmojiPanel::scrollTo(double y)
{
    scroll = bounded(y, 0, std::max(0.0, contentHeight - gridRect().height()));
    const QList<int> shortcuts = stripSections();
    const int current = currentSection();
    // Takes the last shortcut at or before the current section, so the strip stays put at its last
    // matching slot while sections without a shortcut go by.
    int j = 0;
    for (int k = 0; k < shortcuts.size(); ++k)
        if (shortcuts.at(k) <= current)
            j = k;
    const double w = stripRect().width();
    // Moves the strip just far enough to show the whole slot. With a strip 320 wide, slot 9 spans
    // 342 to 380, so stripScroll becomes 60.
    if (slot * j < stripScroll)
        stripScroll = slot * j;
    else if (slot * j + slot > stripScroll + w)
        stripScroll = slot * j + slot - w;
    stripScroll = bounded(stripScroll, 0, std::max(0.0, slot * shortcuts.size() - w));
    update();
}

void EmojiPanel::switchTab(bool stickers)
{
    stickerTab = stickers;
    scroll = 0;
    stripScroll = 0;
    search->setPlaceholderText(stickers ? QStringLiteral("Поиск стикеров") : QStringLiteral("Поиск"));
    relayout();
    update();
}

// ---- input

void EmojiPanel::giveTypingBack()
{
    if (!typingTarget || reactionMode || !isVisible())
        return;
    search->clearFocus();
}

// While the panel is open it has the keyboard; with the search line let go, keys are the
// composer's, all but Esc, which closes the panel.
void EmojiPanel::keyPressEvent(QKeyEvent *event)
{
    // typingTarget is a QPointer, so a deleted composer reads as null and the key is handled by
    // the panel. Releases are forwarded under the same conditions below.
    if (typingTarget && !reactionMode && event->key() != Qt::Key_Escape) {
        QCoreApplication::sendEvent(typingTarget, event);
        return;
    }
    QWidget::keyPressEvent(event);
}

void EmojiPanel::keyReleaseEvent(QKeyEvent *event)
{
    if (typingTarget && !reactionMode && event->key() != Qt::Key_Escape) {
        QCoreApplication::sendEvent(typingTarget, event);
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void EmojiPanel::mousePressEvent(QMouseEvent *event)
{
    // A hidden popup takes no presses: the rest of a double click must not pick again.
    if (!isVisible())
        return;
    const QPointF p = event->position();
    // A popup also receives presses made outside it, and those close it.
    if (!rect().contains(p.toPoint())) {
        hide();
        return;
    }
    for (int k = 0; k < 2; ++k) {
        if (tabRect(k).contains(p)) {
            // In reaction mode a press on the tab is swallowed without effect.
            if (!reactionMode)
                switchTab(k == 1);
            return;
        }
    }
    if (barRect().contains(p)) {
        if (plusRect().contains(p)) {
            openCatalogue();
            return;
        }
        const QRectF strip = stripRect();
        if (!strip.contains(p))
            return;
        const QList<int> shortcuts = stripSections();
        for (int j = 0; j < shortcuts.size(); ++j) {
            const QRectF r(strip.left() + slot * j - stripScroll, strip.top(), slot, strip.height());
            if (r.contains(p)) {
                scrollTo(currentSections().at(shortcuts.at(j)).y);
                return;
            }
        }
        return;
    }
    const QRectF grid = gridRect();
    if (!grid.contains(p))
        return;
    // Copies: a press may rebuild the sections it came from.
    const QList<PanelSection> sections = currentSections();
    for (const PanelSection &s : sections) {
        // The heading goes first, as its button lies outside the cells; a false result lets the
        // search for a cell go on.
        if (s.packIndex >= 0 && !s.title.isEmpty() && pressPackHeader(s, p))
            return;
        for (const PanelCell &c : s.cells) {
            // Turns grid coordinates into widget coordinates: a cell at y = 200 with scroll 150
            // and the grid's top at 92 shows at 142. The grid test above keeps cells scrolled out
            // of view from being hit.
            if (c.rect.translated(0, grid.top() - scroll).contains(p)) {
                pressCell(s, c);
                return;
            }
        }
    }
}

void EmojiPanel::remember(const PanelCell &cell)
{
    // An entry is the emoji itself, id|url for a sticker, or e|id|url for a custom emoji. The last
    // two need different forms because custom emoji share their list with plain ones.
    const bool stickerEntry = cell.emoji.isEmpty() && stickerTab;
    const QString key = stickerEntry ? QStringLiteral("recentStickers") : QStringLiteral("recentEmoji");
    QString entry;
    if (!cell.emoji.isEmpty())
        entry = cell.emoji;
    else if (stickerEntry)
        entry = cell.id + QLatin1Char('|') + cell.url;
    else
        entry = QStringLiteral("e|") + cell.id + QLatin1Char('|') + cell.url;
    QSettings settings;
    QStringList list = settings.value(key).toStringList();
    // Removing first moves a repeated pick to the front instead of listing it twice: picking C
    // from A, B, C leaves C, A, B.
    list.removeAll(entry);
    list.prepend(entry);
    const int limit = stickerEntry ? recentStickerLimit : recentEmojiLimit;
    if (list.size() > limit)
        list = list.mid(0, limit);
    settings.setValue(key, list);
}

void EmojiPanel::mouseMoveEvent(QMouseEvent *event)
{
    hover = event->position();
    update();
}

void EmojiPanel::leaveEvent(QEvent *)
{
    // A point outside the widget, so nothing counts as hovered.
    hover = QPointF(-1, -1);
    update();
}

void EmojiPanel::wheelEvent(QWheelEvent *event)
{
    const double dy = event->angleDelta().y();
    if (barRect().contains(event->position())) {
        const double n = double(stripSections().size());
        // A usual wheel notch of 120 moves the strip by 60 pixels and, in the other branch, the
        // grid by 80.
        stripScroll = bounded(stripScroll - dy * 0.5, 0, std::max(0.0, slot * n - stripRect().width()));
        update();
    } else {
        scrollTo(scroll - dy / 1.5);
    }
    // Accepted even at the end of the scroll range, so that an embedded panel doesn't pass the
    // wheel on to its host.
    event->accept();
}

void EmojiPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    search->setGeometry(12, 52, width() - 24, 34);
    relayout();
}

void EmojiPanel::pictureChanged(const QString &url)
{
    const auto it = shownPictures.constFind(url);
    if (it == shownPictures.constEnd() || !isVisible())
        return;
    // toAlignedRect rounds outward, so the edges of cells at fractional positions are repainted
    // too.
    for (const QRectF &r : *it)
        update(r.toAlignedRect());
}
