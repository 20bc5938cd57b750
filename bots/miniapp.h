#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// A bot's web app in a window of its own: an optional back bar on top, the page in the middle
// and an optional main button at the bottom, the last two driven by the page through the bridge
// (the page posts named events with a JSON payload, the window answers with events of its own).
// The page itself runs in the web page host, a helper program (MiniAppHost): this window shows
// at once with its loading state, takes the helper's view in when it comes, and decides every
// rule of the bridge on what the helper reports. A helper that fails closes the window with a
// message; one whose web engine cannot run hands the launch address to the browser.
// Several windows can be open at once; each is independent of the chat that opened it and is
// deleted when closed. Built without the web engine, the launch address goes to the browser.
class MiniApp : public QWidget
{
    Q_OBJECT
public:
    // Only addresses starting with the exact "https://" open: anything else gets a warning with
    // the title and nothing more. Otherwise the service signs launch data (POST
    // "/webapps/init"); on its answer the window opens (or the warning shows the service's error).
    // parent anchors size, place and warnings; the window never becomes its child. The window
    // shows at once with its loading state and closes again when the launch fails (or parent goes
    // first); it is returned (null when refused) and can be closed from outside like any window.
    static MiniApp *open(QWidget *parent, const QString &botId, const QString &chatId, const QString &url,
                         const QString &title);

    // Starts the account's web page host ahead of the first window (open does it too).
    static void warmUp(const QString &userId);

    // What the user is told when the page host fails, and when its engine cannot run here.
    static QString failureText();
    static QString browserFallbackText();
    // The engine could not start and neither could the browser: the address to open by hand.
    static QString browserFailureText(const QString &address);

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
    static constexpr int eventBurst = 100;          // events handled back to back…
    static constexpr int eventsPerSecond = 50;      // …and this many a second after that

    MiniApp(QWidget *parent, const QString &botId, const QString &chatId, const QString &title);
    ~MiniApp() override;

    // What the page set up; for the program's own checks and pictures.
    QWidget *backBar = nullptr;
    QWidget *host = nullptr;
    QLabel *loadingLabel = nullptr;
    QPushButton *mainButton = nullptr;
    QPushButton *backButton = nullptr;

    // The launch origin ("https://host:port").
    QString launchOrigin() const { return origin; }
    // The top page as the host last reported it (address and title).
    QUrl pageUrl() const { return topUrl; }
    QString pageTitle() const { return topTitle; }
    // Whether the bridge listens to a top page at this address: the launch origin, or any https
    // page the window went on to (a redirect, the app's own navigation).
    bool heardFrom(const QUrl &topLevel) const;
    // One event as the page posted it (the text the bridge delivers) from the document at documentUrl.
    void deliver(const QString &text, const QUrl &documentUrl);
    // Runs a script in the page's own world; done (when given) gets its value, null when the
    // page is gone first.
    void runScript(const QString &script, std::function<void(const QJsonValue &)> done = {});

Q_SIGNALS:
    // The page's document finished loading (ok: without an error page).
    void pageLoaded(bool ok);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void load(const QString &url);
    void onHostMessage(const QJsonObject &message);
    void onHostEnded(bool engineStarted);
    void takeView(const QJsonObject &message);
    void onEvent(const QString &eventType, const QJsonObject &eventData);
    void sendEvent(const QString &eventType, const QJsonValue &eventData);
    void setupMainButton(const QJsonObject &data);
    void openLink(const QString &link);
    bool takeLinkToken();
    bool takeEventToken();
    // Sends the page to the system's browser and closes; says so when that failed. True when the
    // browser took it.
    bool fallback(const QString &url);
    void closeWithNotice(const QString &text);
    void detachHost();
    void scheduleGrab();

    QString botId;
    QString chatId;
    QString account; // whose web profile the page gets
    QString origin;
    QString launchUrl;
    QUrl topUrl;
    QString topTitle;
    QPointer<QWidget> opener;
    int hostWindow = 0;
    double linkTokens = linkBurst;
    qint64 linkStampMs = 0;
    double eventTokens = eventBurst;
    qint64 eventStampMs = 0;
};

// Opens an address handed over by a page in the system's handler, for http and https only;
// false (nothing opened) for any other scheme or an unreadable address.
bool openWebLinkExternally(const QUrl &url);
