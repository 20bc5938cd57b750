// Server events of the realtime hub, merged into the state.

#include "store/store.h"

#include "core/jsonread.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

QString str(const QJsonObject &o, const char *key)
{
    return jsonString(o, key);
}

// A missing key and a value that is not a JSON boolean both read as false, so the text "true" or
// the number 1 does not set the flag.
bool flag(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toBool(false);
}

QList<Reaction> readReactions(const QJsonObject &event, const QString &myId)
{
    // The message reader already knows how reactions read; borrow it.
    return parseMessage(QJsonObject{{"reactions", event.value(QLatin1String("reactions"))}}, myId).reactions;
}

} // namespace

// Compares the event name with the known targets in turn and hands the first argument to the
// matching handler. Names are matched exactly, and a name that matches nothing falls through
// without touching the state.
void Store::onHubEvent(const QString &target, const QJsonArray &arguments)
{
    if (target == QLatin1String("UserOnline")) {
        // This event carries the user id itself as a string, while the events below carry an
        // object. It therefore has to be handled before the argument is read as an object. An
        // argument that is not a string becomes an empty id, which onUserPresence ignores.
        const QJsonValue first = arguments.at(0);
        onUserPresence(first.isString() ? first.toString() : QString(), true);
        return;
    }
    const QJsonObject event = arguments.at(0).toObject();
    if (target == QLatin1String("UserOffline"))
        return onUserPresence(str(event, "userId"), false);
    if (target == QLatin1String("UserUpdated"))
        return onUserUpdated(event);
    if (target == QLatin1String("ReceiveComment"))
        return onComment(event, true);
    if (target == QLatin1String("CommentEdited"))
        return onComment(event, false);
    if (target == QLatin1String("CommentDeleted"))
        return onCommentDeleted(event);
    if (target == QLatin1String("CommentReacted"))
        return onCommentReacted(event);
    if (target == QLatin1String("TopicCreated") || target == QLatin1String("TopicUpdated")) {
        // The event is used only as a signal: the parent's whole topic list is fetched again, so a
        // repeated or late event does no harm beyond another request.
        const QString parent = str(event, "parentChatId");
        if (!parent.isEmpty())
            loadTopics(parent);
        return;
    }
    if (target == QLatin1String("TopicDeleted")) {
        // Here the group is taken from chatId, not from parentChatId as in the two events above.
        const QString id = str(event, "chatId");
        if (!id.isEmpty())
            loadTopics(id);
        return;
    }

    // The remaining events name a chat; without one they mean nothing.
    static const QSet<QString> chatEvents{
        QStringLiteral("ReceiveMessage"), QStringLiteral("MessageEdited"), QStringLiteral("MessageDeleted"),
        QStringLiteral("MessageReacted"), QStringLiteral("MessagePinned"), QStringLiteral("MessageUnpinned"),
        QStringLiteral("ChatStateChanged"), QStringLiteral("ChatRead"), QStringLiteral("MessageRead"),
        QStringLiteral("TypingStarted"), QStringLiteral("TypingStopped")};
    // Every name tested below must also be in this set, or its branch is never reached. A new chat
    // event needs both entries.
    if (!chatEvents.contains(target) || str(event, "chatId").isEmpty())
        return;
    if (target == QLatin1String("ReceiveMessage"))
        onReceiveMessage(event);
    else if (target == QLatin1String("MessageEdited"))
        onMessageEdited(event);
    else if (target == QLatin1String("MessageDeleted"))
        onMessageDeleted(event);
    else if (target == QLatin1String("MessageReacted"))
        onMessageReacted(event);
    else if (target == QLatin1String("MessagePinned"))
        onMessagePinned(event);
    else if (target == QLatin1String("MessageUnpinned"))
        loadChats();
    else if (target == QLatin1String("ChatStateChanged"))
        onChatStateChanged(event);
    else if (target == QLatin1String("ChatRead"))
        onChatRead(event);
    else if (target == QLatin1String("MessageRead"))
        onMessageRead(event);
    else if (target == QLatin1String("TypingStarted"))
        onTyping(event, true);
    else if (target == QLatin1String("TypingStopped"))
        onTyping(event, false);
}

