#pragma once

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>

class QProcess;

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
    // Where clients are sent for the media. Unless set, the stand-in starts its own media server
    // (the vorn-sfu program) at the first admission and sends them there; when that program is
    // missing, to the stand-in's own address, where no media server answers.
    QString mediaUrl;
    // The media server program; empty looks for vorn-sfu beside the running program.
    QString mediaProgram;

    ~GroupCalls();
    static GroupCalls &of(Server &server);
    // Ends a user's session on the media server, which tells the client to leave (a forced
    // leave); an empty user ends the chat's call or stream for everyone.
    void endMedia(const QString &chatId, const QString &userId);
    // The address of the running media server, starting it when needed; empty when it cannot run.
    QString mediaServer(Server &server);
    QByteArray mediaSecret() const { return secret; }
    const GroupAdmission *admission(const QString &token) const
    {
        auto it = tokens.constFind(token);
        return it == tokens.constEnd() ? nullptr : &it.value();
    }

private:
    QPointer<QProcess> process;
    QString processUrl;
    QByteArray secret;
};

} // namespace dev
