// Signing in and out, switching accounts, and every way of opening a chat from outside the list.

#include "shell/mainwindow.h"

#include "admin/profilewindow.h"
#include "bots/miniapphost.h"
#include "chat/chatpane.h"
#include "core/accountsession.h"
#include "core/api.h"
#include "core/hub.h"
#include "core/sessionstore.h"
#include "services/restpath.h"
#include "settings/settingswindow.h"
#include "shell/chatlist.h"
#include "shell/loginview.h"
#include "shell/newchatdialog.h"
#include "music/musicview.h"
#include "music/player.h"
#include "platform/network.h"
#include "stories/feed.h"
#include "store/store.h"
#include "ui/icons.h"
#include "ui/questioncard.h"
#include "ui/theme.h"

#include <QApplication>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QUrl>

#include <memory>

namespace {

// Whatever popup menu or modal dialog is open closes, the innermost first.
void closeQuestions()
{
    for (int guard = 0; guard < 16; ++guard) {
        QWidget *popup = QApplication::activePopupWidget();
        if (!popup)
            break;
        popup->close();
    }
    for (int guard = 0; guard < 16; ++guard) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            break;
        modal->close();
    }
}

bool isVip(const Person &me)
{
    // The service sends ring colours only while the VIP has not expired.
    return !me.ringColors.isEmpty();
}

} // namespace

AccountSession *MainWindow::accountSession() const
{
    return session;
}

void MainWindow::beginSession()
{
    session = new AccountSession(this);
    // What the main page shows of the account goes with it: the music screen it made, the open
    // chat, the search results.
    connect(session, &AccountSession::ended, this, [this] {
        if (!mainPage)
            return;
        contentStack->setCurrentWidget(chatPane ? chatPane : noChat);
        if (musicView)
            contentStack->removeWidget(musicView);
        musicView = nullptr; // closed with the session; the next account gets its own
        if (chatPane)
            chatPane->openChat(QString());
        chatList->setCurrent(QString());
        // The search text stays where the user typed it; what the service found for it belongs to
        // the account that is leaving.
        chatList->forgetResults();
    });
}

void MainWindow::enterMainPage()
{
    ensureMainPage();
    // The account that enters gets a session of its own (kept when it is the one held already).
    const SessionStore &held = SessionStore::instance();
    if (!session || !session->isLive() || session->userId() != held.userId)
        beginSession();
    // Before the window's first frame the music page waits for it; the chat pane waits for a chat.
    if (painted)
        makeMusicView();
    pages->setCurrentWidget(mainPage);
    if (loginView)
        loginView->suspend();
    const auto load = [] {
        Store *store = Store::instance();
        store->loadMe();
        store->loadChats();
        store->loadContactNames();
        store->loadFolders();
        story::Feed::instance()->load();
    };
    if (painted) {
        load();
        Hub::instance()->start();
    } else {
        // At the start the list's requests go out on the event loop's first turn: the window has
        // been shown by then, and they are made while the display maps it rather than before it
        // is asked to. Their answers are what the first rows show. Dropped if the account ends
        // first. The hub's socket waits for the TLS defaults that the start reads beside the
        // building of the window: it opens once the first frame is on the screen.
        QMetaObject::invokeMethod(session, load, Qt::QueuedConnection);
        hubAfterFirstFrame = true;
    }
    // A search kept from before the sign-out or switch asks again, now for this account.
    if (search && !search->text().trimmed().isEmpty())
        chatList->setQuery(search->text());
    if (!hubWatched) {
        hubWatched = true;
        connect(Hub::instance(), &Hub::stateChanged, this, [](bool connected) {
            if (!connected)
                return;
            Store::instance()->loadChats();
            Store::instance()->loadContactNames();
        });
    }
}

void MainWindow::backToLogin()
{
    // Menus and dialogs open anywhere go before the windows under them: a window deleted under
    // the nested loop of its own question would free what that loop's caller holds.
    closeQuestions();
    // Everything of the account that leaves ends with its session: its last words (a call's
    // hang-up), its windows, cards and panels, its requests, its services' state, its hub.
    if (AccountSession *ending = session.data()) {
        session = nullptr;
        ending->end();
    }
    ensureLoginView()->returnName.clear();
    loginView->update();
    const SessionStore &now = SessionStore::instance();
    if (now.accessToken.isEmpty() || now.refreshToken.isEmpty()) {
        pages->setCurrentWidget(loginView);
        loginView->reset();
    } else {
        enterMainPage();
    }
}

