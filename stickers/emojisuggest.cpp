#include "stickers/emojisuggest.h"

#include "ui/emoji.h"
#include "ui/emojikeywords.h"
#include "ui/emojitext.h"
#include "ui/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <QHash>

#include <algorithm>
#include <utility>
#include <vector>

namespace {
constexpr int cell = 40;
constexpr int pad = 6;
constexpr int maxShown = 8;
// No keyword is longer: a longer word being typed is not looked up at all.
constexpr int longestQuery = 32;

// The emoji keyword list, indexed once so a keystroke costs a few binary searches instead of a
// walk over every keyword. Ranks and order are those of searchEmoji: exact words, then words
// that start with the query, then words with a later part that does; list order within a rank.
class KeywordIndex
{
public:
    KeywordIndex()
    {
        const QList<EmojiKeyword> list = loadEmojiKeywords();
        for (int i = 0; i < list.size(); ++i) {
            emoji.append(list.at(i).emoji);
            for (const QString &word : list.at(i).words) {
                words.emplace_back(word, i);
                const QStringList parts = word.split(QLatin1Char(' '));
                for (qsizetype k = 1; k < parts.size(); ++k)
                    laterParts.emplace_back(parts.at(k), i);
            }
        }
        std::sort(words.begin(), words.end());
        std::sort(laterParts.begin(), laterParts.end());
    }

    QStringList search(const QString &query) const
    {
        const QString q = normalizeEmojiQuery(query.trimmed());
        if (q.size() < 2)
            return {};
        const bool partial = q.size() >= 3;
        QHash<int, int> best; // entry -> rank
        auto note = [&best](int entry, int rank) {
            auto it = best.find(entry);
            if (it == best.end())
                best.insert(entry, rank);
            else if (rank < *it)
                *it = rank;
        };
        auto from = std::lower_bound(words.begin(), words.end(), std::make_pair(q, -1));
        for (auto it = from; it != words.end() && it->first.startsWith(q); ++it) {
            if (it->first == q)
                note(it->second, 0);
            else if (partial)
                note(it->second, 1);
        }
        if (partial) {
            auto part = std::lower_bound(laterParts.begin(), laterParts.end(), std::make_pair(q, -1));
            for (auto it = part; it != laterParts.end() && it->first.startsWith(q); ++it)
                note(it->second, 2);
        }
        std::vector<std::pair<int, int>> ranked; // (rank, entry)
        for (auto it = best.cbegin(); it != best.cend(); ++it)
            ranked.emplace_back(it.value(), it.key());
        std::sort(ranked.begin(), ranked.end());
        QStringList out;
        for (const auto &[rank, entry] : ranked)
            if (!out.contains(emoji.at(entry)))
                out.append(emoji.at(entry));
        return out;
    }

private:
    QStringList emoji;
    std::vector<std::pair<QString, int>> words;
    std::vector<std::pair<QString, int>> laterParts;
};

const KeywordIndex &keywordIndex()
{
    static const KeywordIndex index;
    return index;
}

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
    if (text.size() >= 2 && text.size() <= longestQuery && text != dismissed && !isSingleEmoji(text)) {
        shown = keywordIndex().search(text);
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
