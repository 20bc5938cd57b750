/*
 * Runs the web engine at the far end of the link: messages from the program become actions on
 * numbered windows, and what pages do goes back as messages. onMessage() dispatches by "t" and
 * finds the window by "w"; report() adds both keys on the way out. start() must have made the
 * profile before open() does anything. A page's own events travel from the injected script over
 * the web channel to PageBridge and on to report(). Script results and certificate answers are
 * matched by numbers of their own.
 */
#include "bots/webhost/pagehost.h"

#include "bots/webhost/framedchannel.h"
#include "bots/webhost/hostedpage.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNotification>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>

namespace {

// Builds the script that gives a page its postEvent(). The web channel connects asynchronously, so
// events posted earlier wait in queue and flush() sends them in order once bridge is set. Event
// data arrives as JSON text: '{"a":1}' is passed on as an object, while empty or malformed text
// becomes null.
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

// A JSON value as compact text: objects as they are, other values cut out of a one-element array.
QString compactJson(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return QStringLiteral("null");
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    // A bare value is wrapped because QJsonDocument holds only objects and arrays. The string a
    // becomes ["a"], 5 characters, and mid(1, 3) leaves "a" with its quotes.
    const QString array = QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    return array.mid(1, array.size() - 2);
}

// Works on the profile, so the settings and the script hold for every page made from it; it has to
// run before the first one.
void harden(QWebEngineProfile *profile)
{
    profile->setSpellCheckEnabled(false);
    profile->setHttpAcceptLanguage(QStringLiteral("ru-RU,ru"));
    // The presenter owns the notification and lets it go at once, so nothing is shown.
    profile->setNotificationPresenter([](std::unique_ptr<QWebEngineNotification>) {});
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                     [](QWebEngineDownloadRequest *download) { download->cancel(); });
    QWebEngineSettings *s = profile->settings();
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
    // Runs before the page's own scripts, which may call the proxy straight away.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The page can see the proxy only in its own world, and open() must set the web channel in the
    // same one or the script finds no transport.
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    profile->scripts()->insert(script);
}

} // namespace

// The one object a page reaches: a single entry point taking the event as JSON text.
class PageBridge : public QObject
{
    Q_OBJECT
public:
    explicit PageBridge(std::function<void(const QString &)> post, QObject *parent) : QObject(parent), forward(std::move(post)) {}
    // Invokable so that the web channel offers it to the script as bridge.post(). The window's
    // number is bound into forward by open(), so a page cannot post in the name of another window.
    Q_INVOKABLE void post(const QString &text) { forward(text); }

private:
    std::function<void(const QString &)> forward;
};

PageHost::PageHost(FramedChannel *channel, const Folders &folders, bool embed, QObject *parent)
    : QObject(parent), channel(channel), folders(folders), embed(embed)
{
    connect(channel, &FramedChannel::received, this, &PageHost::onMessage);
    // Queued: the loop must be running for the exit to count.
    connect(channel, &FramedChannel::broken, qApp, [] { QApplication::exit(0); }, Qt::QueuedConnection);
}

// Pages must be gone before their profile, which is a child of this object and is deleted only
// after this body has run.
PageHost::~PageHost()
{
    for (const Window &w : std::as_const(windows)) {
        delete w.view;
        delete w.page;
        delete w.outer;
    }
}

void PageHost::start()
{
    if (!channel->isOpen())
        return; // the program is gone: nothing to make the engine for
    profile = new QWebEngineProfile(QStringLiteral("miniapps"), this);
    if (!folders.storage.isEmpty()) {
        QDir().mkpath(folders.storage);
        profile->setPersistentStoragePath(folders.storage);
    }
    if (!folders.cache.isEmpty())
        profile->setCachePath(folders.cache);
    harden(profile);
    // Sent last, so a window asked for in reply to it finds the profile complete.
    channel->send(QJsonObject{{"t", "ready"}});
}

void PageHost::report(int id, const QString &type, QJsonObject message)
{
    // Insert replaces an existing key, so the type and window number given here win over any in
    // message.
    message.insert(QStringLiteral("t"), type);
    message.insert(QStringLiteral("w"), id);
    channel->send(message);
}

