// What a profile asks of the stand-in besides the chat list: the gifts a user received, whether
// I blocked someone, reports, a chat's shared media by kind with paging, the invite link, and the
// member actions (role, removal, ban), each refused unless the caller holds the right for it.

#include "devserver/chats.h"
#include "devserver/media.h"
#include "devserver/search.h"

#include <QRegularExpression>
#include <QUuid>

namespace {

using dev::ChatRoom;
using dev::Chats;
using dev::Request;
using dev::Response;

// These are bits of ChatMember::adminPermissions. The role route writes the invite bit as a plain
// 0x10 in its starting mask, so the two places must change together.
constexpr int RightInvite = 0x10;
constexpr int RightAppoint = 0x40;
constexpr int RightRemove = 0x80;

struct ReceivedGift
{
    QString id;
    QString title;
    QString imageUrl;
    QString senderId;
    QDateTime receivedAt;
};

struct Profiles
{
    // Filled by seedDemo() alone; the routes below just read it.
    QHash<QString, QList<ReceivedGift>> gifts;   // receiver -> gifts, newest first
    QList<QJsonObject> reports;
    // An entry appears when the link is first asked for and goes away when the link is reset; a
    // chat without one simply has no link yet.
    QHash<QString, QString> inviteTokens;        // chat id -> token
};

const QString notFound = QStringLiteral("Чат не найден");
const QString noRight = QStringLiteral("Недостаточно прав");

// Cuts off the query before looking at the extension, so "clip.MP4?size=2" counts as a video.
// Letter case does not matter.
bool isVideoName(const QString &text)
{
    static const QRegularExpression ext(QStringLiteral("\\.(mp4|mov|m4v|webm|ogv|3gp|mkv)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    return ext.match(text.section(QLatin1Char('?'), 0, 0)).hasMatch();
}

// Does the message belong to the shared-media kind? Attachment tokens are "![kind](url|name)".
bool matchesType(const QString &content, const QString &type)
{
    // Captures the kind, then the url up to "|" or ")", then the optional name. A ":..." part
    // after the kind is allowed and ignored.
    static const QRegularExpression token(QStringLiteral("!\\[([a-z]+)(?::[^\\]]*)?\\]\\(([^)|]*)(?:\\|([^)]*))?\\)"));
    if (type == QLatin1String("link")) {
        static const QRegularExpression link(QStringLiteral("https?://[^\\s<>()\\[\\]]+"));
        // Attachment tokens are taken out first; otherwise a picture with an https address would
        // be listed as a link.
        QString text = content;
        text.remove(token);
        return link.match(text).hasMatch();
    }
    // One fitting token is enough, so a message with several attachments can appear under more
    // than one kind.
    for (auto it = token.globalMatch(content); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString kind = m.captured(1);
        // A video travels as a "file" token and is known by the extension of its url or its name.
        // "![file](/uploads/a.bin|trip.mov)" is therefore found under "all" and not under "file".
        const bool video = kind == QLatin1String("file") && (isVideoName(m.captured(2)) || isVideoName(m.captured(3)));
        // In spite of its name, "all" means pictures and videos; documents, voice messages and
        // links have their own kinds.
        if (type == QLatin1String("all") && (kind == QLatin1String("image") || video))
            return true;
        if (type == QLatin1String("file") && kind == QLatin1String("file") && !video)
            return true;
        if (type == QLatin1String("voice") && (kind == QLatin1String("voice") || kind == QLatin1String("videocircle")))
            return true;
    }
    return false;
}

// The room and the caller's membership of it; refusal filled when either is missing.
ChatRoom *memberRoom(Chats &chats, const Request &req, Response *refusal)
{
    ChatRoom *r = chats.room(req.param("id"));
    if (!r) {
        *refusal = Response::error(404, notFound);
        return nullptr;
    }
    if (!chats.isMember(*r, req.userId)) {
        *refusal = Response::error(403, QStringLiteral("Вы не участник этого чата"));
        return nullptr;
    }
    // Membership is checked on the addressed room, but the caller gets the room that
    // membershipRoom() names. Changes to members, roles, bans and the invite token go to that one,
    // so use the returned room and its id from here on.
    return chats.membershipRoom(*r);
}

// Checks for an action of the caller on the member ":uid" that needs right (see
// Chats::refusalToManage); the member, or nullptr with the refusal filled.
dev::ChatMember *targetFor(Chats &chats, ChatRoom &room, const Request &req, int right, Response *refusal)
{
    const QString uid = req.param("uid");
    const QString why = chats.refusalToManage(room, req.userId, uid, right);
    if (!why.isEmpty()) {
        // The status is derived from the wording of the refusal: this text must match the one from
        // refusalToManage() letter for letter, or an unknown member would be answered with 400 or
        // 403. Acting on oneself or in a direct chat is a bad request; the other refusals are a
        // lack of rights.
        const int status = why == QLatin1String("Участник не найден") ? 404
                         : uid == req.userId || room.type == QLatin1String("Direct") ? 400
                                                                                  : 403;
        *refusal = Response::error(status, why);
        return nullptr;
    }
    // The returned pointer leads into room.members and lasts only until that list changes.
    for (dev::ChatMember &m : room.members)
        if (m.userId == uid)
            return &m;
    *refusal = Response::error(404, QStringLiteral("Участник не найден"));
    return nullptr;
}

// Sends just the chat id, so clients have to fetch the new state themselves. alsoTell is for
// people who were taken out of the room and are therefore no longer in memberIds(); someone in
// both lists is told once.
void changed(Chats &chats, const ChatRoom &room, const QStringList &alsoTell = {})
{
    const QJsonArray args{QJsonObject{{"chatId", room.id}}};
    QStringList users = chats.memberIds(room);
    for (const QString &id : alsoTell)
        if (!users.contains(id))
            users.append(id);
    chats.server->invokeOnUsers(users, QStringLiteral("ChatStateChanged"), args);
}

void seedDemo(dev::Server &server, Chats &chats, Profiles &profiles)
{
    const QString me = QString::fromLatin1(dev::demo::meId);
    const QDateTime now = QDateTime::currentDateTimeUtc();

    const QList<QPair<QString, QString>> kinds{
        {QStringLiteral("gift-rose"), QStringLiteral("Роза")},
        {QStringLiteral("gift-cake"), QStringLiteral("Торт")},
        {QStringLiteral("gift-star"), QStringLiteral("Звезда")},
        {QStringLiteral("gift-plain"), QString()},
    };
    dev::Media &media = dev::Media::of(server);
    // Moves on for each kind even if its picture is already there, so a kind keeps the same seed,
    // and so the same drawing, regardless of which files exist.
    quint32 seed = 1;
    for (const auto &kind : kinds) {
        const QString path = QStringLiteral("/media/gifts/%1.png").arg(kind.first);
        if (!media.files.contains(path))
            media.put(path, dev::demoPng(QStringLiteral("gift"), 256, seed), "image/png");
        ++seed;
    }
    // Goes round the four kinds, so the 20 gifts for "u3" hold each kind five times. Gift 0 is
    // dated yesterday and each further one a day earlier, which lets a single call append newest
    // first.
    auto give = [&](const QString &to, const QString &from, int count) {
        for (int i = 0; i < count; ++i) {
            const auto &kind = kinds.at(i % kinds.size());
            profiles.gifts[to].append({QStringLiteral("g-%1-%2").arg(to).arg(i), kind.second,
                                       QStringLiteral("/media/gifts/%1.png").arg(kind.first), from,
                                       now.addDays(-i - 1)});
        }
    };
    give(QStringLiteral("u2"), me, 3);
    give(QStringLiteral("u2"), QStringLiteral("u3"), 2);
    give(QStringLiteral("u3"), QStringLiteral("u4"), 20);
    give(me, QStringLiteral("u2"), 2);

    if (dev::User *maria = server.user(QStringLiteral("u2"))) {
        // A bio that is already there is kept; the birth date and city below are set in any case.
        maria->bio = maria->bio.isEmpty() ? QStringLiteral("Дизайнер интерфейсов. Люблю закаты и длинные прогулки.") : maria->bio;
        maria->extra.insert("birthDate", "1994-05-12T00:00:00Z");
        maria->extra.insert("city", QStringLiteral("Москва"));
    }

    // Shared media of the team group and of the chat with Maria: pictures drawn in code, files
    // and links, put before the existing history so the chats' last messages stay as they are.
    for (ChatRoom &room : chats.rooms) {
        // The team group is recognised by its exact name. If the name changes where the group is
        // made, it silently gets no shared media.
        const bool team = room.type == QLatin1String("Group") && room.name == QStringLiteral("Команда ВорнАрдиса");
        const bool maria = room.type == QLatin1String("Direct") && chats.isMember(room, QStringLiteral("u2"))
                           && chats.isMember(room, me) && room.members.size() == 2;
        if (!team && !maria)
            continue;
        // Taken before anything is inserted, since the new messages are dated backwards from it.
        // An empty room counts back from now.
        QDateTime oldest = room.messages.isEmpty() ? now : room.messages.first().sentAt;
        const QStringList senders = chats.memberIds(room);
        const QStringList pictures{QStringLiteral("sunset"), QStringLiteral("dots"), QStringLiteral("face"),
                                   QStringLiteral("gift")};
        // 70 pictures are more than the media route's default page of 60, so the team group needs
        // a second page; 12 fit into one.
        const int count = team ? 70 : 12;
        QList<dev::ChatMessage> made;
        for (int i = 0; i < count; ++i) {
            const QString path = QStringLiteral("/media/shared/%1-%2.png").arg(room.id).arg(i);
            media.put(path, dev::demoPng(pictures.at(i % pictures.size()), 320, quint32(i + 7)), "image/png");
            dev::ChatMessage m = chats.newMessage(QStringLiteral("m"), room.id, senders.at(i % senders.size()),
                                                  QStringLiteral("![image](%1)").arg(path));
            made.append(m);
        }
        // A link, a document and a voice message give each of the other kinds in the media route
        // something to find.
        made.append(chats.newMessage(QStringLiteral("m"), room.id, senders.first(),
                                     QStringLiteral("Спецификация протокола: https://docs.example.org/protocol/v2?lang=ru")));
        made.append(chats.newMessage(QStringLiteral("m"), room.id, senders.last(),
                                     QStringLiteral("![file](/uploads/demo/report.pdf|План работ на квартал.pdf)")));
        made.append(chats.newMessage(QStringLiteral("m"), room.id, senders.last(),
                                     QStringLiteral("![voice](/uploads/demo/voice.m4a)")));
        // Oldest first, one minute apart, all before the first message already there.
        for (int i = 0; i < made.size(); ++i) {
            // The team group gets 73 messages: the first lands 73 minutes before the old start and
            // the last 1 minute before it. Inserting at i keeps them in that order and pushes the
            // existing history behind them.
            made[i].sentAt = oldest.addSecs(-60 * (made.size() - i));
            room.messages.insert(i, made.at(i));
        }
    }
}

void install(dev::Server &server)
{
    Chats &chats = Chats::of(server);
    // The handlers outlive this function, so they capture this pointer by value or the server, and
    // look up Profiles afresh when called.
    Chats *c = &chats;
    Profiles &profiles = server.ext<Profiles>();
    seedDemo(server, chats, profiles);

    server.route("GET", "/api/gifts/user/:id", [&server](const Request &req) {
        const QString id = req.param("id");
        if (!server.user(id))
            return Response::error(404, QStringLiteral("Пользователь не найден"));
        QJsonArray out;
        for (const ReceivedGift &g : server.ext<Profiles>().gifts.value(id)) {
            // The sender's account may be missing; the gift is still listed, with empty names.
            const dev::User *sender = server.user(g.senderId);
            out.append(QJsonObject{
                {"id", g.id},
                {"gift", QJsonObject{{"title", g.title}, {"imageUrl", g.imageUrl}}},
                {"senderId", g.senderId},
                {"senderDisplayName", sender ? sender->displayName : QString()},
                {"senderUsername", sender ? sender->username : QString()},
                {"receivedAt", g.receivedAt.toString(Qt::ISODateWithMs)},
            });
        }
        return Response::data(out);
    });

    server.route("GET", "/api/users/:id/block", [&server](const Request &req) {
        const QString id = req.param("id");
        if (!server.user(id))
            return Response::error(404, QStringLiteral("Пользователь не найден"));
        return Response::data(dev::Blocks::of(server).isBlocked(req.userId, id));
    });

    server.route("POST", "/api/reports", [&server](const Request &req) {
        static const QStringList reasons{QStringLiteral("spam"), QStringLiteral("abuse"), QStringLiteral("porn"),
                                         QStringLiteral("violence"), QStringLiteral("fraud"), QStringLiteral("other")};
        const QJsonObject body = req.json();
        const QString target = body.value("targetUserId").toString();
        if (!server.user(target))
            return Response::error(404, QStringLiteral("Пользователь не найден"));
        if (target == req.userId)
            return Response::error(400, QStringLiteral("Нельзя пожаловаться на себя"));
        const QString reason = body.value("reason").toString();
        // The reason has to be one of the listed words exactly, including letter case.
        if (!reasons.contains(reason))
            return Response::error(400, QStringLiteral("Выберите причину жалобы"));
        const QString chatId = body.value("chatId").toString();
        // The chat is optional. If one is given, the caller must be in it, and an unknown chat
        // gets the same 404 as a chat of others.
        if (!chatId.isEmpty()) {
            Chats &chats = Chats::of(server);
            const ChatRoom *room = chats.room(chatId);
            if (!room || !chats.isMember(*room, req.userId))
                return Response::error(404, notFound);
        }
        QJsonObject report{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                           {"reporterId", req.userId}, {"targetUserId", target},
                           {"reason", reason}, {"chatId", chatId}};
        server.ext<Profiles>().reports.append(report);
        return Response::data(report);
    });

    server.route("GET", "/api/chats/:id/media", [c](const Request &req) {
        Response refusal;
        // memberRoom() is not used here because it may hand back a different room, while the
        // messages wanted are those of the addressed one.
        ChatRoom *r = c->room(req.param("id"));
        if (!r || !c->isMember(*r, req.userId))
            return r ? Response::error(403, QStringLiteral("Вы не участник этого чата")) : Response::error(404, notFound);
        const QString type = req.queryValue(QStringLiteral("type"));
        static const QStringList types{QStringLiteral("all"), QStringLiteral("file"), QStringLiteral("voice"), QStringLiteral("link")};
        // The kind has no default: a request without "type" is refused as well.
        if (!types.contains(type))
            return Response::error(400, QStringLiteral("Неизвестный вид вложений"));
        bool limitOk = false;
        // A missing or non-numeric limit falls back to 60, but a number outside 1 to 100 is
        // refused, not clamped: "abc" gives 60, "0" and "101" give 400.
        int limit = req.queryValue(QStringLiteral("limit")).toInt(&limitOk);
        if (!limitOk)
            limit = 60;
        if (limit < 1 || limit > 100)
            return Response::error(400, QStringLiteral("Неверный размер страницы"));
        QDateTime before;
        const QString beforeText = req.queryValue(QStringLiteral("before"));
        if (!beforeText.isEmpty()) {
            // Tried with milliseconds first, then in the plain ISO form, so both spellings of a
            // timestamp work.
            before = QDateTime::fromString(beforeText, Qt::ISODateWithMs);
            if (!before.isValid())
                before = QDateTime::fromString(beforeText, Qt::ISODate);
            if (!before.isValid())
                return Response::error(400, QStringLiteral("Неверная метка времени"));
        }
        QJsonArray out;
        const QList<const dev::ChatMessage *> visible = c->visibleMessages(*r, req.userId);
        // Walks from the end of the history, so the newest come first. The limit counts matches,
        // not messages looked at; a rare kind may take a walk through the whole history.
        for (auto it = visible.crbegin(); it != visible.crend() && out.size() < limit; ++it) {
            const dev::ChatMessage *m = *it;
            // Strictly earlier than the mark, so the sentAt of the last item received can be
            // passed on as the next "before". With pictures at 10:00, 10:01 and 10:02 and a limit
            // of 2, the first page holds 10:02 and 10:01, and before=10:01 then gives 10:00.
            if (before.isValid() && m->sentAt >= before)
                continue;
            if (matchesType(m->content, type))
                out.append(c->messageJson(*r, *m, req.userId));
        }
        return Response::data(out);
    });

    server.route("GET", "/api/chats/:id/invite", [c](const Request &req) {
        Response refusal;
        ChatRoom *r = memberRoom(*c, req, &refusal);
        if (!r)
            return refusal;
        if (r->type == QLatin1String("Direct"))
            return Response::error(400, QStringLiteral("У личного чата нет приглашений"));
        if (!c->isAdmin(*r, req.userId, RightInvite))
            return Response::error(403, noRight);
        // operator[] creates an empty entry for a new chat and returns a reference to it, so the
        // assignment below is what stores the token. Later calls find it and return the same link.
        QString &token = c->server->ext<Profiles>().inviteTokens[r->id];
        // Id128 writes the UUID as 32 hex digits without dashes; the first 16 are used.
        if (token.isEmpty())
            token = QUuid::createUuid().toString(QUuid::Id128).left(16);
        return Response::data(QJsonObject{{"url", c->server->baseUrl() + QStringLiteral("/join/") + token}});
    });

    // A new invite link; the old one stops working.
    server.route("DELETE", "/api/chats/:id/invite", [c](const Request &req) {
        Response refusal;
        ChatRoom *r = memberRoom(*c, req, &refusal);
        if (!r)
            return refusal;
        if (r->type == QLatin1String("Direct"))
            return Response::error(400, QStringLiteral("У личного чата нет приглашений"));
        if (!c->isAdmin(*r, req.userId, RightInvite))
            return Response::error(403, noRight);
        // Just forgets the token. The new one is made by the next GET, which is why this answer
        // has no body. Resetting a chat that has no link is harmless.
        c->server->ext<Profiles>().inviteTokens.remove(r->id);
        return Response::noContent();
    });

    server.route("PUT", "/api/chats/:id/members/:uid/role", [c](const Request &req) {
        Response refusal;
        ChatRoom *r = memberRoom(*c, req, &refusal);
        if (!r)
            return refusal;
        dev::ChatMember *m = targetFor(*c, *r, req, RightAppoint, &refusal);
        if (!m)
            return refusal;
        const QJsonObject body = req.json();
        // The userId in the body is optional, but if present it must name the same member as the
        // address.
        if (body.contains("userId") && body.value("userId").toString() != m->userId)
            return Response::error(400, QStringLiteral("Участник в запросе не совпадает с адресом"));
        const QString role = body.value("role").toString();
        if (role == QLatin1String("Admin")) {
            // Naming someone an admin again changes neither their rights nor who appointed them.
            if (m->role != QLatin1String("Admin")) {
                // A new admin starts with the everyday rights, never more than its appointer holds.
                const dev::ChatMember *appointer = c->member(*r, req.userId);
                const int held = appointer->role == QLatin1String("Owner") ? 255 : appointer->adminPermissions;
                // The starting set 0x13 is cut down to what the appointer holds: an admin with
                // 0x52 passes on 0x13 & 0x52 = 0x12. An owner counts as 255 and passes on the full
                // 0x13.
                m->adminPermissions = (0x1 | 0x2 | 0x10) & held;
                r->appointedBy.insert(m->userId, req.userId);
            }
            m->role = role;
        } else if (role == QLatin1String("Member")) {
            m->role = role;
            // Rights and appointer go together with the role, so a later appointment starts afresh
            // and not from old permissions.
            m->adminPermissions = 0;
            r->appointedBy.remove(m->userId);
        } else {
            // Leaves before changed(), so an unknown role alters nothing and notifies nobody.
            return Response::error(400, QStringLiteral("Неизвестная роль"));
        }
        changed(*c, *r);
        return Response::noContent();
    });

    server.route("DELETE", "/api/chats/:id/members/:uid", [c](const Request &req) {
        Response refusal;
        ChatRoom *r = memberRoom(*c, req, &refusal);
        if (!r)
            return refusal;
        dev::ChatMember *m = targetFor(*c, *r, req, RightRemove, &refusal);
        if (!m)
            return refusal;
        // Copied before the removal: m points into the list that removeIf() is about to shift.
        const QString uid = m->userId;
        r->members.removeIf([&](const dev::ChatMember &x) { return x.userId == uid; });
        r->appointedBy.remove(uid);
        // The removed user is no longer in memberIds() and has to be named, or their client would
        // not hear of it.
        changed(*c, *r, {uid});
        return Response::noContent();
    });

    server.route("POST", "/api/chats/:id/bans/:uid", [c](const Request &req) {
        Response refusal;
        ChatRoom *r = memberRoom(*c, req, &refusal);
        if (!r)
            return refusal;
        // The target has to be a current member, so someone who has already left cannot be banned
        // through this route.
        dev::ChatMember *m = targetFor(*c, *r, req, RightRemove, &refusal);
        if (!m)
            return refusal;
        const QString uid = m->userId;
        r->members.removeIf([&](const dev::ChatMember &x) { return x.userId == uid; });
        r->appointedBy.remove(uid);
        // Up to here a ban equals a removal. The id stays with the room in banned, with the time
        // beside it in bannedAt, so both need updating if a ban is ever lifted.
        r->banned.insert(uid);
        r->bannedAt.insert(uid, QDateTime::currentDateTimeUtc());
        changed(*c, *r, {uid});
        return Response::noContent();
    });
}

} // namespace

VORN_DEV_MODULE(45, install)
