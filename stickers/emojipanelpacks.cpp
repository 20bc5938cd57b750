// The emoji panel's packs: loading both lists, turning packs into sections, the pack headers'
// buttons, adding a pack, opening its page, expanding it, and picking stickers and custom emoji.
#include "stickers/emojipanel.h"

#include "core/api.h"
#include "core/clock.h"
#include "stickers/emojisearch.h"
#include "stickers/packwindow.h"
#include "store/store.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QJsonObject>
#include <QLineEdit>
#include <QSettings>

namespace {

constexpr int statusMs = 2000;

// VIP is read off the profile: a user whose ringColors list has entries counts as VIP.
// packButtonText uses this to choose between a price and the VIP label.
bool userHasVip()
{
    return !Store::instance()->me.ringColors.isEmpty();
}

} // namespace

// Sends one request per list and returns at once. The replies are independent and may land in
// either order; a failed one leaves the list already held as it was.
void EmojiPanel::loadPacks()
{
    for (const bool emoji : {true, false}) {
        Api::instance()->authorized(QStringLiteral("GET"), packListPath(emoji), QJsonObject(),
                                    guarded(this, [this, emoji](const Reply &reply) {
                                        if (reply.ok())
                                            packsArrived(emoji, parseStickerPacks(reply.data(), emoji));
                                    }));
    }
}

// Replaces one whole list, so a pack index taken from the old list may now point at another pack.
// Sections and cells carry such indexes, which is why rebuild() comes before the repaint.
void EmojiPanel::packsArrived(bool emoji, const QList<StickerPack> &packs)
{
    (emoji ? emojiPacks : stickerPacks) = packs;
    packsLoaded = true;
    rebuild();
    update();
}

// Recent entries, then (emoji tab) the catalogue, the packs in the panel and, in normal mode,
// the packs on offer.
void EmojiPanel::packSections(bool stickers, QList<PanelSection> &out, PanelSection &recent,
                              const QStringList &entries) const
{
    const QList<StickerPack> &packs = stickers ? stickerPacks : emojiPacks;
    // The most cells a collapsed or offered pack may take, with the "+N" cell counted in.
    const int preview = stickers ? 5 : 9;
    struct Known
    {
        QString url;
        int pack = -1;
    };
    // Maps a sticker id to its present picture and pack index. Locked packs are left out, so a
    // recent entry from one counts as unknown below. If two packs hold the same id the later pack
    // wins, because insert() replaces the value.
    QHash<QString, Known> known;
    for (int i = 0; i < packs.size(); ++i) {
        if (packs.at(i).locked)
            continue;
        for (const Sticker &s : packs.at(i).stickers)
            known.insert(s.id, Known{s.imageUrl, i});
    }
    for (const QString &entry : entries) {
        PanelCell c;
        // On the emoji tab an entry without the "e|" prefix is a plain emoji and needs no pack
        // lookup; the prefix marks a custom emoji that belongs to a pack.
        if (!stickers && !entry.startsWith(QLatin1String("e|"))) {
            if (entry.isEmpty())
                continue;
            c.emoji = entry;
            recent.cells.append(c);
            continue;
        }
        // A sticker entry is "id|url" or a bare id, a custom emoji is "e|id|url" or "e|id". For
        // "e|42|u" the search starts at 2 to step over the prefix bar, finds the next bar at 4,
        // and yields id "42" and url "u".
        QString id, url;
        if (stickers) {
            const qsizetype bar = entry.indexOf(QLatin1Char('|'));
            id = bar < 0 ? entry : entry.left(bar);
            url = bar < 0 ? QString() : entry.mid(bar + 1);
        } else {
            const qsizetype bar = entry.indexOf(QLatin1Char('|'), 2);
            id = bar < 0 ? entry.mid(2) : entry.mid(2, bar - 2);
            url = bar < 0 ? QString() : entry.mid(bar + 1);
        }
        if (id.isEmpty())
            continue;
        const auto hit = known.constFind(id);
        // Once packs have loaded, an entry found in no unlocked pack is dropped. Before that
        // nothing can be looked up, so the entry stays, with the url saved in it and pack index
        // -1.
        if (packsLoaded && hit == known.constEnd())
            continue;
        c.id = id;
        c.url = hit == known.constEnd() ? url : hit->url;
        c.packIndex = hit == known.constEnd() ? -1 : hit->pack;
        recent.cells.append(c);
    }
    // Appended even with no cells: the empty state of the sticker tab in paintEvent tests for a
    // single recent section without cells.
    out.append(recent);
    if (!stickers)
        out += catalogue;

    auto stickerCell = [](const StickerPack &p, int index, const Sticker &s) {
        PanelCell c;
        c.id = s.id;
        c.url = s.imageUrl;
        c.locked = p.locked;
        c.packIndex = index;
        return c;
    };
    bool anyOffered = false;
    for (int i = 0; i < packs.size(); ++i) {
        const StickerPack &p = packs.at(i);
        if (p.stickers.isEmpty())
            continue;
        if (!p.inPanel) {
            anyOffered = true;
            continue;
        }
        PanelSection s;
        s.title = p.name;
        s.cover = p.coverUrl.isEmpty() ? p.stickers.first().imageUrl : p.coverUrl;
        s.packIndex = i;
        // A collapsed pack gives its last cell to the "+N" count. With preview 9, a pack of 12
        // shows 8 pictures and "+4", while a pack of 9 fits whole and gets no arrow. An open pack
        // shows everything but stays expandable, so it can be collapsed again.
        s.expandable = p.stickers.size() > preview;
        const bool all = !s.expandable || openPacks.contains(p.id);
        const int shown = all ? int(p.stickers.size()) : preview - 1;
        for (int k = 0; k < shown; ++k)
            s.cells.append(stickerCell(p, i, p.stickers.at(k)));
        if (!all) {
            PanelCell more;
            more.packIndex = i;
            more.more = int(p.stickers.size()) - (preview - 1);
            s.cells.append(more);
        }
        out.append(s);
    }
    if (reactionMode || !anyOffered)
        return;
    PanelSection header;
    header.title = QStringLiteral("Ещё наборы");
    header.headerOnly = true;
    out.append(header);
    for (int i = 0; i < packs.size(); ++i) {
        const StickerPack &p = packs.at(i);
        if (p.stickers.isEmpty() || p.inPanel)
            continue;
        PanelSection s;
        s.title = p.name;
        s.packIndex = i;
        s.offered = true;
        // No "+N" cell here and expandable stays unset: pressing an offered pack's cell opens its
        // page, where togglePack would only change the saved set.
        for (int k = 0; k < std::min(int(p.stickers.size()), preview); ++k)
            s.cells.append(stickerCell(p, i, p.stickers.at(k)));
        out.append(s);
    }
}

