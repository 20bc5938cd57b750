// Read marks, archive/mute/pin, deleting, clearing and leaving chats, new chats and folders.

#include "store/store.h"

#include "core/api.h"
#include "core/hub.h"
#include "core/reply.h"
#include "store/storepaths.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

// Clears the unread counts held here first and then tells the service how far the user has read. A
// comments key takes its own path and returns early: it changes no counts and sends a REST call,
// while a chat or topic goes through the hub.
void Store::markRead(const QString &key)
{
    const QList<Message> &list = messages(key);
    QString chatId;
    QString parentId;
    if (splitCommentsKey(key, &chatId, &parentId)) {
        // Walks from the newest comment back to the first confirmed one that is not the thread
        // head, and reports its sentAt. The user's own comments count here, unlike in the chat
        // branch below. A thread with only its head and pending comments sends nothing.
        for (auto it = list.crbegin(); it != list.crend(); ++it) {
            if (it->pending || it->isThreadHead)
                continue;
            Api::instance()->authorized(QStringLiteral("POST"),
                                        QStringLiteral("/chats/%1/messages/%2/comments/read").arg(pathPart(chatId), pathPart(parentId)),
                                        QJsonObject{{"upTo", it->sentAt}}, [](const Reply &) {});
            return;
        }
        return;
    }
    const QString mine = myId();
    const Message *newest = nullptr;
    // The read mark goes to the newest confirmed message of somebody else. With A from another
    // user, then B of one's own, then C pending, that is A.
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        if (!it->pending && it->senderId != mine) {
            newest = &*it;
            break;
        }
    }
    // Copied because newest points into the history, and slots run by the signals below may change
    // that list. From here on newest only tells whether there was such a message.
    const Message target = newest ? *newest : Message();
    Chat *c = findChat(key);
    bool hadUnread = false;
    QString groupId = key;
    if (c) {
        if (c->unreadCount > 0) {
            c->unreadCount = 0;
            hadUnread = true;
            Q_EMIT chatsChanged();
        }
        // For a topic the counts to add up are those of its parent group. The general topic shares
        // the group's id, so key already names the group there.
        if (!c->parentChatId.isEmpty() && c->parentChatId != c->id)
            groupId = c->parentChatId;
    }
    const auto topicList = topics.find(groupId);
    if (topicList != topics.end()) {
        // findChat looks in chats first, so for a general topic c is the group's row and the
        // topic's own entry still has its count. Example: general 3 and another topic 4 make 7 on
        // the group; the group is set to 0 above, the general topic to 0 here, and the recount
        // gives the group 4.
        for (Chat &topic : *topicList)
            if (topic.id == key)
                topic.unreadCount = 0;
        recountGroupUnread(groupId);
        Q_EMIT topicsChanged(groupId);
        Q_EMIT chatsChanged();
    }
    // Calling again with the same newest message and nothing unread sends nothing, so repeated
    // calls from a view stay cheap.
    if (newest && (hadUnread || lastReadSent.value(key) != target.id)) {
        lastReadSent.insert(key, target.id);
        Hub::instance()->markRead(key, target.id, target.sentAt);
    }
}

// Works from the chat's lastMessage instead of its history, so the messages need not be loaded.
// The mark goes through the hub while it is connected and by REST otherwise.
void Store::readAll(const QString &chatId)
{
    Chat *c = findChat(chatId);
    if (!c || !c->hasLastMessage)
        return;
    c->unreadCount = 0;
    const Message last = c->lastMessage;
    Q_EMIT chatsChanged();
    if (Hub::instance()->isConnected()) {
        Hub::instance()->markRead(chatId, last.id, last.sentAt);
        return;
    }
    Api::instance()->authorized(QStringLiteral("POST"),
                                QStringLiteral("/chats/%1/messages/%2/read?sentAt=%3")
                                    .arg(pathPart(chatId), pathPart(last.id), pathPart(last.sentAt)),
                                QJsonObject(), [](const Reply &) {});
}

// Shared end of the archive, mute and pin requests. Those change the local chat before the service
// answers, so a refusal has to reload the chats to replace the state already shown.
void Store::actionReply(const Reply &reply)
{
    if (reply.ok())
        return;
    Q_EMIT problem(reply.errorText());
    loadChats();
}

void Store::setArchived(const QString &chatId, bool archived)
{
    if (Chat *c = findChat(chatId)) {
        // An invalid time stands for a chat that is not archived.
        c->archivedAt = archived ? Clock::instance().nowUtc() : QDateTime();
        Q_EMIT chatsChanged();
    }
    Api::instance()->authorized(QStringLiteral("PUT"), QStringLiteral("/chats/%1/archive").arg(pathPart(chatId)),
                                QJsonObject{{"archived", archived}},
                                forThisAccount([this](const Reply &reply) { actionReply(reply); }));
}

void Store::setMuted(const QString &chatId, bool muted)
{
    if (Chat *c = findChat(chatId)) {
        c->isMuted = muted;
        Q_EMIT chatsChanged();
    }
    Api::instance()->authorized(QStringLiteral("PUT"), QStringLiteral("/chats/%1/mute").arg(pathPart(chatId)),
                                QJsonObject{{"muted", muted}},
                                forThisAccount([this](const Reply &reply) { actionReply(reply); }));
}

