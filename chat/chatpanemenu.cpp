// The chat's menu from the header: information, search, the scheduled list, group calls and live
// streams, the mute, pin and archive switches, clearing the history, blocking the peer, and
// deleting or leaving the chat.

#include "chat/chatpane.h"

#include "chat/chatheader.h"
#include "chat/searchbar.h"
#include "core/accountsession.h"
#include "core/api.h"
#include "services/restpath.h"
#include "store/store.h"
#include "ui/icons.h"
#include "ui/questioncard.h"
#include "ui/theme.h"

#include <QMenu>

#include <functional>

namespace {

// Builds a fresh menu at each request, so its rows and labels follow the chat's state at that
// moment. chatMenu owns the showing and fillChatMenu decides the rows by the chat's kind, the
// user's role and the peer. Rows work on values copied out of the chat while the menu is built,
// because their actions run later. Clearing, blocking, deleting and leaving pass through confirm
// first, while unblocking and the mute, pin and archive switches act at once. Requests to the
// service report failures through the store's problem signal.
bool isOwnerOrAdmin(const Chat &c)
{
    return c.myRole == QLatin1String("Owner") || c.myRole == QLatin1String("Admin");
}

// The pane stays for the whole run: its question goes with the account it was asked for, and yes
// runs only if it is answered while that account is still signed in.
void confirm(QWidget *parent, const QString &title, const QString &text, std::function<void()> yes)
{
    AccountSession::adopt(QuestionCard::ask(parent, title, text,
                                            {{QStringLiteral("Нет"), QuestionCard::No}, {QStringLiteral("Да"), QuestionCard::Yes, QuestionCard::Primary}},
                                            [yes = std::move(yes)](int answer) {
                                                // Any answer other than Yes leaves everything as it
                                                // is.
                                                if (answer == QuestionCard::Yes)
                                                    yes();
                                            }));
}

} // namespace

// The point is where the menu's top right corner should be, in the screen coordinates that
// QMenu::popup takes.
void ChatPane::chatMenu(const QPoint &at)
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // WA_DeleteOnClose works only for a menu that gets closed. This one was never shown, so it is
    // deleted by hand.
    if (!fillChatMenu(menu, at)) {
        delete menu;
        return;
    }
    // Moved left by its own width: with x at 500 and a menu 220 wide, it opens at 280. The size is
    // known only after the rows are in.
    menu->popup(QPoint(at.x() - menu->sizeHint().width(), at.y()));
}

