#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;
class QWebEngineView;
class MiniAppPage;

// A bot's web app in a window of its own: an optional back bar on top, the page in the middle
// and an optional main button at the bottom, the last two driven by the page through the bridge
// (the page posts named events with a JSON payload, the window answers with events of its own).
// Several windows can be open at once; each is independent of the chat that opened it and is
// deleted when closed. Built without the web engine, the launch address goes to the browser.
class MiniApp : public QWidget
{
    Q_OBJECT
public:
    // Only addresses starting with the exact "https://" open: anything else gets a warning with
    // the title and nothing more. Otherwise the service signs launch data (POST
    // "/webapps/init"); on its answer the window opens (or the warning shows the service's error).
    // parent anchors size, place and warnings; the window never becomes its child.
    static void open(QWidget *parent, const QString &botId, const QString &chatId, const QString &url,
                     const QString &title);

    // Sets up the web engine's profile ahead of the first window (open does it too).
    static void warmUp();

    // The warning text of a refused address.
    static QString refusalText();

    // The launch fragment: "tgWebAppData=…&tgWebAppVersion=7.0&tgWebAppPlatform=tdesktop&tgWebAppThemeParams=…".
    static QString launchFragment(const QString &initData, const QJsonObject &themeParams);
    // The current palette as the page reads it (seven "#rrggbb" members).
    static QJsonObject themeParams();
    // The address the window loads: url up to its first "#", then "#" and the fragment.
    static QString launchAddress(const QString &url, const QString &initData);

    // Limits of what the page may ask.
    static constexpr int maxEventBytes = 8 * 1024;  // a larger event is dropped
    static constexpr int linkBurst = 3;             // link opens allowed back to back…
    static constexpr int linkRefillMs = 2000;       // …and one more per this interval

    MiniApp(QWidget *parent, const QString &botId, const QString &chatId, const QString &title);
    ~MiniApp() override;

    // What the page set up; for the program's own checks and pictures.
    QWidget *backBar = nullptr;
    QWidget *host = nullptr;
    QLabel *loadingLabel = nullptr;
    QPushButton *mainButton = nullptr;
    QPushButton *backButton = nullptr;

    // The launch origin events are accepted from ("https://host:port").
    QString launchOrigin() const { return origin; }
    QWebEngineView *view() const;
    // One event as the page would post it (the text the bridge delivers).
    void deliver(const QString &text);

Q_SIGNALS:
    // The page's document finished loading (ok: without an error page).
    void pageLoaded(bool ok);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class MiniAppPage;
    void load(const QString &url);
    void onEvent(const QString &eventType, const QJsonObject &eventData);
    void sendEvent(const QString &eventType, const QJsonValue &eventData);
    void setupMainButton(const QJsonObject &data);
    void openLink(const QString &link);
    bool heardFrom(const QUrl &topLevel) const;
    bool takeLinkToken();
    void fallback(const QString &url);
    void scheduleGrab();

    QString botId;
    QString chatId;
    QString origin;
    QWebEngineView *web = nullptr;
    MiniAppPage *page = nullptr;
    double linkTokens = linkBurst;
    qint64 linkStampMs = 0;
};

// Opens an address handed over by a page in the system's handler, for http and https only;
// false (nothing opened) for any other scheme or an unreadable address.
bool openWebLinkExternally(const QUrl &url);
