/*
 * Picks the service address from the settings or the build default and derives the REST, hub and
 * media addresses from it. baseUrl reads the settings on each call, so the addresses built on it
 * follow a changed value without a restart.
 */
#include "core/serviceaddress.h"

#include "core/version.h"
#include "platform/hostaddress.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QSysInfo>

#ifndef VORN_SERVICE_URL
#define VORN_SERVICE_URL "http://127.0.0.1:8765"
#endif

namespace {

QUrl serviceUrl()
{
    const QString configured = QSettings().value(QStringLiteral("serviceUrl")).toString().trimmed();
    if (!configured.isEmpty()) {
        // Strict parsing leaves malformed text invalid instead of repairing it, so it falls
        // through to the build default.
        const QUrl url(configured, QUrl::StrictMode);
        if (acceptableServiceUrl(url))
            return url;
        qWarning("serviceUrl ignored: only https, or http to a loopback host, is accepted");
    }
    return QUrl(QStringLiteral(VORN_SERVICE_URL));
}

} // namespace

bool acceptableServiceUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopbackAddress(url.host());
}

QString baseUrl()
{
    const QUrl url = serviceUrl();
    // Rebuilt from its parts, so a configured path or query is dropped: host:8443/x gives
    // host:8443.
    QString text = url.scheme().toLower() + QStringLiteral("://") + url.host(QUrl::FullyEncoded);
    // host() returns an IPv6 address without its brackets; unbracketed, ::1 with port 8765 would
    // read as ::1:8765.
    if (url.host().contains(QLatin1Char(':'))) // IPv6 literal
        text = url.scheme().toLower() + QStringLiteral("://[") + url.host(QUrl::FullyEncoded) + QLatin1Char(']');
    if (url.port() > 0)
        text += QLatin1Char(':') + QString::number(url.port());
    return text;
}

QUrl hubUrl()
{
    QUrl url(baseUrl() + QStringLiteral("/hubs/chat"));
    url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    return url;
}

QString userAgent()
{
    const QString version = QCoreApplication::applicationVersion().isEmpty()
                                ? programVersion() : QCoreApplication::applicationVersion();
    // The system's name is read from a file; it does not change while the program runs.
    static const QString system = QSysInfo::prettyProductName();
    return QStringLiteral("VornArdish/%1 (%2; %3)").arg(version, system, QSysInfo::machineHostName());
}

QString mediaUrl(const QString &text)
{
    // Tested before the slash, since an absolute Unix path to a local file also starts with one.
    if (!text.isEmpty() && QFileInfo(text).isFile())
        return QUrl::fromLocalFile(text).toString();
    if (text.startsWith(QLatin1Char('/')))
        return baseUrl() + text;
    return text;
}
