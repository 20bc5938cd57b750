/*
 * Opens a bot's web page in a window of its own and carries events between that page and the
 * program. open() checks the address, shows the window and asks the service for launch data;
 * load() then attaches to the shared MiniAppHost, whose messages enter through onHostMessage().
 * Events posted by the page pass the origin, size and rate checks in deliver() before onEvent()
 * acts on them, and answers go back through sendEvent(). hostWindow is the link to the helper: it
 * is 0 before load() and again once detached, and the paths that talk to the helper test it. If no
 * helper can be had, fallback() hands the address to the browser.
 */
#include "bots/miniapp.h"

#include "bots/miniapphost.h"
#include "core/accountsession.h"
#include "core/api.h"
#include "core/clock.h"
#include "core/serviceaddress.h"
#include "core/sessionstore.h"
#include "services/mediapolicy.h"
#include "ui/frame.h"
#include "ui/questioncard.h"
#include "ui/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#include <QCloseEvent>

namespace {

constexpr int grabDelayMs = 8000;
// Links given as a path ("/name") are short links of the network. Their base comes from the
// setting "shortLinkBase" (http or https), else it is the service's own address.
QString shortLinkBase()
{
    // A value written without a scheme parses as a path with no host, so it ends at baseUrl() just
    // as an unset one does.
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
    // name() gives "#rrggbb" and leaves out any alpha, a form that style sheets and the page's
    // theme can both read.
    return c.name();
}

// Reduces an address to scheme, host and port, so that two addresses can be compared as plain
// strings. An invalid address or one without a host gives an empty string, which callers must not
// take for a match.
QString origin(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    // The default port is written out, so an https address without a port equals the same one with
    // ":443". Schemes other than http and https get -1 unless they name a port.
    const int port = url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
    return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') + QString::number(port);
}

// A member of the wrong type counts as missing. The page writes this JSON, so its types cannot be
// relied on.
QString stringMember(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

bool boolMember(const QJsonObject &o, const char *key, bool fallback)
{
    // No conversion takes place: {"is_visible": 1} is a number, not a bool, and yields the
    // fallback.
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() ? v.toBool() : fallback;
}

} // namespace

namespace {

// The gate for addresses that a page wants opened outside: a mailto: or file: address fails it,
// and so does one without a host.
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

void MiniApp::warmUp(const QString &userId)
{
#ifdef VORN_WEBENGINE
    MiniAppHost::instance()->warmUp(userId);
#else
    Q_UNUSED(userId)
#endif
}

QString MiniApp::failureText()
{
    return QStringLiteral("Мини-приложение перестало отвечать и закрыто");
}

QString MiniApp::browserFallbackText()
{
    return QStringLiteral("Встроенный браузер не запускается на этом компьютере: мини-приложение открыто в браузере");
}

QString MiniApp::browserFailureText(const QString &address)
{
    return QStringLiteral("Встроенный браузер не запускается на этом компьютере, и открыть страницу в браузере не "
                          "получилось. Откройте её сами: %1")
        .arg(address);
}

QString MiniApp::refusalText()
{
    return QStringLiteral("Мини-приложение открывается только по https");
}

// Used twice: in the launch fragment, and again in the theme_changed event when the page asks for
// the theme.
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
    // initData is itself a query string, so it is percent-encoded to remain one value: "a=1&b=2"
    // becomes "a%3D1%26b%3D2". Left raw, its "&" would end tgWebAppData early.
    return QStringLiteral("tgWebAppData=") + QString::fromLatin1(QUrl::toPercentEncoding(initData))
           + QStringLiteral("&tgWebAppVersion=7.0&tgWebAppPlatform=tdesktop&tgWebAppThemeParams=")
           + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(theme)));
}