void Store::setPinned(const QString &chatId, bool pinned)
{
    if (Chat *c = findChat(chatId)) {
        c->isPinned = pinned;
        // sortChats orders pinned chats by pinnedAt, latest first, so a chat pinned now goes to
        // the top. For an unpinned chat the sort ignores this time and uses its activity. Sorting
        // comes before the signal because views read chats in its order.
        c->pinnedAt = Clock::instance().nowUtc();
        sortChats();
        Q_EMIT chatsChanged();
    }
    Api::instance()->authorized(QStringLiteral("PUT"), QStringLiteral("/chats/%1/pin").arg(pathPart(chatId)),
                                QJsonObject{{"pinned", pinned}},
                                forThisAccount([this](const Reply &reply) { actionReply(reply); }));
}

// Deleting and leaving wait for the service: the chat stays listed until the reply is ok, so a
// failure has nothing to restore.
void Store::removeChatReply(const QString &chatId, const Reply &reply)
{
    if (!reply.ok()) {
        Q_EMIT problem(reply.errorText());
        return;
    }
    chats.removeIf([&](const Chat &c) { return c.id == chatId; });
    // The stamp must change along with the list, or a view that built rows from the removed
    // history would take them for still valid.
    reshaped(chatId);
    history.remove(chatId);
    Q_EMIT chatsChanged();
}

void Store::deleteChat(const QString &chatId)
{
    Api::instance()->call(QStringLiteral("DELETE"), QStringLiteral("/chats/%1").arg(pathPart(chatId)),
                          forThisAccount([this, chatId](const Reply &reply) { removeChatReply(chatId, reply); }));
}

void Store::leave(const QString &chatId)
{
    Api::instance()->authorized(QStringLiteral("POST"), QStringLiteral("/chats/%1/leave").arg(pathPart(chatId)),
                                QJsonObject(),
                                forThisAccount([this, chatId](const Reply &reply) { removeChatReply(chatId, reply); }));
}

void Store::clearHistory(const QString &chatId)
{
    Api::instance()->call(QStringLiteral("DELETE"), QStringLiteral("/chats/%1/messages").arg(pathPart(chatId)),
                          forThisAccount([this, chatId](const Reply &reply) {
        if (!reply.ok()) {
            Q_EMIT problem(reply.errorText());
            return;
        }
        // Nothing is emptied locally; both the messages and the chat list are asked for again once
        // the service has cleared them.
        loadMessages(chatId);
        loadChats();
    }));
}

void Store::creationReply(const Reply &reply, const std::function<void(const QString &)> &done)
{
    // A missing, empty or non-string id counts as a failure. done still runs then, with an empty
    // string, which is how the caller learns that no chat was made.
    const QJsonValue id = reply.data().toObject().value(QLatin1String("id"));
    const QString chatId = id.isString() ? id.toString() : QString();
    if (chatId.isEmpty())
        Q_EMIT problem(reply.errorText());
    loadChats();
    done(chatId);
}

void Store::createChannel(const QString &name, const QString &description,
                          std::function<void(const QString &)> done)
{
    // Not wrapped in forThisAccount, which drops a cancelled reply silently: done would then never
    // run.
    Api::instance()->authorized(QStringLiteral("POST"), QStringLiteral("/chats/channel"),
                                QJsonObject{{"name", name}, {"description", description}},
                                [this, done = std::move(done)](const Reply &reply) {
        // The caller's callback runs exactly once, also when the account ended meanwhile (the
        // reply is then cancelled, and nothing was made for the account that follows).
        if (reply.cancelled) {
            done(QString());
            return;
        }
        creationReply(reply, done);
    });
}

void Store::createGroup(const QString &name, const QStringList &memberIds,
                        std::function<void(const QString &)> done)
{
    Api::instance()->authorized(QStringLiteral("POST"), QStringLiteral("/chats/group"),
                                QJsonObject{{"name", name},
                                            {"description", QString()},
                                            {"memberIds", QJsonArray::fromStringList(memberIds)},
                                            {"isPublic", false}},
                                [this, done = std::move(done)](const Reply &reply) {
        if (reply.cancelled) {
            done(QString());
            return;
        }
        creationReply(reply, done);
    });
}

// Adds or replaces by id. A folder without an id is new and gets one here, so the local entry and
// the posted one carry the same id. The list changes at once, before the service answers.
void Store::saveFolder(Folder folder)
{
    if (folder.id.isEmpty())
        folder.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool found = false;
    for (Folder &existing : folders) {
        if (existing.id == folder.id) {
            existing.name = folder.name;
            existing.emoji = folder.emoji;
            existing.chatIds = folder.chatIds;
            found = true;
            break;
        }
    }
    if (!found)
        folders.append(folder);
    Q_EMIT foldersChanged();
    Api::instance()->authorized(QStringLiteral("POST"), QStringLiteral("/folders"), folder.toJson(),
                                forThisAccount([this](const Reply &reply) {
        if (reply.ok())
            return;
        Q_EMIT problem(reply.errorText());
        // The local list already holds the refused change, so the folders are fetched again.
        fetchFolders();
    }));
}
