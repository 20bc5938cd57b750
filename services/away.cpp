/*
 * Keeps users' public away records in a process-wide cache and turns them into Russian display
 * text. A fetch answers from the cache while the entry is fresh; otherwise it requests the record,
 * parses the JSON, stores the result and hands it over. Parsing tolerates missing or mistyped
 * fields by leaving defaults, and the text functions read those defaults (empty kind, invalid
 * time) as "nothing to show". The cache has no lock, so fetching, replies and forgetting must all
 * stay on one thread.
 */
#include "services/away.h"

#include "core/api.h"
#include "core/clock.h"
#include "core/guarded.h"
#include "core/reply.h"
#include "services/restpath.h"

#include <QHash>
#include <QJsonArray>
#include <QLocale>
#include <QTimeZone>

namespace away {

namespace {

// Built on first use. An expired entry is not purged; it stays until a new reply overwrites it or
// forget removes it.
QHash<QString, Cached> &cache()
{
    static QHash<QString, Cached> entries;
    return entries;
}

// A missing key or a value of another type gives a null string, so callers need no checks of their
// own.
QString stringOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// Accepts only whole JSON numbers: 540 passes, while 540.5 truncates to 540, no longer equals the
// original and becomes 0, as does the string "540".
int intOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    const int whole = int(number);
    return double(whole) == number ? whole : 0;
}

// Fixed rather than taken from the system, so month and weekday names match the Russian words
// around them.
QLocale russian()
{
    return QLocale(QLocale::Russian, QLocale::AnyScript, QLocale::AnyCountry);
}

} // namespace

void fetch(QObject *ctx, const QString &userId, std::function<void(const Public &)> done)
{
    if (userId.isEmpty())
        return;
    const qint64 now = Clock::instance().epochMs();
    auto hit = cache().constFind(userId);
    // The comparison is strict: an entry 59999 ms old is served, one exactly 60000 ms old is
    // requested again.
    if (hit != cache().constEnd() && now - hit->fetchedAt < freshMs) {
        done(hit->record);
        return;
    }
    // The id becomes part of the request path, so one that yields no usable segment ends here,
    // without a request and without calling done.
    const QString segment = pathSegment(userId);
    if (segment.isEmpty())
        return;
    Api::instance()->authorized("GET", QStringLiteral("/users/%1/away").arg(segment), QJsonObject(),
                               guarded(ctx, [userId, done](const Reply &reply) {
                                   if (!reply.ok())
                                       return;
                                   const Public record = parsePublic(reply.data().toObject());
                                   // Stamped with the time of the reply, not of the request, so a
                                   // slow answer still gets its full fresh period. Storing comes
                                   // before done, so a fetch of the same user from inside done
                                   // already hits the cache.
                                   cache().insert(userId, Cached{Clock::instance().epochMs(), record});
                                   done(record);
                               }));
}

void forget(const QString &userId)
{
    cache().remove(userId);
}

QDateTime parseStamp(const QJsonValue &value)
{
    if (!value.isString())
        return {};
    // A malformed stamp ends up the same as an absent one: an invalid time, which the text
    // functions leave out.
    QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!time.isValid())
        return {};
    // The service writes UTC; a stamp without a zone must not be taken as our local time.
    if (time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC);
    // setTimeSpec above keeps the digits and only relabels them, so "10:00" without a zone stays
    // 10:00 UTC; a stamp with an offset is really converted here, 10:00+03:00 becoming 07:00.
    return time.toUTC();
}

