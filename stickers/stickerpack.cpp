/*
 * Turns the service's JSON into StickerPack values and builds the request paths and counted nouns
 * that go with them. parseStickerPacks() hands each array element to parseStickerPack(), which
 * reads fields through small typed helpers, so a malformed field costs only its own value and not
 * the pack. Nothing is kept between calls.
 */
#include "stickers/stickerpack.h"

#include "services/restpath.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

QString stringOf(const QJsonObject &o, QLatin1String key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? v.toString() : QString();
}

// Only a JSON true counts; the text "true" or the number 1 reads as false.
bool boolOf(const QJsonObject &o, QLatin1String key)
{
    const QJsonValue v = o.value(key);
    return v.isBool() && v.toBool();
}

// 50 reads as 50, while 49.5, the text "50" and 1e10 read as 0.
int wholeOf(const QJsonObject &o, QLatin1String key)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    // The range is checked first because converting an out-of-range double to int is undefined.
    if (d != std::floor(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return 0;
    return int(d);
}

} // namespace

StickerPack parseStickerPack(const QJsonObject &o, bool emoji)
{
    StickerPack p;
    p.id = stringOf(o, QLatin1String("id"));
    p.name = stringOf(o, QLatin1String("name"));
    p.author = stringOf(o, QLatin1String("author"));
    p.coverUrl = stringOf(o, QLatin1String("coverUrl"));
    // Some service versions write a missing value as the text "null".
    if (p.coverUrl == QLatin1String("null"))
        p.coverUrl.clear();
    if (p.author == QLatin1String("null"))
        p.author.clear();
    p.emoji = emoji;
    p.vipOnly = boolOf(o, QLatin1String("vipOnly"));
    p.locked = boolOf(o, QLatin1String("locked"));
    p.owned = boolOf(o, QLatin1String("owned"));
    p.price = wholeOf(o, QLatin1String("price"));
    // A key that is present but not a boolean reads as false; only its absence gives true.
    p.inPanel = o.contains(QLatin1String("inPanel")) ? boolOf(o, QLatin1String("inPanel")) : true;
    const QJsonArray stickers = o.value(QLatin1String("stickers")).toArray();
    p.stickers.reserve(stickers.size());
    for (const QJsonValue &v : stickers) {
        const QJsonObject s = v.toObject();
        p.stickers.append(Sticker{stringOf(s, QLatin1String("id")), stringOf(s, QLatin1String("imageUrl")),
                                  stringOf(s, QLatin1String("emoji"))});
    }
    return p;
}

// An element that is not an object still yields a pack, with an empty id and no stickers.
QList<StickerPack> parseStickerPacks(const QJsonValue &payload, bool emoji)
{
    QList<StickerPack> out;
    const QJsonArray list = payload.toArray();
    out.reserve(list.size());
    for (const QJsonValue &v : list)
        out.append(parseStickerPack(v.toObject(), emoji));
    return out;
}

QString packListPath(bool emoji)
{
    return emoji ? QStringLiteral("/stickers?emoji=true") : QStringLiteral("/stickers?emoji=false");
}

QString packMembershipPath(const QString &packId)
{
    const QString segment = pathSegment(packId);
    return segment.isEmpty() ? QString() : QStringLiteral("/stickers/packs/%1/add").arg(segment);
}

// The last two digits 11 to 14 override the last digit: 1 and 101 take one, 3 and 22 take few, 5,
// 11 and 112 take many. The forms are read as UTF-8.
QString pluralCount(int n, const char *one, const char *few, const char *many)
{
    const int d = n % 10;
    const int h = n % 100;
    const char *form = many;
    if (d == 1 && h != 11)
        form = one;
    else if (d >= 2 && d <= 4 && (h < 12 || h > 14))
        form = few;
    return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(form);
}
