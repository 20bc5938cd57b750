// The account side of the stand-in: sessions by device, privacy, city search, account deletion,
// payments through the shop bot and feedback. State lives in server.ext<dev::Account>().
#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace dev {

class Server;

struct FeedbackNote
{
    QString userId;
    QString message;
    QString deviceInfo;
    QDateTime receivedAt; // UTC
};

struct DeviceInfo
{
    QString name;
    QString country;
    QString ipAddress;
};

struct Account
{
    static Account &of(Server &server);

    QHash<QString, QJsonObject> privacy;  // user id -> the six privacy keys
    // user id -> what only the user reads back from "/api/users/me": "birthDate" (ISO date or
    // null), "city", "cityRegion", "cityLat", "cityLon"
    QHash<QString, QJsonObject> profile;
    QHash<QString, DeviceInfo> devices;   // device id -> what the session list shows of it
    QList<FeedbackNote> feedback;         // oldest first
    QList<QJsonObject> offers;            // payment offers made, oldest first
};

// The shop bot's user name and id.
inline constexpr const char *shopBotUsername = "shopbot";
inline constexpr const char *shopBotId = "u-shop";

} // namespace dev