QString MiniApp::launchAddress(const QString &url, const QString &initData)
{
    const qsizetype hash = url.indexOf(QLatin1Char('#'));
    // A fragment already in url is dropped, since an address has only one and the page reads its
    // launch data there.
    return (hash < 0 ? url : url.left(hash)) + QLatin1Char('#') + launchFragment(initData, themeParams());
}

MiniApp *MiniApp::open(QWidget *parent, const QString &botId, const QString &chatId, const QString &url, const QString &title)
{
    const QUrl address(url, QUrl::StrictMode);
    if (!acceptableAppUrl(url, address)) {
        // The opener (the chat pane) outlives the account; its notice goes with the account.
        AccountSession::adopt(QuestionCard::inform(parent, title, refusalText()));
        return nullptr;
    }
    // The window shows on the click; the page host starts while the service signs the launch data.
    auto *window = AccountSession::adopt(new MiniApp(parent, botId, chatId, title));
    // Its page keeps its storage in the folder of the account that opened it.
    AccountSession *session = AccountSession::active();
    // Set before warmUp() and load(), which both pass it on: the host serves one account at a time
    // and ends the running helper when asked for a different one.
    window->account = session ? session->userId() : SessionStore::instance().userId;
    window->show();
    warmUp(window->account);
    QJsonObject body{{"botId", botId}};
    if (!chatId.isEmpty())
        body.insert(QStringLiteral("chatId"), chatId);
    // The reply may come after the user has closed the window or the opener is gone, so the
    // callback holds both by QPointer and tests each before use.
    QPointer<QWidget> owner(parent);
    QPointer<MiniApp> guard(window);
    Api::instance()->authorized(QStringLiteral("POST"), QStringLiteral("/webapps/init"), body,
                                [owner, guard, url, title](const Reply &reply) {
        if (!guard)
            return; // closed by the user meanwhile
        if (!owner) {
            guard->close();
            return;
        }
        const QJsonValue initData = reply.data().toObject().value(QLatin1String("initData"));
        // A successful reply without a non-empty initData string counts as a failure too. It
        // carries no error text of its own, so the general message below covers it.
        if (!reply.ok() || !initData.isString() || initData.toString().isEmpty()) {
            guard->close();
            // A cancelled request closes the window without a card.
            if (reply.cancelled)
                return;
            const QString text = reply.errorText();
            AccountSession::adopt(QuestionCard::inform(owner, title, text.isEmpty() ? QStringLiteral("Не удалось открыть") : text));
            return;
        }
        guard->load(launchAddress(url, initData.toString()));
    });
    return window;
}

// Builds the widgets only; the page arrives with load(). The QWidget parent is null, so the
// opener's destruction does not delete this window, and opener is kept as a QPointer that turns
// null by itself.
MiniApp::MiniApp(QWidget *parent, const QString &botId, const QString &chatId, const QString &title)
    : QWidget(nullptr, Qt::Window), botId(botId), chatId(chatId), opener(parent)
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
    // The window does not navigate by itself: the page is told of the press and decides what going
    // back means.
    connect(backButton, &QPushButton::clicked, this, [this] { sendEvent(QStringLiteral("back_button_pressed"), QJsonValue()); });

    host = new QWidget(this);
    // A window handle of its own, for the helper's view to live in, without forcing one on the rest.
    host->setAttribute(Qt::WA_NativeWindow);
    host->setAttribute(Qt::WA_DontCreateNativeAncestors);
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
    // Both token buckets start full, and their refill is counted from this moment.
    linkStampMs = Clock::instance().monotonicMs();
    eventStampMs = linkStampMs;
    scheduleGrab();
}

MiniApp::~MiniApp()
{
    detachHost();
}

// Runs from closeEvent() and again from the destructor, which also covers a window deleted without
// being closed. The second call finds hostWindow at 0 and does nothing.
void MiniApp::detachHost()
{
    if (!hostWindow)
        return;
    MiniAppHost *pageHost = MiniAppHost::instance();
    // The host is shared and lives on, so this window stops listening before it gives up its id.
    pageHost->disconnect(this);
    // hostWindow is already 0 when detach() runs, so nothing called from there can send to the old
    // id.
    pageHost->detach(std::exchange(hostWindow, 0));
}

