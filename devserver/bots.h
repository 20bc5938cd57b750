#pragma once

// Bots of the stand-in: their profile (description, commands, menu app), the launch data their
// mini-apps are opened with, and what the mini-apps send back.

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QString>

namespace dev {

class Server;

struct BotProfile
{
    QString description;
    QString menuAppPath;   // a path of this service ("/webapps/demo/weather"); empty: no menu app
    QString menuAppText;
    QJsonArray commands;   // [{"command", "description"}]
};

// What a mini-app sent (POST "/api/webapps/data"), oldest first.
struct WebAppData
{
    QString userId;
    QString botId;
    QString chatId;
    QString data;
};

struct Bots
{
    static Bots &of(Server &server);

    QHash<QString, BotProfile> profiles; // by bot user id
    QList<WebAppData> received;
    QByteArray secret;                   // signs launch data
};

// The demo mini-app page (HTML, no outside resources).
QByteArray demoAppPage();

} // namespace dev
