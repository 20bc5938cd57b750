/*
 * Turns the service's JSON into Song records, formats their numbers for Russian text and sends
 * likes. A member of the wrong type becomes a default instead of an error, so one bad field does
 * not cost the whole track. like() leaves the caller's song untouched: the new state goes to the
 * callback, which has to store it in whatever copies exist.
 */
#include "music/song.h"

#include "core/api.h"
#include "core/jsonread.h"
#include "services/restpath.h"
#include "store/store.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace music {

namespace {

// A whole number in the int range, else 0 (1234.5 is not a length).
int wholeInt(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    // The range is tested before the cast because converting a double that does not fit into int
    // is undefined behaviour; 3000000000 gives 0 here.
    if (!std::isfinite(d) || d != std::trunc(d) || d < double(std::numeric_limits<int>::min())
        || d > double(std::numeric_limits<int>::max()))
        return 0;
    return int(d);
}

bool jsonBool(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // Strictly a JSON boolean: a missing member, the number 1 and the text "true" all give false.
    return value.isBool() && value.toBool();
}

QString oneDecimal(double value)
{
    // QString::number writes a point whatever the system's locale is, so the replacement below has
    // exactly one character to find: 1.5 becomes "1,5".
    QString text = QString::number(value, 'f', 1);
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

} // namespace

QString songString(const QJsonObject &object, const char *key)
{
    const QString text = jsonString(object, key);
    return text == QLatin1String("null") ? QString() : text;
}

bool Song::isMine() const
{
    // Compared afresh on each call and not stored in the record, so the answer follows the account
    // that is signed in now.
    return composerId == Store::instance()->myId();
}

Song readSong(const QJsonObject &o)
{
    Song s;
    s.id = songString(o, "id");
    s.title = songString(o, "title");
    s.genre = songString(o, "genre");
    s.audioUrl = songString(o, "audioUrl");
    s.coverUrl = songString(o, "coverUrl");
    s.coverTallUrl = songString(o, "coverTallUrl");
    s.description = songString(o, "description");
    s.durationMs = wholeInt(o.value(QLatin1String("durationMs")));
    s.likes = wholeInt(o.value(QLatin1String("likes")));
    s.kbps = wholeInt(o.value(QLatin1String("kbps")));
    s.plays = jsonTruncatedInt64(o.value(QLatin1String("plays")));
    s.liked = jsonBool(o, "liked");
    s.hidden = jsonBool(o, "hidden");
    s.canDownload = jsonBool(o, "canDownload");
    s.hiddenReason = songString(o, "hiddenReason");
    s.createdAt = parseTime(jsonString(o, "createdAt"));
    s.composerId = songString(o, "composerId");
    s.composerName = songString(o, "composerName");
    s.composerAvatar = songString(o, "composerAvatar");
    const QJsonValue allow = o.value(QLatin1String("allowDownload"));
    // Reading a plain bool would merge "no" with "not said". A missing member, null or a number
    // all give -1.
    s.allowDownload = allow.isBool() ? (allow.toBool() ? 1 : 0) : -1;
    return s;
}

QList<Song> readSongs(const QJsonValue &value)
{
    QList<Song> songs;
    if (!value.isArray())
        return songs;
    const QJsonArray array = value.toArray();
    songs.reserve(array.size());
    // An element that is not an object converts to an empty one and still adds a default Song, so
    // the list is as long as the array.
    for (const QJsonValue &element : array)
        songs.append(readSong(element.toObject()));
    return songs;
}

QString formatDuration(int ms)
{
    // The division drops the part second: 61999 ms is 61 s and shows as "1:01". Negative lengths
    // end up as "0:00".
    int seconds = ms / 1000;
    if (seconds < 1)
        seconds = 0;
    const int rest = seconds % 60;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(rest, 2, 10, QLatin1Char('0'));
}

QString formatCount(qint64 n)
{
    // Negative counts also leave here, as plain digits.
    if (n < 1000)
        return QString::number(n);
    // The unit follows n, not the rounded text: 999 999 is "1000,0 тыс.", never "1,0 млн".
    if (n < 1000000)
        return QStringLiteral("%1 тыс.").arg(oneDecimal(double(n) / 1000.0));
    return QStringLiteral("%1 млн").arg(oneDecimal(double(n) / 1000000.0));
}

QString plural(qint64 n, const QString &one, const QString &few, const QString &many)
{
    // The sign goes first because % keeps it in C++: -1 % 10 is -1 and would match neither test
    // below.
    const qint64 a = n < 0 ? -n : n;
    if (a % 10 == 1 && a % 100 != 11)
        return one;
    // The second half takes out the teens: 22 is few, but 12 and 112 are many. In the same way 21
    // is one and 11 is many.
    if (a % 10 >= 2 && a % 10 <= 4 && (a % 100 < 12 || a % 100 > 14))
        return few;
    return many;
}

void like(const Song &song, std::function<void(bool liked, int likes)> done)
{
    const bool wanted = !song.liked;
    const QString id = pathSegment(song.id);
    if (id.isEmpty()) {
        emit Store::instance()->problem(QStringLiteral("Не получилось"));
        return;
    }
    // Kept for the reply, which may come after the caller's song has changed or gone.
    const int before = song.likes;
    Api::instance()->call(song.liked ? QStringLiteral("DELETE") : QStringLiteral("POST"),
                          QStringLiteral("/music/tracks/%1/like").arg(id), [wanted, before, done](const Reply &reply) {
                              if (!reply.ok()) {
                                  const QString text = reply.errorText();
                                  emit Store::instance()->problem(text.isEmpty() ? QStringLiteral("Не получилось") : text);
                                  return;
                              }
                              const QJsonObject data = reply.data().toObject();
                              // The service's own values win, as its count may include other
                              // people's likes. A reply without them falls back on the state asked
                              // for and the old count moved by one.
                              const bool liked = data.contains(QLatin1String("liked"))
                                                     ? data.value(QLatin1String("liked")).toBool()
                                                     : wanted;
                              int likes = data.contains(QLatin1String("likes"))
                                              ? data.value(QLatin1String("likes")).toInt()
                                              : before + (wanted ? 1 : -1);
                              // Taking back a like from a track counted at 0 would give -1 without
                              // this.
                              likes = qMax(0, likes);
                              if (done)
                                  done(liked, likes);
                          });
}

} // namespace music
