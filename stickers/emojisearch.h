#pragma once

// Emoji lookups the panel and the suggestion strip run on every keystroke, made cheap: the
// keyword list indexed once, and a matcher that works out the emoji keys of a result list once
// instead of once per sticker.

#include <QString>
#include <QStringList>

// The emoji whose keywords match the query, ranked as searchEmoji ranks them (exact words, then
// words starting with the query, then later words of a keyword starting with it; keyword-list
// order within a rank); limit 0 means all.
QStringList findEmoji(const QString &query, int limit = 0);

// emojiMatches against a fixed list: true when the emoji's key equals a listed key or holds it
// as a whole run of its "-"-joined code points.
class EmojiMatcher
{
public:
    explicit EmojiMatcher(const QStringList &list);
    bool matches(const QString &emoji) const;
    bool isEmpty() const { return keys.isEmpty(); }

private:
    QStringList keys;
};
