#pragma once

// What the chat pane's tests share: the demo user signed in to a fresh stand-in over REST and the
// hub with the chat list loaded, and a log of what the client asked of the hub.

#include "core/hub.h"
#include "core/sessionstore.h"
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "store/store.h"
#include "tests/core/foundation_env.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

namespace chatpanetest {

inline const QString me = QStringLiteral("u1");

// The hub invocations the server got from the client, by target.
struct HubLog
{
    QList<QPair<QString, QJsonArray>> calls;
    QMetaObject::Connection connection;
    explicit HubLog(dev::Server *server)
    {
        connection = QObject::connect(server, &dev::Server::hubInvoked,
                                      [this](const QString &, const QString &target, const QJsonArray &args) {
            calls.append({target, args});
        });
    }
    ~HubLog() { QObject::disconnect(connection); }
    QList<QJsonArray> of(const QString &target) const
    {
        QList<QJsonArray> out;
        for (const auto &c : calls)
            if (c.first == target)
                out.append(c.second);
        return out;
    }
    QStringList targets(const QStringList &wanted) const
    {
        QStringList out;
        for (const auto &c : calls)
            if (wanted.contains(c.first))
                out.append(c.first);
        return out;
    }
};

// Listens on a free port, signs the demo user in there (hub connected, profile and chats loaded).
// With clearDrafts the demo drafts go, so the inputs start empty. False when any step failed.
inline bool signIn(dev::Server &server, bool clearDrafts)
{
    if (!server.listen(0))
        return false;
    foundationtest::useService(server.baseUrl());
    const QJsonObject tokens = server.issueTokens(me, SessionStore::instance().deviceId);
    SessionStore::instance().save(tokens.value("accessToken").toString(), tokens.value("refreshToken").toString(), me);
    Hub::instance()->start();
    if (!QTest::qWaitFor([] { return Hub::instance()->isConnected(); }, 5000))
        return false;
    if (clearDrafts)
        for (dev::ChatRoom &room : dev::Chats::of(server).rooms)
            room.state[me].draft.clear();
    Store *store = Store::instance();
    QSignalSpy loaded(store, &Store::chatsChanged);
    store->loadMe();
    store->loadChats();
    if (!loaded.wait(5000))
        return false;
    return QTest::qWaitFor([store] { return !store->me.id.isEmpty(); }, 5000);
}

// A chat of the stand-in by kind: "direct" (with u3), "saved", "bot" (with u7), "group" or
// "channel" (u3's, the user a member) or "own group". The store learns of it at its next load.
inline QString createChat(dev::Server &server, const QString &kind)
{
    dev::Chats &chats = dev::Chats::of(server);
    if (kind == QLatin1String("direct"))
        return chats.directBetween(me, QStringLiteral("u3")).id;
    if (kind == QLatin1String("saved"))
        return chats.directBetween(me, me).id;
    if (kind == QLatin1String("bot"))
        return chats.directBetween(me, QStringLiteral("u7")).id;
    if (kind == QLatin1String("own group"))
        return chats.createRoom(QStringLiteral("Group"), QStringLiteral("Моя группа"), me, {me, QStringLiteral("u3")}).id;
    return chats.createRoom(kind == QLatin1String("channel") ? QStringLiteral("Channel") : QStringLiteral("Group"),
                            kind == QLatin1String("channel") ? QStringLiteral("Чужой канал") : QStringLiteral("Чужая группа"),
                            QStringLiteral("u3"), {QStringLiteral("u3"), me}).id;
}

} // namespace chatpanetest
