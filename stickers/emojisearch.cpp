/*
 * Turns typed text into emoji and tests sticker emoji against such a result. findEmoji asks a
 * keyword index that is built on first use and shared from then on, then trims the ranked list.
 * EmojiMatcher takes a list of emoji, reduces it to keys once, and compares each sticker's key
 * with them. The two are joined by callers, who pass the result of the first to the second.
 */
#include "stickers/emojisearch.h"

#include "ui/emoji.h"
#include "ui/emojikeywords.h"

#include <QHash>

#include <algorithm>
#include <utility>
#include <vector>

namespace {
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
                // Starts at 1 because the first part is already covered by a prefix search over
                // the whole word. "red heart" adds "heart" here, which lets "hea" find it.
                for (qsizetype k = 1; k < parts.size(); ++k)
                    laterParts.emplace_back(parts.at(k), i);
            }
        }
        std::sort(words.begin(), words.end());
        std::sort(laterParts.begin(), laterParts.end());
    }

    QStringList search(const QString &query) const
    {
        // Queries under two characters find nothing, and with two only exact words count: prefixes
        // need at least three, or short input would match too much.
        const QString q = normalizeEmojiQuery(query.trimmed());
        if (q.size() < 2)
            return {};
        const bool partial = q.size() >= 3;
        QHash<int, int> best; // entry -> rank
        // Keeps the best, that is lowest, rank for an entry that is reached through several of its
        // words.
        auto note = [&best](int entry, int rank) {
            auto it = best.find(entry);
            if (it == best.end())
                best.insert(entry, rank);
            else if (rank < *it)
                *it = rank;
        };
        // In sorted order the words that start with q sit together, beginning where q itself would
        // go. Entry numbers start at 0, so -1 places the search before every entry with that exact
        // word.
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
        // Several entries may name the same emoji; the first, best ranked one sets its place.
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

QStringList findEmoji(const QString &query, int limit)
{
    QStringList out = keywordIndex().search(query);
    if (limit > 0 && limit < out.size())
        out = out.mid(0, limit);
    return out;
}

EmojiMatcher::EmojiMatcher(const QStringList &list)
{
    for (const QString &e : list) {
        const QString k = emojiKey(e);
        if (!k.isEmpty())
            keys.append(k);
    }
}

bool EmojiMatcher::matches(const QString &emoji) const
{
    if (emoji.isEmpty() || keys.isEmpty())
        return false;
    const QString k = emojiKey(emoji);
    for (const QString &e : keys) {
        // A listed key longer than the sticker's cannot be part of it.
        if (k.size() < e.size())
            continue;
        if (k == e)
            return true;
        // a whole run of code points: at the start, at the end or between two dashes
        qsizetype at = k.indexOf(e);
        while (at >= 0) {
            // Both ends must fall on a dash or the edge of the key. "b-c" is found in "a-b-c", but
            // not in "ab-c", where the character before it is "a".
            const bool startOk = at == 0 || k.at(at - 1) == QLatin1Char('-');
            const qsizetype end = at + e.size();
            const bool endOk = end == k.size() || k.at(end) == QLatin1Char('-');
            if (startOk && endOk)
                return true;
            at = k.indexOf(e, at + 1);
        }
    }
    return false;
}
