#include "bots/miniapp.h"

#include "core/api.h"
#include "core/clock.h"
#include "core/serviceaddress.h"
#include "services/mediapolicy.h"
#include "ui/frame.h"
#include "ui/theme.h"

#include <QApplication>
#include <QColor>
#include <QDesktopServices>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#ifdef VORN_WEBENGINE
#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslError>
#include <QStandardPaths>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineNotification>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#endif

namespace {

constexpr int grabDelayMs = 8000;
// Links given as a path ("/name") are short links of the network. Their base comes from the
// setting "shortLinkBase" (http or https), else it is the service's own address.
QString shortLinkBase()
{
    const QUrl configured(QSettings().value(QStringLiteral("shortLinkBase")).toString().trimmed(), QUrl::StrictMode);
    if (configured.isValid() && !configured.host().isEmpty()
        && (configured.scheme() == QLatin1String("https") || configured.scheme() == QLatin1String("http")))
        return configured.toString(QUrl::StripTrailingSlash);
    return baseUrl();
}

// A mini-app address: https, or plain http to this machine (the local stand-in's pages).
bool acceptableAppUrl(const QString &url, const QUrl &address)
{
    if (!address.isValid() || address.host().isEmpty())
        return false;
    if (url.startsWith(QLatin1String("https://")))
        return true;
    return url.startsWith(QLatin1String("http://")) && isLoopbackHost(address.host());
}

QString hex(const QColor &c)
{
    return c.name();
}

// A JSON value as compact text: objects as they are, other values cut out of a one-element array.
QString compactJson(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return QStringLiteral("null");
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    const QString array = QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    return array.mid(1, array.size() - 2);
}

QString origin(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
    return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') + QString::number(port);
}

QString stringMember(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

bool boolMember(const QJsonObject &o, const char *key, bool fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() ? v.toBool() : fallback;
}

} // namespace

namespace {

bool isWebLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

} // namespace

bool openWebLinkExternally(const QUrl &url)
{
    return isWebLink(url) && QDesktopServices::openUrl(url);
}

#ifdef VORN_WEBENGINE

namespace {

// Debugging the engine is never reachable from outside the program.
void stripDebugging()
{
    qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    QStringList flags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    flags.removeIf([](const QString &f) { return f.startsWith(QLatin1String("--remote-debugging")); });
    // The engine's own background traffic (component updates, pings, prefetching) stays off.
    for (const char *quiet : {"--disable-background-networking", "--disable-component-update", "--no-pings",
                              "--disable-domain-reliability", "--disable-breakpad"}) {
        if (!flags.contains(QLatin1String(quiet)))
            flags.append(QLatin1String(quiet));
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.join(QLatin1Char(' ')).toUtf8());
}

QString bridgeScript()
{
    QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString library;
    if (channel.open(QIODevice::ReadOnly))
        library = QString::fromUtf8(channel.readAll());
    // The channel library stays inside the closure; the page sees only the proxy.
    return QStringLiteral("(function () {\n") + library + QStringLiteral(R"JS(
var queue = [], bridge = null;
function flush() { while (bridge && queue.length) bridge.post(queue.shift()); }
if (window.qt && window.qt.webChannelTransport)
  new QWebChannel(window.qt.webChannelTransport, function (ch) { bridge = ch.objects.vorn; flush(); });
window.TelegramWebviewProxy = { postEvent: function (t, d) { var data = null; try { data = d ? JSON.parse(d) : null; } catch (e) {} queue.push(JSON.stringify({ eventType: t, eventData: data })); flush(); } };
})();
)JS");
}

// The one profile every mini-app window shares (cookies and storage persist between openings).
QWebEngineProfile *sharedProfile()
{
    static QWebEngineProfile *shared = nullptr;
    if (shared)
        return shared;
    stripDebugging();
    shared = new QWebEngineProfile(QStringLiteral("miniapps"), qApp);
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(base + QStringLiteral("/webengine"));
    shared->setPersistentStoragePath(base + QStringLiteral("/webengine"));
    shared->setCachePath(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/webengine"));
    shared->setSpellCheckEnabled(false);
    shared->setHttpAcceptLanguage(QStringLiteral("ru-RU,ru"));
    shared->setNotificationPresenter([](std::unique_ptr<QWebEngineNotification>) {});
    QObject::connect(shared, &QWebEngineProfile::downloadRequested, shared,
                     [](QWebEngineDownloadRequest *download) { download->cancel(); });
    QWebEngineSettings *s = shared->settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    s->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);

    QWebEngineScript script;
    script.setName(QStringLiteral("vorn-bridge"));
    script.setSourceCode(bridgeScript());
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    shared->scripts()->insert(script);
    return shared;
}

} // namespace