void MainWindow::signOut()
{
    SessionStore &session = SessionStore::instance();
    const QString access = session.accessToken;
    const QString refresh = session.refreshToken;
    const QString leaving = session.userId;
    session.clear(QStringLiteral("выход"));
    session.resumeParked();
    backToLogin();
    // What its mini-apps kept on this computer (their storage, cookies) goes with it.
    MiniAppHost::instance()->forgetAccountStorage(leaving);
    // The account's last word, sent once its session has ended (which drops what it still had in
    // flight): with its own token and without the refresh-and-retry, since by the time a 401
    // came back the next account is current and its sign-in would be the one erased.
    if (!refresh.isEmpty()) {
        NetReply *reply = Api::instance()->send(QStringLiteral("POST"), QStringLiteral("/auth/logout"),
                                                QJsonObject{{"refreshToken", refresh}}, access);
        if (reply)
            connect(reply, &NetReply::finished, reply, &QObject::deleteLater);
    }
}

void MainWindow::switchAccount(const QString &userId)
{
    const Person me = Store::instance()->me;
    const QString phone = Store::instance()->myPhone;
    if (SessionStore::instance().switchTo(userId, me.displayName, me.avatarUrl, phone, isVip(me)))
        backToLogin();
}

void MainWindow::addAccount()
{
    const Person me = Store::instance()->me;
    const bool vip = isVip(me);
    SessionStore &session = SessionStore::instance();
    const int limit = session.accountLimit(vip);
    if (session.parked.size() + 1 < limit) {
        session.park(me.displayName, me.avatarUrl, Store::instance()->myPhone, vip);
        backToLogin();
        loginView->returnName = me.displayName;
        loginView->update();
        return;
    }
    const QString text = limit >= 5 ? QStringLiteral("Можно держать до %1 аккаунтов.").arg(limit)
                                    : QStringLiteral("Можно держать до %1 аккаунтов. С VIP — до 5.").arg(limit);
    AccountSession::adopt(QuestionCard::inform(this, QStringLiteral("Аккаунты"), text));
}

void MainWindow::openChat(const QString &chatId)
{
    ensureMainPage();
    chatList->setCurrent(chatId);
    ensureChatPane()->openChat(chatId);
}

void MainWindow::openWhenListed(const QString &chatId)
{
    if (chatId.isEmpty())
        return;
    // Waits for the account that asked: the connection goes with its session.
    QObject *context = session ? static_cast<QObject *>(session.data()) : this;
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(Store::instance(), &Store::chatsChanged, context, [this, chatId, connection] {
        if (!Store::instance()->chat(chatId))
            return;
        disconnect(*connection);
        openChat(chatId);
    });
}

void MainWindow::openDirect(const QString &userId)
{
    for (const Chat &c : Store::instance()->chats) {
        if (c.isDirect() && c.peerId == userId) {
            openChat(c.id);
            return;
        }
    }
    Api::instance()->authorized(QStringLiteral("POST"), QStringLiteral("/chats/direct"), QJsonObject{{"targetUserId", userId}},
                                guarded(this, [this](const Reply &reply) {
                                    const QString id = reply.data().toObject().value(QStringLiteral("id")).toString();
                                    if (!reply.ok() || id.isEmpty()) {
                                        toast(reply.errorText(), 4000);
                                        return;
                                    }
                                    Store::instance()->loadChats();
                                    openWhenListed(id);
                                }));
}

void MainWindow::openUsername(const QString &name)
{
    for (const Chat &c : Store::instance()->chats) {
        if (!c.isDirect())
            continue;
        const Person peer = c.members.value(c.peerId);
        if (!peer.username.isEmpty() && peer.username.compare(name, Qt::CaseInsensitive) == 0) {
            openChat(c.id);
            return;
        }
    }
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(name.trimmed()));
    if (segment.isEmpty()) {
        toast(QStringLiteral("Не нашли такого пользователя"), 4000);
        return;
    }
    Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/users/@") + segment, guarded(this, [this](const Reply &reply) {
        const QString id = reply.data().toObject().value(QStringLiteral("id")).toString();
        if (!reply.ok() || id.isEmpty()) {
            toast(QStringLiteral("Не нашли такого пользователя"), 4000);
            return;
        }
        openDirect(id);
    }));
}

