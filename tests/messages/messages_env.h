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
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <QWindow>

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

// Before the application object: the offscreen platform gets, besides its usual screen at 100 %,
// screens at 125 %, 150 % and 200 %, for pictures that must look the same at any pixel ratio.
inline void screensAtSeveralRatios()
{
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen")
        return;
    const QString path = QDir::homePath() + QStringLiteral("/screens.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    // Sizes and places in device pixels; 96 dpi is 100 %.
    file.write(R"({"screens": [
        {"name": "100", "x": 0, "y": 0, "width": 1600, "height": 1200, "logicalDpi": 96},
        {"name": "125", "x": 1600, "y": 0, "width": 3200, "height": 2400, "logicalDpi": 120},
        {"name": "150", "x": 4800, "y": 0, "width": 3200, "height": 2400, "logicalDpi": 144},
        {"name": "200", "x": 8000, "y": 0, "width": 3200, "height": 2400, "logicalDpi": 192}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + path.toLocal8Bit());
}

// Puts the window on the screen of that pixel ratio; false when there is none.
inline bool moveToRatio(QWidget *window, double ratio)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        if (!qFuzzyCompare(screen->devicePixelRatio(), ratio))
            continue;
        window->move(screen->geometry().topLeft() + QPoint(10, 10));
        window->windowHandle()->setScreen(screen);
        pump(30);
        return qFuzzyCompare(window->devicePixelRatioF(), ratio);
    }
    return false;
}

inline QString roomNamed(dev::Server &server, const QString &name)
{
    for (const dev::ChatRoom &r : dev::Chats::of(server).rooms)
        if (r.name == name)
            return r.id;
    return {};
}

} // namespace messagestest