// An absent, null or empty "status" leaves kind empty, which statusLine takes as no status.
// hasBusiness tells a user without business data from one whose business is merely closed.
Public parsePublic(const QJsonObject &object)
{
    Public record;
    const QJsonObject status = object.value(QLatin1String("status")).toObject();
    if (!status.isEmpty()) {
        record.kind = stringOf(status, "kind");
        record.text = stringOf(status, "text");
        record.until = parseStamp(status.value(QLatin1String("until")));
    }
    const QJsonObject business = object.value(QLatin1String("business")).toObject();
    if (!business.isEmpty()) {
        record.hasBusiness = true;
        record.hours = parseHours(business.value(QLatin1String("hours")));
        record.timeZone = stringOf(business, "timeZone");
        record.openNow = business.value(QLatin1String("openNow")).toBool(false);
        record.nextChange = parseStamp(business.value(QLatin1String("nextChange")));
    }
    return record;
}

// Anything but an array gives an empty list, which dayHoursText shows as a day off for each day.
QList<Hours> parseHours(const QJsonValue &value)
{
    QList<Hours> rows;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &element : array) {
        const QJsonObject row = element.toObject();
        rows.append(Hours{intOf(row, "day"), intOf(row, "from"), intOf(row, "to")});
    }
    return rows;
}

// The keys are compared with the kind the service sends, so they must match it exactly. "custom"
// alone has no preset text.
const QList<Kind> &kinds()
{
    static const QList<Kind> table{
        {QStringLiteral("busy"), QStringLiteral("Занят"), QStringLiteral("\u26D4"),
         QStringLiteral("Сейчас занят, отвечу позже.")},
        {QStringLiteral("dnd"), QStringLiteral("Не беспокоить"), QStringLiteral("\U0001F515"),
         QStringLiteral("Не могу ответить сейчас. Напишу, как освобожусь.")},
        {QStringLiteral("vacation"), QStringLiteral("В отпуске"), QStringLiteral("\U0001F334"),
         QStringLiteral("Я в отпуске. Отвечу, когда вернусь.")},
        {QStringLiteral("away"), QStringLiteral("Нет на месте"), QStringLiteral("\U0001F6B6"),
         QStringLiteral("Меня нет на месте, отвечу позже.")},
        {QStringLiteral("custom"), QStringLiteral("Свой"), QStringLiteral("\u270F\uFE0F"), QString()},
    };
    return table;
}

// Listed Monday first, but numbered as in Hours::day, so Sunday comes last with 0. Use the day
// field, not the position in the list.
const QList<Weekday> &weekdays()
{
    static const QList<Weekday> table{
        {1, QStringLiteral("Понедельник")}, {2, QStringLiteral("Вторник")}, {3, QStringLiteral("Среда")},
        {4, QStringLiteral("Четверг")},     {5, QStringLiteral("Пятница")}, {6, QStringLiteral("Суббота")},
        {0, QStringLiteral("Воскресенье")},
    };
    return table;
}

// The offsets in the titles are plain text, not computed from the zone ids.
const QList<Zone> &zones()
{
    static const QList<Zone> table{
        {QStringLiteral("Europe/Kaliningrad"), QStringLiteral("Калининград (UTC+2)")},
        {QStringLiteral("Europe/Moscow"), QStringLiteral("Москва (UTC+3)")},
        {QStringLiteral("Europe/Samara"), QStringLiteral("Самара (UTC+4)")},
        {QStringLiteral("Asia/Yekaterinburg"), QStringLiteral("Екатеринбург (UTC+5)")},
        {QStringLiteral("Asia/Omsk"), QStringLiteral("Омск (UTC+6)")},
        {QStringLiteral("Asia/Krasnoyarsk"), QStringLiteral("Красноярск (UTC+7)")},
        {QStringLiteral("Asia/Irkutsk"), QStringLiteral("Иркутск (UTC+8)")},
        {QStringLiteral("Asia/Yakutsk"), QStringLiteral("Якутск (UTC+9)")},
        {QStringLiteral("Asia/Vladivostok"), QStringLiteral("Владивосток (UTC+10)")},
        {QStringLiteral("Asia/Magadan"), QStringLiteral("Магадан (UTC+11)")},
        {QStringLiteral("Asia/Kamchatka"), QStringLiteral("Камчатка (UTC+12)")},
    };
    return table;
}

