#pragma once

// Who blocked whom in the stand-in service. Modules that deliver messages or calls between two
// people can ask: dev::Blocks::of(server).isBlocked(recipient, sender).

#include <QHash>
#include <QSet>
#include <QString>

namespace dev {

class Server;

struct Blocks
{
    static Blocks &of(Server &server);
    bool isBlocked(const QString &by, const QString &whom) const;

    QHash<QString, QSet<QString>> blocked; // user id -> the people that user blocked
};

} // namespace dev