void EmojiPanel::packSearch(bool stickers, const QStringList &results, QList<PanelSection> &out) const
{
    const QList<StickerPack> &packs = stickers ? stickerPacks : emojiPacks;
    const QString q = query.toLower();
    const EmojiMatcher matcher(results);
    for (int i = 0; i < packs.size(); ++i) {
        const StickerPack &p = packs.at(i);
        // A pack whose name contains the query contributes all its stickers; otherwise each
        // sticker has to match one of the found emoji. Packs that are locked or not in the panel
        // are searched too.
        const bool byName = p.name.toLower().contains(q);
        PanelSection s;
        s.title = p.name;
        s.packIndex = i;
        for (const Sticker &st : p.stickers) {
            if (!byName && !matcher.matches(st.emoji))
                continue;
            PanelCell c;
            c.id = st.id;
            c.url = st.imageUrl;
            c.locked = p.locked;
            c.packIndex = i;
            s.cells.append(c);
        }
        if (!s.cells.isEmpty())
            out.append(s);
    }
}

// The text also decides the button's width, in packButtonRect, and its look, in paintEvent, which
// compares it with the same literals. Change a label here and those comparisons must change with
// it. An index outside the list gives an empty text, and then no button is painted.
QString EmojiPanel::packButtonText(const PanelSection &section) const
{
    const QList<StickerPack> &packs = currentPacks();
    if (section.packIndex < 0 || section.packIndex >= packs.size())
        return QString();
    const StickerPack &p = packs.at(section.packIndex);
    if (!addingPack.isEmpty() && p.id == addingPack)
        return QStringLiteral("…");
    if (p.locked) {
        // A price is shown only to someone who can pay it. A VIP-only pack at 50 reads "🔒 50 🪙"
        // for a VIP and "🔒 VIP" for others; a locked pack with price 0 reads "🔒 VIP" for everyone.
        if (p.price > 0 && (!p.vipOnly || userHasVip()))
            return QStringLiteral("🔒 %1 🪙").arg(p.price);
        return QStringLiteral("🔒 VIP");
    }
    if (section.offered)
        return QStringLiteral("Добавить");
    return QStringLiteral("⋯");
}

// Used for both painting and hit testing, so the button is pressed exactly where it is drawn. It
// moves with the section, as scroll is subtracted from its y.
QRectF EmojiPanel::packButtonRect(const PanelSection &section) const
{
    const QString text = packButtonText(section);
    const double w = text == QStringLiteral("⋯")
                         ? 30
                         : QFontMetricsF(Theme::instance().font(12, 600)).horizontalAdvance(text) + 22;
    const QRectF grid = gridRect();
    return QRectF(grid.right() - 4 - w, grid.top() + section.y - scroll + 5, w, 22);
}

