/*
 * Turns what a page asks of the web engine into refusals or questions. The constructor wires each
 * engine signal to a handler that denies it on the spot or passes it to a callback in outside;
 * with no callback set, a certificate is refused and the other requests are dropped. Navigation
 * takes another way, through acceptNavigationRequest(), which judges by scheme and frame.
 */
#include "bots/webhost/hostedpage.h"

#include <QPointer>
#include <QSslCertificate>
#include <QWebEngineCertificateError>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>

HostedPage::HostedPage(QWebEngineProfile *profile, Outside outside, QObject *parent)
    : QWebEnginePage(profile, parent), outside(std::move(outside))
{
    connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl &origin, Feature feature) {
        setFeaturePermission(origin, feature, PermissionDeniedByUser);
    });
    connect(this, &QWebEnginePage::fullScreenRequested, this, [](QWebEngineFullScreenRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError &error) {
        QWebEngineCertificateError e = error;
        const QList<QSslCertificate> chain = e.certificateChain();
        // An error the engine does not let anyone override is refused here without asking, as is
        // an empty chain.
        if (!e.isOverridable() || chain.isEmpty() || !this->outside.certificate) {
            e.rejectCertificate();
            return;
        }
        QList<QByteArray> pem;
        for (const QSslCertificate &c : chain)
            pem.append(c.toPem());
        // Keeps the decision open after this handler returns. The copy e travels inside the answer
        // function and settles the matter when that is called.
        e.defer();
        this->outside.certificate(e.url().host(), pem, [e](bool ok) mutable {
            if (ok)
                e.acceptCertificate();
            else
                e.rejectCertificate();
        });
    });
    // The request is given no page to open in, so no window comes of it here; only the address
    // goes out.
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
        if (this->outside.newWindow)
            this->outside.newWindow(request.requestedUrl());
    });
    connect(this, &QWebEnginePage::windowCloseRequested, this, [this] {
        if (this->outside.closeRequest)
            this->outside.closeRequest();
    });
}

bool HostedPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame)
{
    // A data: address thus loads in an inner frame but not in the top one, and file: loads in
    // neither.
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
        return true;
    // Frames inside the page may hold their own inline documents; files and other schemes never load.
    return !isMainFrame && (scheme == QLatin1String("about") || scheme == QLatin1String("data") || scheme == QLatin1String("blob"));
}