// The one object the page reaches: a single entry point taking the event as JSON text.
class MiniAppBridge : public QObject
{
    Q_OBJECT
public:
    explicit MiniAppBridge(MiniApp *window) : QObject(window), window(window) {}
    Q_INVOKABLE void post(const QString &text)
    {
        if (window)
            window->deliver(text);
    }

private:
    QPointer<MiniApp> window;
};

class MiniAppPage : public QWebEnginePage
{
public:
    explicit MiniAppPage(MiniApp *window) : QWebEnginePage(sharedProfile(), window), window(window)
    {
        connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl &origin, Feature feature) {
            setFeaturePermission(origin, feature, PermissionDeniedByUser);
        });
        connect(this, &QWebEnginePage::fullScreenRequested, this,
                [](QWebEngineFullScreenRequest request) { request.reject(); });
        connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
                [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
        connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
                [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
        // A certificate the program's own TLS stack trusts for that host (the system's authorities
        // and any the program was given) is good here too; anything else is refused.
        connect(this, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError &error) {
            QWebEngineCertificateError e = error;
            const QList<QSslCertificate> chain = e.certificateChain();
            if (e.isOverridable() && !chain.isEmpty() && QSslCertificate::verify(chain, e.url().host()).isEmpty())
                e.acceptCertificate();
            else
                e.rejectCertificate();
        });
        connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
            if (this->window && isWebLink(request.requestedUrl()) && this->window->takeLinkToken())
                openWebLinkExternally(request.requestedUrl());
        });
        connect(this, &QWebEnginePage::windowCloseRequested, this, [this] {
            if (this->window)
                this->window->close();
        });
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
            return true;
        // Frames inside the page may hold their own inline documents; files and other schemes never load.
        return !isMainFrame
               && (scheme == QLatin1String("about") || scheme == QLatin1String("data") || scheme == QLatin1String("blob"));
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}

private:
    QPointer<MiniApp> window;
};

QWebEngineView *MiniApp::view() const
{
    return web;
}

void MiniApp::warmUp()
{
    sharedProfile();
}

#else

void MiniApp::warmUp()
{
}

class MiniAppPage
{
};

QWebEngineView *MiniApp::view() const
{
    return nullptr;
}

#endif

QString MiniApp::refusalText()
{
    return QStringLiteral("Мини-приложение открывается только по https");
}

QJsonObject MiniApp::themeParams()
{
    const Theme &t = Theme::instance();
    return QJsonObject{
        {"bg_color", hex(t.window)},
        {"secondary_bg_color", hex(t.panel)},
        {"text_color", hex(t.text)},
        {"hint_color", hex(t.muted)},
        {"link_color", hex(t.accent)},
        {"button_color", hex(t.accent)},
        {"button_text_color", QStringLiteral("#ffffff")},
    };
}

QString MiniApp::launchFragment(const QString &initData, const QJsonObject &params)
{
    const QByteArray theme = QJsonDocument(params).toJson(QJsonDocument::Compact);
    return QStringLiteral("tgWebAppData=") + QString::fromLatin1(QUrl::toPercentEncoding(initData))
           + QStringLiteral("&tgWebAppVersion=7.0&tgWebAppPlatform=tdesktop&tgWebAppThemeParams=")
           + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(theme)));
}

QString MiniApp::launchAddress(const QString &url, const QString &initData)
{
    const qsizetype hash = url.indexOf(QLatin1Char('#'));
    return (hash < 0 ? url : url.left(hash)) + QLatin1Char('#') + launchFragment(initData, themeParams());
}

void MiniApp::open(QWidget *parent, const QString &botId, const QString &chatId, const QString &url, const QString &title)
{
    const QUrl address(url, QUrl::StrictMode);
    if (!acceptableAppUrl(url, address)) {
        QMessageBox::warning(parent, title, refusalText(), QMessageBox::Ok);
        return;
    }
    // The engine starts while the service signs the launch data.
    warmUp();
    QJsonObject body{{"botId", botId}};
    if (!chatId.isEmpty())
        body.insert(QStringLiteral("chatId"), chatId);
    QPointer<QWidget> owner(parent);
    Api::instance()->authorized(QStringLiteral("POST"), QStringLiteral("/webapps/init"), body,
                                [owner, botId, chatId, url, title](const Reply &reply) {
        if (!owner)
            return;
        const QJsonValue initData = reply.data().toObject().value(QLatin1String("initData"));
        if (!reply.ok() || !initData.isString() || initData.toString().isEmpty()) {
            const QString text = reply.errorText();
            QMessageBox::warning(owner, title, text.isEmpty() ? QStringLiteral("Не удалось открыть") : text, QMessageBox::Ok);
            return;
        }
        auto *window = new MiniApp(owner, botId, chatId, title);
        window->show();
        window->load(launchAddress(url, initData.toString()));
    });
}

