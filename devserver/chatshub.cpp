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

constexpr int maxContent = 16384;

const QString notFound = QStringLiteral("Чат не найден");
const QString notMember = QStringLiteral("Вы не участник этого чата");
const QString noMessage = QStringLiteral("Сообщение не найдено");
const QString noRight = QStringLiteral("Недостаточно прав");

QString str(const QJsonArray &args, int i)
{
    return args.at(i).toString();
}

// The room named by the invocation, if the user belongs to it.
ChatRoom *roomOf(Chats &chats, const QString &id, const QString &userId, QString *error)
{
    ChatRoom *r = chats.room(id);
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

bool setReaction(QList<ChatReaction> &reactions, const QString &emoji, const QString &userId, bool add)
{
    if (emoji.isEmpty() || emoji.size() > 256)
        return false;
    auto it = std::find_if(reactions.begin(), reactions.end(),
                           [&](const ChatReaction &r) { return r.emoji == emoji; });
    if (add) {
        if (it == reactions.end()) {
            reactions.append({emoji, {userId}, false, false});
            return true;
        }
        if (it->userIds.contains(userId))
            return false;
        it->userIds.append(userId);
        return true;
    }
    if (it == reactions.end() || !it->userIds.removeOne(userId))
        return false;
    if (it->userIds.isEmpty())
        reactions.erase(it);
    return true;
}

ChatMessage *commentOf(ChatMessage &post, const QString &commentId)
{
    for (ChatMessage &c : post.comments)
        if (c.id == commentId)
            return &c;
    return nullptr;
}

void install(dev::Server &server)
{
    Chats *c = &Chats::of(server);

    // Presence goes to everyone who shares a chat with the user.
    QObject::connect(&server, &dev::Server::userOnlineChanged, &server, [c](const QString &userId, bool online) {
        QSet<QString> peers;
        for (const ChatRoom &r : std::as_const(c->rooms))
            if (!r.isTopic() && c->isMember(r, userId))
                for (const QString &id : c->memberIds(r))
                    peers.insert(id);
        peers.remove(userId);
        const QStringList to(peers.cbegin(), peers.cend());
        if (online)
            c->server->invokeOnUsers(to, QStringLiteral("UserOnline"), QJsonArray{userId});
        else
            c->server->invokeOnUsers(to, QStringLiteral("UserOffline"), QJsonArray{QJsonObject{{"userId", userId}}});
    });

    const auto sendMessage = [c](const QString &userId, const QJsonArray &args) -> HubResult {
        const QJsonObject o = args.at(0).toObject();
        QString error;
        ChatRoom *r = roomOf(*c, o.value("chatId").toString(), userId, &error);
        if (!r)
            return HubResult::fail(error);
        error = c->refusalToWrite(*r, userId);
        if (!error.isEmpty())
            return HubResult::fail(error);
        const QString content = o.value("content").toString();
        if (content.trimmed().isEmpty() || content.size() > maxContent)
            return HubResult::fail(QStringLiteral("Пустое или слишком длинное сообщение"));
        const QString roomId = r->id;
        const ChatMessage &m = c->post(roomId, userId, content, o.value("effect").toString(),
                                       o.value("silent").toBool());
        return HubResult::ok(m.id);
    };
    server.onHubInvocation("SendMessage", [c, sendMessage](const QString &userId, const QJsonArray &args) {
        const QJsonObject o = args.at(0).toObject();
        if (!o.contains("forwardedFrom") && !o.contains("forwardedName"))
            return sendMessage(userId, args);
        // A forward keeps its origin, which must be on the record before it is delivered.
        QString error;
        ChatRoom *r = roomOf(*c, o.value("chatId").toString(), userId, &error);
        if (!r)
            return HubResult::fail(error);
        error = c->refusalToWrite(*r, userId);
        if (!error.isEmpty())
            return HubResult::fail(error);
        const QString content = o.value("content").toString();
        if (content.size() > maxContent)
            return HubResult::fail(QStringLiteral("Слишком длинное сообщение"));
        ChatMessage m;
        m.id = c->newId(QStringLiteral("m"));
        m.chatId = r->id;
        m.senderId = userId;
        m.content = content;
        m.forwardedFrom = o.value("forwardedFrom").toString();
        m.forwardedName = o.value("forwardedName").toString();
        m.sentAt = QDateTime::currentDateTimeUtc();
        if (!r->messages.isEmpty() && m.sentAt <= r->messages.last().sentAt)
            m.sentAt = r->messages.last().sentAt.addMSecs(1);
        r->messages.append(m);
        r->state[userId].lastReadAt = m.sentAt;
        const ChatMessage &stored = r->messages.last();
        c->deliverEach(*r, QStringLiteral("ReceiveMessage"),
                       [&](const QString &uid) { return c->messageJson(*r, stored, uid); });
        return HubResult::ok(stored.id);
    });

    server.onHubInvocation("EditMessage", [c](const QString &userId, const QJsonArray &args) {
        QString error;
        ChatRoom *r = roomOf(*c, str(args, 0), userId, &error);
        if (!r)
            return HubResult::fail(error);
        ChatMessage *m = c->message(*r, str(args, 1));
        if (!m)
            return HubResult::fail(noMessage);
        if (m->senderId != userId)
            return HubResult::fail(noRight);
        const QString content = str(args, 3);
        if (content.trimmed().isEmpty() || content.size() > maxContent)
            return HubResult::fail(QStringLiteral("Пустое или слишком длинное сообщение"));
        m->content = content;
        m->isEdited = true;
        const ChatMessage &stored = *m;
        c->deliverEach(*r, QStringLiteral("MessageEdited"),
                       [&](const QString &uid) { return c->messageJson(*r, stored, uid); });
        return HubResult{};
    });

    server.onHubInvocation("DeleteMessageFor", [c](const QString &userId, const QJsonArray &args) {
        QString error;
        ChatRoom *r = roomOf(*c, str(args, 0), userId, &error);
        if (!r)
            return HubResult::fail(error);
        const QString id = str(args, 1);
        ChatMessage *m = c->message(*r, id);
        if (!m)
            return HubResult::fail(noMessage);
        const bool forAll = args.at(3).toBool();
        const QJsonObject event{{"chatId", r->id}, {"messageId", id}};
        if (!forAll) {
            m->hiddenFor.insert(userId);
            r->pinnedIds.removeAll(id);
            c->server->invokeOnUser(userId, QStringLiteral("MessageDeleted"), QJsonArray{event});
            return HubResult{};
        }
        const bool direct = c->membershipRoom(*r)->type == QLatin1String("Direct");
        if (m->senderId != userId && !direct && !c->isAdmin(*r, userId, 0x2))
            return HubResult::fail(noRight);
        r->messages.removeIf([&](const ChatMessage &x) { return x.id == id; });
        r->pinnedIds.removeAll(id);
        c->deliver(*r, QStringLiteral("MessageDeleted"), event);
        return HubResult{};
    });

    const auto react = [c](bool add) {
        return [c, add](const QString &userId, const QJsonArray &args) {
            QString error;
            ChatRoom *r = roomOf(*c, str(args, 0), userId, &error);
            if (!r)
                return HubResult::fail(error);
            ChatMessage *m = c->message(*r, str(args, 1));
            if (!m)
                return HubResult::fail(noMessage);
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
        ChatRoom *r = roomOf(*c, str(args, 0), userId, &error);
        if (!r)
            return HubResult::fail(error);
        const ChatMessage *m = c->message(*r, str(args, 1));
        if (!m)
            return HubResult::fail(noMessage);
        c->markRead(*r, userId, m->sentAt, m->id);
        return HubResult{};
    });

    const auto typing = [c](bool started) {
        return [c, started](const QString &userId, const QJsonArray &args) {
            QString error;
            ChatRoom *r = roomOf(*c, str(args, 0), userId, &error);
            if (!r)
                return HubResult::fail(error);
            QStringList others = c->memberIds(*r);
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
        ChatRoom *r = roomOf(*c, str(args, 0), userId, &error);
        if (!r)
            return HubResult::fail(error);
        const ChatMessage *m = c->message(*r, str(args, 1));
        if (!m)
            return HubResult::fail(noMessage);
        if (c->membershipRoom(*r)->type != QLatin1String("Direct") && !c->isAdmin(*r, userId, 0x2))
            return HubResult::fail(noRight);
        r->pinnedIds.removeAll(m->id);
        r->pinnedIds.append(m->id);
        QJsonArray pins;
        for (const QString &id : r->pinnedIds)
            if (const ChatMessage *p = c->message(*r, id))
                pins.append(QJsonObject{{"messageId", p->id}, {"content", p->content}, {"sentAt", p->sentAtText()}});
        c->deliver(*r, QStringLiteral("MessagePinned"),
                   QJsonObject{{"chatId", r->id}, {"pins", pins}, {"messageId", m->id},
                               {"content", m->content}, {"sentAt", m->sentAtText()}});
        return HubResult{};
    });

    server.onHubInvocation("UnpinOne", [c](const QString &userId, const QJsonArray &args) {
        QString error;
        ChatRoom *r = roomOf(*c, str(args, 0), userId, &error);
        if (!r)
            return HubResult::fail(error);
        if (c->membershipRoom(*r)->type != QLatin1String("Direct") && !c->isAdmin(*r, userId, 0x2))
            return HubResult::fail(noRight);
        if (r->pinnedIds.removeAll(str(args, 1)) == 0)
            return HubResult::fail(noMessage);
        c->deliver(*r, QStringLiteral("MessageUnpinned"),
                   QJsonObject{{"chatId", r->id}, {"messageId", str(args, 1)}});
        return HubResult{};
    });

    // Comments under channel posts.
    const auto postOf = [c](const QString &userId, const QString &chatId, const QString &postId,
                            ChatRoom **room, QString *error) -> ChatMessage * {
        ChatRoom *r = roomOf(*c, chatId, userId, error);
        if (!r)
            return nullptr;
        ChatMessage *post = c->message(*r, postId);
        if (!post) {
            *error = noMessage;
            return nullptr;
        }
        *room = r;
        return post;
    };

    server.onHubInvocation("SendComment", [c, postOf](const QString &userId, const QJsonArray &args) {
        const QJsonObject o = args.at(0).toObject();
        QString error;
        ChatRoom *r = nullptr;
        ChatMessage *post = postOf(userId, o.value("chatId").toString(),
                                   o.value("parentMessageId").toString(), &r, &error);
        if (!post)
            return HubResult::fail(error);
        if (!r->allowComments)
            return HubResult::fail(QStringLiteral("Комментарии к этому посту закрыты"));
        if (c->membershipRoom(*r)->banned.contains(userId))
            return HubResult::fail(noRight);
        const QString content = o.value("content").toString();
        if (content.trimmed().isEmpty() || content.size() > maxContent)
            return HubResult::fail(QStringLiteral("Пустой или слишком длинный комментарий"));
        ChatMessage comment;
        comment.id = c->newId(QStringLiteral("k"));
        comment.chatId = r->id;
        comment.senderId = userId;
        comment.content = content;
        comment.sentAt = QDateTime::currentDateTimeUtc();
        if (!post->comments.isEmpty() && comment.sentAt <= post->comments.last().sentAt)
            comment.sentAt = post->comments.last().sentAt.addMSecs(1);
        post->comments.append(comment);
        const ChatMessage &stored = post->comments.last();
        c->deliverEach(*r, QStringLiteral("ReceiveComment"),
                       [&](const QString &uid) { return c->commentJson(*r, *post, stored, uid); });
        return HubResult::ok(stored.id);
    });

    server.onHubInvocation("EditComment", [c, postOf](const QString &userId, const QJsonArray &args) {
        QString error;
        ChatRoom *r = nullptr;
        ChatMessage *post = postOf(userId, str(args, 0), str(args, 1), &r, &error);
        if (!post)
            return HubResult::fail(error);
        ChatMessage *comment = commentOf(*post, str(args, 2));
        if (!comment)
            return HubResult::fail(noMessage);
        if (comment->senderId != userId)
            return HubResult::fail(noRight);
        const QString content = str(args, 3);
        if (content.trimmed().isEmpty() || content.size() > maxContent)
            return HubResult::fail(QStringLiteral("Пустой или слишком длинный комментарий"));
        comment->content = content;
        comment->isEdited = true;
        c->deliverEach(*r, QStringLiteral("CommentEdited"),
                       [&](const QString &uid) { return c->commentJson(*r, *post, *comment, uid); });
        return HubResult{};
    });

    server.onHubInvocation("DeleteComment", [c, postOf](const QString &userId, const QJsonArray &args) {
        QString error;
        ChatRoom *r = nullptr;
        ChatMessage *post = postOf(userId, str(args, 0), str(args, 1), &r, &error);
        if (!post)
            return HubResult::fail(error);
        ChatMessage *comment = commentOf(*post, str(args, 2));
        if (!comment)
            return HubResult::fail(noMessage);
        if (comment->senderId != userId && !c->isAdmin(*r, userId, 0x2))
            return HubResult::fail(noRight);
        const QString id = comment->id;
        post->comments.removeIf([&](const ChatMessage &x) { return x.id == id; });
        c->deliver(*r, QStringLiteral("CommentDeleted"),
                   QJsonObject{{"chatId", r->id}, {"parentMessageId", post->id}, {"commentId", id}});
        return HubResult{};
    });

    const auto reactComment = [c, postOf](bool add) {
        return [c, postOf, add](const QString &userId, const QJsonArray &args) {
            QString error;
            ChatRoom *r = nullptr;
            ChatMessage *post = postOf(userId, str(args, 0), str(args, 1), &r, &error);
            if (!post)
                return HubResult::fail(error);
            ChatMessage *comment = commentOf(*post, str(args, 2));
            if (!comment)
                return HubResult::fail(noMessage);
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

VORN_DEV_MODULE(22, install)
