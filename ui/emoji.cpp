/*
 * Turns emoji text into a normalised key, finds that key in a compiled-in index, and decodes the
 * PNG bytes it points at. The index is read once, on first need, and kept for the life of the
 * process. Decoded pictures go into one cache and scaled copies into a second, which is filled
 * from the first. Nothing here locks the caches, so calls from several threads would need their
 * own guard.
 */
#include "ui/emoji.h"

#include "ui/png.h"

#include <QCache>
#include <QFile>
#include <QResource>

#include <algorithm>

// Works on whole code points, so a surrogate pair yields one number. U+2764 U+FE0F gives "2764",
// and U+1F468 U+200D U+1F4BB gives "1F468-200D-1F4BB".
QString emojiKey(const QString &text)
{
    static const char digits[] = "0123456789ABCDEF";
    QString key;
    const QList<uint> cps = text.toUcs4();
    key.reserve(cps.size() * 6);
    for (uint cp : cps) {
        if (cp == 0xFE0F)
            continue;
        if (!key.isEmpty())
            key += QLatin1Char('-');
        char hex[8];
        int n = 0;
        // Digits come out lowest first and are appended in reverse below. The n < 4 condition pads
        // short values: U+00A9 is collected as 9, A, 0, 0 and written "00A9".
        for (uint v = cp; v || n < 4; v >>= 4)
            hex[n++] = digits[v & 0xF];
        while (n > 0)
            key += QLatin1Char(hex[--n]);
    }
    return key;
}

void EmojiIndex::parse(const QByteArray &text)
{
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> pieces = line.split(' ');
        if (pieces.size() < 3)
            continue;
        QStringList parts = QString::fromLatin1(pieces.at(0)).split(QLatin1Char('-'));
        // Keys must take the same form emojiKey() produces, or lookups would miss them. Letter
        // case is not changed, so the index has to be in upper case.
        parts.removeAll(QStringLiteral("FE0F"));
        EmojiSlot slot;
        slot.offset = pieces.at(1).toUInt();
        slot.length = pieces.at(2).toUInt();
        const QString key = parts.join(QLatin1Char('-'));
        entries.insert(key, slot);
        // Four digits mean one code point that fits a single UTF-16 unit; its value is at most
        // FFFF, inside the 0x10000 bits.
        if (key.size() == 4) {
            bool ok = false;
            const uint unit = key.toUInt(&ok, 16);
            if (ok)
                singles.setBit(int(unit));
        }
    }
}

QImage EmojiIndex::decode(const QString &key) const
{
    const auto it = entries.constFind(key);
    if (it == entries.constEnd() || !data)
        return {};
    // In 64 bits: an offset near 4 GiB plus a length must not wrap around and pass the check.
    const qint64 end = qint64(it->offset) + qint64(it->length);
    if (it->length == 0 || end > size)
        return {};
    return readPng(data + it->offset, qsizetype(it->length));
}

EmojiIndex loadEmojiIndex()
{
    EmojiIndex index;
    QFile idx(QStringLiteral(":/emoji/emoji.idx"));
    if (idx.open(QIODevice::ReadOnly))
        index.parse(idx.readAll());
    const QResource bin(QStringLiteral(":/emoji/emoji.bin"));
    // Offsets count bytes of the uncompressed file, so the resource can be used in place only when
    // it is stored that way.
    if (bin.isValid() && bin.compressionAlgorithm() == QResource::NoCompression && bin.data()) {
        index.data = bin.data();
        index.size = bin.size();
    } else {
        QFile f(QStringLiteral(":/emoji/emoji.bin"));
        if (f.open(QIODevice::ReadOnly))
            index.storage = f.readAll();
        // Points into storage, which must not be modified afterwards: a reallocation would leave
        // data dangling. Moving the index is fine, as the heap buffer moves along with it. If the
        // file did not open, size is 0 and decode() refuses every range.
        index.data = reinterpret_cast<const uchar *>(index.storage.constData());
        index.size = index.storage.size();
    }
    return index;
}

const EmojiIndex &emojiIndex()
{
    static const EmojiIndex index = loadEmojiIndex();
    return index;
}

namespace {

// No emoji, nor any part of one, lies below Latin-1's symbols or between them and the general
// punctuation: text in the scripts there (Russian among them) is told apart from emoji without
// reading the index, which the labels of the first frame then never wait for.
bool belowEmoji(QChar unit)
{
    const char16_t u = unit.unicode();
    return u < 0x00A9 || (u > 0x00AE && u < 0x2000);
}

} // namespace

bool hasEmoji(const QString &text)
{
    // Every unit must be below for the shortcut: a keycap such as "1" followed by U+20E3 begins
    // with a plain digit.
    if (text.isEmpty() || std::all_of(text.cbegin(), text.cend(), belowEmoji))
        return false;
    return emojiIndex().entries.contains(emojiKey(text));
}

bool hasEmoji(QChar unit)
{
    if (belowEmoji(unit))
        return false;
    return emojiIndex().singles.testBit(unit.unicode());
}

namespace {

// Decoded pictures: the 800 most recently drawn stay.
QCache<QString, QImage> &pictureCache()
{
    static QCache<QString, QImage> cache(800);
    return cache;
}

} // namespace

int emojiCacheCount()
{
    return int(pictureCache().count());
}

bool emojiCached(const QString &text)
{
    return pictureCache().contains(emojiKey(text));
}

QImage emojiImageAt(const QString &text, int pixels)
{
    // Kilobytes: the sizes asked for vary (and double at 200 %), so the limit is in bytes.
    static QCache<QString, QImage> scaled(8 * 1024);
    const QString key = emojiKey(text);
    if (key.isEmpty() || pixels <= 0)
        return {};
    const QString sizedKey = key + QLatin1Char('@') + QString::number(pixels);
    // Handed out as a copy sharing the pixels, so it outlives eviction of the cached object.
    if (const QImage *hit = scaled.object(sizedKey))
        return *hit;
    const QImage img = emojiImage(text);
    if (img.isNull())
        return img;
    const QImage out = img.width() == pixels && img.height() == pixels
                           ? img
                           : img.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // At four bytes per pixel a 32 x 32 picture costs 4; tiny ones count as 1 so that none is
    // free. The cache owns the new object and may delete it at once, hence out is returned
    // instead.
    scaled.insert(sizedKey, new QImage(out), int(qMax<qint64>(1, out.sizeInBytes() / 1024)));
    return out;
}

QImage emojiImage(const QString &text)
{
    QCache<QString, QImage> &cache = pictureCache();
    const QString key = emojiKey(text);
    if (key.isEmpty())
        return {};
    if (const QImage *hit = cache.object(key))
        return *hit;
    const QImage img = emojiIndex().decode(key);
    // Failures are not cached; an unknown key is simply looked up again.
    if (!img.isNull())
        cache.insert(key, new QImage(img), 1);
    return img;
}
