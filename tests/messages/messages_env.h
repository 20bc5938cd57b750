#pragma once

// Set-up shared by the message view's tests, benchmark and pictures: a stand-in service on
// loopback with the demo data, the demo account signed in, the hub connected, the store loaded.

#include "core/hub.h"
#include "core/sessionstore.h"
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "messages/messageview.h"
#include "store/store.h"
#include "tests/shotsenv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>

namespace messagestest {

inline void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

using shotsenv::waitFor;

inline void signIn(dev::Server &server, const QString &userId)
{
    shotsenv::signIn(server, userId, SessionStore::instance().deviceId);
}

inline bool connectHub()
{
    Hub::instance()->stop();
    Hub::instance()->start();
    return waitFor([] { return Hub::instance()->isConnected(); });
}

inline bool loadChats()
{
    Store *store = Store::instance();
    store->loadMe();
    store->loadChats();
    return waitFor([store] { return !store->chats.isEmpty() && !store->me.id.isEmpty(); });
}

inline bool loadMessages(const QString &key)
{
    Store *store = Store::instance();
    bool done = false;
    auto c = QObject::connect(store, &Store::messagesChanged, [&](const QString &k) { done = done || k == key; });
    store->loadMessages(key);
    const bool ok = waitFor([&] { return done; });
    QObject::disconnect(c);
    return ok;
}

inline QString roomNamed(dev::Server &server, const QString &name)
{
    for (const dev::ChatRoom &r : dev::Chats::of(server).rooms)
        if (r.name == name)
            return r.id;
    return {};
}

} // namespace messagestest