void MiniApp::closeEvent(QCloseEvent *event)
{
    // The helper's view goes before this window does, so it is never left without a parent.
    detachHost();
    QWidget::closeEvent(event);
}

// Does nothing unless the program was started with "--grab-app=<path>". In that case it saves a
// picture of the window after grabDelayMs and ends the program. The timer belongs to this window,
// so deleting the window earlier cancels the picture.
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
                // The screen is grabbed because the page is drawn by another process, which grab()
                // on this widget would not include. The position is taken relative to the screen:
                // a window at x 2000 on a screen that begins at 1920 is grabbed from 80.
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
    // The member hides the function of the same name, hence the "::" here and in the comparisons
    // further down.
    origin = ::origin(QUrl(url));
    launchUrl = url;
    // Taken as the top page until the helper reports another, so that deliver() can match events
    // posted before the first "url" message.
    topUrl = QUrl(url);
#ifdef VORN_WEBENGINE
    MiniAppHost *pageHost = MiniAppHost::instance();
    // attach() may first end a helper that serves another account, and that emits ended(). This
    // window connects only afterwards, so it does not take the other helper's end for its own.
    // Windows of the other account are already connected and close.
    hostWindow = pageHost->attach(account);
    if (!hostWindow) {
        fallback(url);
        return;
    }
    // The signal reaches every open mini-app window, and each picks out its own messages by id.
    connect(pageHost, &MiniAppHost::windowMessage, this, [this](int window, const QJsonObject &message) {
        if (window == hostWindow)
            onHostMessage(message);
    });
    connect(pageHost, &MiniAppHost::ended, this, [this](bool engineStarted) { onHostEnded(engineStarted); });
    // The helper learns the launch address (with its fragment) and the theme, nothing more; where
    // it can, it puts its view into host as a child window and follows host's size.
    QJsonObject open{{"url", url}, {"background", hex(Theme::instance().window)}, {"title", windowTitle()},
                     {"width", host->width()}, {"height", host->height()}};
    // winId() is valid for another process only under a window system that allows embedding, which
    // is what embeds() reports. Without "parent" the helper shows the page in its own window.
    if (pageHost->embeds())
        open.insert(QStringLiteral("parent"), QString::number(host->winId()));
    pageHost->send(hostWindow, QStringLiteral("open"), open);
#else
    fallback(url);
#endif
}

void MiniApp::onHostMessage(const QJsonObject &message)
{
    const QString type = message.value(QLatin1String("t")).toString();
    if (type == QLatin1String("view")) {
        takeView(message);
    } else if (type == QLatin1String("loaded")) {
        const bool ok = message.value(QLatin1String("ok")).toBool();
        // The label goes away for a failed load as well, so that the helper's error page is not
        // left covered.
        loadingLabel->hide();
        Q_EMIT pageLoaded(ok);
    } else if (type == QLatin1String("url")) {
        // An unreadable address leaves topUrl at the last good one; deliver() and sendEvent() both
        // judge the page by it.
        const QUrl url(message.value(QLatin1String("url")).toString());
        if (url.isValid())
            topUrl = url;
    } else if (type == QLatin1String("title")) {
        // The page chooses its title, so the length that is kept is capped.
        topTitle = message.value(QLatin1String("title")).toString().left(1024);
    } else if (type == QLatin1String("post")) {
        deliver(message.value(QLatin1String("text")).toString(), QUrl(message.value(QLatin1String("url")).toString()));
    } else if (type == QLatin1String("closeRequest")) {
        close();
    } else if (type == QLatin1String("newWindow")) {
        // A link with a target or window.open: to the browser, for http and https only and not in floods.
        const QUrl url(message.value(QLatin1String("url")).toString());
        // The address is tested first, so a link that would be refused anyway does not use up a
        // token.
        if (isWebLink(url) && takeLinkToken())
            openWebLinkExternally(url);
    } else if (type == QLatin1String("gone")) {
        closeWithNotice(failureText());
    }
}

