// What the profile does to people and chats: the member menu (write, rights, role, removal,
// ban), leaving, blocking, reporting, and opening or creating a direct chat. Every handler copies
// what it needs when the menu or question opens: a hub event while it is up may rebuild the panel.

#include "admin/infopanel.h"

#include "admin/managechatdialog.h"
#include "core/api.h"
#include "core/clock.h"
#include "services/restpath.h"
#include "store/store.h"
#include "ui/icons.h"
#include "ui/questioncard.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QCursor>
#include <QMenu>
#include <QPointer>

namespace {

struct Reason
{
    const char *label;
    const char *value;
};

// report() fills its combo box from this table in this order and uses the chosen index to look the
// value up again, so a label and its value must stay in one row. Picking "Насилие", index 3, sends
// "violence". Labels are read as UTF-8, values as Latin-1.
const Reason reasons[] = {
    {"Спам", "spam"},           {"Оскорбления", "abuse"},     {"Непристойное", "porn"},
    {"Насилие", "violence"},    {"Мошенничество", "fraud"},   {"Другое", "other"},
};

// yes runs only when the user said so while the panel still exists to act on it.
void ask(InfoPanel *panel, const QString &title, const QString &text, const QString &action, std::function<void()> yes)
{
    QuestionCard::confirm(panel, title, text, action, std::move(yes), QuestionCard::Danger);
}

// A menu that deletes itself once it has closed, shown without waiting for it.
QMenu *popupMenu(QWidget *parent, const char *name)
{
    // The parent has to be the panel itself: sweep() looks for visible menus among the panel's
    // direct children, and keeps the retired bodies alive while it finds one.
    auto *menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QLatin1String(name));
    return menu;
}

} // namespace

// Builds the menu from the viewer's role and rights in the current chat. Every entry runs after
// this method has returned, so the handlers capture copies and paths made here, not chatId or the
// store's objects.
void InfoPanel::memberMenu(const Person &memberRef)
{
    const Person member = memberRef; // the row holding the original may go during the menu
    const Chat *found = Store::instance()->chat(chatId);
    if (!found)
        return;
    const Chat chat = *found;
    const QString me = Store::instance()->myId();
    const bool other = member.id != me;
    const bool removable = other && member.role != QLatin1String("Owner");
    // The owner passes every test, an admin only the bits set in myAdminPermissions, anyone else
    // none. An admin with 0x80 alone gets the removal entries but not the role ones. The lambda
    // refers to the local chat, so it must not be captured by a menu handler.
    const auto may = [&chat](int right) {
        return chat.myRole == QLatin1String("Owner")
               || (chat.myRole == QLatin1String("Admin") && (chat.myAdminPermissions & right));
    };
    const bool mayAppoint = may(0x40);
    const bool mayRemove = may(0x80);

    const QString chatSegment = pathSegment(chat.id);
    const QString memberSegment = pathSegment(member.id);
    // If either segment comes out empty the path stays empty, and both the role entries and the
    // removal entries are left out, so no request is sent to a half-built address.
    const QString memberPath = chatSegment.isEmpty() || memberSegment.isEmpty()
                                   ? QString()
                                   : QStringLiteral("/chats/%1/members/%2").arg(chatSegment, memberSegment);
    // Shared by the role, removal and ban requests. The chat list is reloaded after a failure too,
    // so the panel ends up with what the server holds, whichever way the request went.
    const ReplyCallback done = guarded(this, [](const Reply &reply) {
        if (!reply.ok())
            emit Store::instance()->problem(reply.errorText());
        Store::instance()->loadChats();
    });

    const Theme &t = Theme::instance();
    QMenu *menu = popupMenu(this, "memberMenu");
    QPointer<InfoPanel> self(this);
    if (other && !member.isBot)
        menu->addAction(tintedIcon(QStringLiteral("send"), t.subtext), QStringLiteral("Написать"), this,
                       [self, id = member.id] { if (self) self->openDirect(id); });
    if (removable && mayAppoint && !memberPath.isEmpty()) {
        const auto setRole = [memberPath, done, id = member.id](const char *role) {
            Api::instance()->authorized(QStringLiteral("PUT"), memberPath + QStringLiteral("/role"),
                                        QJsonObject{{"userId", id}, {"role", QLatin1String(role)}}, done);
        };
        // An admin can have the rights edited or the role taken away; any other member that gets
        // this far is offered the role. The owner never does, because removable is false for that
        // role.
        if (member.role == QLatin1String("Admin")) {
            menu->addAction(tintedIcon(QStringLiteral("settings"), t.subtext), QStringLiteral("Права администратора…"), this,
                           [self, chat, member] {
                               if (self)
                                   ManageChatDialog::editAdmin(self, chat, member);
                           });
            menu->addAction(tintedIcon(QStringLiteral("person"), t.subtext), QStringLiteral("Снять с администраторов"), this,
                           [setRole] { setRole("Member"); });
        } else {
            menu->addAction(tintedIcon(QStringLiteral("settings"), t.subtext), QStringLiteral("Назначить администратором"), this,
                           [setRole] { setRole("Admin"); });
        }
    }
    if (removable && mayRemove && !memberPath.isEmpty()) {
        menu->addSeparator();
        const QString name = member.displayName;
        // Removal and ban differ in both path and verb: DELETE on the chat's members entry, POST
        // on its bans entry. Each asks first, and the request goes out only from the confirmed
        // question.
        const QString banPath = QStringLiteral("/chats/%1/bans/%2").arg(chatSegment, memberSegment);
        menu->addAction(tintedIcon(QStringLiteral("close"), t.danger),
                       chat.isChannel() ? QStringLiteral("Удалить из канала") : QStringLiteral("Удалить из группы"), this,
                       [self, name, memberPath, done] {
                           if (self)
                               ask(self, QStringLiteral("Удалить участника?"), QStringLiteral("Удалить %1?").arg(name),
                                   QStringLiteral("Удалить"),
                                   [memberPath, done] { Api::instance()->call(QStringLiteral("DELETE"), memberPath, done); });
                       });
        menu->addAction(tintedIcon(QStringLiteral("delete"), t.danger), QStringLiteral("Заблокировать"), this,
                       [self, name, banPath, done] {
                           if (self)
                               ask(self, QStringLiteral("Заблокировать?"),
                                   QStringLiteral("%1 будет удалён(а) и не сможет вернуться, пока его не разблокируют.").arg(name),
                                   QStringLiteral("Заблокировать"),
                                   [banPath, done] { Api::instance()->call(QStringLiteral("POST"), banPath, done); });
                       });
    }
    // Reached for the viewer's own row, since every entry needs another person, and for a bot when
    // the viewer may neither appoint nor remove. The menu was never shown, so it has not closed
    // and would not delete itself.
    if (menu->actions().isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(QCursor::pos());
}

// The label follows blocked as it is when the menu opens, while toggleBlock() reads it again on
// the click. The anchor only serves to place the menu and is not captured, so it may go while the
// menu is up.
void InfoPanel::moreMenu(QWidget *anchor, const QString &peerId, const QString &title, const QString &chat)
{
    const Theme &t = Theme::instance();
    QMenu *menu = popupMenu(this, "moreMenu");
    QPointer<InfoPanel> self(this);
    menu->addAction(tintedIcon(QStringLiteral("delete"), t.danger),
                   blocked ? QStringLiteral("Разблокировать") : QStringLiteral("Заблокировать"), this,
                   [self, peerId, title] { if (self) self->toggleBlock(peerId, title); });
    menu->addAction(tintedIcon(QStringLiteral("info"), t.danger), QStringLiteral("Пожаловаться"), this,
                   [self, peerId, chat] { if (self) self->report(peerId, chat); });
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height() + 4)));
}