void EmojiPanel::addPack(int index)
{
    const QList<StickerPack> &packs = currentPacks();
    // One addition runs at a time: while addingPack holds an id, further presses are ignored.
    if (index < 0 || index >= packs.size() || !addingPack.isEmpty())
        return;
    const QString path = packMembershipPath(packs.at(index).id);
    if (path.isEmpty()) {
        setStatus(QStringLiteral("Не получилось добавить набор"));
        return;
    }
    // The id is kept, not the index, because the list may be replaced while the request is under
    // way.
    addingPack = packs.at(index).id;
    update();
    Api::instance()->call(QStringLiteral("POST"), path, guarded(this, [this](const Reply &reply) {
                              // Cleared first, whatever the outcome, or the button would stay at
                              // "…" and block later additions. The lists are reloaded after a
                              // failure as well.
                              addingPack.clear();
                              QString text = QStringLiteral("Набор добавлен");
                              if (!reply.ok()) {
                                  text = reply.errorText();
                                  if (text.isEmpty())
                                      text = QStringLiteral("Не получилось добавить набор");
                              }
                              setStatus(text);
                              loadPacks();
                              update();
                          }));
}

void EmojiPanel::setStatus(const QString &text)
{
    status = text;
    Timer::singleShot(statusMs, this, [this] {
        status.clear();
        update();
    });
    update();
}

void EmojiPanel::showPack(int index)
{
    const QList<StickerPack> &packs = currentPacks();
    if (index < 0 || index >= packs.size())
        return;
    const StickerPack pack = packs.at(index);
    // Only a free-standing panel is hidden; one embedded in a parent stays open behind the pack
    // page.
    if (isWindow())
        hide();
    QWidget *anchor = parentWidget() ? parentWidget() : this;
    auto *window = qobject_cast<PackWindow *>(PackWindow::openAt(anchor, pack));
    // A change made in the pack window reloads both lists, which refreshes the sections and header
    // buttons here.
    if (window)
        connect(window, &PackWindow::changed, this, &EmojiPanel::loadPacks);
}

void EmojiPanel::openCatalogue()
{
    if (reactionMode)
        return;
    hide();
    QWidget *anchor = parentWidget() ? parentWidget() : this;
    auto *window = qobject_cast<PackWindow *>(PackWindow::open(anchor, !stickerTab));
    if (window)
        connect(window, &PackWindow::changed, this, &EmojiPanel::loadPacks);
}

void EmojiPanel::togglePack(int index)
{
    const QList<StickerPack> &packs = currentPacks();
    if (index < 0 || index >= packs.size())
        return;
    const QString id = packs.at(index).id;
    // remove() tells whether the id was there, so one call both closes an open pack and detects a
    // closed one. Ids are stored, so the state survives a reordered list and, through QSettings, a
    // restart.
    if (!openPacks.remove(id))
        openPacks.insert(id);
    QSettings().setValue(QStringLiteral("openPacks"), QStringList(openPacks.cbegin(), openPacks.cend()));
    rebuild();
    update();
}

// Returns false when the point misses the 32 px header band, so the caller can go on looking; true
// means the press was used. An offered, unlocked pack is added from its button, an expandable one
// toggles when pressed beside the button, and the rest opens the pack page.
bool EmojiPanel::pressPackHeader(const PanelSection &s, QPointF p)
{
    const QRectF grid = gridRect();
    const double top = grid.top() + s.y - scroll;
    if (p.y() < top || p.y() >= top + 32)
        return false;
    const QList<StickerPack> &packs = currentPacks();
    const bool onButton = packButtonRect(s).contains(p);
    const bool packUsable = s.packIndex < packs.size() && !packs.at(s.packIndex).locked;
    if (s.offered && packUsable && onButton)
        addPack(s.packIndex);
    else if (!s.expandable || onButton)
        showPack(s.packIndex);
    else
        togglePack(s.packIndex);
    return true;
}

// The order of the tests matters: the "+N" cell has no id or picture, and offered or locked cells
// must lead to the pack page before anything is remembered or sent.
void EmojiPanel::pressCell(const PanelSection &section, const PanelCell &cell)
{
    if (cell.more > 0) {
        togglePack(section.packIndex);
        return;
    }
    if (section.offered || cell.locked) {
        showPack(cell.packIndex >= 0 ? cell.packIndex : section.packIndex);
        return;
    }
    if (!cell.emoji.isEmpty()) {
        remember(cell);
        if (reactionMode) {
            hide();
            Q_EMIT reaction(cell.emoji);
        } else {
            Q_EMIT emoji(cell.emoji);
            giveTypingBack();
        }
        return;
    }
    if (stickerTab) {
        remember(cell);
        if (!chatId.isEmpty() && !cell.id.isEmpty())
            Api::instance()->authorized(QStringLiteral("POST"), QStringLiteral("/stickers/send"),
                                        QJsonObject{{"chatId", chatId}, {"stickerId", cell.id}}, [](const Reply &) {});
        hide();
        Q_EMIT sent();
        return;
    }
    remember(cell);
    if (reactionMode) {
        hide();
        Q_EMIT customPicked(cell.id, cell.url);
        // The reaction travels as text in Markdown image form: for url "u" it is "![e](u)".
        Q_EMIT reaction(QStringLiteral("![e](") + cell.url + QLatin1Char(')'));
    } else {
        Q_EMIT customEmoji(cell.id, cell.url);
        giveTypingBack();
    }
}