// Updates the copies of the last message and the unread counts first, then the loaded history, and
// raises the incoming signal after that, so that its receivers find the message already merged.
void Store::onReceiveMessage(const QJsonObject &event)
{
    const QString mine = myId();
    const Message m = parseMessage(event, mine);
    const QString chatId = str(event, "chatId");
    Chat *c = findChat(chatId);
    // A message for a chat not known here is not kept; the chat list is fetched again and brings
    // the chat in. No incoming signal is raised for it.
    if (!c) {
        loadChats();
        return;
    }
    const bool fromOther = m.senderId != mine;
    c->lastMessage = m;
    c->hasLastMessage = true;
    // A message of ours, perhaps sent from another device, does not count as unread.
    if (fromOther)
        ++c->unreadCount;
    // The message ends its sender's typing mark at once instead of waiting for it to expire. An
    // entry left empty here is erased later by sweepTyping.
    const auto typers = typing.find(chatId);
    if (typers != typing.end())
        typers->remove(m.senderId);
    // Copied after the last message and the count were updated, so the notification shows both.
    // The name, picture and mute setting replaced further down change only this copy, not the
    // stored chat.
    Chat notification = *c;
    const bool isTopic = c->isTopic();
    const QString groupId = isTopic ? c->parentChatId : c->id;
    const auto topicList = topics.find(groupId);
    if (topicList != topics.end()) {
        for (Chat &topic : *topicList) {
            // Only the entry with the group's own id, the general topic, is updated here, because
            // it is a separate copy of the group's chat. A real topic has already been updated
            // through c, and doing it again would count the message twice.
            if (topic.id != chatId || topic.isTopic())
                continue;
            topic.lastMessage = m;
            topic.hasLastMessage = true;
            if (fromOther)
                ++topic.unreadCount;
        }
        if (isTopic) {
            // A message in a topic also becomes the last message of its group. The notification is
            // then labelled with both: topic "News" in group "Work" gives "Work · News", with the
            // group's picture and mute setting.
            if (Chat *group = groupChat(groupId)) {
                group->lastMessage = m;
                group->hasLastMessage = true;
                notification.name = group->name + QStringLiteral(" \u00B7 ") + notification.name;
                notification.avatarUrl = group->avatarUrl;
                notification.isMuted = group->isMuted;
            }
        }
        recountGroupUnread(groupId);
        Q_EMIT topicsChanged(groupId);
    }
    sortChats();
    Q_EMIT chatsChanged();
    if (history.contains(chatId)) {
        // An echo of our own message may belong to one the user deleted while it was still being
        // sent. settleWithdrawnEcho then asks for its deletion and returns true, and the message
        // must not enter the list. The sender is tested first, so a message from someone else with
        // the same text cannot use up a withdrawal.
        if (!(m.senderId == mine && settleWithdrawnEcho(chatId, m)))
            upsertMessage(chatId, m, true);
    }
    if (fromOther)
        Q_EMIT incoming(notification, m);
    // Raised for our own messages too; the last argument tells the receiver whether the message is
    // ours.
    if (!m.effect.isEmpty())
        Q_EMIT effectArrived(chatId, m.id, m.effect, !fromOther);
}

void Store::onMessageEdited(const QJsonObject &event)
{
    const Message m = parseMessage(event, myId());
    const QString chatId = str(event, "chatId");
    // Only a message already in the loaded list is replaced: adding one that is not would put
    // it among the loaded page and paging would then skip everything in between.
    const auto it = history.find(chatId);
    if (it != history.end()) {
        for (const Message &existing : std::as_const(*it)) {
            if (existing.id == m.id) {
                upsertMessage(chatId, m, false);
                // The loop must end here: upsertMessage works on the same list, so the iterators
                // may no longer be valid.
                break;
            }
        }
    }
    // The chat keeps its own copy of its last message, which has to be replaced even when the
    // history was never loaded.
    Chat *c = findChat(chatId);
    if (c && c->hasLastMessage && c->lastMessage.id == m.id) {
        c->lastMessage = m;
        Q_EMIT chatsChanged();
    }
}

void Store::onMessageDeleted(const QJsonObject &event)
{
    const QString chatId = str(event, "chatId");
    const QString messageId = str(event, "messageId");
    // A chat whose messages were never loaded keeps no list: an empty one made here would
    // pass for its loaded history.
    if (QList<Message> *list = loadedFor(chatId)) {
        list->removeIf([&](const Message &m) { return m.id == messageId; });
        Q_EMIT messagesChanged(chatId);
    }
    const Chat *c = findChat(chatId);
    // The message before the deleted one may not be loaded here, so the new last message has to
    // come from the service.
    if (c && c->hasLastMessage && c->lastMessage.id == messageId)
        loadChats();
}

