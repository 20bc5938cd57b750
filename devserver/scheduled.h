#pragma once

// Messages that wait on the service: sent at a chosen moment ("sendAt") or as soon as the
// direct-chat peer comes online ("whenOnlineUserId"). Routes: POST "/api/scheduled", GET
// "/api/scheduled?chatId=", DELETE "/api/scheduled/:id"; only the author sees and cancels an item.
//
// A due message goes out through dev::Chats::post as if its author sent it then. The module looks
// for due messages once a second; tests give it their own idea of the time and ask at once:
//
//     auto &scheduled = dev::Scheduled::of(server);
//     scheduled.now = [] { return Clock::instance().nowUtc(); };
//     clock.advance(61000);
//     scheduled.sendDue();

#include "devserver/devserver.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

namespace dev {

struct ScheduledMessage
{
    QString id;
    QString chatId;
    QString authorId;
    QString content;
    bool silent = false;
    QDateTime sendAt;         // UTC; invalid for a when-online message
    QString whenOnlineUserId; // the peer whose coming online sends it
};

class Scheduled
{
public:
    static Scheduled &of(Server &server);

    Server *server = nullptr;
    QList<ScheduledMessage> items; // in the order they were made
    int nextId = 1;
    // The service's time; tests replace it.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };

    // Posts every timed message whose moment has come; returns how many went out.
    int sendDue();
    // Posts the when-online messages waiting for that user.
    int sendForOnline(const QString &userId);

private:
    void send(const ScheduledMessage &item);
};

} // namespace dev
