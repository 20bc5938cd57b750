#pragma once

#include <QWebEnginePage>

#include <functional>

class QWebEngineCertificateError;

// A mini-app's page inside the host: nothing beyond showing it is allowed (permissions, full
// screen, protocol handlers, file access are refused; only http and https load in the top
// frame). What the page asks of the outside (new windows, closing, certificates the engine does
// not trust) goes to the program through the callbacks, which decides.
class HostedPage : public QWebEnginePage
{
    Q_OBJECT
public:
    struct Outside {
        std::function<void(const QUrl &)> newWindow;
        std::function<void()> closeRequest;
        // Asks whether a certificate chain is good for a host; answer(true) accepts it.
        std::function<void(const QString &host, const QList<QByteArray> &pemChain, std::function<void(bool)> answer)> certificate;
    };

    HostedPage(QWebEngineProfile *profile, Outside outside, QObject *parent);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}

private:
    Outside outside;
};
