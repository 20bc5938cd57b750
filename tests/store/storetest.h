/*
 * Saves a dev server's tokens as the session, restarts the hub and runs store loads to their
 * signal, with waits capped at five seconds so that a silent service fails the case instead of
 * hanging it.
 */
#pragma once

// What the store's tests against the stand-in share: signing in, the hub and waiting for loads.

#include "core/hub.h"
#include "core/sessionstore.h"
#include "devserver/devserver.h"
#include "store/store.h"

#include <QSignalSpy>
#include <QTest>

namespace storetest {

inline void signIn(dev::Server &server, const QString &userId)
{
    const QJsonObject tokens = server.issueTokens(userId, SessionStore::instance().deviceId);
    SessionStore::instance().save(tokens.value("accessToken").toString(), tokens.value("refreshToken").toString(),
                                  userId);
}

inline bool connectHub()
{
    Hub::instance()->stop();
    Hub::instance()->start();
    return QTest::qWaitFor([] { return Hub::instance()->isConnected(); }, 5000);
}

inline bool loadChats(Store *store)
{
    QSignalSpy spy(store, &Store::chatsChanged);
    store->loadChats();
    return spy.wait(5000);
}

inline bool loadMessages(Store *store, const QString &key)
{
    QSignalSpy spy(store, &Store::messagesChanged);
    store->loadMessages(key);
    // The signal names a chat, and one for another chat may come first, so the wait looks through
    // everything the spy has caught for this key.
    return QTest::qWaitFor([&] {
        for (const auto &args : spy)
            if (args.at(0).toString() == key)
                return true;
        return false;
    }, 5000);
}

} // namespace storetest