void InfoPanel::leaveChat(const QString &id, const QString &title, bool channel)
{
    // The id is the one the question was asked about: the panel may have moved to another target
    // by the time the user answers, so the handler must not read chatId.
    ask(this, channel ? QStringLiteral("Покинуть канал?") : QStringLiteral("Покинуть группу?"),
        QStringLiteral("Покинуть «%1»?").arg(title), QStringLiteral("Покинуть"), [this, id] {
            emit closeAsked();
            Store::instance()->leave(id);
        });
}

void InfoPanel::toggleBlock(const QString &peerId, const QString &title)
{
    const QString segment = pathSegment(peerId);
    if (segment.isEmpty())
        return;
    // The state asked for is decided now, from what the user saw; the answer sets it, so two
    // quick clicks both block instead of blocking and unblocking again.
    const bool block = !blocked;
    // Only blocking asks for confirmation; unblocking is sent at once.
    if (block)
        ask(this, QStringLiteral("Заблокировать?"), QStringLiteral("%1 не сможет писать вам и звонить.").arg(title),
            QStringLiteral("Заблокировать"), [this, segment, peerId] { setBlocked(segment, peerId, true); });
    else
        setBlocked(segment, peerId, false);
}

// The flag changes only after a successful answer; a failed request reports the problem and leaves
// it as it was.
void InfoPanel::setBlocked(const QString &segment, const QString &peerId, bool block)
{
    const QString askedUser = peerId;
    Api::instance()->call(block ? QStringLiteral("POST") : QStringLiteral("DELETE"), QStringLiteral("/users/%1/block").arg(segment),
                          guarded(this, [this, block, askedUser](const Reply &reply) {
                              if (!reply.ok()) {
                                  emit Store::instance()->problem(reply.errorText());
                                  return;
                              }
                              // Compared by person and not by targetSerial, so an answer still
                              // counts if the user walked away and came back to the same profile.
                              if (currentChat().peerId != askedUser)
                                  return; // the panel shows someone else by now
                              const QJsonValue field = reply.data().toObject().value(QStringLiteral("blocked"));
                              // A boolean from the server wins over the state asked for. After a
                              // block request, an answer without the field gives true, and one
                              // with "blocked": false gives false.
                              blocked = field.isBool() ? field.toBool() : block;
                              rebuild();
                          }));
}

