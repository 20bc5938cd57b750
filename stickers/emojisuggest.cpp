/*
 * Shows a popup of emoji and stickers that fit the text being typed. setText stores the text,
 * starts a pack load when stickers are wanted, and refresh() then works out the hits, sizes the
 * popup through place() and shows or hides it. A finished load calls refresh() again, so stickers
 * can join emoji already on screen. Painting and mouse presses share the same cell rectangles, and
 * a press only emits a signal.
 */
#include "stickers/emojisuggest.h"

#include "core/accountsession.h"
#include "core/api.h"
#include "services/images.h"
#include "stickers/emojisearch.h"
#include "ui/emoji.h"
#include "ui/emojitext.h"
#include "ui/theme.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr int emojiLimit = 12;
constexpr int stickerLimit = 8;
constexpr int emojiSide = 38;
constexpr int stickerSide = 72;
constexpr int reuseSeconds = 600;
// No emoji keyword is longer: a longer word being typed is not looked up at all.
constexpr int longestQuery = 64;

// Takes off the 6 px margin on both sides and never returns less than 1, which the divisions and
// remainders by columns depend on. A width of 300 gives 288 / 72 = 4.
int columnsFor(int width)
{
    return std::max(1, int(std::trunc((width - 12) / double(stickerSide))));
}
} // namespace

