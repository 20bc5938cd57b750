#pragma once

// Two demo accounts against a loopback stand-in of their own: the first signed in, the second
// parked beside it (or none), and the main window on the first one's main page.

#include "core/hub.h"
#include "core/sessionstore.h"
#include "devserver/devserver.h"
#include "settings/settingswindow.h"
#include "shell/mainwindow.h"
#include "stickers/packwindow.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QImage>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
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
    QTemporaryDir files;
    QString photo; // a tall photo to post, made by makePhoto

    void makePhoto()
    {
        QVERIFY(files.isValid());
        photo = files.filePath(QStringLiteral("море.jpg"));
        QImage picture(720, 1280, QImage::Format_RGB32);
        picture.fill(QColor(30, 120, 200));
        QVERIFY(picture.save(photo, "JPEG", 90));
    }

    // Between cases: nobody signed in or parked, no hub, nothing of the last case left to delete.
    static void forgetAccounts()
    {
        SessionStore::instance().clear(QStringLiteral("test"));
        SessionStore::instance().parked.clear();
        SessionStore::instance().writeParked();
        Hub::instance()->stop();
        settle();
    }

    // The settings window as the pack window opens it: a pack the user cannot pay for leads to
    // the coins page.
    static SettingsWindow *settingsFromPackWindow(MainWindow &w)
    {
        StickerPack royal;
        royal.id = QStringLiteral("royal");
        royal.name = QStringLiteral("Королевский");
        royal.locked = true;
        royal.price = 500;
        auto *pack = qobject_cast<PackWindow *>(PackWindow::openAt(&w, royal));
        if (!pack)
            return nullptr;
        QPointer<PackWindow> alive(pack);
        if (!QTest::qWaitFor([&] { return pack->body->coins >= 0; }, 5000))
            return nullptr;
        QTest::mouseClick(pack->body, Qt::LeftButton, {}, pack->body->bottomButtonRect().center().toPoint());
        if (!QTest::qWaitFor([&] { return !alive && w.findChild<SettingsWindow *>(); }, 5000))
            return nullptr;
        return w.findChild<SettingsWindow *>();
    }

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
