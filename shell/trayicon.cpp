#include "shell/trayicon.h"

#include "core/accountsession.h"
#include "core/clock.h"
#include "core/localsettings.h"
#include "services/images.h"
#include "settings/settingswindow.h"
#include "shell/chatlist.h"
#include "shell/textcut.h"
#include "store/store.h"
#include "ui/avatar.h"
#include "ui/icons.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace {

// Balloon texts are cut here; desktops cut further by themselves.
constexpr int BalloonLimit = 200;
constexpr int BalloonMs = 6000;
constexpr int AvatarWaitMs = 1500;
// Balloons replace one another: more than a few a second cannot be read.
constexpr int GatherMs = 200;
// The icon docks by then even if the window never paints.
constexpr int DockLatestMs = 1000;

bool setting(const char *key)
{
    return LocalSettings::instance()->flag(QLatin1String(key), true);
}

} // namespace

TrayIcon::Settings TrayIcon::Settings::read()
{
    Settings out;
    out.notify = notificationsEnabled();
    out.mentions = setting("notifyMentions");
    out.preview = setting("notifyPreview");
    out.flash = setting("notifyFlash");
    return out;
}

TrayIcon::TrayIcon(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    AccountSession::onBegin(this, [this](AccountSession *session) {
        connect(session, &AccountSession::ended, this, &TrayIcon::forgetAccount);
    });
    // Docking talks to the tray host and the session bus in round trips: it waits until the window
    // has painted, so the first window never waits for it. A window that does not show (a start
    // in the tray) leaves nothing to wait for.
    if (m_window)
        m_window->installEventFilter(this);
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_window || !m_window->isVisible())
                dock();
        },
        Qt::QueuedConnection);
    Timer::singleShot(DockLatestMs, this, [this] { dock(); });
    m_gather = new Timer(this);
    m_gather->setSingleShot(true);
    m_gather->setInterval(GatherMs);
    connect(m_gather, &Timer::timeout, this, &TrayIcon::showPending);
}

TrayIcon::~TrayIcon() = default;

QSystemTrayIcon *TrayIcon::icon()
{
    if (m_icon)
        return m_icon;
    // Making the icon asks the session bus whether the desktop hosts tray items, in round trips
    // the first window must not wait for: it is made when the icon docks, or when asked first.
    m_icon = new QSystemTrayIcon(appIcon(), this);
    m_icon->setContextMenu(menu());
    m_icon->setToolTip(m_toolTip);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
            Q_EMIT showAsked();
    });
    connect(m_icon, &QSystemTrayIcon::messageClicked, this, [this] {
        Q_EMIT showAsked();
        // A balloon of an account that has ended since opens nothing of it under the next one.
        if (!m_noticeChatId.isEmpty() && stillCurrent(m_noticeSession, m_noticeForSession))
            Q_EMIT openAsked(m_noticeChatId);
    });
    return m_icon;
}

QMenu *TrayIcon::menu()
{
    if (m_menu)
        return m_menu;
    m_menu = new QMenu(m_window);
    m_menu->addAction(QStringLiteral("Открыть ВорнАрдис"), this, &TrayIcon::showAsked);
    m_menu->addAction(QStringLiteral("Выйти"), this, &TrayIcon::quitAsked);
    return m_menu;
}

void TrayIcon::setToolTip(const QString &text)
{
    m_toolTip = text;
    if (m_icon)
        m_icon->setToolTip(text);
}

