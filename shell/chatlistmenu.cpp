// The context menu of a chat row: pin, folders, archive, mute, read, and the destructive actions
// behind a confirmation.
#include "shell/chatlist.h"

#include "core/api.h"
#include "core/reply.h"
#include "shell/textcut.h"
#include "store/store.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include "core/accountsession.h"
#include "ui/questioncard.h"

#include <QContextMenuEvent>
#include <QJsonObject>
#include <QMenu>
#include <QUrl>

namespace {

// Folder names are cut to what the service keeps, never through the middle of an emoji.
constexpr int FolderNameLimit = 32;

// The list lives for the whole program: its question belongs to the account signed in now and
// goes, unanswered, when that account ends.
void confirm(QWidget *asker, const QString &title, const QString &text, const QString &action, std::function<void()> yes)
{
    // The answer callback is moved into the card, and the card goes straight to AccountSession, so
    // no caller has to keep a pointer to it.
    AccountSession::adopt(QuestionCard::confirm(asker, title, text, action, std::move(yes), QuestionCard::Danger));
}

} // namespace

// Opens a menu for chat rows alone. A click below the rows, on the archive entry or anywhere from
// the global search header down leaves without one.
void ChatList::contextMenuEvent(QContextMenuEvent *event)
{
    // Viewport events reach the scroll area in viewport coordinates.
    const int row = rowAt(event->pos().y());
    // With an archive entry, row 0 is that entry and the chats start at row 1; without it, row 0
    // is already a chat.
    if (row < 0 || (hasArchiveRow() && row == 0) || row >= foundHeaderRow())
        return;
    event->accept();
    // popup() returns at once while the menu stays open, so the menu has to live on the heap. It
    // deletes itself on closing, and the list as its parent covers the case where the list goes
    // first.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // chatIndex takes the archive entry out of the count, so a list row must pass through it
    // before it can index shown.
    fillMenu(*menu, shown.at(chatIndex(row)));
    menu->popup(event->globalPos());
}

