#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// One line of what VIP gives.
struct VipPerk
{
    QString icon;
    QString title;
    QString subtitle;
};

// The eleven perks with the service's limits filled in (absent members take their defaults).
QList<VipPerk> vipPerks(const QJsonObject &limits);
// The wording of the perk list (a message's own duration text is another thing).
namespace vip {
// "45 с", "1 мин 30 с", "2 минуты".
QString durationText(qint64 seconds);
// "сутки", "12 часов", "2 суток".
QString hoursText(qint64 hours);
} // namespace vip
// "монета", "монеты", "монет" for n.
QString coinWord(qint64 n);
