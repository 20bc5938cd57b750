// What the profile fetches besides the store's chat list: the person's record, away status,
// gifts, whether I blocked them, and a group's invite link.

#include "admin/infopanel.h"

#include "core/api.h"
#include "core/jsonread.h"
#include "services/restpath.h"
#include "store/store.h"

namespace {

// The owner passes whatever right is asked for; an admin needs the bit set in myAdminPermissions,
// and all other roles fail. With right 0x10, permissions 0x50 give 0x10 and pass, while 0x40 gives
// 0 and fails.
bool mayManage(const Chat &chat, int right)
{
    if (chat.myRole == QLatin1String("Owner"))
        return true;
    return chat.myRole == QLatin1String("Admin") && (chat.myAdminPermissions & right);
}

} // namespace

// Returned by value, so the result stays usable while the store reloads. The result may lack an
// id: a person without a direct chat gets a composed Chat carrying only a peerId.
Chat InfoPanel::currentChat() const
{
    const Store *store = Store::instance();
    if (userId.isEmpty()) {
        const Chat *c = store->chat(chatId);
        return c ? *c : Chat();
    }
    for (const Chat &c : store->chats)
        if (c.isDirect() && c.peerId == userId)
            return c;
    Chat composed;
    composed.type = QStringLiteral("Direct");
    composed.peerId = userId;
    Person person;
    // Sources go from weakest to strongest: the member record of the first chat that lists this
    // person, then the fetched profile, which replaces that record whole, then the saved contact
    // name over either.
    for (const Chat &c : store->chats) {
        const auto it = c.members.constFind(userId);
        if (it != c.members.constEnd()) {
            person = it.value();
            break;
        }
    }
    if (!user.isEmpty())
        person = parsePerson(user);
    const QString saved = store->contactNames.value(userId);
    if (!saved.trimmed().isEmpty())
        person.displayName = saved;
    // Set after parsePerson has replaced the record, so that the id always agrees with the key
    // used in members.
    person.id = userId;
    composed.members.insert(userId, person);
    composed.avatarUrl = person.avatarUrl;
    return composed;
}

void InfoPanel::loadExtras()
{
    const Chat chat = currentChat();
    // A composed chat has no id but does have a peerId, so both must be empty before there is
    // nothing to ask about.
    if (chat.id.isEmpty() && chat.peerId.isEmpty())
        return;
    const QString askedChat = chatId;
    const QString askedUser = userId;
    const quint64 serial = targetSerial;
    // An answer counts only for the target it was asked for: same chat, same person, same visit.
    auto current = [this, askedChat, askedUser, serial] {
        return serial == targetSerial && askedChat == chatId && askedUser == userId;
    };
    Api *api = Api::instance();
    // The saved chat is direct too, so it skips this branch and also fails the test further down:
    // nothing is fetched for it.
    if (chat.isDirect() && !chat.isSaved(Store::instance()->myId())) {
        const QString peer = pathSegment(chat.peerId);
        if (peer.isEmpty())
            return;
        api->call(QStringLiteral("GET"), QStringLiteral("/users/") + peer, guarded(this, [this, current](const Reply &reply) {
            if (!current() || !reply.ok())
                return;
            user = reply.data().toObject();
            rebuild();
        }));
        // Reset before asking, so a status from an earlier load does not linger if no answer
        // comes.
        away = away::Public();
        away::fetch(this, chat.peerId, [this, current](const away::Public &record) {
            if (!current())
                return;
            away = record;
            if (record.hasBusiness || !record.kind.isEmpty())
                rebuild();
        });
        api->call(QStringLiteral("GET"), QStringLiteral("/gifts/user/") + peer, guarded(this, [this, current](const Reply &reply) {
            if (!current() || !reply.ok())
                return;
            gifts = reply.data().toArray();
            if (!gifts.isEmpty())
                rebuild();
        }));
        api->call(QStringLiteral("GET"), QStringLiteral("/users/%1/block").arg(peer), guarded(this, [this, current](const Reply &reply) {
            if (!current() || !reply.ok())
                return;
            // An answer that is not a boolean counts as not blocked.
            blocked = reply.data().toBool(false);
            rebuild();
        }));
        return;
    }
    if (!chat.isDirect() && mayManage(chat, 0x10)) {
        const QString id = pathSegment(askedChat);
        if (id.isEmpty())
            return;
        api->call(QStringLiteral("GET"), QStringLiteral("/chats/%1/invite").arg(id), guarded(this, [this, current](const Reply &reply) {
            if (!current() || !reply.ok())
                return;
            inviteLink = reply.data().toObject().value(QStringLiteral("url")).toString();
            rebuild();
        }));
    }
}