// Fills the menu from the chat's state at this moment. The handlers run after this function has
// returned, so they capture ids, flags and titles by value; a captured reference to a local would
// dangle. An entry that switches something sends the opposite of the state its label was made
// from.
void ChatList::fillMenu(QMenu &menu, const Chat &chat)
{
    // Every action works on copies taken now: the list may be rebuilt while the menu is open.
    const Chat c = chat;
    const Theme &t = Theme::instance();
    const QString myId = Store::instance()->myId();
    const bool archived = c.archivedAt.isValid();
    const bool direct = c.type == QLatin1String("Direct");
    // A direct chat without a peer, or with the user as the peer, is the user's own. With myId
    // "7", a peerId of "7" or an empty one both count. Blocking and deleting are left out for it
    // further down.
    const bool saved = direct && (c.peerId.isEmpty() || c.peerId == myId);
    const QString id = c.id;
    const QString title = c.title(myId);
    // A default QColor is invalid, which is how a caller asks for the ordinary subtext colour; the
    // destructive entries pass a colour of their own.
    auto icon = [&t](const QString &name, const QColor &colour = QColor()) {
        return tintedIcon(name, colour.isValid() ? colour : t.subtext, QColor());
    };

    // Frozen here so that label and action agree: a menu that says "Открепить" sends false even if
    // the chat's pin changes while it is open.
    const bool pinned = c.isPinned;
    menu.addAction(icon(QStringLiteral("pin")),
                   pinned ? QStringLiteral("Открепить") : QStringLiteral("Закрепить"),
                   this, [id, pinned] { Store::instance()->setPinned(id, !pinned); });

    QMenu *folders = menu.addMenu(icon(QStringLiteral("folder-add")), QStringLiteral("В папку"));
    const QList<Folder> known = Store::instance()->folders;
    for (const Folder &f : known) {
        const QString label = f.emoji.isEmpty() ? f.name : f.emoji + QLatin1Char(' ') + f.name;
        QAction *a = folders->addAction(label);
        a->setCheckable(true);
        // Set before the signal is connected. The other way round, ticking a folder that already
        // holds the chat would fire toggled and save that folder just by opening the menu.
        a->setChecked(f.chatIds.contains(id));
        connect(a, &QAction::toggled, this, [f, id](bool checked) {
            // The captured folder is const inside the lambda, so the change is made on a second
            // copy and the whole folder is saved.
            Folder changed = f;
            // Removing first keeps the id from appearing twice: ticking chat b for a folder [b, a]
            // gives [a, b]. When unticked, the removal is the entire change.
            changed.chatIds.removeAll(id);
            if (checked)
                changed.chatIds.append(id);
            Store::instance()->saveFolder(changed);
        });
    }
    // The separator divides existing folders from the entry that creates one; with no folders
    // there is nothing to divide.
    if (!known.isEmpty())
        folders->addSeparator();
    folders->addAction(icon(QStringLiteral("plus")), QStringLiteral("Создать папку…"), this, [this, id] {
        auto *card = QuestionCard::askText(this, QStringLiteral("Новая папка"), QStringLiteral("Название папки"), QString(),
                                           QStringLiteral("Создать"), [id](const QString &typed) {
                                               // Trimmed before the cut, so that spaces around the
                                               // name do not use up the limit.
                                               const QString name = typed.trimmed();
                                               // A name of nothing but spaces ends here without a
                                               // message, and no folder is made.
                                               if (name.isEmpty())
                                                   return;
                                               // Only the name and the first chat are filled in.
                                               // The new folder then takes the same saveFolder path
                                               // as an edited one.
                                               Folder f;
                                               f.name = leftWhole(name, FolderNameLimit);
                                               f.chatIds = QStringList{id};
                                               Store::instance()->saveFolder(f);
                                           });
        // This card does not pass through confirm(), so it has to be handed to the account session
        // here.
        AccountSession::adopt(card);
    });

    menu.addAction(icon(archived ? QStringLiteral("unarchive") : QStringLiteral("archive")),
                   archived ? QStringLiteral("Вернуть из архива") : QStringLiteral("В архив"),
                   this, [id, archived] { Store::instance()->setArchived(id, !archived); });
    const bool muted = c.isMuted;
    menu.addAction(icon(muted ? QStringLiteral("unmute") : QStringLiteral("mute")),
                   muted ? QStringLiteral("Включить звук") : QStringLiteral("Отключить звук"),
                   this, [id, muted] { Store::instance()->setMuted(id, !muted); });
    // Offered only when there is something to mark; the other entries above the separator are
    // there for every chat.
    if (c.unreadCount > 0)
        menu.addAction(icon(QStringLiteral("checks")), QStringLiteral("Отметить прочитанным"),
                       this, [id] { Store::instance()->readAll(id); });
    menu.addSeparator();

    // Shown for every type of chat, the user's own included, unlike the entries below, which
    // depend on type, peer and role.
    menu.addAction(icon(QStringLiteral("eraser"), QColor(240, 138, 60)),
                   QStringLiteral("Очистить историю"), this, [this, id] {
                       confirm(this, QStringLiteral("Очистить историю?"),
                               QStringLiteral("Переписка пропадёт только у вас — у собеседника останется."),
                               QStringLiteral("Очистить"), [id] { Store::instance()->clearHistory(id); });
                   });

    const Person peer = chatPeer(c);
    // Blocking needs another person at the other end, so groups, channels, the user's own chat and
    // bots do not get it.
    if (direct && !saved && !peer.isBot) {
        const QString peerId = c.peerId;
        menu.addAction(icon(QStringLiteral("block"), t.danger), QStringLiteral("Заблокировать"),
                       this, [this, peerId, title] {
                           confirm(this, QStringLiteral("Заблокировать?"),
                                   QStringLiteral("%1 не сможет писать вам и звонить.").arg(title),
                                   QStringLiteral("Заблокировать"), [peerId] {
                                       // The id is encoded to stay one path segment: "a/b" becomes
                                       // "a%2Fb" instead of adding a level to the path. The
                                       // encoded form is plain ASCII, so fromLatin1 loses nothing.
                                       const QString path = QStringLiteral("/users/%1/block")
                                                                .arg(QString::fromLatin1(QUrl::toPercentEncoding(peerId)));
                                       Api::instance()->authorized(QStringLiteral("POST"), path, QJsonObject(),
                                                                   [](const Reply &reply) {
                                                                       // The handler captures nothing and looks the store
                                                                       // up when the reply arrives, so it does not rely on
                                                                       // the menu or the list still being there. The
                                                                       // problem signal carries the success text as well as
                                                                       // errors.
                                                                       Store *store = Store::instance();
                                                                       if (reply.ok())
                                                                           Q_EMIT store->problem(QStringLiteral("Заблокирован(а)"));
                                                                       else
                                                                           Q_EMIT store->problem(reply.errorText());
                                                                   });
                                   });
                       });
    }
    // An owner gets no entry for leaving; any other role in a group or channel does.
    if (!direct && c.myRole != QLatin1String("Owner")) {
        const bool channel = c.type == QLatin1String("Channel");
        menu.addAction(icon(QStringLiteral("logout"), t.danger),
                       channel ? QStringLiteral("Покинуть канал") : QStringLiteral("Покинуть группу"),
                       this, [this, id, title] {
                           confirm(this, QStringLiteral("Покинуть?"), QStringLiteral("Покинуть «%1»?").arg(title),
                                   QStringLiteral("Покинуть"), [this, id] {
                                       // Compared when the user confirms, not when the menu
                                       // opened, since another chat may have been opened in
                                       // between.
                                       if (currentId == id) {
                                           currentId.clear();
                                           // An empty id tells listeners that no chat is open. It
                                           // is sent after currentId is cleared and before the
                                           // store is asked to leave, so they do not still see the
                                           // old chat as current.
                                           Q_EMIT opened(QString());
                                       }
                                       Store::instance()->leave(id);
                                   });
                       });
    }
    // Bots are not excluded here, so a chat with a bot can be deleted although it cannot be
    // blocked.
    if (direct && !saved) {
        menu.addAction(icon(QStringLiteral("delete"), t.danger), QStringLiteral("Удалить чат"),
                       this, [this, id] {
                           confirm(this, QStringLiteral("Удалить чат?"),
                                   QStringLiteral("Чат исчезнет из списка. Переписка сохранится и вернётся, если собеседник напишет."),
                                   QStringLiteral("Удалить"), [this, id] {
                                       // The same order as for leaving: the open chat is closed
                                       // first, then deleted.
                                       if (currentId == id) {
                                           currentId.clear();
                                           Q_EMIT opened(QString());
                                       }
                                       Store::instance()->deleteChat(id);
                                   });
                       });
    }
}