QString statusLine(const Public &record)
{
    if (record.kind.isEmpty())
        return {};
    // Stays in place for a kind missing from the table, so an unknown status still shows its text.
    QString icon = QStringLiteral("\U0001F4AC");
    for (const Kind &kind : kinds()) {
        if (kind.key == record.kind) {
            icon = kind.icon;
            break;
        }
    }
    QString line = icon + QLatin1Char(' ') + record.text;
    const QString until = untilText(record.until);
    if (!until.isEmpty())
        line += QStringLiteral(" \u00B7 ") + until;
    return line;
}

// Uses the viewer's own time zone, unlike zoneClock. The date is added only when the local day is
// not today.
QString untilText(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    const QDateTime local = time.toLocalTime();
    if (local.date() == Clock::instance().today())
        return QStringLiteral("до ") + local.toString(QStringLiteral("HH:mm"));
    return QStringLiteral("до ") + russian().toString(local, QStringLiteral("d MMM, HH:mm"));
}

QString zoneClock(const QDateTime &when, const QString &timeZone)
{
    // An empty zone means Moscow; an id that QTimeZone does not know falls back to the viewer's
    // local time below.
    const QTimeZone zone(timeZone.isEmpty() ? QByteArrayLiteral("Europe/Moscow") : timeZone.toUtf8());
    const QDateTime now = Clock::instance().now();
    QDateTime at;
    QDateTime today;
    if (zone.isValid()) {
        at = when.toTimeZone(zone);
        today = now.toTimeZone(zone);
    } else {
        at = when.toLocalTime();
        today = now.toLocalTime();
    }
    const QString clock = at.toString(QStringLiteral("HH:mm"));
    // Both days are taken in the same zone. With now at 20:00 UTC and the change at 22:30 UTC,
    // Moscow reads 23:00 and 01:30 of the next day, so the weekday is put in front although the
    // UTC date is the same.
    if (at.date() == today.date())
        return clock;
    return russian().toString(at, QStringLiteral("ddd")) + QStringLiteral(", ") + clock;
}

// Relies on the service's openNow and nextChange and does not work anything out from the hours.
// Open with no next change reads as open round the clock.
QString openText(const Public &record)
{
    const QString dot = QStringLiteral(" \u00B7 ");
    if (record.openNow) {
        if (record.nextChange.isValid())
            return QStringLiteral("Открыто") + dot + QStringLiteral("до ") + zoneClock(record.nextChange, record.timeZone);
        return QStringLiteral("Открыто круглосуточно");
    }
    if (record.nextChange.isValid())
        return QStringLiteral("Закрыто") + dot + QStringLiteral("откроется ")
               + zoneClock(record.nextChange, record.timeZone);
    return QStringLiteral("Закрыто");
}

QString clockText(int minutes)
{
    // 545 gives "09:05". Hours wrap at 24, so 1440 gives "00:00"; dayHoursText therefore handles
    // the end of the day itself.
    return QStringLiteral("%1:%2")
        .arg((minutes / 60) % 24, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString dayHoursText(const QList<Hours> &hours, int day)
{
    QStringList ranges;
    for (const Hours &row : hours) {
        if (row.day != day)
            continue;
        // One full-day row settles the answer at once, dropping ranges already collected for that
        // day.
        if (row.from == 0 && row.to == 1440)
            return QStringLiteral("круглосуточно");
        const QString end = row.to == 1440 ? QStringLiteral("24:00") : clockText(row.to);
        ranges.append(clockText(row.from) + QStringLiteral("\u2013") + end);
    }
    // Ranges keep the order of the list: 540 to 780 and 840 to 1440 give "09:00–13:00,
    // 14:00–24:00".
    return ranges.isEmpty() ? QStringLiteral("выходной") : ranges.join(QStringLiteral(", "));
}

} // namespace away
