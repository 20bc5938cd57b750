#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct EmojiKeyword {
    QString emoji;
    QStringList words; // lower case, "е" for "ё", file order
};

// Reads the keyword list from text in the resource's format (used on the compiled-in list, and
// by tests on a fixture).
QList<EmojiKeyword> parseEmojiKeywords(const QByteArray &text);
QList<EmojiKeyword> loadEmojiKeywords();
QString normalizeEmojiQuery(const QString &text);
// Emoji whose words match the query: exact words first, then words starting with it, then words
// with a later part starting with it; each emoji once, in list order within a rank.
QStringList searchEmoji(const QString &query);
QStringList searchEmoji(const QList<EmojiKeyword> &list, const QString &query);