void MainWindow::askJoin(const QString &chatId, const QString &name, bool channel)
{
    auto join = [this, chatId] {
        const QString segment = pathSegment(chatId);
        if (segment.isEmpty()) {
            toast(QStringLiteral("Не получилось открыть этот чат"), 4000);
            return;
        }
        Api::instance()->authorized(QStringLiteral("POST"), QStringLiteral("/chats/%1/join").arg(segment), QJsonObject(),
                                    guarded(this, [this, chatId](const Reply &reply) {
                                        if (!reply.ok()) {
                                            toast(reply.errorText(), 4000);
                                            return;
                                        }
                                        ensureMainPage();
                                        if (search)
                                            search->clear();
                                        showChats();
                                        Store::instance()->loadChats();
                                        openWhenListed(chatId);
                                    }));
    };
    // The main window outlives the account; the question goes with the account it was asked for.
    AccountSession::adopt(QuestionCard::confirm(this, channel ? QStringLiteral("Канал") : QStringLiteral("Группа"),
                                                channel ? QStringLiteral("Подписаться на канал «%1»?").arg(name)
                                                        : QStringLiteral("Вступить в группу «%1»?").arg(name),
                                                channel ? QStringLiteral("Подписаться") : QStringLiteral("Вступить"),
                                                std::move(join)));
}

void MainWindow::showProfile(const QString &chatId, const QString &userId)
{
    ProfileWindow *profile = userId.isEmpty() ? ProfileWindow::showChat(this, chatId) : ProfileWindow::showUser(this, userId);
    if (!profile || profile->property("wired").toBool())
        return;
    profile->setProperty("wired", true);
    connect(profile, &ProfileWindow::openChat, this, [this](const QString &id) { openChat(id); });
    connect(profile, &ProfileWindow::goToMessage, this, [this](const QString &id, const QString &messageId) {
        ensureMainPage();
        chatList->setCurrent(id);
        ensureChatPane()->openMessage(id, messageId);
    });
}

void MainWindow::showMainMenu(const QPoint &globalPos)
{
    const Theme &t = Theme::instance();
    auto icon = [&t](const char *name) { return tintedIcon(QString::fromLatin1(name), t.subtext, QColor()); };
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(icon("group"), QStringLiteral("Новая группа"), this, [this] { newChat(0); });
    menu->addAction(icon("channel"), QStringLiteral("Новый канал"), this, [this] { newChat(1); });
    menu->addSeparator();
    menu->addAction(icon("settings"), QStringLiteral("Настройки"), this, [this] { openSettings(); });
    const bool dark = t.dark;
    menu->addAction(icon(dark ? "sun" : "moon"), dark ? QStringLiteral("Светлая тема") : QStringLiteral("Тёмная тема"), this,
                    [dark] { Theme::instance().setChoice(dark ? QStringLiteral("light") : QStringLiteral("dark")); });
    menu->addSeparator();
    menu->addAction(icon("logout"), QStringLiteral("Выйти из аккаунта"), this, [this] {
        AccountSession::adopt(QuestionCard::confirm(this, QStringLiteral("Выйти?"),
                                                    QStringLiteral("Выйти из аккаунта на этом компьютере?"),
                                                    QStringLiteral("Выйти"), [this] { signOut(); }, QuestionCard::Danger));
    });
    menu->addAction(icon("close"), QStringLiteral("Закрыть ВорнАрдис"), this, [this] { quitApp(); });
    menu->popup(globalPos);
}

SettingsWindow *MainWindow::openSettings(int page)
{
    if (!onMainPage())
        return nullptr;
    SettingsWindow *settings = SettingsWindow::open(this);
    if (!settings)
        return nullptr;
    connect(settings, &SettingsWindow::signOut, this, &MainWindow::signOut, Qt::UniqueConnection);
    connect(settings, &SettingsWindow::switchAccount, this, &MainWindow::switchAccount, Qt::UniqueConnection);
    connect(settings, &SettingsWindow::addAccount, this, &MainWindow::addAccount, Qt::UniqueConnection);
    connect(settings, &SettingsWindow::openUser, this, &MainWindow::openUsername, Qt::UniqueConnection);
    if (page > 0)
        settings->openPage(page);
    return settings;
}

void MainWindow::newChat(int kind)
{
    NewChatDialog::open(kind, this, [this](const QString &id) {
        if (Store::instance()->chat(id))
            openChat(id);
        else
            openWhenListed(id);
    });
}