void PageHost::onMessage(const QJsonObject &message)
{
    const QString type = message.value(QLatin1String("t")).toString();
    // A missing or non-numeric "w" reads as 0, a number open() refuses, so no window is ever found
    // under it.
    const int id = message.value(QLatin1String("w")).toInt();
    if (type == QLatin1String("ping")) {
        // The answer comes from the event loop that also serves the windows: when that hangs, the
        // pings go unanswered. The number is echoed as it came.
        channel->send(QJsonObject{{"t", "pong"}, {"n", message.value(QLatin1String("n"))}});
    } else if (type == QLatin1String("open")) {
        open(id, message);
    } else if (type == QLatin1String("geometry")) {
        // Clamped to 1 to 8000 on each side: a missing width reads as 0 and becomes 1, and 9000
        // becomes 8000.
        if (QWebEngineView *view = windows.value(id).view)
            view->resize(qBound(1, message.value(QLatin1String("width")).toInt(), 8000),
                         qBound(1, message.value(QLatin1String("height")).toInt(), 8000));
    } else if (type == QLatin1String("event")) {
        HostedPage *page = windows.value(id).page;
        const QString name = message.value(QLatin1String("name")).toString();
        // compactJson() turns the name into a quoted literal, so a quote inside it cannot end the
        // string. Both markers are filled in one arg() call, so a %2 within the name stays plain
        // text.
        if (page && !name.isEmpty())
            page->runJavaScript(QStringLiteral("window.Telegram && window.Telegram.WebView && window.Telegram.WebView.receiveEvent(%1, %2);")
                                    .arg(compactJson(name), compactJson(message.value(QLatin1String("data")))),
                                QWebEngineScript::MainWorld);
    } else if (type == QLatin1String("run")) {
        run(id, message.value(QLatin1String("id")).toInt(), message.value(QLatin1String("script")).toString());
    } else if (type == QLatin1String("certificate")) {
        // Taken out of the table, so each question is answered at most once; an unknown number
        // gives an empty function and is ignored. A missing "ok" reads as false and rejects.
        const auto answer = certificateAnswers.take(message.value(QLatin1String("id")).toInt());
        if (answer)
            answer(message.value(QLatin1String("ok")).toBool());
    } else if (type == QLatin1String("close")) {
        closeWindow(id);
    }
}