MiniApp::MiniApp(QWidget *parent, const QString &botId, const QString &chatId, const QString &title)
    : QWidget(nullptr, Qt::Window), botId(botId), chatId(chatId)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("MiniApp"));
    setWindowTitle(title);
    const Theme &t = Theme::instance();
    setStyleSheet(QStringLiteral("#MiniApp { background: %1; } QLabel { color: %2; background: %1; }").arg(hex(t.window), hex(t.muted)));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    backBar = new QWidget(this);
    auto *barRow = new QHBoxLayout(backBar);
    barRow->setContentsMargins(6, 4, 6, 4);
    backButton = new QPushButton(QStringLiteral("\u2039 Назад"), backBar);
    backButton->setFlat(true);
    backButton->setCursor(Qt::PointingHandCursor);
    backButton->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 15px; padding: 6px 10px; border: none; }")
                                  .arg(hex(t.accent)));
    barRow->addWidget(backButton);
    barRow->addStretch(1);
    backBar->hide();
    connect(backButton, &QPushButton::clicked, this, [this] { sendEvent(QStringLiteral("back_button_pressed"), QJsonValue()); });

    host = new QWidget(this);
    host->installEventFilter(this);
    auto *hostColumn = new QVBoxLayout(host);
    hostColumn->setContentsMargins(0, 0, 0, 0);
    // The label lies over the page until it has loaded (a hidden view would load slower).
    loadingLabel = new QLabel(QStringLiteral("Загружаем…"), host);
    loadingLabel->setAlignment(Qt::AlignCenter);
    loadingLabel->setAutoFillBackground(true);

    mainButton = new QPushButton(this);
    mainButton->setCursor(Qt::PointingHandCursor);
    mainButton->setMinimumHeight(46);
    mainButton->hide();
    connect(mainButton, &QPushButton::clicked, this, [this] { sendEvent(QStringLiteral("main_button_pressed"), QJsonValue()); });

    column->addWidget(backBar);
    column->addWidget(host, 1);
    column->addWidget(mainButton);

    frame::fitToWindow(this, parent ? parent->window() : nullptr, 0.34, 0.85, QSize(400, 560), QSize(560, 960));
    linkStampMs = Clock::instance().monotonicMs();
    scheduleGrab();
}

MiniApp::~MiniApp()
{
#ifdef VORN_WEBENGINE
    // The view goes first, then the page it showed (the shared profile outlives both).
    delete web;
    web = nullptr;
    delete page;
    page = nullptr;
#endif
}

void MiniApp::scheduleGrab()
{
    for (const QString &arg : QApplication::arguments()) {
        if (!arg.startsWith(QLatin1String("--grab-app=")))
            continue;
        const QString path = arg.mid(int(qstrlen("--grab-app=")));
        QTimer::singleShot(grabDelayMs, this, [this, path] {
            QScreen *screen = this->screen();
            QPixmap shot;
            if (screen) {
                const QRect r = frameGeometry();
                shot = screen->grabWindow(0, r.x() - screen->geometry().x(), r.y() - screen->geometry().y(), r.width(),
                                          r.height());
            }
            if (shot.isNull())
                shot = grab();
            shot.save(path);
            QApplication::exit(0);
        });
    }
}

void MiniApp::load(const QString &url)
{
    origin = ::origin(QUrl(url));
#ifdef VORN_WEBENGINE
    page = new MiniAppPage(this);
    auto *channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("vorn"), new MiniAppBridge(this));
    page->setWebChannel(channel, QWebEngineScript::MainWorld);
    page->setBackgroundColor(Theme::instance().window);
    web = new QWebEngineView(host);
    web->setContextMenuPolicy(Qt::NoContextMenu);
    web->setPage(page);
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        loadingLabel->hide();
        Q_EMIT pageLoaded(ok);
    });
    host->layout()->addWidget(web);
    loadingLabel->raise();
    page->load(QUrl(url));
#else
    fallback(url);
#endif
}

void MiniApp::fallback(const QString &url)
{
    openWebLinkExternally(QUrl(url));
    close();
}

bool MiniApp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == host && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        loadingLabel->setGeometry(host->rect());
    return QWidget::eventFilter(watched, event);
}

