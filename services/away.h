#pragma once

// Away status and business hours of users: a cached fetch of a user's public record, its
// reader, the fixed tables of status kinds, weekdays and time zones, and the Russian texts the
// chat header, the information panel and the settings show.

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace away {

struct Hours
{
    int day = 0;  // 0 = Sunday, 1 = Monday … 6 = Saturday
    int from = 0; // minutes since midnight
    int to = 0;   // minutes since midnight; 1440 is the end of the day
};

struct Public
{
    QString kind;
    QString text;
    QDateTime until; // UTC; invalid when none
    QList<Hours> hours;
    QString timeZone;
    bool openNow = false;
    QDateTime nextChange; // UTC; invalid when none
    bool hasBusiness = false;
};

struct Kind
{
    QString key;
    QString title;
    QString icon;
    QString text;
};

struct Weekday
{
    int day = 0;
    QString name;
};

struct Zone
{
    QString id;
    QString title;
};

struct Cached
{
    qint64 fetchedAt = 0;
    Public record;
};

constexpr qint64 freshMs = 60000;

// done runs once with the record (at once when a fresh copy is cached), or never on failure.
void fetch(QObject *ctx, const QString &userId, std::function<void(const Public &)> done);
void forget(const QString &userId);
Public parsePublic(const QJsonObject &object);
QList<Hours> parseHours(const QJsonValue &value);
// A service time stamp; one without a zone is UTC.
QDateTime parseStamp(const QJsonValue &value);

const QList<Kind> &kinds();
const QList<Weekday> &weekdays();
const QList<Zone> &zones();

QString statusLine(const Public &record);
QString untilText(const QDateTime &time);
QString openText(const Public &record);
QString zoneClock(const QDateTime &when, const QString &timeZone);
QString dayHoursText(const QList<Hours> &hours, int day);
QString clockText(int minutes);

} // namespace away