void PageHost::open(int id, const QJsonObject &message)
{
    // A number already in use is ignored instead of replacing its window.
    if (id <= 0 || windows.contains(id) || !profile)
        return;
    Window w;
    HostedPage::Outside outside;
    outside.newWindow = [this, id](const QUrl &url) { report(id, QStringLiteral("newWindow"), {{"url", url.toString()}}); };
    outside.closeRequest = [this, id] { report(id, QStringLiteral("closeRequest")); };
    outside.certificate = [this, id](const QString &host, const QList<QByteArray> &pem, std::function<void(bool)> answer) {
        // Counted across all windows, as the answer is looked up by this number alone.
        const int question = nextCertificate++;
        certificateAnswers.insert(question, std::move(answer));
        QJsonArray chain;
        for (const QByteArray &c : pem)
            chain.append(QString::fromLatin1(c));
        report(id, QStringLiteral("certificate"), {{"id", question}, {"host", host}, {"chain", chain}});
    };
    // Made without a parent: closeWindow() or the destructor deletes it. The web channel and the
    // bridge are children of the page and go with it.
    w.page = new HostedPage(profile, std::move(outside), nullptr);
    HostedPage *page = w.page;
    auto *webChannel = new QWebChannel(page);
    // The name must match ch.objects.vorn in bridgeScript().
    webChannel->registerObject(QStringLiteral("vorn"), new PageBridge([this, id, page](const QString &text) {
        if (text.size() > maxPostBytes)
            return;
        // The address is the one the page has when it posts, which may differ from the one it was
        // opened with.
        report(id, QStringLiteral("post"), {{"text", text}, {"url", page->url().toString()}});
    }, page));
    page->setWebChannel(webChannel, QWebEngineScript::MainWorld);
    const QColor background(message.value(QLatin1String("background")).toString());
    if (background.isValid())
        page->setBackgroundColor(background);
    connect(page, &QWebEnginePage::loadStarted, this, [this, id] { report(id, QStringLiteral("loading")); });
    connect(page, &QWebEnginePage::loadFinished, this, [this, id](bool ok) { report(id, QStringLiteral("loaded"), {{"ok", ok}}); });
    connect(page, &QWebEnginePage::urlChanged, this, [this, id](const QUrl &url) { report(id, QStringLiteral("url"), {{"url", url.toString()}}); });
    connect(page, &QWebEnginePage::titleChanged, this, [this, id](const QString &title) { report(id, QStringLiteral("title"), {{"title", title}}); });
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this, id](QWebEnginePage::RenderProcessTerminationStatus status, int) {
        if (status != QWebEnginePage::NormalTerminationStatus)
            report(id, QStringLiteral("gone"));
    });

    w.view = new QWebEngineView;
    QWebEngineView *view = w.view;
    view->setAttribute(Qt::WA_DeleteOnClose, false);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    view->setPage(page);
    view->setWindowTitle(message.value(QLatin1String("title")).toString());
    view->resize(qBound(200, message.value(QLatin1String("width")).toInt(), 4000),
                 qBound(200, message.value(QLatin1String("height")).toInt(), 4000));
    // Stored before any native window exists, because eventFilter() looks the window up here by
    // its number.
    windows.insert(id, w);
    bool ok = false;
    // Read as decimal text. When it is missing or not a number ok is false, and the view becomes a
    // window of its own.
    const WId parent = message.value(QLatin1String("parent")).toString().toULongLong(&ok);
    if (embed && ok && parent != 0) {
        // A child window of the program's page area: it moves with it, and follows its size. The
        // view makes its native window anew once the page's renderer joins it: each one is put
        // into the program's window as it is made, before it is shown.
        view->setProperty("vornWindow", id);
        view->installEventFilter(this);
        // Forces the native window into being, since windowHandle() is null until then.
        view->winId();
        if (QWindow *outer = QWindow::fromWinId(parent)) {
            // Written to the stored entry, as w was only copied into the table. With outer set,
            // eventFilter() puts later native windows back under it and stops treating a close as
            // a request.
            windows[id].outer = outer;
            view->windowHandle()->setParent(outer);
        }
        view->move(0, 0);
        view->show();
        report(id, QStringLiteral("view"));
    } else {
        // A window of its own: the user closing it is the page asking to close.
        view->installEventFilter(this);
        view->setProperty("vornWindow", id);
        view->show();
        report(id, QStringLiteral("view"));
    }
    // Loading comes last, with all signals connected and "view" already reported, so the program
    // hears of the view before any "loading".
    page->load(QUrl(message.value(QLatin1String("url")).toString()));
}

void PageHost::run(int id, int requestId, const QString &script)
{
    HostedPage *page = windows.value(id).page;
    if (!page) {
        // A window that is gone still gets a result, null, so that the waiting request can be
        // finished.
        channel->send(QJsonObject{{"t", "result"}, {"id", requestId}, {"value", QJsonValue()}});
        return;
    }
    // The callback may run after the channel is gone, so it holds a guarded pointer and nothing of
    // this object.
    QPointer<FramedChannel> link(channel);
    page->runJavaScript(script, QWebEngineScript::MainWorld, [link, requestId](const QVariant &value) {
        if (link)
            link->send(QJsonObject{{"t", "result"}, {"id", requestId}, {"value", QJsonValue::fromVariant(value)}});
    });
}

bool PageHost::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed here and still reaches the view. The parent is compared first, so
    // a window already in place is not moved again.
    if (event->type() == QEvent::WinIdChange) {
        auto *view = qobject_cast<QWebEngineView *>(watched);
        QWindow *outer = windows.value(watched->property("vornWindow").toInt()).outer;
        if (view && outer && view->windowHandle() && view->windowHandle()->parent() != outer)
            view->windowHandle()->setParent(outer);
    } else if (event->type() == QEvent::Close && !windows.value(watched->property("vornWindow").toInt()).outer) {
        const int id = watched->property("vornWindow").toInt();
        if (windows.contains(id)) {
            // The view stays open until the program answers with "close"; swallowing the event
            // leaves that decision there.
            event->ignore();
            report(id, QStringLiteral("closeRequest"));
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void PageHost::closeWindow(int id)
{
    // Out of the table first, so events raised while the view is being deleted find no window. For
    // an unknown number the pointers are null and the deletes do nothing.
    const Window w = windows.take(id);
    // The view goes first, then the page it showed (the profile outlives both), then the handle
    // of the program's window it lived in.
    delete w.view;
    delete w.page;
    // An embedded view's native window is a child of this handle, so deleting the handle earlier
    // would take that window from under the view.
    delete w.outer;
}

#include "pagehost.moc"
