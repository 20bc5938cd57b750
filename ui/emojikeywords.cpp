/*
 * Reads a keyword list that pairs emoji with words and ranks the emoji against a typed query. The
 * query is normalised before comparing but the list's words are not, so the file must already hold
 * them in lower case with "е" for "ё".
 */
#include "ui/emojikeywords.h"

#include "ui/emoji.h"

#include <QFile>

QList<EmojiKeyword> parseEmojiKeywords(const QByteArray &text)
{
    QList<EmojiKeyword> out;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        // Skips lines with no tab and lines with nothing before it.
        if (tab <= 0)
            continue;
        const QString emoji = line.left(tab);
        // Emoji without a picture in the set are dropped here, so a search cannot offer one that
        // would draw as nothing.
        if (!hasEmoji(emoji))
            continue;
        out.append({emoji, line.mid(tab + 1).split(QLatin1Char('|'), Qt::SkipEmptyParts)});
    }
    return out;
}

QList<EmojiKeyword> loadEmojiKeywords()
{
    QFile f(QStringLiteral(":/emoji-keywords.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return parseEmojiKeywords(f.readAll());
}

QString normalizeEmojiQuery(const QString &text)
{
    QString s = text.toLower();
    s.replace(QChar(0x0451), QChar(0x0435));
    return s;
}

QStringList searchEmoji(const QList<EmojiKeyword> &list, const QString &query)
{
    const QString q = normalizeEmojiQuery(query.trimmed());
    if (q.size() < 2)
        return {};
    // A two-letter query matches whole words only; prefixes count from three letters.
    const bool partial = q.size() >= 3;
    QStringList buckets[3];
    for (const EmojiKeyword &entry : list) {
        // Lower is better, and 3 means no match. For "кот" the word "кот" gives 0, "котик" 1 and
        // "черный кот" 2.
        int best = 3;
        for (const QString &word : entry.words) {
            if (word == q) {
                best = 0;
                break;
            }
            // After a prefix match only an exact word can improve the rank, so the costlier checks
            // are skipped.
            if (!partial || best <= 1)
                continue;
            if (word.startsWith(q)) {
                best = 1;
                continue;
            }
            if (best > 2) {
                const QStringList parts = word.split(QLatin1Char(' '));
                // Starts at 1 because startsWith above already covered the first part.
                for (qsizetype i = 1; i < parts.size(); ++i) {
                    if (parts.at(i).startsWith(q)) {
                        best = 2;
                        break;
                    }
                }
            }
        }
        if (best < 3 && !buckets[best].contains(entry.emoji))
            buckets[best] << entry.emoji;
    }
    // An emoji listed on two lines keeps only its best place.
    QStringList result;
    for (const QStringList &bucket : buckets) {
        for (const QString &e : bucket) {
            if (!result.contains(e))
                result << e;
        }
    }
    return result;
}

QStringList searchEmoji(const QString &query)
{
    // Loaded on the first search and kept; a failed load leaves it empty for good.
    static const QList<EmojiKeyword> list = loadEmojiKeywords();
    return searchEmoji(list, query);
}
