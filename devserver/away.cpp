// Away status and business hours. Each user edits one record ("/api/users/me/away", VIP only);
// others read its public form ("/api/users/:id/away"): the status while it lasts and the hours
// with whether the business is open now and when that changes. The edited record numbers days
// 1 = Monday … 7 = Sunday; the public form 0 = Sunday … 6 = Saturday.
#include "devserver/devserver.h"

#include <QTimeZone>

namespace {

// Minutes since local midnight, with from included and to excluded: 9:00 to 18:00 is 540 to 1080.
// A range stays within its day, and to may reach 1440.
struct Range
{
    int day = 1; // 1 = Monday … 7 = Sunday
    int from = 0;
    int to = 0;
};

// An empty statusKind means no status, and an invalid statusUntil means one without an end. A
// default record therefore serves for a user who has saved nothing.
struct Record
{
    QString statusKind;
    QString statusText;
    QDateTime statusUntil; // UTC
    QString statusReply;
    bool businessOn = false;
    QList<Range> hours;
    QString timeZone = QStringLiteral("Europe/Moscow");
    QString businessAwayText;
};

struct Away
{
    QHash<QString, Record> records;
};

// Serves twice: its keys are the kinds readRecord() accepts, and its titles are the public text
// when the user wrote none.
const QHash<QString, QString> &kindTitles()
{
    static const QHash<QString, QString> titles{
        {QStringLiteral("busy"), QStringLiteral("Занят")},
        {QStringLiteral("dnd"), QStringLiteral("Не беспокоить")},
        {QStringLiteral("vacation"), QStringLiteral("В отпуске")},
        {QStringLiteral("away"), QStringLiteral("Нет на месте")},
        {QStringLiteral("custom"), QStringLiteral("Свой")},
    };
    return titles;
}

// Times leave in UTC with milliseconds and a closing "Z", whatever zone they came in.
QString stamp(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QJsonValue stringOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// False for a missing user or one without an expiry time; VIP ends at the very moment of expiry.
bool isVip(const dev::User *user)
{
    return user && user->vipExpiresAt.isValid() && user->vipExpiresAt > QDateTime::currentDateTimeUtc();
}

// Whether the hours are open at now, and the next moment that changes (invalid: never).
void openState(const Record &record, const QDateTime &nowUtc, bool *open, QDateTime *next)
{
    const QTimeZone zone(record.timeZone.toUtf8());
    // The weekday and minute must be those of the business's zone: Sunday 22:30 UTC is already
    // Monday 01:30 in Moscow. An unknown zone falls back to UTC, here and in the conversion back
    // below.
    const QDateTime now = zone.isValid() ? nowUtc.toTimeZone(zone) : nowUtc;
    *open = false;
    *next = QDateTime();
    // Round-the-clock hours have no next change, so they are settled before the walk. This needs a
    // 0 to 1440 range on all seven days; a single day without one is enough to go on.
    bool alwaysOpen = true;
    for (int day = 1; day <= 7; ++day) {
        bool whole = false;
        for (const Range &r : record.hours)
            whole = whole || (r.day == day && r.from == 0 && r.to == 1440);
        alwaysOpen = alwaysOpen && whole;
    }
    if (alwaysOpen) {
        *open = true;
        return;
    }
    // Walk the coming eight days range by range; the first boundary after now decides.
    const int minuteNow = now.time().hour() * 60 + now.time().minute();
    // Offset 7 is today's weekday again, a week later. With Monday 540 to 1080 as the only range
    // and Monday 19:00 as now, today's range is over and the next change is found only there.
    // Without any hours the loop ends with closed and no next change.
    for (int offset = 0; offset <= 7; ++offset) {
        const QDate date = now.date().addDays(offset);
        QList<Range> today;
        for (const Range &r : record.hours)
            if (r.day == date.dayOfWeek())
                today.append(r);
        // Hours are stored in the order they were sent, but the loop returns at the first range
        // that fits, so the earliest must come first.
        std::sort(today.begin(), today.end(), [](const Range &a, const Range &b) { return a.from < b.from; });
        for (const Range &r : today) {
            const auto at = [&](int minutes) {
                QDateTime t(date, QTime(0, 0), zone.isValid() ? zone : QTimeZone::utc());
                return t.addSecs(qint64(minutes) * 60).toUTC();
            };
            // Only today's ranges can be open now. On Friday at 12:00, minute 720, a range of 540
            // to 1080 is open and next changes at 18:00.
            if (offset == 0 && r.from <= minuteNow && minuteNow < r.to) {
                *open = true;
                *next = at(r.to);
                return;
            }
            // A range still ahead means closed until it starts. Today's ranges that are already
            // over match neither test and are passed by.
            if (offset > 0 || r.from > minuteNow) {
                *next = at(r.from);
                return;
            }
        }
    }
}

QJsonObject publicJson(const Record &record)
{
    QJsonObject out;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Expiry is judged on reading: an ended status stays in the record and is merely left out
    // here.
    const bool statusOn = !record.statusKind.isEmpty() && (!record.statusUntil.isValid() || record.statusUntil > now);
    if (statusOn) {
        const QString text = !record.statusText.isEmpty() ? record.statusText : kindTitles().value(record.statusKind);
        QJsonObject status{{"kind", record.statusKind}, {"text", text}};
        if (record.statusUntil.isValid())
            status.insert("until", stamp(record.statusUntil));
        out.insert("status", status);
    }
    if (record.businessOn) {
        QJsonArray hours;
        // The remainder turns Sunday from 7 into 0 and leaves 1 to 6 as they are.
        for (const Range &r : record.hours)
            hours.append(QJsonObject{{"day", r.day % 7}, {"from", r.from}, {"to", r.to}});
        bool open = false;
        QDateTime next;
        openState(record, now, &open, &next);
        QJsonObject business{{"hours", hours}, {"timeZone", record.timeZone}, {"openNow", open}};
        if (next.isValid())
            business.insert("nextChange", stamp(next));
        out.insert("business", business);
    }
    return out;
}

// The owner gets the record as stored, with days 1 to 7 and even a status that has ended, so the
// editor can show and send back the same values.
QJsonObject privateJson(const Record &record, bool vip)
{
    QJsonArray hours;
    for (const Range &r : record.hours)
        hours.append(QJsonObject{{"day", r.day}, {"from", r.from}, {"to", r.to}});
    return QJsonObject{
        {"vip", vip},
        {"statusKind", stringOrNull(record.statusKind)},
        {"statusText", stringOrNull(record.statusText)},
        {"statusUntil", record.statusUntil.isValid() ? QJsonValue(stamp(record.statusUntil)) : QJsonValue(QJsonValue::Null)},
        {"statusReply", stringOrNull(record.statusReply)},
        {"businessOn", record.businessOn},
        {"businessHours", hours},
        {"businessTimeZone", record.timeZone},
        {"businessAwayText", stringOrNull(record.businessAwayText)},
    };
}

// Reads an edited record; an error text when it is not acceptable.
QString readRecord(const QJsonObject &body, Record *record)
{
    // Everything is read into a local record that is copied out only at the end, so a refusal
    // leaves the caller's record untouched. Keys absent from the body take their defaults, not the
    // values saved before.
    Record r;
    r.statusKind = body.value("statusKind").toString();
    if (!r.statusKind.isEmpty() && !kindTitles().contains(r.statusKind))
        return QStringLiteral("Неизвестный статус");
    r.statusText = body.value("statusText").toString().trimmed().left(70);
    const QString until = body.value("statusUntil").toString();
    if (!until.isEmpty()) {
        r.statusUntil = QDateTime::fromString(until, Qt::ISODateWithMs);
        if (!r.statusUntil.isValid())
            return QStringLiteral("Неверное время окончания");
        // A time without an offset is parsed as local. Relabelling it keeps the clock reading, so
        // "12:00" means 12:00 UTC on any machine, while "12:00+03:00" is converted to 09:00 UTC by
        // the next step.
        if (r.statusUntil.timeSpec() == Qt::LocalTime)
            r.statusUntil.setTimeSpec(Qt::UTC);
        r.statusUntil = r.statusUntil.toUTC();
    }
    r.statusReply = body.value("statusReply").toString().trimmed().left(1000);
    r.businessOn = body.value("businessOn").toBool();
    for (const QJsonValue &value : body.value("businessHours").toArray()) {
        const QJsonObject o = value.toObject();
        // A missing or non-numeric field becomes -1 and fails the check below. Hours past midnight
        // need two ranges: 1320 to 360 is refused, but 1320 to 1440 and 0 to 360 on the next day
        // pass.
        const Range range{o.value("day").toInt(-1), o.value("from").toInt(-1), o.value("to").toInt(-1)};
        if (range.day < 1 || range.day > 7 || range.from < 0 || range.to > 1440 || range.from >= range.to)
            return QStringLiteral("Неверные часы работы");
        r.hours.append(range);
    }
    const QString zone = body.value("businessTimeZone").toString();
    if (!zone.isEmpty() && !QTimeZone(zone.toUtf8()).isValid())
        return QStringLiteral("Неизвестный часовой пояс");
    if (!zone.isEmpty())
        r.timeZone = zone;
    r.businessAwayText = body.value("businessAwayText").toString().trimmed().left(1000);
    *record = r;
    // The empty string is the sign of success that the PUT route tests for.
    return {};
}

void install(dev::Server &server)
{
    auto &away = server.ext<Away>();
    Record vacation;
    // No status text is set, so others see the title "В отпуске" for this user.
    vacation.statusKind = QStringLiteral("vacation");
    vacation.statusUntil = QDateTime::currentDateTimeUtc().addDays(5);
    vacation.statusReply = QStringLiteral("Я в отпуске. Отвечу, когда вернусь.");
    away.records.insert(QStringLiteral("u2"), vacation);
    Record shop;
    shop.businessOn = true;
    for (int day = 1; day <= 5; ++day)
        shop.hours.append({day, 9 * 60, 18 * 60});
    shop.hours.append({6, 10 * 60, 14 * 60});
    shop.businessAwayText = QStringLiteral("Сейчас мы закрыты, ответим в рабочее время.");
    away.records.insert(QStringLiteral("u3"), shop);

    server.route("GET", "/api/users/me/away", [&server](const dev::Request &req) {
        return dev::Response::data(privateJson(server.ext<Away>().records.value(req.userId),
                                               isVip(server.user(req.userId))));
    });
    server.route("PUT", "/api/users/me/away", [&server](const dev::Request &req) {
        // Only editing needs VIP; the GET above answers everyone and reports the state in "vip".
        if (!isVip(server.user(req.userId)))
            return dev::Response::error(403, QStringLiteral("Статус и часы работы доступны с VIP"));
        Record record;
        const QString refusal = readRecord(req.json(), &record);
        if (!refusal.isEmpty())
            return dev::Response::error(400, refusal);
        server.ext<Away>().records.insert(req.userId, record);
        return dev::Response::data(privateJson(record, true));
    });
    server.route("GET", "/api/users/:id/away", [&server](const dev::Request &req) {
        const QString id = req.param("id");
        if (!server.user(id))
            return dev::Response::error(404, QStringLiteral("Пользователь не найден"));
        // A user without a record gets an empty object, since neither a status nor business hours
        // apply.
        return dev::Response::data(publicJson(server.ext<Away>().records.value(id)));
    });
}

} // namespace

VORN_DEV_MODULE(43, install)
