#pragma once

// Shared set-up of the mini-app window tests and pictures: the web engine on the X server (xcb),
// its sandbox off when running as root and no GPU, a stand-in serving https with a test CA that
// this process trusts, and a signed-in session.

#include "bots/miniapp.h"
#include "core/sessionstore.h"
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "tests/core/foundation_env.h"

#include <QApplication>
#include <QTest>
#include <QJsonDocument>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <memory>
#include <unistd.h>

// The web engine's own (uninstrumented) code frees some objects through a base of another size,
// and libraries it loads and unloads (NSS modules) leave allocations no stack can name: both
// checks stay on for every other program (tst_botpanel covers the panel without the engine) but
// cannot hold inside the engine.
#if defined(__SANITIZE_ADDRESS__)
// (one translation unit per program includes this header)
extern "C" __attribute__((used, visibility("default"))) const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0:detect_leaks=0";
}
#endif

namespace miniapptest {

// Before the application object exists.
inline void prepare()
{
    testenv::isolateTemp();
    qputenv("QT_QPA_PLATFORM", "xcb");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --disable-gpu --disable-gpu-compositing";
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        flags += " --no-sandbox";
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    // (the web engine library sets Qt::AA_ShareOpenGLContexts itself when it loads)
}

struct Service
{
    QTemporaryDir dir;
    foundationtest::TestCertificates certs;
    std::unique_ptr<dev::Server> server;
    QString me = QString::fromLatin1(dev::demo::meId);

    // A TLS stand-in the client is signed in to; false when openssl or the port fails.
    bool start()
    {
        certs = foundationtest::makeCertificates(dir.path());
        if (!certs.ok)
            return false;
        foundationtest::trustCa(certs.caPath);
        server = std::make_unique<dev::Server>();
        if (!server->listen(0, {certs.certPath, certs.keyPath}))
            return false;
        foundationtest::useService(server->baseUrl());
        const QJsonObject tokens = server->issueTokens(me, SessionStore::instance().deviceId);
        SessionStore::instance().save(tokens.value("accessToken").toString(), tokens.value("refreshToken").toString(), me);
        return true;
    }
    QString botChat() { return dev::Chats::of(*server).directBetween(me, QStringLiteral("u7")).id; }
    QString appUrl() const { return server->baseUrl() + QStringLiteral("/webapps/demo/weather"); }
};

inline MiniApp *openWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *app = qobject_cast<MiniApp *>(w))
            return app;
    return nullptr;
}

// Runs script in the page's own world and returns its value.
inline QVariant evaluate(MiniApp *app, const QString &script, int timeoutMs = 10000)
{
    QVariant out;
    bool done = false;
    QPointer<MiniApp> guard(app);
    app->view()->page()->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant &v) {
        out = v;
        done = true;
    });
    (void)QTest::qWaitFor([&] { return done || !guard; }, timeoutMs);
    return out;
}

// Waits until the demo page has run its start-up script.
inline bool demoReady(MiniApp *app, int timeoutMs = 20000)
{
    QPointer<MiniApp> guard(app);
    return QTest::qWaitFor([&] { return guard && app->view() && app->view()->page()->title() == QStringLiteral("Прогноз · готово"); },
                           timeoutMs);
}

} // namespace miniapptest