void InfoPanel::report(const QString &peerId, const QString &chat)
{
    QStringList labels;
    for (const Reason &r : reasons)
        labels << QString::fromUtf8(r.label);
    auto *choice = new QComboBox;
    choice->addItems(labels);
    // The question is answered long after this method returned. The pointer turns null if the box
    // was destroyed by then, and in that case nothing is sent.
    QPointer<QComboBox> picked(choice);
    QuestionCard *card = QuestionCard::ask(
        this, QStringLiteral("Жалоба"), QStringLiteral("Причина:"),
        {{QStringLiteral("Отмена"), QuestionCard::No, QuestionCard::Plain},
         {QStringLiteral("OK"), QuestionCard::Yes, QuestionCard::Primary}},
        [this, picked, peerId, chat](int answer) {
            if (answer != QuestionCard::Yes || !picked)
                return;
            // A combo box with no selection reports -1; the range check turns that into an empty
            // reason instead of reading outside the table.
            const int index = picked->currentIndex();
            const QString reason = index >= 0 && index < int(std::size(reasons)) ? QString::fromLatin1(reasons[index].value)
                                                                                  : QString();
            Api::instance()->authorized(QStringLiteral("POST"), QStringLiteral("/reports"),
                                        QJsonObject{{"targetUserId", peerId}, {"reason", reason}, {"chatId", chat}},
                                        guarded(this, [this](const Reply &reply) {
                                            if (reply.cancelled)
                                                return;
                                            QuestionCard::inform(this, QStringLiteral("Жалоба"),
                                                                 reply.ok() ? QStringLiteral("Жалоба отправлена. Спасибо!")
                                                                            : reply.errorText());
                                        }));
        });
    card->addField(choice);
}

// Opens the direct chat with a person, creating it if the store has none. Creation has two waits:
// first for the server's answer with the chat id, then for the store to list that chat.
// waitingDirect names the person during both and is cleared on every way out.
void InfoPanel::openDirect(const QString &target)
{
    const Store *store = Store::instance();
    if (target.isEmpty() || target == store->myId())
        return;
    for (const Chat &c : store->chats)
        if (c.isDirect() && c.peerId == target) {
            emit openChat(c.id);
            return;
        }
    // One wait per person: further clicks while the chat is being created add nothing.
    if (waitingDirect == target)
        return;
    // A click on someone else replaces the earlier wait, so its listener and timer must go first,
    // or the earlier chat would still open.
    disconnect(directWait);
    directTimer->stop();
    waitingDirect = target;
    Api::instance()->authorized(QStringLiteral("POST"), QStringLiteral("/chats/direct"), QJsonObject{{"targetUserId", target}},
                                guarded(this, [this, target](const Reply &reply) {
                                    // After clicking A and then B, the answer for A finds B here
                                    // and returns, leaving B's wait untouched.
                                    if (waitingDirect != target)
                                        return;
                                    if (!reply.ok()) {
                                        waitingDirect.clear();
                                        emit Store::instance()->problem(reply.errorText());
                                        return;
                                    }
                                    const QString id = reply.data().toObject().value(QStringLiteral("id")).toString();
                                    // Reloaded before the id is checked, so a chat created without
                                    // a usable id in the answer can still show up in the list.
                                    Store::instance()->loadChats();
                                    if (id.isEmpty()) {
                                        waitingDirect.clear();
                                        emit Store::instance()->problem(QStringLiteral("Чат не открылся: сервер ответил без его номера"));
                                        return;
                                    }
                                    // chatsChanged fires for any change of the list, so the
                                    // handler stays connected until the store knows this id.
                                    // openChat is emitted only then, and disconnecting keeps later
                                    // changes from opening the chat again.
                                    directWait = connect(Store::instance(), &Store::chatsChanged, this, [this, id] {
                                        if (!Store::instance()->chat(id))
                                            return;
                                        disconnect(directWait);
                                        directTimer->stop();
                                        waitingDirect.clear();
                                        emit openChat(id);
                                    });
                                    // The limit of 15000 ms counts from the server's answer, not
                                    // from the click. When it runs out, the timeout handler drops
                                    // the connection and clears waitingDirect, so another click
                                    // can try again.
                                    directTimer->start(directWaitMs);
                                }));
}
