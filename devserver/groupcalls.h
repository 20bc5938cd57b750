#pragma once

#include <QHash>
#include <QSet>
#include <QString>

// Group calls and live streams of the stand-in service: who is admitted where. The admission
// routes hand out the media server's address and a token; whatever stands in for the media server
// checks that token here.

namespace dev {

class Server;

struct GroupAdmission
{
    QString userId;
    QString chatId;
    QString mode;   // "call", "host" or "watch"
};

struct LiveStream
{
    QString hostId;
    QSet<QString> viewers;
};

struct GroupCalls
{
    QHash<QString, QSet<QString>> calls;   // chat -> users in its group call
    QHash<QString, LiveStream> lives;      // chat -> its running live stream
    QHash<QString, GroupAdmission> tokens; // media server token -> who it admits
    // Where clients are sent for the media; the stand-in's own address unless set.
    QString mediaUrl;

    static GroupCalls &of(Server &server);
    const GroupAdmission *admission(const QString &token) const
    {
        auto it = tokens.constFind(token);
        return it == tokens.constEnd() ? nullptr : &it.value();
    }
};

} // namespace dev
