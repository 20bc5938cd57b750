#pragma once

// Shared set-up of the mini-app window tests and pictures: the page host built next to the
// tests, the web engine it runs on the X server (xcb) with no GPU and, when running as root, its
// sandbox off; a stand-in serving https with a test CA that this process trusts (the host asks
// this process about certificates), and a signed-in session.

#include "bots/miniapp.h"
#include "bots/miniapphost.h"
#include "core/sessionstore.h"
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "tests/core/foundation_env.h"

#include <QApplication>
#include <QJsonValue>
#include <QTest>

#include <memory>
#include <unistd.h>

namespace miniapptest {

// The web engine's own (uninstrumented) code frees some objects through a base of another size,
// and libraries it loads and unloads leave allocations no stack can name: in a sanitizer build
// the page host runs with those two checks off. This test program itself links no web engine and
// keeps every check.
inline void relaxSanitizerForTheHost()
{
    QByteArray asan = qgetenv("ASAN_OPTIONS");
    if (!asan.isEmpty())
        asan += ':';
    qputenv("ASAN_OPTIONS", asan + "new_delete_type_mismatch=0:detect_leaks=0");
}

// Lets the engine run here (no GPU; as root, no sandbox: CI runs as root). Tests only: the
// program gives its page host a clean environment, so this goes through the test's door.
inline void letTheEngineRun()
{
    QProcessEnvironment env;
    QString flags = QStringLiteral("--disable-gpu --disable-gpu-compositing");
    if (::geteuid() == 0) {
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        flags += QStringLiteral(" --no-sandbox");
    }
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), flags);
    MiniAppHost::setExtraEnvironment(env);
}

// Puts the engine's default back: as root it then refuses to start.
inline void keepTheSandbox()
{
    MiniAppHost::setExtraEnvironment({});
}

// Before the application object exists.
inline void prepare()
{
    testenv::isolateTemp();
    qputenv("QT_QPA_PLATFORM", "xcb");
    letTheEngineRun();
    relaxSanitizerForTheHost();
#ifdef VORN_WEBHOST_PATH
    MiniAppHost::setProgram(QStringLiteral(VORN_WEBHOST_PATH));
#endif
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

// Runs script in the page's own world (in the page host) and returns its value.
inline QJsonValue evaluate(MiniApp *app, const QString &script, int timeoutMs = 10000)
{
    // Shared with the callback, which may come after a timeout.
    struct Answer { bool done = false; QJsonValue value; };
    auto answer = std::make_shared<Answer>();
    QPointer<MiniApp> guard(app);
    app->runScript(script, [answer](const QJsonValue &v) {
        answer->value = v;
        answer->done = true;
    });
    (void)QTest::qWaitFor([&] { return answer->done || !guard; }, timeoutMs);
    return answer->value;
}

// Waits until the demo page has run its start-up script.
inline bool demoReady(MiniApp *app, int timeoutMs = 20000)
{
    QPointer<MiniApp> guard(app);
    return QTest::qWaitFor([&] { return guard && app->pageTitle() == QStringLiteral("Прогноз · готово"); }, timeoutMs);
}

} // namespace miniapptest