void MiniApp::takeView(const QJsonObject &)
{
    // Taken into host by the helper itself; elsewhere the helper shows the page in a window of its own.
    if (!MiniAppHost::instance()->embeds())
        loadingLabel->setText(QStringLiteral("Мини-приложение открыто в отдельном окне"));
}

// The helper has ended for all its windows. If its engine had come up, the page is lost and the
// user is told so; if it never did, the same launch address is tried in the browser.
void MiniApp::onHostEnded(bool engineStarted)
{
    MiniAppHost::instance()->disconnect(this);
    // The host has already forgotten its windows, so the close that follows must not detach this
    // id.
    hostWindow = 0;
    // The browser notice appears only if the browser took the address; otherwise fallback() has
    // shown its own card. Its close() merely schedules the deletion, so opener and the title can
    // still be read afterwards.
    if (engineStarted)
        closeWithNotice(failureText());
    else if (fallback(launchUrl) && opener)
        AccountSession::adopt(QuestionCard::inform(opener, windowTitle(), browserFallbackText()));
}

void MiniApp::closeWithNotice(const QString &text)
{
    // Copied before close(), because WA_DeleteOnClose gives this window up and the card is shown
    // for the opener instead.
    const QString title = windowTitle();
    QPointer<QWidget> owner = opener;
    close();
    if (owner)
        AccountSession::adopt(QuestionCard::inform(owner, title, text));
}

void MiniApp::runScript(const QString &script, std::function<void(const QJsonValue &)> done)
{
    // Without a helper window the callback still runs, at once and with null, so a caller waiting
    // for it is not left hanging.
    if (!hostWindow) {
        if (done)
            done(QJsonValue());
        return;
    }
    MiniAppHost::instance()->run(hostWindow, script, std::move(done));
}

bool MiniApp::fallback(const QString &url)
{
    const QUrl address(url);
    const bool opened = openWebLinkExternally(address);
    const QString title = windowTitle();
    QPointer<QWidget> owner = opener;
    close();
    if (!opened && owner) {
        // Shown without the launch data, which is the user's signature for this bot; the copy
        // keeps it, so that the page opened by hand knows who opens it.
        const QString shown = address.toString(QUrl::RemoveFragment);
        // The callback copies url: it may refer to launchUrl of this window, which is deleted long
        // before the user answers the card.
        auto *card = QuestionCard::ask(owner, title, browserFailureText(shown),
                                       {{QStringLiteral("Скопировать адрес"), QuestionCard::Yes, QuestionCard::Plain},
                                        {QStringLiteral("OK"), QuestionCard::Ok, QuestionCard::Primary}},
                                       [url](int answer) {
                                           if (answer == QuestionCard::Yes)
                                               QGuiApplication::clipboard()->setText(url);
                                       });
        AccountSession::adopt(card);
    }
    return opened;
}

bool MiniApp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == host && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        // The label is in no layout, because it has to overlap the page, so its size is set by
        // hand here.
        loadingLabel->setGeometry(host->rect());
        // Before load() there is no one to tell; the "open" message carries the size at that time.
        if (hostWindow)
            MiniAppHost::instance()->send(hostWindow, QStringLiteral("geometry"), {{"width", host->width()}, {"height", host->height()}});
    }
    return QWidget::eventFilter(watched, event);
}

bool MiniApp::heardFrom(const QUrl &topLevel) const
{
    const QString at = ::origin(topLevel);
    // Before load() the launch origin is empty, so nothing is heard. A page served over http from
    // this machine is heard only at its launch origin, while an https page is heard wherever it
    // is.
    return !origin.isEmpty() && !at.isEmpty() && (at == origin || topLevel.scheme() == QLatin1String("https"));
}