// Replaces the message's reactions with the full list from the event instead of adding to them, so
// receiving the same event twice gives the same result. A message that is not loaded is left
// alone.
void Store::onMessageReacted(const QJsonObject &event)
{
    const QString chatId = str(event, "chatId");
    const QString messageId = str(event, "messageId");
    const QList<Message> &list = messages(chatId);
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (list.at(i).id == messageId) {
            (*loadedFor(chatId))[i].reactions = readReactions(event, myId());
            Q_EMIT messagesChanged(chatId);
            return;
        }
    }
}

void Store::onMessagePinned(const QJsonObject &event)
{
    Chat *c = findChat(str(event, "chatId"));
    if (!c)
        return;
    // With "pins" the event brings the whole list of pinned messages. Without it, the event
    // describes a single message, which then becomes the only pinned one.
    if (event.contains(QLatin1String("pins")))
        c->pinned = parsePinned(event.value(QLatin1String("pins")).toArray());
    else
        c->pinned = {PinnedRef{str(event, "messageId"), str(event, "content"), str(event, "sentAt")}};
    Q_EMIT chatsChanged();
}

void Store::onChatStateChanged(const QJsonObject &event)
{
    const QString chatId = str(event, "chatId");
    Chat *c = findChat(chatId);
    if (!c)
        return;
    // A draft can be merged in place. applyRemoteDraft may still refuse it, when it comes from
    // this device or the local draft was edited less than five seconds ago, and no reload follows
    // then. Any other change fetches the chat list again.
    if (flag(event, "draftChanged"))
        applyRemoteDraft(*c, chatId, str(event, "fromDevice"), str(event, "draft"));
    else
        loadChats();
}

void Store::onChatRead(const QJsonObject &event)
{
    Chat *c = findChat(str(event, "chatId"));
    if (c && c->unreadCount != 0) {
        c->unreadCount = 0;
        Q_EMIT chatsChanged();
    }
}

void Store::onMessageRead(const QJsonObject &event)
{
    const QString chatId = str(event, "chatId");
    const QString messageId = str(event, "messageId");
    const QString mine = myId();
    // Read up to the message named: every message of ours up to it (all of them when it is not
    // loaded). Looked at first, so that a mark that changes nothing writes nothing.
    const QList<Message> &list = messages(chatId);
    // One past the last message looked at. With four messages loaded and the third one named, the
    // loop stops at end = 3 and the marking below covers indexes 0 to 2; if the id is not found,
    // end is 4 and all are covered.
    qsizetype end = 0;
    bool changed = false;
    while (end < list.size()) {
        const Message &m = list.at(end++);
        changed = changed || (m.senderId == mine && !m.isRead);
        if (m.id == messageId)
            break;
    }
    if (!changed)
        return;
    // loadedFor can give null for a list that was never loaded, but changed is true only if a
    // message was found, so there is a list here.
    QList<Message> &read = *loadedFor(chatId);
    for (qsizetype i = 0; i < end; ++i)
        if (read.at(i).senderId == mine)
            read[i].isRead = true;
    Q_EMIT messagesChanged(chatId);
}

void Store::onTyping(const QJsonObject &event, bool started)
{
    const QString chatId = str(event, "chatId");
    const QString userId = str(event, "userId");
    // Our own typing, reported from another device, is not shown to us.
    if (userId.isEmpty() || userId == myId())
        return;
    if (started) {
        // The mark holds the time at which it expires, not the time it began. Started at 10000 it
        // holds 16000, and the first sweepTyping after that moment drops it even if no stop event
        // comes. Another start event moves the expiry forward.
        typing[chatId].insert(userId, Clock::instance().epochMs() + 6000);
        // A running timer is left alone, since starting it again would restart its interval and
        // frequent events could keep putting off the sweep. sweepTyping stops it once no marks are
        // left.
        if (!typingTimer.isActive())
            typingTimer.start();
    } else if (auto it = typing.find(chatId); it != typing.end())
        it->remove(userId);
    Q_EMIT typingChanged(chatId);
}

// Each chat keeps its own copy of its members, so the user is looked up in all of them. The signal
// goes out once at the end, and only if some copy really changed.
void Store::onUserPresence(const QString &userId, bool online)
{
    if (userId.isEmpty())
        return;
    bool changed = false;
    for (Chat &c : chats) {
        auto it = c.members.find(userId);
        if (it != c.members.end() && it->isOnline != online) {
            it->isOnline = online;
            changed = true;
        }
    }
    if (changed)
        Q_EMIT chatsChanged();
}