EmojiSuggest::EmojiSuggest(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    hide();
    connect(Images::instance(), &Images::ready, this, qOverload<>(&QWidget::update));
    connect(Images::instance(), &Images::frameChanged, this, qOverload<>(&QWidget::update));
    // The packs offered are the account's own (bought ones among them): they go with it.
    AccountSession::onBegin(this, [this](AccountSession *session) {
        connect(session, &AccountSession::ended, this, [this] {
            packs.clear();
            // An invalid time makes the next loadPacks fetch again instead of trusting the 10
            // minute reuse.
            packsLoadedAt = QDateTime();
            text.clear();
            dismissed.clear();
            emojiHits.clear();
            stickerHits.clear();
            hide();
        });
    });
    connect(&Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

EmojiSuggest::~EmojiSuggest() = default;

void EmojiSuggest::setText(const QString &newText, bool stickers)
{
    // A dismissal holds only for the very text it was made on; any other text lifts it, so typing
    // that text again later brings the popup back.
    if (newText != dismissed)
        dismissed.clear();
    text = newText;
    wantStickers = stickers;
    if (stickers)
        loadPacks();
    refresh();
}

void EmojiSuggest::dismiss()
{
    dismissed = text;
    hide();
}

void EmojiSuggest::loadPacks()
{
    // setText may call this on every keystroke; the flag keeps it to one request at a time.
    if (loading)
        return;
    if (packsLoadedAt.isValid() && packsLoadedAt.secsTo(QDateTime::currentDateTime()) < reuseSeconds)
        return;
    loading = true;
    Api::instance()->authorized(QStringLiteral("GET"), packListPath(false), QJsonObject(),
                                guarded(this, [this](const Reply &reply) {
                                    // A cancelled load ends here too, so the next account loads its own.
                                    loading = false;
                                    // A failure leaves packsLoadedAt alone, so the next call that
                                    // wants stickers tries again.
                                    if (!reply.ok())
                                        return;
                                    packs = parseStickerPacks(reply.data(), false);
                                    packsLoadedAt = QDateTime::currentDateTime();
                                    refresh();
                                }));
}

void EmojiSuggest::refresh()
{
    emojiHits.clear();
    stickerHits.clear();
    if (!text.isEmpty() && text != dismissed && text.size() <= longestQuery) {
        const bool single = isSingleEmoji(text);
        // The full result is needed, not just the 12 shown, because stickers are matched against
        // all of it. When the text is itself an emoji, it is not offered back and only serves to
        // find stickers.
        const QStringList matches = single ? QStringList{text} : findEmoji(text, 0);
        if (!single)
            emojiHits = matches.mid(0, emojiLimit);
        if (wantStickers && !matches.isEmpty()) {
            const EmojiMatcher matcher(matches);
            for (const StickerPack &p : std::as_const(packs)) {
                // Only stickers the user can send right away are offered, which leaves out locked
                // packs and those not in the panel.
                if (!p.inPanel || p.locked)
                    continue;
                for (const Sticker &s : p.stickers) {
                    if (stickerHits.size() >= stickerLimit)
                        break;
                    if (matcher.matches(s.emoji))
                        stickerHits.append({s.id, s.imageUrl});
                }
            }
        }
    }
    if (emojiHits.isEmpty() && stickerHits.isEmpty()) {
        hide();
        return;
    }
    // The number of hits may have changed, so the popup is laid out again at the last position and
    // width given.
    place(anchor, maxWidth);
    show();
    raise();
    update();
}

// The point is the popup's bottom left corner, and it grows upwards from there. For width 300, 6
// stickers and 3 emoji: 4 columns, 2 rows, height 2 * 72 + 38 + 12 = 194, width max(288, 114) + 12
// = 300.
void EmojiSuggest::place(const QPoint &at, int width)
{
    anchor = at;
    maxWidth = width;
    const int columns = columnsFor(width);
    const int S = int(stickerHits.size());
    const int E = int(emojiHits.size());
    const int wanted = std::max(std::min(columns, S) * stickerSide, E * emojiSide) + 12;
    // Adding columns - 1 before dividing rounds the row count up, so a last row that is not full
    // still gets its height.
    int height = 12;
    if (S > 0 || E > 0)
        height = (S + columns - 1) / columns * stickerSide + (E > 0 ? emojiSide : 0) + 12;
    setGeometry(at.x(), at.y() - height, std::min(width, wanted), height);
}

QRectF EmojiSuggest::emojiCell(int i) const
{
    return QRectF(6 + emojiSide * i, 6, emojiSide, emojiSide);
}

QRectF EmojiSuggest::stickerCell(int j) const
{
    // Columns come from the actual width, which place() may have made narrower than the maximum.
    // Its 12 px margin matches columnsFor: two stickers alone give 156 px and again 2 columns.
    const int columns = columnsFor(width());
    return QRectF(6 + stickerSide * (j % columns), 6 + (emojiHits.isEmpty() ? 0 : emojiSide) + stickerSide * (j / columns),
                  stickerSide, stickerSide);
}

void EmojiSuggest::mousePressEvent(QMouseEvent *event)
{
    const QPointF p = event->position();
    for (int i = 0; i < emojiHits.size(); ++i) {
        if (emojiCell(i).contains(p)) {
            Q_EMIT emojiPicked(emojiHits.at(i));
            return;
        }
    }
    for (int j = 0; j < stickerHits.size(); ++j) {
        if (stickerCell(j).contains(p)) {
            Q_EMIT stickerPicked(stickerHits.at(j).first);
            return;
        }
    }
}

void EmojiSuggest::mouseMoveEvent(QMouseEvent *event)
{
    hover = event->position();
    update();
}

void EmojiSuggest::leaveEvent(QEvent *)
{
    // Cells start at 6, so this point lies in none of them and the highlight goes away.
    hover = QPointF(-1, -1);
    update();
}

void EmojiSuggest::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const Theme &t = Theme::instance();
    p.setPen(QPen(t.border, 1));
    p.setBrush(t.panel);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    auto hoverFill = [&](const QRectF &cell) {
        if (!cell.contains(hover))
            return;
        p.setPen(Qt::NoPen);
        p.setBrush(t.hover);
        p.drawRoundedRect(cell.adjusted(1, 1, -1, -1), 8, 8);
    };
    for (int i = 0; i < emojiHits.size(); ++i) {
        const QRectF cell = emojiCell(i);
        hoverFill(cell);
        // The cell keeps its place when a picture is missing, so positions still agree with
        // mousePressEvent.
        const QImage img = emojiImage(emojiHits.at(i));
        if (!img.isNull())
            p.drawImage(cell.adjusted(6, 6, -6, -6), img);
    }
    for (int j = 0; j < stickerHits.size(); ++j) {
        const QRectF cell = stickerCell(j);
        hoverFill(cell);
        const QImage img = Images::instance()->frame(stickerHits.at(j).second);
        if (img.isNull())
            continue;
        QSizeF s = img.size();
        s.scale(cell.adjusted(5, 5, -5, -5).size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), s);
        target.moveCenter(cell.center());
        p.drawImage(target, img);
    }
}