// Returns false, with no rows added, when the chat is not in the store. The point is passed on for
// the group call and live stream rows.
bool ChatPane::fillChatMenu(QMenu *menuPtr, const QPoint &at)
{
    QMenu &menu = *menuPtr;
    Store *store = Store::instance();
    const Chat *c = store->chat(chatId);
    if (!c)
        return false;
    const QString me = store->myId();
    // Copied by value for the actions below, which must not hold c: the store may have changed by
    // the time a row is clicked.
    const QString id = c->id;
    const QString title = c->title(me);
    const QString peer = c->peerId;
    const bool muted = c->isMuted;
    const bool pinned = c->isPinned;
    const bool archived = c->archivedAt.isValid();
    const bool direct = c->isDirect();
    const bool channel = c->isChannel();
    const bool saved = c->isSaved(me);
    // True only for a direct chat with somebody else, so the saved chat gets neither the profile
    // label nor the block row.
    const bool withOther = direct && !peer.isEmpty() && peer != me;
    const bool peerIsBot = c->members.value(peer).isBot;
    const bool admin = isOwnerOrAdmin(*c);
    const bool owner = c->myRole == QLatin1String("Owner");

    const Theme &t = Theme::instance();
    // The connection has the pane as its context, so the action is dropped if the pane goes. The
    // helper captures locals by reference and may be used only within this method, while the
    // actions given to it must capture by value.
    auto add = [&](const QString &icon, const QString &text, bool danger, auto action) {
        QAction *a = menu.addAction(tintedIcon(icon, danger ? t.danger : t.subtext, QColor()), text);
        connect(a, &QAction::triggered, this, action);
        return a;
    };

    const QString info = withOther ? QStringLiteral("Профиль")
                         : saved   ? QStringLiteral("Сведения")
                         : channel ? QStringLiteral("О канале")
                                   : QStringLiteral("О группе");
    add(QStringLiteral("info"), info, false, [this] { Q_EMIT infoAsked(); });
    // The key is checked at the click, since the menu can outlast the conversation it was opened
    // over.
    add(QStringLiteral("search"), QStringLiteral("Поиск по переписке"), false, [this] {
        if (!currentKey.isEmpty())
            searchBar->open(currentKey);
    });
    // The service keeps scheduled messages per chat, never per comment thread.
    if (!currentKey.startsWith(QLatin1String("c:")))
        add(QStringLiteral("alarm"), QStringLiteral("Отложенные сообщения"), false, [this] { scheduledList(); });
    // Calls are for groups, open to every member. Live streams are for groups and channels, but
    // only for their owner and admins.
    if (!direct && !channel)
        add(QStringLiteral("phone"), QStringLiteral("Групповой звонок"), false,
            [this, at] { startGroupCall(GroupCall::Mode::Call, at); });
    if (!direct && admin)
        add(QStringLiteral("video"), QStringLiteral("Начать трансляцию"), false,
            [this, at] { startGroupCall(GroupCall::Mode::LiveHost, at); });
    menu.addSeparator();

    // Asks for the opposite of the state the label was made from, so a click does what the row
    // says even if the state changed while the menu was open. Pin and archive work the same way.
    add(muted ? QStringLiteral("unmute") : QStringLiteral("mute"),
        muted ? QStringLiteral("Включить уведомления") : QStringLiteral("Без звука"), false,
        [id, muted] { Store::instance()->setMuted(id, !muted); });
    add(QStringLiteral("pin"), pinned ? QStringLiteral("Открепить чат") : QStringLiteral("Закрепить чат"), false,
        [id, pinned] { Store::instance()->setPinned(id, !pinned); });
    add(archived ? QStringLiteral("unarchive") : QStringLiteral("archive"),
        archived ? QStringLiteral("Вернуть из архива") : QStringLiteral("В архив"), false,
        [id, archived] { Store::instance()->setArchived(id, !archived); });
    menu.addSeparator();

    add(QStringLiteral("delete"), QStringLiteral("Очистить историю"), false, [this, id] {
        confirm(this, QStringLiteral("Очистить историю?"),
                QStringLiteral("Переписка пропадёт только у вас — у собеседника останется."), [this, id] {
            const QString segment = pathSegment(id);
            // Without a usable segment the path would no longer name a chat, so nothing is
            // requested.
            if (segment.isEmpty())
                return;
            Api::instance()->call(QStringLiteral("DELETE"), QStringLiteral("/chats/%1/messages").arg(segment),
                                  guarded(this, [id](const Reply &reply) {
                if (!reply.ok()) {
                    Q_EMIT Store::instance()->problem(reply.errorText());
                    return;
                }
                // Messages and chat list are fetched again only after the service has agreed; on
                // failure the history stays on screen.
                Store::instance()->loadMessages(id);
                Store::instance()->loadChats();
            }));
        });
    });
    if (withOther && !peerIsBot) {
        add(QStringLiteral("lock"), peerBlocked ? QStringLiteral("Разблокировать") : QStringLiteral("Заблокировать"), true,
            [this, peer, title] {
            const bool unblock = peerBlocked;
            // Holds its own copy of unblock because it may run much later, once the question has
            // been answered.
            auto toggle = [this, peer, unblock] {
                const QString segment = pathSegment(peer);
                if (segment.isEmpty())
                    return;
                // Both directions use the same path: DELETE lifts the block and POST sets it.
                Api::instance()->call(unblock ? QStringLiteral("DELETE") : QStringLiteral("POST"),
                                      QStringLiteral("/users/%1/block").arg(segment), guarded(this, [this](const Reply &reply) {
                    if (!reply.ok()) {
                        Q_EMIT Store::instance()->problem(reply.errorText());
                        return;
                    }
                    peerBlocked = !peerBlocked;
                    Q_EMIT Store::instance()->problem(peerBlocked ? QStringLiteral("Заблокирован(а)")
                                                                  : QStringLiteral("Разблокирован(а)"));
                }));
            };
            // Only blocking asks first; lifting a block runs straight away.
            if (unblock)
                toggle();
            else
                confirm(this, QStringLiteral("Заблокировать?"), QStringLiteral("%1 не сможет писать вам и звонить.").arg(title),
                        toggle);
        });
    }
    if (direct) {
        add(QStringLiteral("delete"), QStringLiteral("Удалить переписку"), true, [this, id, title] {
            // On yes the pane leaves the chat before the store deletes it. The id was captured
            // earlier, so the deletion does not depend on what the pane holds by then. Leaving a
            // group or channel below follows the same order.
            confirm(this, QStringLiteral("Удалить переписку?"), QStringLiteral("Удалить переписку с %1?").arg(title), [this, id] {
                openChat(QString());
                Q_EMIT closedByEsc();
                Store::instance()->deleteChat(id);
            });
        });
    } else if (!owner) {
        add(QStringLiteral("logout"), channel ? QStringLiteral("Покинуть канал") : QStringLiteral("Покинуть группу"), true,
            [this, id, title] {
            confirm(this, QStringLiteral("Покинуть?"), QStringLiteral("Покинуть «%1»?").arg(title), [this, id] {
                openChat(QString());
                Q_EMIT closedByEsc();
                Store::instance()->leave(id);
            });
        });
    }
    return true;
}
