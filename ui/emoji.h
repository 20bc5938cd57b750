#pragma once

#include <QBitArray>
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>

// Where one emoji picture lies in the picture file.
struct EmojiSlot {
    quint32 offset = 0;
    quint32 length = 0;
};

// The compiled-in emoji picture set: index from key to byte range, and the concatenated PNGs.
struct EmojiIndex {
    QHash<QString, EmojiSlot> entries;
    const uchar *data = nullptr; // points into the resource itself when it is stored uncompressed
    qint64 size = 0;
    QByteArray storage;          // a copy only when the resource cannot be used in place
    // The code units below U+10000 that are an emoji on their own: text scanning asks this
    // instead of building a key for every letter.
    QBitArray singles = QBitArray(0x10000);

    // Reads index text ("KEY OFFSET LENGTH" lines) into entries.
    void parse(const QByteArray &text);
    // The picture of a key, or a null image when the key is unknown or its range is not inside
    // the data.
    QImage decode(const QString &key) const;
};

// The normal form of an emoji text: code points in upper-case hex (at least four digits) joined
// by "-", without U+FE0F.
QString emojiKey(const QString &text);
const EmojiIndex &emojiIndex();
EmojiIndex loadEmojiIndex();
// True when the whole text is exactly one emoji of the set.
bool hasEmoji(const QString &text);
// The same for a single UTF-16 unit.
bool hasEmoji(QChar unit);
// The 64 x 64 picture of an emoji, or a null image.
QImage emojiImage(const QString &text);
// The same picture scaled (smoothly) to pixels x pixels, kept: text that shows emoji draws
// them at one size again and again.
QImage emojiImageAt(const QString &text, int pixels);
// The picture cache, for tests.
int emojiCacheCount();
bool emojiCached(const QString &text);
