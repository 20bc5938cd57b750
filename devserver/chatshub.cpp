// Hub invocations of chats: sending, editing, deleting, reactions, read marks, typing, pins and
// comments. Every change goes out to every member, the sender's own connections included.

#include "devserver/chats.h"

#include <algorithm>

namespace {

using dev::ChatMessage;
using dev::ChatReaction;
using dev::ChatRoom;
using dev::Chats;
using dev::HubResult;

// Compared with QString::size(), so the limit counts UTF-16 units: a text of 16384 units passes
// and one of 16385 is refused.
constexpr int maxContent = 16384;

// Refusal texts shared by the handlers below. They travel back to the caller as the error of the
// invocation, so clients may show them as they are.
const QString notFound = QStringLiteral("Чат не найден");
const QString notMember = QStringLiteral("Вы не участник этого чата");
const QString noMessage = QStringLiteral("Сообщение не найдено");
const QString noRight = QStringLiteral("Недостаточно прав");

// Reads one positional argument. QJsonArray::at() gives an undefined value past the end, and
// toString() turns that or any non-string into an empty string, so a short argument list ends in a
// failed lookup instead of an out-of-range access.
QString str(const QJsonArray &args, int i)
{
    return args.at(i).toString();
}

// The room named by the invocation, if the user belongs to it.
ChatRoom *roomOf(Chats &chats, const QString &id, const QString &userId, QString *error)
{
    ChatRoom *r = chats.room(id);
    // An unknown room and a room the user is outside of get different texts. On either failure the
    // result is null and *error is set, which is the contract the handlers rely on.
    if (!r) {
        *error = notFound;
        return nullptr;
    }
    if (!chats.isMember(*r, userId)) {
        *error = notMember;
        return nullptr;
    }
    return r;
}

// The room, if the user may write new messages into it.
ChatRoom *writableRoom(Chats &chats, const QString &id, const QString &userId, QString *error,
                       const QString &content = {})
{
    // Membership is settled first, so refusalToWrite() is asked only about rooms the user belongs
    // to. The content goes along because the refusal may depend on it.
    ChatRoom *r = roomOf(chats, id, userId, error);
    if (!r)
        return nullptr;
    *error = chats.refusalToWrite(*r, userId, content);
    // An empty text means permission: *error doubles as the verdict, and a caller that gets a room
    // back also has an empty error.
    return error->isEmpty() ? r : nullptr;
}

// The message named by the invocation, in a room the user belongs to.
ChatMessage *messageOf(Chats &chats, const QString &chatId, const QString &messageId, const QString &userId,
                       ChatRoom **room, QString *error)
{
    // Going through roomOf() first means a message id can't be looked up in a room the user is not
    // a member of. *room is written only when the message is found too. The returned pointer leads
    // into the room's own list, so a change to that list can invalidate it.
    ChatRoom *r = roomOf(chats, chatId, userId, error);
    if (!r)
        return nullptr;
    ChatMessage *m = chats.message(*r, messageId);
    if (!m) {
        *error = noMessage;
        return nullptr;
    }
    *room = r;
    return m;
}

// The comment named by (chat, post, comment) arguments, under a post the user can see.
ChatMessage *commentOf(Chats &chats, const QJsonArray &args, const QString &userId, ChatRoom **room,
                       ChatMessage **post, QString *error)
{
    // Resolves in three steps: argument 0 gives the room, argument 1 the post, argument 2 the
    // comment. When just the last step fails, *room is already set but *post is not, so callers
    // must test the returned pointer before using either.
    ChatMessage *p = messageOf(chats, str(args, 0), str(args, 1), userId, room, error);
    if (!p)
        return nullptr;
    for (ChatMessage &comment : p->comments) {
        if (comment.id == str(args, 2)) {
            *post = p;
            return &comment;
        }
    }
    *error = noMessage;
    return nullptr;
}

// Trimming serves the test alone: a text of nothing but spaces is refused, while " hi " is
// accepted and stored with its spaces. The length is measured untrimmed.
bool acceptableText(const QString &content)
{
    return !content.trimmed().isEmpty() && content.size() <= maxContent;
}

// Adds or removes one user's reaction and tells whether the list changed. The callers send an
// event only on true, so repeating an add or removing a reaction that isn't there stays silent.
bool setReaction(QList<ChatReaction> &reactions, const QString &emoji, const QString &userId, bool add)
{
    if (emoji.isEmpty() || emoji.size() > 256)
        return false;
    auto it = std::find_if(reactions.begin(), reactions.end(),
                           [&](const ChatReaction &r) { return r.emoji == emoji; });
    if (add) {
        if (it == reactions.end()) {
            // The first user of an emoji creates its entry; later users join that entry's userIds,
            // which keeps one entry per emoji.
            reactions.append({emoji, {userId}, false, false});
            return true;
        }
        // The same user counts once per emoji. Without this test a repeated add would list the
        // user twice, and one removal would then leave a copy behind.
        if (it->userIds.contains(userId))
            return false;
        it->userIds.append(userId);
        return true;
    }
    // The order of the two tests matters: the iterator must be known to be valid before
    // removeOne() goes through it. removeOne() returns false when the user had not reacted.
    if (it == reactions.end() || !it->userIds.removeOne(userId))
        return false;
    // An emoji that nobody holds any more loses its entry, so clients don't receive a reaction
    // with no users.
    if (it->userIds.isEmpty())
        reactions.erase(it);
    return true;
}

// Registers the handlers and the presence listener. They all capture the raw pointer c, so the
// Chats object has to stay in place for as long as the server can call them.
void install(dev::Server &server)
{
    Chats *c = &Chats::of(server);

    // Presence goes to everyone who shares a chat with the user.
    QObject::connect(&server, &dev::Server::userOnlineChanged, &server, [c](const QString &userId, bool online) {
        // A set, because two people may share several chats: with three chats in common the peer
        // still gets one event.
        QSet<QString> peers;
        for (const ChatRoom &r : std::as_const(c->rooms))
            if (!r.isTopic() && c->isMember(r, userId))
                for (const QString &id : c->memberIds(r))
                    peers.insert(id);
        // The loop above also collects the user, who is a member of those chats; they are not told
        // about their own presence.
        peers.remove(userId);
        const QStringList to(peers.cbegin(), peers.cend());
        // The two events have different shapes: UserOnline carries the bare id, UserOffline an
        // object with a userId field. Changing either breaks clients that parse that form.
        if (online)
            c->server->invokeOnUsers(to, QStringLiteral("UserOnline"), QJsonArray{userId});
        else
            c->server->invokeOnUsers(to, QStringLiteral("UserOffline"), QJsonArray{QJsonObject{{"userId", userId}}});
    });

    // Kept as a named lambda so that the SendMessage handler can hand it the invocations that are
    // not forwards. Its single argument is an object, unlike the positional arguments of most
    // other handlers here.
    const auto sendMessage = [c](const QString &userId, const QJsonArray &args) -> HubResult {
        const QJsonObject o = args.at(0).toObject();
        QString error;
        ChatRoom *r = writableRoom(*c, o.value("chatId").toString(), userId, &error, o.value("content").toString());
        if (!r)
            return HubResult::fail(error);
        const QString content = o.value("content").toString();
        // Checked after the room, so someone who may not write learns that first, whatever the
        // text looks like.
        if (!acceptableText(content))
            return HubResult::fail(QStringLiteral("Пустое или слишком длинное сообщение"));
        const QString roomId = r->id;
        const ChatMessage &m = c->post(roomId, userId, content, o.value("effect").toString(),
                                       o.value("silent").toBool());
        // The id of the new message is the result of the invocation, which lets the sending client
        // tie its request to the stored message.
        return HubResult::ok(m.id);
    };
    server.onHubInvocation("SendMessage", [c, sendMessage](const QString &userId, const QJsonArray &args) {
        const QJsonObject o = args.at(0).toObject();
        // The presence of either key decides, not its value: an object with an empty forwardedName
        // still takes the forward path.
        if (!o.contains("forwardedFrom") && !o.contains("forwardedName"))
            return sendMessage(userId, args);
        // A forward keeps its origin, which must be on the record before it is delivered.
        QString error;
        ChatRoom *r = writableRoom(*c, o.value("chatId").toString(), userId, &error, o.value("content").toString());
        if (!r)
            return HubResult::fail(error);
        const QString content = o.value("content").toString();
        // Only the length is limited here. acceptableText() is not used, so a forward with an
        // empty text goes through where an ordinary message would be refused.
        if (content.size() > maxContent)
            return HubResult::fail(QStringLiteral("Слишком длинное сообщение"));
        ChatMessage m = c->newMessage(QStringLiteral("m"), r->id, userId, content);
        m.forwardedFrom = o.value("forwardedFrom").toString();
        m.forwardedName = o.value("forwardedName").toString();
        // The message is moved into the room, so from here on the code works with the returned
        // reference to the stored element and no longer with m.
        const ChatMessage &stored = dev::appendInOrder(r->messages, std::move(m));
        // Writing counts as reading up to this point: the sender's read mark moves to the new
        // message's own time.
        r->state[userId].lastReadAt = stored.sentAt;
        // The JSON is built anew for each recipient id, because messageJson() takes the viewer as
        // a parameter. deliver(), used for deletions and reactions, sends one shared object
        // instead.
        c->deliverEach(*r, QStringLiteral("ReceiveMessage"),
                       [&](const QString &uid) { return c->messageJson(*r, stored, uid); });
        return HubResult::ok(stored.id);
    });

    // Arguments are read by position: 0 is the chat, 1 the message and 3 the new text. Index 2 is
    // not looked at, so the text must not be moved down to it.
    server.onHubInvocation("EditMessage", [c](const QString &userId, const QJsonArray &args) {
        QString error;
        ChatRoom *r = nullptr;
        ChatMessage *m = messageOf(*c, str(args, 0), str(args, 1), userId, &r, &error);
        if (!m)
            return HubResult::fail(error);
        // Editing is for the author alone; unlike deletion there is no exception for admins or
        // direct chats.
        if (m->senderId != userId)
            return HubResult::fail(noRight);
        const QString content = str(args, 3);
        if (!acceptableText(content))
            return HubResult::fail(QStringLiteral("Пустое или слишком длинное сообщение"));
        // The stored element is changed in place, so its id, its time and its position in the room
        // stay the same.
        m->content = content;
        m->isEdited = true;
        const ChatMessage &stored = *m;
        c->deliverEach(*r, QStringLiteral("MessageEdited"),
                       [&](const QString &uid) { return c->messageJson(*r, stored, uid); });
        return HubResult{};
    });

    server.onHubInvocation("DeleteMessageFor", [c](const QString &userId, const QJsonArray &args) {
        QString error;
        ChatRoom *r = nullptr;
        // The id is held in a local copy because the deletion for everyone destroys the message
        // while the id is still needed for the pins.
        const QString id = str(args, 1);
        ChatMessage *m = messageOf(*c, str(args, 0), id, userId, &r, &error);
        if (!m)
            return HubResult::fail(error);
        const bool forAll = args.at(3).toBool();
        const QJsonObject event{{"chatId", r->id}, {"messageId", id}};
        // Deletion for oneself keeps the message in the room and adds the user to hiddenFor. The
        // event goes to this user's connections alone, so their other devices drop the message as
        // well while other members notice nothing.
        if (!forAll) {
            m->hiddenFor.insert(userId);
            r->pinnedIds.removeAll(id);
            c->server->invokeOnUser(userId, QStringLiteral("MessageDeleted"), QJsonArray{event});
            return HubResult{};
        }
        // In a direct chat either side may delete any message for everyone. Elsewhere it takes the
        // author or an admin for whom isAdmin() accepts 0x2. The type is read from
        // membershipRoom(), which may be a different room from r.
        const bool direct = c->membershipRoom(*r)->type == QLatin1String("Direct");
        if (m->senderId != userId && !direct && !c->isAdmin(*r, userId, 0x2))
            return HubResult::fail(noRight);
        // After this line m is dangling. Whatever the event needs was copied into id and event
        // beforehand.
        r->messages.removeIf([&](const ChatMessage &x) { return x.id == id; });
        // The pin goes together with the message, or pinnedIds would keep an id that leads to
        // nothing.
        r->pinnedIds.removeAll(id);
        c->deliver(*r, QStringLiteral("MessageDeleted"), event);
        return HubResult{};
    });

    // Builds the handler for both directions, since adding and removing differ in one flag. The
    // emoji is argument 3, as the text is in EditMessage.
    const auto react = [c](bool add) {
        return [c, add](const QString &userId, const QJsonArray &args) {
            QString error;
            ChatRoom *r = nullptr;
            ChatMessage *m = messageOf(*c, str(args, 0), str(args, 1), userId, &r, &error);
            if (!m)
                return HubResult::fail(error);
            // A reaction that changes nothing still answers with success but sends no event. When
            // something did change, the event holds the complete reaction list, so a client can
            // replace its own instead of counting.
            if (setReaction(m->reactions, str(args, 3), userId, add))
                c->deliver(*r, QStringLiteral("MessageReacted"),
                           QJsonObject{{"chatId", r->id}, {"messageId", m->id},
                                       {"reactions", c->reactionsJson(m->reactions)}});
            return HubResult{};
        };
    };
    server.onHubInvocation("AddReaction", react(true));
    server.onHubInvocation("RemoveReaction", react(false));

    server.onHubInvocation("MarkRead", [c](const QString &userId, const QJsonArray &args) {
        QString error;
        ChatRoom *r = nullptr;
        const ChatMessage *m = messageOf(*c, str(args, 0), str(args, 1), userId, &r, &error);
        if (!m)
            return HubResult::fail(error);
        // The mark is made of the message's time and its id. Both come from the stored message, so
        // a client can't move its mark to a time of its own choosing.
        c->markRead(*r, userId, m->sentAt, m->id);
        return HubResult{};
    });

    // Typing needs membership but not the right to write, and nothing is stored: the server relays
    // the signal and leaves it to the client to send StopTyping.
    const auto typing = [c](bool started) {
        return [c, started](const QString &userId, const QJsonArray &args) {
            QString error;
            ChatRoom *r = roomOf(*c, str(args, 0), userId, &error);
            if (!r)
                return HubResult::fail(error);
            QStringList others = c->memberIds(*r);
            // The typist is taken out of the recipients altogether, so the user's other devices
            // don't see their own typing.
            others.removeAll(userId);
            c->server->invokeOnUsers(others, started ? QStringLiteral("TypingStarted")
                                                     : QStringLiteral("TypingStopped"),
                                     QJsonArray{QJsonObject{{"chatId", r->id}, {"userId", userId}}});
            return HubResult{};
        };
    };
    server.onHubInvocation("StartTyping", typing(true));
    server.onHubInvocation("StopTyping", typing(false));

    server.onHubInvocation("PinMessage", [c](const QString &userId, const QJsonArray &args) {
        QString error;
        ChatRoom *r = nullptr;
        const ChatMessage *m = messageOf(*c, str(args, 0), str(args, 1), userId, &r, &error);
        if (!m)
            return HubResult::fail(error);
        if (c->membershipRoom(*r)->type != QLatin1String("Direct") && !c->isAdmin(*r, userId, 0x2))
            return HubResult::fail(noRight);
        // Removing before appending keeps an id in the list once and makes the latest pin the
        // last: with a, b, c pinned, pinning a again gives b, c, a.
        r->pinnedIds.removeAll(m->id);
        r->pinnedIds.append(m->id);
        QJsonArray pins;
        // Ids whose message can't be found are left out of the event but stay in pinnedIds.
        for (const QString &id : r->pinnedIds)
            if (const ChatMessage *p = c->message(*r, id))
                pins.append(QJsonObject{{"messageId", p->id}, {"content", p->content}, {"sentAt", p->sentAtText()}});
        // The event carries the whole pin list and, next to it, the fields of the message just
        // pinned.
        c->deliver(*r, QStringLiteral("MessagePinned"),
                   QJsonObject{{"chatId", r->id}, {"pins", pins}, {"messageId", m->id},
                               {"content", m->content}, {"sentAt", m->sentAtText()}});
        return HubResult{};
    });

    server.onHubInvocation("UnpinOne", [c](const QString &userId, const QJsonArray &args) {
        QString error;
        // Looks up the room and not the message, so an id can be unpinned even if its message can
        // no longer be found.
        ChatRoom *r = roomOf(*c, str(args, 0), userId, &error);
        if (!r)
            return HubResult::fail(error);
        if (c->membershipRoom(*r)->type != QLatin1String("Direct") && !c->isAdmin(*r, userId, 0x2))
            return HubResult::fail(noRight);
        // removeAll() returns how many entries went. Zero means the message was not pinned, which
        // is reported as an error and sends no event.
        if (r->pinnedIds.removeAll(str(args, 1)) == 0)
            return HubResult::fail(noMessage);
        c->deliver(*r, QStringLiteral("MessageUnpinned"),
                   QJsonObject{{"chatId", r->id}, {"messageId", str(args, 1)}});
        return HubResult{};
    });

    // Comments under channel posts.
    server.onHubInvocation("SendComment", [c](const QString &userId, const QJsonArray &args) {
        const QJsonObject o = args.at(0).toObject();
        QString error;
        ChatRoom *r = nullptr;
        ChatMessage *post = messageOf(*c, o.value("chatId").toString(), o.value("parentMessageId").toString(),
                                      userId, &r, &error);
        if (!post)
            return HubResult::fail(error);
        // Comments don't pass through writableRoom(), so its refusals don't apply to them. This
        // flag of the room and the ban list below take its place.
        if (!r->allowComments)
            return HubResult::fail(QStringLiteral("Комментарии к этому посту закрыты"));
        if (c->membershipRoom(*r)->banned.contains(userId))
            return HubResult::fail(noRight);
        const QString content = o.value("content").toString();
        if (!acceptableText(content))
            return HubResult::fail(QStringLiteral("Пустой или слишком длинный комментарий"));
        // The comment is stored inside the post, not among the room's messages, so message()
        // lookups in the room are not the way to find it; commentOf() is.
        const ChatMessage &stored =
            dev::appendInOrder(post->comments, c->newMessage(QStringLiteral("k"), r->id, userId, content));
        c->deliverEach(*r, QStringLiteral("ReceiveComment"),
                       [&](const QString &uid) { return c->commentJson(*r, *post, stored, uid); });
        return HubResult::ok(stored.id);
    });

    server.onHubInvocation("EditComment", [c](const QString &userId, const QJsonArray &args) {
        QString error;
        ChatRoom *r = nullptr;
        ChatMessage *post = nullptr;
        // Arguments 0 to 2 are consumed by commentOf(); the new text is argument 3, just as in
        // EditMessage.
        ChatMessage *comment = commentOf(*c, args, userId, &r, &post, &error);
        if (!comment)
            return HubResult::fail(error);
        if (comment->senderId != userId)
            return HubResult::fail(noRight);
        const QString content = str(args, 3);
        if (!acceptableText(content))
            return HubResult::fail(QStringLiteral("Пустой или слишком длинный комментарий"));
        comment->content = content;
        comment->isEdited = true;
        c->deliverEach(*r, QStringLiteral("CommentEdited"),
                       [&](const QString &uid) { return c->commentJson(*r, *post, *comment, uid); });
        return HubResult{};
    });

    server.onHubInvocation("DeleteComment", [c](const QString &userId, const QJsonArray &args) {
        QString error;
        ChatRoom *r = nullptr;
        ChatMessage *post = nullptr;
        ChatMessage *comment = commentOf(*c, args, userId, &r, &post, &error);
        if (!comment)
            return HubResult::fail(error);
        // The author or an admin may delete. There is no exception for direct chats here, unlike
        // in DeleteMessageFor.
        if (comment->senderId != userId && !c->isAdmin(*r, userId, 0x2))
            return HubResult::fail(noRight);
        // Copied first, because removeIf() destroys the comment. The predicate and the event both
        // need the id, and post stays valid since just its list of comments changes.
        const QString id = comment->id;
        post->comments.removeIf([&](const ChatMessage &x) { return x.id == id; });
        c->deliver(*r, QStringLiteral("CommentDeleted"),
                   QJsonObject{{"chatId", r->id}, {"parentMessageId", post->id}, {"commentId", id}});
        return HubResult{};
    });

    const auto reactComment = [c](bool add) {
        return [c, add](const QString &userId, const QJsonArray &args) {
            QString error;
            ChatRoom *r = nullptr;
            ChatMessage *post = nullptr;
            ChatMessage *comment = commentOf(*c, args, userId, &r, &post, &error);
            if (!comment)
                return HubResult::fail(error);
            // The same rule as for messages: an event goes out only after a real change. It also
            // names the parent post, which a client needs to find the comment.
            if (setReaction(comment->reactions, str(args, 3), userId, add))
                c->deliver(*r, QStringLiteral("CommentReacted"),
                           QJsonObject{{"chatId", r->id}, {"parentMessageId", post->id},
                                       {"commentId", comment->id},
                                       {"reactions", c->reactionsJson(comment->reactions)}});
            return HubResult{};
        };
    };
    server.onHubInvocation("AddCommentReaction", reactComment(true));
    server.onHubInvocation("RemoveCommentReaction", reactComment(false));
}

} // namespace

// Modules install in ascending order, so this one at 22 runs after the coins module at 20.
VORN_DEV_MODULE(22, install)
