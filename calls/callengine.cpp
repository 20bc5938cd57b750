#include "calls/callengine.h"

#include "core/serviceregistry.h"

#include <QPointer>

#include <QCoreApplication>
#include <QFileInfo>

CallEngine *CallEngine::instance()
{
    static QPointer<CallEngine> engine;
    if (!engine)
        engine = ServiceRegistry::adopt(new CallEngine);
    return engine;
}

bool CallEngine::load()
{
    if (attempted)
        return loaded;
    attempted = true;
#if defined(Q_OS_WIN)
    const QString file = QStringLiteral("vorncall.dll");
#else
    const QString file = QStringLiteral("libvorncall.so");
#endif
    const QString path = QCoreApplication::applicationDirPath() + QLatin1Char('/') + file;
    // This build drives no media yet: a present library is reported, never half-used.
    error = QFileInfo::exists(path) ? QStringLiteral("Звонки пока недоступны в этой версии")
                                    : QStringLiteral("Не найден модуль звонков %1").arg(file);
    loaded = false;
    return loaded;
}

bool CallEngine::start(bool, int, const QStringList &)
{
    return load();
}

void CallEngine::stop() {}

void CallEngine::createOffer(int) {}

QList<CallEngine::Device> CallEngine::devices() const
{
    return {};
}

bool CallEngine::setCamera(bool, const QString &)
{
    return false;
}

QImage CallEngine::frame(const QString &) const
{
    return {};
}

bool CallEngine::shareScreen(bool, int, int)
{
    return false;
}

QStringList CallEngine::defaultIceServers()
{
    return {QStringLiteral("stun:stun.l.google.com:19302")};
}