bool MiniApp::heardFrom(const QUrl &topLevel) const
{
    return !origin.isEmpty() && ::origin(topLevel) == origin;
}

void MiniApp::deliver(const QString &text)
{
#ifdef VORN_WEBENGINE
    // Only the document of the launch origin speaks for the app: a page that navigated
    // elsewhere is no longer heard.
    if (!page || !heardFrom(page->url()))
        return;
#endif
    if (text.size() > maxEventBytes)
        return;
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QJsonValue type = message.value(QLatin1String("eventType"));
    onEvent(type.isString() ? type.toString() : QString(), message.value(QLatin1String("eventData")).toObject());
}

void MiniApp::onEvent(const QString &eventType, const QJsonObject &eventData)
{
    if (eventType == QLatin1String("web_app_close")) {
        close();
    } else if (eventType == QLatin1String("web_app_data_send")) {
        const QString data = stringMember(eventData, "data");
        if (!data.isEmpty() && !chatId.isEmpty())
            Api::instance()->authorized(QStringLiteral("POST"), QStringLiteral("/webapps/data"),
                                        QJsonObject{{"botId", botId}, {"chatId", chatId}, {"data", data}}, [](const Reply &) {});
        close();
    } else if (eventType == QLatin1String("web_app_setup_main_button")) {
        setupMainButton(eventData);
    } else if (eventType == QLatin1String("web_app_setup_back_button")) {
        backBar->setVisible(boolMember(eventData, "is_visible", false));
    } else if (eventType == QLatin1String("web_app_open_link") || eventType == QLatin1String("web_app_open_tg_link")) {
        QString link = stringMember(eventData, "url");
        if (link.isEmpty())
            link = stringMember(eventData, "path_full");
        openLink(link);
    } else if (eventType == QLatin1String("web_app_request_theme")) {
        sendEvent(QStringLiteral("theme_changed"), QJsonObject{{"theme_params", themeParams()}});
    } else if (eventType == QLatin1String("web_app_request_viewport")) {
        sendEvent(QStringLiteral("viewport_changed"),
                  QJsonObject{{"height", host->height()}, {"is_expanded", true}, {"is_state_stable", true}});
    }
}

void MiniApp::setupMainButton(const QJsonObject &data)
{
    const QString text = stringMember(data, "text");
    const bool visible = boolMember(data, "is_visible", false) && !text.isEmpty();
    // Colours from the page go into a style sheet: only what reads as a colour is taken.
    const QColor background(stringMember(data, "color"));
    const QColor foreground(stringMember(data, "text_color"));
    const QString bg = background.isValid() ? hex(background) : hex(Theme::instance().accent);
    const QString fg = foreground.isValid() ? hex(foreground) : QStringLiteral("#ffffff");
    QString shown = text;
    mainButton->setText(shown.replace(QLatin1Char('&'), QLatin1String("&&")));
    mainButton->setEnabled(boolMember(data, "is_active", true));
    mainButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 10px; margin: 10px;"
                                             " font-size: 15px; font-weight: 600; padding: 12px; }"
                                             " QPushButton:disabled { color: %3; }")
                                  .arg(bg, fg, hex(QColor(fg).darker(140))));
    mainButton->setVisible(visible);
}

bool MiniApp::takeLinkToken()
{
    const qint64 now = Clock::instance().monotonicMs();
    linkTokens = std::min<double>(linkBurst, linkTokens + double(now - linkStampMs) / linkRefillMs);
    linkStampMs = now;
    if (linkTokens < 1)
        return false;
    linkTokens -= 1;
    return true;
}

void MiniApp::openLink(const QString &link)
{
    if (link.isEmpty())
        return;
    const QString full = link.startsWith(QLatin1Char('/')) ? shortLinkBase() + link : link;
    const QUrl url(full, QUrl::TolerantMode);
    if (isWebLink(url) && takeLinkToken())
        openWebLinkExternally(url);
}

void MiniApp::sendEvent(const QString &eventType, const QJsonValue &eventData)
{
#ifdef VORN_WEBENGINE
    if (!page || !heardFrom(page->url()))
        return;
    const QString script = QStringLiteral("window.Telegram && window.Telegram.WebView && window.Telegram.WebView.receiveEvent(%1, %2);")
                               .arg(compactJson(eventType), compactJson(eventData));
    page->runJavaScript(script, QWebEngineScript::MainWorld);
#else
    Q_UNUSED(eventType);
    Q_UNUSED(eventData);
#endif
}

#ifdef VORN_WEBENGINE
#include "miniapp.moc"
#endif