bool TrayIcon::eventFilter(QObject *watched, QEvent *event)
{
    // Queued: the paint that this event begins comes first.
    if (watched == m_window && event->type() == QEvent::Paint)
        QMetaObject::invokeMethod(this, &TrayIcon::dock, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void TrayIcon::dock()
{
    if (m_window)
        m_window->removeEventFilter(this);
    if (!icon()->isVisible())
        m_icon->show();
}

bool TrayIcon::available() const
{
    return m_icon && m_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

std::optional<TrayIcon::Notice> TrayIcon::compose(const Chat &chat, const Message &message,
                                                  const Person &me, const Settings &settings)
{
    const QString myId = me.id;
    const bool mentioned = settings.mentions && mentionsUser(message.text, me.username);
    if (!mentioned && (chat.isMuted || !settings.notify))
        return std::nullopt;

    Notice n;
    n.chatId = chat.id;
    n.title = chat.title(myId);
    if (settings.preview) {
        n.body = message.plainText();
        if (n.body.isEmpty())
            n.body = chat.preview(myId);
    } else {
        n.body = QStringLiteral("Новое сообщение");
    }
    if (chat.isGroup()) {
        const Person sender = chat.members.value(message.senderId);
        if (!sender.displayName.isEmpty())
            n.body = sender.displayName + QStringLiteral(": ") + n.body;
        n.avatarUrl = sender.avatarUrl.isEmpty() ? chat.avatar() : sender.avatarUrl;
        n.name = sender.displayName.isEmpty() ? n.title : sender.displayName;
        n.colorKey = message.senderId;
        n.ring = sender.ringColors;
    } else {
        n.avatarUrl = chat.avatar();
        n.name = n.title;
        n.colorKey = chat.isDirect() ? chat.peerId : chat.id;
        n.ring = chatPeerRing(chat);
    }
    return n;
}

QString TrayIcon::balloonText(const QString &body)
{
    return leftWhole(body, BalloonLimit);
}

QImage TrayIcon::noticeIcon(const Notice &notice)
{
    // A busy group raises the same sender's icon again and again: the icons are kept, each
    // with the picture it was drawn from, so a picture that arrives later gives a new one.
    static QHash<QString, QImage> kept;
    const qint64 picture = notice.avatarUrl.isEmpty() ? 0 : Images::instance()->get(notice.avatarUrl).cacheKey();
    const QString key = notice.avatarUrl + QLatin1Char('\n') + notice.name + QLatin1Char('\n') + notice.colorKey
                        + QLatin1Char('\n') + notice.ring + QLatin1Char('\n') + QString::number(picture);
    if (const auto hit = kept.constFind(key); hit != kept.constEnd())
        return *hit;
    if (kept.size() >= 64)
        kept.clear();
    QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    paintAvatar(&p, QRectF(4, 4, 88, 88), notice.avatarUrl, notice.name, notice.colorKey, notice.ring);
    p.end();
    kept.insert(key, image);
    return image;
}

bool TrayIcon::stillCurrent(const QPointer<AccountSession> &session, bool forSession) const
{
    if (!forSession)
        return true;
    return session && session->isLive() && session == AccountSession::active();
}

void TrayIcon::forgetAccount()
{
    m_waiting.clear();
    m_noticeChatId.clear();
    m_noticeSession = nullptr;
    m_noticeForSession = false;
}

void TrayIcon::notifyIncoming(const Chat &chat, const Message &message)
{
    Store *store = Store::instance();
    if (m_window && m_window->isActiveWindow() && shownChat && shownChat() == chat.id) {
        store->markRead(chat.id);
        return;
    }
    const Settings settings = Settings::read();
    const std::optional<Notice> n = compose(chat, message, store->me, settings);
    if (!n)
        return;
    if (m_gather->isActive()) {
        const bool important = chat.isDirect() || (settings.mentions && mentionsUser(message.text, store->me.username));
        auto same = std::find_if(m_waiting.begin(), m_waiting.end(), [&chat](const Waiting &w) { return w.chat.id == chat.id; });
        if (same == m_waiting.end()) {
            // Direct messages and mentions go before the chats that only talk.
            auto at = important ? std::find_if(m_waiting.begin(), m_waiting.end(), [](const Waiting &w) { return !w.important; })
                                : m_waiting.end();
            m_waiting.insert(at, Waiting{chat, message, important});
        } else if (important || !same->important) {
            same->chat = chat;
            same->message = message;
            same->important = same->important || important;
        }
        return;
    }
    m_gather->start();
    showNotice(chat, n->title, n->body, n->avatarUrl, n->name, n->colorKey, n->ring);
}

void TrayIcon::showPending()
{
    const Store *store = Store::instance();
    while (!m_waiting.isEmpty()) {
        const Waiting w = m_waiting.takeFirst();
        // Muted, or the settings changed, while it waited: it no longer shows.
        const Chat *now = store->chat(w.chat.id);
        const std::optional<Notice> n = compose(now ? *now : w.chat, w.message, store->me, Settings::read());
        if (!n)
            continue;
        m_gather->start();
        showNotice(now ? *now : w.chat, n->title, n->body, n->avatarUrl, n->name, n->colorKey, n->ring);
        return;
    }
}

void TrayIcon::showNotice(const Chat &chat, const QString &title, const QString &body,
                          const QString &avatarUrl, const QString &name, const QString &colorKey,
                          const QString &ring)
{
    m_noticeChatId = chat.id;
    m_noticeSession = AccountSession::active();
    m_noticeForSession = !m_noticeSession.isNull();
    const Notice n{chat.id, title, body, avatarUrl, name, colorKey, ring};
    Images *images = Images::instance();
    if (!avatarUrl.isEmpty() && images->get(avatarUrl).isNull()) {
        // Whichever comes first, the picture or the deadline, shows the balloon; the other
        // finds the wait done and does nothing. An account that ended meanwhile shows nothing.
        auto done = std::make_shared<bool>(false);
        auto connection = std::make_shared<QMetaObject::Connection>();
        auto fire = [this, n, done, connection, session = m_noticeSession, forSession = m_noticeForSession] {
            if (*done)
                return;
            *done = true;
            QObject::disconnect(*connection);
            if (stillCurrent(session, forSession))
                present(n);
        };
        *connection = connect(images, &Images::ready, this, [fire, avatarUrl](const QString &url) {
            if (url == avatarUrl)
                fire();
        });
        Timer::singleShot(AvatarWaitMs, this, fire);
    } else {
        present(n);
    }
    if (Settings::read().flash && m_window) {
        QApplication::alert(m_window, 0);
        Q_EMIT alertRaised();
    }
}

void TrayIcon::present(const Notice &notice)
{
    const QImage image = noticeIcon(notice);
    const QString text = balloonText(notice.body);
    icon()->showMessage(notice.title, text, QIcon(QPixmap::fromImage(image)), BalloonMs);
    Q_EMIT balloonShown(notice.title, text, image);
}
