#pragma once

#include <QByteArray>
#include <QString>

// The token the stand-in's admission hands out and its media server checks: who is admitted to
// which room in which role, until when, signed with a secret the two processes share (the media
// server gets it on its standard input, never on a command line or in the environment).
namespace dev {

struct MediaGrant
{
    QString userId;
    QString name;
    QString room;     // the chat id
    QString mode;     // "call", "host" or "watch"
    qint64 expires = 0;   // seconds since the epoch
};

QString signMediaGrant(const MediaGrant &grant, const QByteArray &secret);
// False for a token that is malformed, signed with another secret, or expired at now.
bool checkMediaGrant(const QString &token, const QByteArray &secret, qint64 now, MediaGrant *grant);

} // namespace dev