void Store::onUserUpdated(const QJsonObject &event)
{
    const Person p = parsePerson(event);
    if (p.id.isEmpty())
        return;
    if (p.id == myId()) {
        me = p;
        Q_EMIT meChanged();
    }
    bool touched = false;
    for (Chat &c : chats) {
        auto it = c.members.find(p.id);
        if (it == c.members.end())
            continue;
        // The fields are copied one by one so that isOnline keeps its value; it is set by
        // onUserPresence, and assigning the whole person would overwrite it.
        it->displayName = p.displayName;
        it->username = p.username;
        it->avatarUrl = p.avatarUrl;
        it->ringColors = p.ringColors;
        it->statusEmoji = p.statusEmoji;
        it->staffBadge = p.staffBadge;
        it->isComposer = p.isComposer;
        it->isVip = p.isVip;
        // The service's name has just replaced displayName, so the user's own contact names must
        // be applied again after it.
        applyContactNames(c);
        touched = true;
    }
    if (touched)
        Q_EMIT chatsChanged();
}

// Handles new and edited comments. The thread's list is changed only if it is loaded; the counter
// under the parent message in the chat is raised for a new comment whether or not the thread is
// open.
void Store::onComment(const QJsonObject &event, bool isNew)
{
    const QString chatId = str(event, "chatId");
    const QString parentId = str(event, "parentMessageId");
    // Threads are kept in the same history as chats, under a key made of the chat and the parent
    // message.
    const QString key = commentsKey(chatId, parentId);
    const Message comment = parseComment(event, myId());
    if (history.contains(key)) {
        if (isNew) {
            if (!(comment.senderId == myId() && settleWithdrawnEcho(key, comment)))
                upsertMessage(key, comment, true);
        } else {
            // An edit replaces the comment it names and adds nothing.
            for (const Message &existing : std::as_const(history[key])) {
                if (existing.id == comment.id) {
                    upsertMessage(key, comment, false);
                    break;
                }
            }
        }
    }
    if (!isNew)
        return;
    const QList<Message> &loaded = messages(chatId);
    for (qsizetype i = 0; i < loaded.size(); ++i) {
        if (loaded.at(i).id != parentId)
            continue;
        Message &parent = (*loadedFor(chatId))[i];
        ++parent.commentCount;
        // The newest commenter goes first and at most three are kept: with A, B, C stored, a
        // comment by D leaves D, A, B.
        parent.commenters.prepend({comment.senderName, comment.senderAvatarUrl});
        while (parent.commenters.size() > 3)
            parent.commenters.removeLast();
        Q_EMIT messagesChanged(chatId);
    }
}

void Store::onCommentDeleted(const QJsonObject &event)
{
    const QString chatId = str(event, "chatId");
    const QString parentId = str(event, "parentMessageId");
    const QString commentId = str(event, "commentId");
    const QString key = commentsKey(chatId, parentId);
    const QList<Message> &thread = messages(key);
    for (qsizetype i = 0; i < thread.size(); ++i) {
        if (thread.at(i).id == commentId) {
            loadedFor(key)->removeAt(i);
            Q_EMIT messagesChanged(key);
            // Removing an item shifts the ones after it, so the search ends with the first match.
            break;
        }
    }
    const QList<Message> &parents = messages(chatId);
    for (qsizetype i = 0; i < parents.size(); ++i) {
        // The counter is lowered even when the thread itself is not loaded. The test for more than
        // zero keeps it from going negative.
        if (parents.at(i).id == parentId && parents.at(i).commentCount > 0) {
            --(*loadedFor(chatId))[i].commentCount;
            Q_EMIT messagesChanged(chatId);
        }
    }
}

// Changes only a thread that is loaded: otherwise the list is empty, the loop does not run and
// loadedFor is not dereferenced.
void Store::onCommentReacted(const QJsonObject &event)
{
    const QString key = commentsKey(str(event, "chatId"), str(event, "parentMessageId"));
    const QString commentId = str(event, "commentId");
    const QList<Reaction> reactions = readReactions(event, myId());
    const QList<Message> &thread = messages(key);
    for (qsizetype i = 0; i < thread.size(); ++i) {
        if (thread.at(i).id == commentId) {
            (*loadedFor(key))[i].reactions = reactions;
            Q_EMIT messagesChanged(key);
        }
    }
}
