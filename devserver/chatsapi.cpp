// REST routes of chats, messages, comments, topics, drafts, folders and contact names.

#include "devserver/chats.h"

#include <QUuid>

#include <algorithm>

namespace {

using dev::ChatRoom;
using dev::Chats;
using dev::Request;
using dev::Response;

// Registers the HTTP handlers through which clients read and change chats on the development
// server. The handlers share one Chats object holding rooms, folders and contact names; what
// belongs to one user in a room, such as the draft, read mark or mute flag, sits in the room's
// state map under that user's id. Routes on an existing chat mostly go through inRoom, which finds
// the room and checks membership before the handler runs, and topicAdmin and topicOfGroup stack
// further checks on top. Handlers change Chats in place, and several then push an event so that
// connected devices can refresh.
const QString notFound = QStringLiteral("Чат не найден");
const QString notMember = QStringLiteral("Вы не участник этого чата");
const QString noRight = QStringLiteral("Недостаточно прав");

// Reads an ISO time with or without milliseconds. Text that names no zone is taken as UTC, so a
// client may leave the zone out; unreadable or empty text gives an invalid QDateTime, which the
// caller has to test for.
QDateTime parseTime(const QString &text)
{
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    // Qt marks a time without a zone as local. setTimeSpec keeps the clock digits and changes only
    // the label, so "T10:00:00" becomes 10:00 UTC whatever zone the server runs in, while
    // "T10:00:00+03:00" keeps its offset and still means 07:00 UTC.
    if (t.isValid() && t.timeSpec() == Qt::LocalTime && !text.endsWith(QLatin1Char('Z')) && !text.contains(QLatin1Char('+')))
        t.setTimeSpec(Qt::UTC);
    return t;
}

// Looks up the room of ":id" for the request's user: nullptr and an error answer when it is
// unknown or the user is not a member.
ChatRoom *roomFor(Chats &chats, const Request &req, Response *refusal)
{
    // The pointer leads to the stored room, not a copy, which is why handlers can change the chat
    // through it. It must not be used once that room has been removed from chats.rooms.
    ChatRoom *r = chats.room(req.param("id"));
    if (!r) {
        *refusal = Response::error(404, notFound);
        return nullptr;
    }
    // An unknown id answers 404 and a known chat of other people 403, so the client can tell the
    // two cases apart.
    if (!chats.isMember(*r, req.userId)) {
        *refusal = Response::error(403, notMember);
        return nullptr;
    }
    return r;
}

// A route on ":id" run for the room's members only; anyone else gets the lookup's refusal.
dev::Handler inRoom(Chats *chats, std::function<Response(const Request &, ChatRoom *)> handler)
{
    // The lambda outlives this call, so it owns the handler and keeps a plain pointer to Chats,
    // which therefore has to live as long as the routes do.
    return [chats, handler = std::move(handler)](const Request &req) {
        Response refusal;
        ChatRoom *r = roomFor(*chats, req, &refusal);
        // The handler runs only with a non-null room, so handlers wrapped by inRoom use r without
        // testing it.
        return r ? handler(req, r) : refusal;
    };
}

// Tells one user's devices that the chat looks different to them. The other members get nothing,
// because the flags behind this event are personal; fromDevice carries the id of the device that
// made the request.
void notifyState(Chats &chats, const ChatRoom &r, const QString &userId, const QString &deviceId)
{
    chats.server->invokeOnUser(userId, QStringLiteral("ChatStateChanged"),
                               QJsonArray{QJsonObject{{"chatId", r.id}, {"fromDevice", deviceId}}});
}

void install(dev::Server &server)
{
    Chats &chats = Chats::of(server);
    // Handlers capture this pointer by value, so none of them holds a reference to a local
    // variable of install after it returns.
    Chats *c = &chats;

    server.route("GET", "/api/chats", [c](const Request &req) {
        QJsonArray out;
        // state.value gives a default state for a user who has no entry yet and adds none, so
        // listing changes nothing. Topics are left out here and served by the topics route of
        // their group.
        for (const ChatRoom &r : c->rooms)
            if (!r.isTopic() && c->isMember(r, req.userId) && !r.state.value(req.userId).removed)
                out.append(c->chatJson(r, req.userId));
        return Response::data(out);
    });

    server.route("GET", "/api/chats/:id", inRoom(c, [c](const Request &req, ChatRoom *r) {
        return Response::data(c->chatJson(*r, req.userId));
    }));

    // Pages backwards through the history. The client repeats the request with "before" set to the
    // sentAt of the oldest message it already has.
    server.route("GET", "/api/chats/:id/messages", inRoom(c, [c](const Request &req, ChatRoom *r) {
        bool ok = false;
        int limit = req.queryValue("limit").toInt(&ok);
        // A missing, non-numeric, zero or negative limit falls back to 50, and larger ones are cut
        // to 200: "abc" gives 50, "-5" gives 50, "500" gives 200.
        if (!ok || limit <= 0)
            limit = 50;
        limit = std::min(limit, 200);
        const QString beforeText = req.queryValue("before");
        const QDateTime before = parseTime(beforeText);
        // An absent "before" is fine and means start from the newest message; only text that is
        // present but unreadable is refused.
        if (!beforeText.isEmpty() && !before.isValid())
            return Response::error(400, QStringLiteral("Неверное время"));
        const QList<const dev::ChatMessage *> visible = c->visibleMessages(*r, req.userId);
        QJsonArray out; // newest first
        // Walks from the newest message to the oldest. Skipped messages don't count towards the
        // limit, since the loop tests out.size(), so a page deep in the history is as full as the
        // first one.
        for (auto it = visible.crbegin(); it != visible.crend() && out.size() < limit; ++it) {
            // The bound is exclusive: the message whose time the client passed isn't sent a second
            // time.
            if (before.isValid() && (*it)->sentAt >= before)
                continue;
            out.append(c->messageJson(*r, **it, req.userId));
        }
        return Response::data(out);
    }));

    server.route("POST", "/api/chats/:id/messages", inRoom(c, [c](const Request &req, ChatRoom *r) {
        const QString content = req.json().value("content").toString();
        // The right to write is tested before the text, so someone who may not write gets the 403
        // and its reason even for a blank message.
        const QString why = c->refusalToWrite(*r, req.userId, content);
        if (!why.isEmpty())
            return Response::error(403, why);
        if (content.trimmed().isEmpty())
            return Response::error(400, QStringLiteral("Пустое сообщение"));
        const dev::ChatMessage &m = c->post(r->id, req.userId, content, {}, req.json().value("silent").toBool());
        // The room is looked up again through the stored message's chatId instead of reusing r
        // after post has run.
        return Response::data(c->messageJson(*c->room(m.chatId), m, req.userId));
    }));

    server.route("DELETE", "/api/chats/:id/messages", inRoom(c, [c](const Request &req, ChatRoom *r) {
        // Clearing is personal: the messages stay in the room and only this user's mark moves to
        // the last of them. In an empty room there is no last message, so the current time is
        // used.
        r->state[req.userId].clearedAt = r->messages.isEmpty() ? QDateTime::currentDateTimeUtc()
                                                               : r->messages.last().sentAt;
        return Response::noContent();
    }));

    server.route("POST", "/api/chats/:id/messages/:mid/read", inRoom(c, [c](const Request &req, ChatRoom *r) {
        const dev::ChatMessage *m = c->message(*r, req.param("mid"));
        if (!m)
            return Response::error(404, QStringLiteral("Сообщение не найдено"));
        c->markRead(*r, req.userId, m->sentAt, m->id);
        return Response::noContent();
    }));

    // Comments are stored inside their post, so the post has to be found first. The list comes in
    // stored order and leaves out comments hidden for this user.
    server.route("GET", "/api/chats/:id/messages/:mid/comments", inRoom(c, [c](const Request &req, ChatRoom *r) {
        const dev::ChatMessage *post = c->message(*r, req.param("mid"));
        if (!post)
            return Response::error(404, QStringLiteral("Сообщение не найдено"));
        QJsonArray out;
        for (const dev::ChatMessage &comment : post->comments)
            if (!comment.hiddenFor.contains(req.userId))
                out.append(c->commentJson(*r, *post, comment, req.userId));
        return Response::data(out);
    }));

    server.route("POST", "/api/chats/:id/messages/:mid/comments/read", inRoom(c, [c](const Request &req, ChatRoom *r) {
        // Checked first so that commentsReadAt gets no entries for messages the room doesn't have.
        if (!c->message(*r, req.param("mid")))
            return Response::error(404, QStringLiteral("Сообщение не найдено"));
        r->state[req.userId].commentsReadAt.insert(req.param("mid"),
                                                   parseTime(req.json().value("upTo").toString()));
        return Response::noContent();
    }));

    // Lists the group itself as the first, general topic, followed by its real topics. A room with
    // topics switched off answers an empty list, not an error.
    server.route("GET", "/api/chats/:id/topics", inRoom(c, [c](const Request &req, ChatRoom *r) {
        if (!r->hasTopics)
            return Response::data(QJsonArray());
        QJsonArray out;
        // Starts from the group's ordinary JSON and overrides what differs for a topic. The entry
        // names the group as its own parent, and its id stays that of the group, so the general
        // topic needs no room of its own.
        QJsonObject general = c->chatJson(*r, req.userId);
        general.insert("parentChatId", r->id);
        general.insert("hasTopics", false);
        general.insert("name", QStringLiteral("Общее"));
        // The general topic counts only the group's own messages.
        const QDateTime readAt = r->state.value(req.userId).lastReadAt;
        int own = 0;
        // Without a valid read time each visible message from others counts. With one, only later
        // messages do: if the user has read up to 10:00, a message of exactly 10:00 is read and
        // one a millisecond later is unread.
        for (const dev::ChatMessage *m : c->visibleMessages(*r, req.userId))
            if (m->senderId != req.userId && (!readAt.isValid() || m->sentAt > readAt))
                ++own;
        general.insert("unreadCount", own);
        const QList<const dev::ChatMessage *> ownMessages = c->visibleMessages(*r, req.userId);
        // chatJson may have filled lastMessage already, so it is dropped when the group has no
        // visible messages of its own and replaced when it has.
        if (ownMessages.isEmpty())
            general.remove("lastMessage");
        else
            general.insert("lastMessage", c->messageJson(*r, *ownMessages.last(), req.userId));
        out.append(general);
        for (ChatRoom *t : c->topicsOf(r->id))
            out.append(c->chatJson(*t, req.userId));
        return Response::data(out);
    }));

    // Topics of a group: administrators with the right to change the chat's details.
    const auto topicAdmin = [c](std::function<Response(const Request &, ChatRoom *)> handler) {
        // The checks run in a fixed order: inRoom's 404 or 403, then 400 for a room that isn't a
        // group, then 403 for a missing right. The wrapped handler can rely on r being a group
        // that the user may administer.
        return inRoom(c, [c, handler = std::move(handler)](const Request &req, ChatRoom *r) {
            if (r->isTopic() || r->type != QLatin1String("Group"))
                return Response::error(400, QStringLiteral("Темы бывают только в группах"));
            if (!c->isAdmin(*r, req.userId, 0x1))
                return Response::error(403, noRight);
            return handler(req, r);
        });
    };
    // One topic (":tid") of such a group.
    using TopicHandler = std::function<Response(const Request &, ChatRoom *group, ChatRoom *topic)>;
    // Adds the topic lookup behind topicAdmin, so somebody without the right gets 403 whether or
    // not the topic exists.
    const auto topicOfGroup = [c, topicAdmin](TopicHandler handler) {
        return topicAdmin([c, handler = std::move(handler)](const Request &req, ChatRoom *r) {
            ChatRoom *t = c->room(req.param("tid"));
            // Comparing the parent keeps a topic of one group from being renamed or deleted
            // through the URL of another group, where the user's rights were checked.
            if (!t || t->parentChatId != r->id || !t->isTopic())
                return Response::error(404, QStringLiteral("Тема не найдена"));
            return handler(req, r, t);
        });
    };

    server.route("POST", "/api/chats/:id/topics/enabled", topicAdmin([c](const Request &req, ChatRoom *r) {
        // A missing or non-boolean "enabled" counts as false. Only the flag changes; existing
        // topic rooms stay stored and are listed again once it is switched back on.
        r->hasTopics = req.json().value("enabled").toBool();
        c->deliver(*r, QStringLiteral("ChatStateChanged"), QJsonObject{{"chatId", r->id}});
        return Response::noContent();
    }));

    server.route("POST", "/api/chats/:id/topics", topicAdmin([c](const Request &req, ChatRoom *r) {
        if (!r->hasTopics)
            return Response::error(409, QStringLiteral("Темы в этой группе выключены"));
        const QString name = req.json().value("name").toString().trimmed();
        // The length is counted in UTF-16 units after trimming: 128 pass, 129 don't, and an emoji
        // outside the basic plane takes two.
        if (name.isEmpty() || name.size() > 128)
            return Response::error(400, QStringLiteral("Укажите название темы"));
        // The id is copied and the group looked up again below, so r isn't used after createTopic
        // has added a room.
        const QString groupId = r->id;
        ChatRoom &t = c->createTopic(groupId, name, req.json().value("icon").toString().left(16), 0);
        const QJsonObject json = c->chatJson(t, req.userId);
        c->deliver(*c->room(groupId), QStringLiteral("TopicCreated"),
                   QJsonObject{{"parentChatId", groupId}, {"chatId", t.id}});
        return Response::data(json);
    }));

    server.route("PATCH", "/api/chats/:id/topics/:tid", topicOfGroup([c](const Request &req, ChatRoom *r, ChatRoom *t) {
        const QString name = req.json().value("name").toString().trimmed();
        if (name.isEmpty() || name.size() > 128)
            return Response::error(400, QStringLiteral("Укажите название темы"));
        t->name = name;
        c->deliver(*r, QStringLiteral("TopicUpdated"), QJsonObject{{"parentChatId", r->id}, {"chatId", t->id}});
        return Response::noContent();
    }));

    server.route("DELETE", "/api/chats/:id/topics/:tid", topicOfGroup([c](const Request &req, ChatRoom *r, ChatRoom *t) {
        // The topic object ends here, so t must not be touched afterwards. The event carries the
        // group's id, as it does when a topic is deleted through its own chat id.
        c->rooms.remove(t->id);
        c->deliver(*r, QStringLiteral("TopicDeleted"), QJsonObject{{"chatId", r->id}});
        return Response::noContent();
    }));

    server.route("PATCH", "/api/chats/:id/draft", inRoom(c, [c](const Request &req, ChatRoom *r) {
        const QJsonValue text = req.json().value("text");
        // An empty string is valid and clears the draft; only a missing or non-string value is
        // refused.
        if (!text.isString())
            return Response::error(400, QStringLiteral("Нет текста черновика"));
        r->state[req.userId].draft = text.toString();
        c->server->invokeOnUser(req.userId, QStringLiteral("ChatStateChanged"),
                                QJsonArray{QJsonObject{{"chatId", r->id},
                                                       {"draftChanged", true},
                                                       {"fromDevice", req.deviceId},
                                                       {"draft", text.toString()}}});
        return Response::noContent();
    }));

    // Builds the PUT routes that switch one personal flag: apply gets the user's state and the
    // requested value. The handler keeps key as a bare pointer, so it has to be a string literal
    // or something else that lives as long as the route.
    const auto flagRoute = [&server, c](const char *path, const char *key,
                                        std::function<void(dev::ChatUserState &, bool)> apply) {
        server.route("PUT", path, inRoom(c, [c, key, apply](const Request &req, ChatRoom *r) {
            const QJsonValue v = req.json().value(QLatin1String(key));
            // Strict on purpose of safety for the state: the number 1 or the text "true" is
            // refused instead of being read as false.
            if (!v.isBool())
                return Response::error(400, QStringLiteral("Неверный запрос"));
            apply(r->state[req.userId], v.toBool());
            notifyState(*c, *r, req.userId, req.deviceId);
            return Response::noContent();
        }));
    };
    flagRoute("/api/chats/:id/archive", "archived", [](dev::ChatUserState &s, bool on) {
        // The time doubles as the flag: a valid archivedAt means archived, and an invalid one
        // means not archived.
        s.archivedAt = on ? QDateTime::currentDateTimeUtc() : QDateTime();
    });
    flagRoute("/api/chats/:id/mute", "muted", [](dev::ChatUserState &s, bool on) { s.isMuted = on; });
    flagRoute("/api/chats/:id/pin", "pinned", [](dev::ChatUserState &s, bool on) {
        s.isPinned = on;
        s.pinnedAt = QDateTime::currentDateTimeUtc();
    });

    server.route("DELETE", "/api/chats/:id", inRoom(c, [c](const Request &req, ChatRoom *r) {
        // Taken before anything is removed, since afterwards there is no room left to ask who
        // should get the event.
        const QStringList members = c->memberIds(*r);
        if (r->isTopic()) {
            if (!c->isAdmin(*r, req.userId, 0x1))
                return Response::error(403, noRight);
            // Copied because r points to nothing valid once the room has been removed on the next
            // line.
            const QString group = r->parentChatId;
            c->rooms.remove(r->id);
            c->server->invokeOnUsers(members, QStringLiteral("TopicDeleted"),
                                     QJsonArray{QJsonObject{{"chatId", group}}});
            return Response::noContent();
        }
        if (r->type == QLatin1String("Direct")) {
            // Gone for this user only; the other side keeps its history.
            dev::ChatUserState &st = r->state[req.userId];
            // Keeps the chat out of this user's GET /api/chats; the room and its messages remain
            // stored.
            st.removed = true;
            st.clearedAt = r->messages.isEmpty() ? QDateTime::currentDateTimeUtc() : r->messages.last().sentAt;
            notifyState(*c, *r, req.userId, req.deviceId);
            return Response::noContent();
        }
        const dev::ChatMember *m = c->member(*r, req.userId);
        // Deleting a group or channel for everyone is left to the owner; an administrator's rights
        // aren't enough here.
        if (!m || m->role != QLatin1String("Owner"))
            return Response::error(403, noRight);
        const QString id = r->id;
        // Topics are rooms of their own that refer to the group by id. Without this loop they
        // would stay behind with a parent that no longer exists.
        for (ChatRoom *t : c->topicsOf(id))
            c->rooms.remove(t->id);
        c->rooms.remove(id);
        c->server->invokeOnUsers(members, QStringLiteral("ChatStateChanged"),
                                 QJsonArray{QJsonObject{{"chatId", id}}});
        return Response::noContent();
    }));

    server.route("POST", "/api/chats/:id/leave", inRoom(c, [c](const Request &req, ChatRoom *r) {
        // Members are removed from the room that holds the membership, which need not be r itself,
        // so the tests and the removal below use base.
        ChatRoom *base = c->membershipRoom(*r);
        if (base->type == QLatin1String("Direct"))
            return Response::error(400, QStringLiteral("Из личного чата нельзя выйти, его можно удалить"));
        const dev::ChatMember *m = c->member(*r, req.userId);
        // An owner can leave only as the last member; with two or more members the chat would
        // otherwise be left without an owner.
        if (m->role == QLatin1String("Owner") && base->members.size() > 1)
            return Response::error(409, QStringLiteral("Сначала передайте права владельца"));
        base->members.removeIf([&](const dev::ChatMember &x) { return x.userId == req.userId; });
        c->server->invokeOnUser(req.userId, QStringLiteral("ChatStateChanged"),
                                QJsonArray{QJsonObject{{"chatId", base->id}}});
        return Response::noContent();
    }));

    // Not wrapped in inRoom, because the caller usually isn't a member yet and would be turned
    // away before reaching this code.
    server.route("POST", "/api/chats/:id/join", [c](const Request &req) {
        ChatRoom *r = c->room(req.param("id"));
        if (!r || r->isTopic())
            return Response::error(404, notFound);
        // Joining twice is harmless: a member gets the chat back and no second member entry is
        // added.
        if (c->isMember(*r, req.userId))
            return Response::data(c->chatJson(*r, req.userId));
        if (!r->isPublic || r->type == QLatin1String("Direct"))
            return Response::error(403, QStringLiteral("Это закрытый чат"));
        if (r->banned.contains(req.userId))
            return Response::error(403, QStringLiteral("Вы заблокированы в этом чате"));
        r->members.append({req.userId, QStringLiteral("Member"), 0});
        return Response::data(c->chatJson(*r, req.userId));
    });

    server.route("POST", "/api/chats/channel", [c](const Request &req) {
        const QJsonObject body = req.json();
        const QString name = body.value("name").toString().trimmed();
        if (name.isEmpty())
            return Response::error(400, QStringLiteral("Укажите название"));
        ChatRoom &r = c->createRoom(QStringLiteral("Channel"), name, req.userId, {});
        r.description = body.value("description").toString();
        // A missing or non-boolean "isPublic" leaves the channel private.
        r.isPublic = body.value("isPublic").toBool(false);
        return Response::data(c->chatJson(r, req.userId));
    });

    server.route("POST", "/api/chats/group", [c](const Request &req) {
        const QJsonObject body = req.json();
        const QString name = body.value("name").toString().trimmed();
        if (name.isEmpty())
            return Response::error(400, QStringLiteral("Укажите название"));
        QStringList ids;
        // Ids that aren't strings or match no known user are dropped silently, so one stale
        // contact doesn't stop the group from being created.
        for (const QJsonValue &v : body.value("memberIds").toArray())
            if (v.isString() && c->server->user(v.toString()))
                ids.append(v.toString());
        ChatRoom &r = c->createRoom(QStringLiteral("Group"), name, req.userId, ids);
        r.description = body.value("description").toString();
        r.isPublic = body.value("isPublic").toBool(false);
        const QString id = r.id;
        // arg with two values fills both places in a single pass, so a group named "%1" keeps its
        // name and isn't replaced by the user id.
        c->post(id, req.userId, QStringLiteral("[system] [create:%1] Группа «%2» создана").arg(req.userId, name));
        return Response::data(c->chatJson(*c->room(id), req.userId));
    });

    server.route("POST", "/api/chats/direct", [c](const Request &req) {
        const QString target = req.json().value("targetUserId").toString();
        if (target.isEmpty() || !c->server->user(target))
            return Response::error(404, QStringLiteral("Не нашли такого пользователя"));
        // The target may be the caller: the demo data opens a chat with oneself the same way.
        ChatRoom &r = c->directBetween(req.userId, target);
        return Response::data(c->chatJson(r, req.userId));
    });

    server.route("GET", "/api/folders", [c](const Request &req) {
        QJsonArray out;
        for (const QJsonObject &f : c->folders.value(req.userId))
            out.append(f);
        return Response::data(out);
    });

    // Creates or replaces a folder. The client chooses the id, so sending the same id again
    // updates that folder.
    server.route("POST", "/api/folders", [c](const Request &req) {
        QJsonObject f = req.json();
        const QString id = f.value("id").toString();
        if (id.isEmpty() || f.value("name").toString().trimmed().isEmpty())
            return Response::error(400, QStringLiteral("Укажите название папки"));
        QJsonArray ids;
        for (const QJsonValue &v : f.value("chatIds").toArray())
            if (v.isString())
                ids.append(v);
        // The object is rebuilt from the four known keys, so other fields in the request aren't
        // stored. The name is kept untrimmed, although a blank one has been refused.
        f = QJsonObject{{"id", id}, {"name", f.value("name").toString()},
                        {"emoji", f.value("emoji").toString()}, {"chatIds", ids}};
        QList<QJsonObject> &list = c->folders[req.userId];
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const QJsonObject &o) { return o.value("id").toString() == id; });
        // A replaced folder keeps its place in the user's list; a new one goes to the end.
        if (it != list.end())
            *it = f;
        else
            list.append(f);
        return Response::data(f);
    });

    server.route("DELETE", "/api/folders/:id", [c](const Request &req) {
        QList<QJsonObject> &list = c->folders[req.userId];
        const qsizetype before = list.size();
        list.removeIf([&](const QJsonObject &o) { return o.value("id").toString() == req.param("id"); });
        // removeIf leaves the size alone when no id matched, and that tells an unknown folder
        // (404) from a deleted one.
        return before == list.size() ? Response::error(404, QStringLiteral("Папка не найдена"))
                                     : Response::noContent();
    });

    server.route("GET", "/api/users/contact-names", [c](const Request &req) {
        QJsonObject out;
        // Works on a copy of the caller's own names; a user who has saved none gets an empty
        // object.
        const QHash<QString, QString> names = c->contactNames.value(req.userId);
        for (auto it = names.cbegin(); it != names.cend(); ++it)
            out.insert(it.key(), it.value());
        return Response::data(out);
    });

    server.route("PUT", "/api/users/:id/contact-name", [c](const Request &req) {
        if (!c->server->user(req.param("id")))
            return Response::error(404, QStringLiteral("Не нашли такого пользователя"));
        const QString name = req.json().value("name").toString().trimmed();
        // A blank name removes the saved one, so no separate delete route is needed, and removing
        // a name that was never saved also succeeds.
        if (name.isEmpty())
            c->contactNames[req.userId].remove(req.param("id"));
        else
            c->contactNames[req.userId].insert(req.param("id"), name);
        return Response::noContent();
    });
}

} // namespace

VORN_DEV_MODULE(21, install)