// A token bucket: time since the last call adds tokens up to eventBurst, and each event takes one.
// At 50 a second, an empty bucket has 5 tokens after 100 ms.
bool MiniApp::takeEventToken()
{
    const qint64 now = Clock::instance().monotonicMs();
    eventTokens = std::min<double>(eventBurst, eventTokens + double(now - eventStampMs) * eventsPerSecond / 1000.0);
    // The stamp moves on a refusal too. Nothing is lost, because the fraction gained so far stays
    // in eventTokens.
    eventStampMs = now;
    if (eventTokens < 1)
        return false;
    eventTokens -= 1;
    return true;
}

void MiniApp::deliver(const QString &text, const QUrl &documentUrl)
{
    // Only the document now at the top speaks for the app, and only where the bridge follows it:
    // a document the page has already left, or an http page elsewhere, is not heard.
    if (!heardFrom(documentUrl) || ::origin(documentUrl) != ::origin(topUrl))
        return;
    // Size comes first, so an oversized event is dropped without costing a token.
    if (text.size() > maxEventBytes || !takeEventToken())
        return;
    // Text that is not a JSON object gives an empty object here, hence an empty event name, which
    // onEvent() ignores.
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QJsonValue type = message.value(QLatin1String("eventType"));
    onEvent(type.isString() ? type.toString() : QString(), message.value(QLatin1String("eventData")).toObject());
}

void MiniApp::onEvent(const QString &eventType, const QJsonObject &eventData)
{
    if (eventType == QLatin1String("web_app_close")) {
        close();
    } else if (eventType == QLatin1String("web_app_data_send")) {
        // Data is sent only when the window was opened for a chat, but it closes in either case.
        // The request does not refer to this window, so it can finish after the window is gone.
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
        // Both link events share this path: "url" is preferred, and "path_full" is read when it is
        // missing or not a string.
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

// Each call replaces the button's whole state; members left out return to their defaults instead
// of keeping earlier values. Without "is_visible" the button hides, and it also hides without
// text, while a missing "is_active" means enabled.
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
    // Qt takes a single "&" in button text as a shortcut mark, so it is doubled: "A & B" is set as
    // "A && B" and shows as written.
    mainButton->setText(shown.replace(QLatin1Char('&'), QLatin1String("&&")));
    mainButton->setEnabled(boolMember(data, "is_active", true));
    // The disabled text is the text colour with its brightness divided by 1.4, so white "#ffffff"
    // becomes "#b6b6b6".
    mainButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 10px; margin: 10px;"
                                             " font-size: 15px; font-weight: 600; padding: 12px; }"
                                             " QPushButton:disabled { color: %3; }")
                                  .arg(bg, fg, hex(QColor(fg).darker(140))));
    mainButton->setVisible(visible);
}

// Works as takeEventToken() does, but far slower. After three links in a row a fourth is refused;
// 1000 ms later half a token is there and it is still refused, and after 2000 ms one passes. Links
// from openLink() and "newWindow" messages draw on the same bucket.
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
    // Only a leading "/" marks a short link. Any other text must be a full address, since without
    // scheme and host it fails isWebLink().
    const QString full = link.startsWith(QLatin1Char('/')) ? shortLinkBase() + link : link;
    const QUrl url(full, QUrl::TolerantMode);
    if (isWebLink(url) && takeLinkToken())
        openWebLinkExternally(url);
}

// Dropped silently when no helper window exists or the top page is not one the bridge listens to.
// After the page has moved to http elsewhere, button presses and theme answers therefore do not
// reach it.
void MiniApp::sendEvent(const QString &eventType, const QJsonValue &eventData)
{
    if (!hostWindow || !heardFrom(topUrl))
        return;
    MiniAppHost::instance()->send(hostWindow, QStringLiteral("event"), {{"name", eventType}, {"data", eventData}});
}
