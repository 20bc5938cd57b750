#pragma once

// Two demo accounts against a loopback stand-in of their own: the first signed in, the second
// parked beside it (or none), and the main window on the first one's main page.

#include "core/hub.h"
#include "core/sessionstore.h"
#include "devserver/devserver.h"
#include "shell/mainwindow.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace twoaccounts {

inline const QString first = QStringLiteral("u1");
inline const QString second = QStringLiteral("u2");

// Deferred deletions run, so that what a window closing left behind is really gone.
inline void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

struct Fixture
{
    std::unique_ptr<dev::Server> server;

    // A fresh stand-in for each case: some cases delete the account or spend its coins.
    void startServer()
    {
        server = std::make_unique<dev::Server>();
        QVERIFY(server->listen(0));
        QSettings().setValue(QStringLiteral("serviceUrl"), server->baseUrl());
    }

    void signIn(bool withParked)
    {
        SessionStore &session = SessionStore::instance();
        session.clear(QStringLiteral("test"));
        session.parked.clear();
        if (withParked) {
            const QJsonObject two = server->issueTokens(second, session.deviceId);
            ParkedAccount parked;
            parked.userId = second;
            parked.access = two.value("accessToken").toString();
            parked.refresh = two.value("refreshToken").toString();
            parked.name = QStringLiteral("Второй");
            session.parked.append(parked);
        }
        session.writeParked();
        const QJsonObject one = server->issueTokens(first, session.deviceId);
        session.save(one.value("accessToken").toString(), one.value("refreshToken").toString(), first);
    }

    static void waitForMainPage(MainWindow &w, const QString &userId)
    {
        QTRY_VERIFY_WITH_TIMEOUT(w.onMainPage(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(Store::instance()->me.id, userId, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!Store::instance()->chats.isEmpty(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(Hub::instance()->isConnected(), 5000);
    }

    // A fresh stand-in, the first account signed in and the main window on its main page; null
    // (with the case failed) when it does not get there.
    std::unique_ptr<MainWindow> openMainWindow(bool withParked)
    {
        startServer();
        signIn(withParked);
        auto w = std::make_unique<MainWindow>();
        w->resize(1200, 800);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            return nullptr;
        waitForMainPage(*w, first);
        if (QTest::currentTestFailed())
            return nullptr;
        return w;
    }
};

} // namespace twoaccounts
