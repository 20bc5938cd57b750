// Administration of a group or channel: its details, type and permanent link, settings, member
// permissions with slow mode, administrator rights, the ban list and adding people. Every route
// checks the caller's right itself; changes reach the members as "ChatStateChanged".
//
// Administrator rights: 0x1 details and settings, 0x10 invitations, 0x40 appointing, 0x80
// removing and banning. An admin edits only the rights it holds itself, never the owner's, its
// own or those of an admin it did not appoint (Chats::refusalToManage).

#include "devserver/chats.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

using dev::ChatMember;
using dev::ChatRoom;
using dev::Chats;
using dev::Request;
using dev::Response;

// Lets the people who run a group or channel change it over HTTP. Most routes are wrapped in
// withRight, which finds the room through managedRoom and tests one right, so their handlers start
// with a valid room and an entitled caller. A handler then checks its input in full, writes to the
// room and calls changed last, which makes the members' clients hear of a state that is already in
// place. Adding a person has two ways to be allowed and therefore calls managedRoom itself.
constexpr int RightInfo = 0x1;
constexpr int RightInvite = 0x10;
constexpr int RightAppoint = 0x40;
constexpr int RightRemove = 0x80;
// A bit of the room's memberPermissions, not of an admin's rights: it shares the value 0x80 with
// RightRemove but must never be tested against the same mask.
constexpr int MemberAddPeople = 0x80;
// Both limits are compared with QString::size, which counts UTF-16 units, so an emoji outside the
// basic plane takes two.
constexpr int MaxName = 64;
constexpr int MaxDescription = 1000;

const QString noRight = QStringLiteral("Недостаточно прав");

// The group or channel of ":id" when the caller is a member: nullptr and the refusal otherwise.
// A topic is not managed here, nor is a direct chat.
ChatRoom *managedRoom(Chats &chats, const Request &req, Response *refusal)
{
    // The order decides the answer: an unknown chat gives 404, an outsider 403, and only a member
    // learns with a 400 that this kind of chat is not managed here. refusal is written only when
    // the result is null.
    ChatRoom *r = chats.room(req.param("id"));
    if (!r) {
        *refusal = Response::error(404, QStringLiteral("Чат не найден"));
        return nullptr;
    }
    if (!chats.isMember(*r, req.userId)) {
        *refusal = Response::error(403, QStringLiteral("Вы не участник этого чата"));
        return nullptr;
    }
    if (r->isTopic()) {
        *refusal = Response::error(400, QStringLiteral("Темой управляют в разделе тем группы"));
        return nullptr;
    }
    if (r->type == QLatin1String("Direct")) {
        *refusal = Response::error(400, QStringLiteral("Личным чатом управлять нельзя"));
        return nullptr;
    }
    return r;
}

using RoomHandler = std::function<Response(const Request &, ChatRoom *)>;

// A route of a managed room for callers holding right.
dev::Handler withRight(Chats *chats, int right, RoomHandler handler)
{
    return [chats, right, handler = std::move(handler)](const Request &req) {
        Response refusal;
        ChatRoom *r = managedRoom(*chats, req, &refusal);
        if (!r)
            return refusal;
        if (!chats->isAdmin(*r, req.userId, right))
            return Response::error(403, noRight);
        return handler(req, r);
    };
}

// Call it after the room has been updated. The event carries nothing but the chat's id, so the new
// values have to be fetched. The member list is read at this moment and thus includes someone just
// added.
void changed(Chats &chats, const ChatRoom &room, const QStringList &alsoTell = {})
{
    QStringList users = chats.memberIds(room);
    for (const QString &id : alsoTell)
        if (!users.contains(id))
            users.append(id);
    chats.server->invokeOnUsers(users, QStringLiteral("ChatStateChanged"),
                                QJsonArray{QJsonObject{{"chatId", room.id}}});
}

// An integer JSON value within [low, high]; nullopt otherwise (a fraction, a string, missing).
std::optional<int> intValue(const QJsonValue &v, int low, int high)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The range is tested before the conversion, because casting a double that does not fit into
    // int is undefined. With limits 0 and 3600, 10 and 10.0 pass, while 10.5, -1 and 3601 do not.
    if (d != std::floor(d) || d < low || d > high)
        return std::nullopt;
    return int(d);
}

// A picture address the service stores for a chat: empty, or one of its own paths.
bool acceptablePhoto(const QString &url, const QString &baseUrl)
{
    if (url.isEmpty())
        return true;
    // The base address is cut off only together with its slash, so a longer host name that merely
    // begins the same way is left whole and refused. After that "/files/a.png" passes;
    // "//host/a.png", which browsers take for another host, and "/files/../a.png" do not. The 512
    // limit applies to the path that remains.
    QString path = url;
    if (path.startsWith(baseUrl + QLatin1Char('/')))
        path = path.mid(baseUrl.size());
    return path.startsWith(QLatin1Char('/')) && !path.startsWith(QLatin1String("//"))
        && !path.contains(QLatin1String("..")) && !path.contains(QLatin1Char('\\')) && path.size() <= 512;
}

QJsonObject personJson(const dev::Server &server, const QString &userId)
{
    // An id without a user record still gives an entry, with the id as its name, so the ban list
    // can show it and it can be unbanned.
    const dev::User *u = server.user(userId);
    if (!u)
        return QJsonObject{{"id", userId}, {"displayName", userId}};
    return u->toJson(server.isOnline(userId));
}

void install(dev::Server &server)
{
    Chats *c = &Chats::of(server);

    // Name, description and photo, and with them the optional type and comments switches.
    server.route("PUT", "/api/chats/:id", withRight(c, RightInfo, [c](const Request &req, ChatRoom *r) {
        // All checks come before the first assignment, so a refused request leaves the room as it
        // was. A missing description or avatarUrl reads as empty and clears the stored one,
        // whereas a missing isPublic or allowComments keeps its value.
        const QJsonObject body = req.json();
        const QString name = body.value("name").toString().trimmed();
        if (name.isEmpty())
            return Response::error(400, QStringLiteral("Нужно название"));
        if (name.size() > MaxName)
            return Response::error(400, QStringLiteral("Название длиннее %1 знаков").arg(MaxName));
        const QString description = body.value("description").toString().trimmed();
        if (description.size() > MaxDescription)
            return Response::error(400, QStringLiteral("Описание длиннее %1 знаков").arg(MaxDescription));
        const QString photo = body.value("avatarUrl").toString();
        if (!acceptablePhoto(photo, c->server->baseUrl()))
            return Response::error(400, QStringLiteral("Неверный адрес снимка"));
        if (body.contains("isPublic") && !body.value("isPublic").isBool())
            return Response::error(400, QStringLiteral("Неверный запрос"));
        // Outside a channel the mere presence of the field is refused, even when it is false.
        if (body.contains("allowComments")) {
            if (!body.value("allowComments").isBool())
                return Response::error(400, QStringLiteral("Неверный запрос"));
            if (r->type != QLatin1String("Channel"))
                return Response::error(400, QStringLiteral("Комментарии бывают только в каналах"));
        }
        r->name = name;
        r->description = description;
        r->avatarUrl = photo;
        if (body.contains("isPublic"))
            r->isPublic = body.value("isPublic").toBool();
        if (body.contains("allowComments"))
            r->allowComments = body.value("allowComments").toBool();
        changed(*c, *r);
        return Response::data(c->chatJson(*r, req.userId));
    }));

    server.route("PUT", "/api/chats/:id/link", withRight(c, RightInfo, [c](const Request &req, ChatRoom *r) {
        // An empty string removes the link, so a missing field has to be told apart from it and is
        // refused.
        const QJsonValue v = req.json().value("link");
        if (!v.isString())
            return Response::error(400, QStringLiteral("Неверный запрос"));
        const QString link = v.toString().trimmed();
        static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_]{5,32}$"));
        if (!link.isEmpty() && !valid.match(link).hasMatch())
            return Response::error(400, QStringLiteral("Ссылка: от 5 до 32 знаков — латиница, цифры и «_»"));
        // Rooms without a link all hold an empty string, so clearing must skip this search. Case
        // is ignored: "Weather_1" collides with "weather_1". The room itself is left out, which
        // lets it change the case of its own link.
        if (!link.isEmpty())
            for (const ChatRoom &other : std::as_const(c->rooms))
                if (other.id != r->id && other.publicLink.compare(link, Qt::CaseInsensitive) == 0)
                    return Response::error(409, QStringLiteral("Эта ссылка уже занята"));
        r->publicLink = link;
        changed(*c, *r);
        return Response::noContent();
    }));

    server.route("PUT", "/api/chats/:id/protected", withRight(c, RightInfo, [c](const Request &req, ChatRoom *r) {
        const QJsonValue v = req.json().value("enabled");
        if (!v.isBool())
            return Response::error(400, QStringLiteral("Неверный запрос"));
        r->protectedContent = v.toBool();
        changed(*c, *r);
        return Response::noContent();
    }));

    server.route("PUT", "/api/chats/:id/auto-delete", withRight(c, RightInfo, [c](const Request &req, ChatRoom *r) {
        // The upper limit is 366 days, 31622400 seconds, which still fits an int.
        const std::optional<int> seconds = intValue(req.json().value("seconds"), 0, 366 * 86400);
        if (!seconds)
            return Response::error(400, QStringLiteral("Неверный срок автоудаления"));
        r->autoDeleteSeconds = *seconds;
        changed(*c, *r);
        return Response::noContent();
    }));

    server.route("PUT", "/api/chats/:id/member-permissions", withRight(c, RightInfo, [c](const Request &req, ChatRoom *r) {
        if (r->type == QLatin1String("Channel"))
            return Response::error(400, QStringLiteral("В канале нет прав участников"));
        const QJsonObject body = req.json();
        const std::optional<int> mask = intValue(body.value("memberPermissions"), 0, 0xFFFF);
        const std::optional<int> slow = intValue(body.value("slowModeSeconds"), 0, 3600);
        static const QList<int> intervals{0, 10, 30, 60, 300, 900, 3600};
        // Both fields are required and nothing is stored unless both pass. A slow mode of 45 lies
        // within the range above but is not one of the listed intervals, so it is refused.
        if (!mask || !slow || !intervals.contains(*slow))
            return Response::error(400, QStringLiteral("Неверные права участников"));
        r->memberPermissions = *mask;
        r->slowModeSeconds = *slow;
        changed(*c, *r);
        return Response::noContent();
    }));

    server.route("PUT", "/api/chats/:id/members/:uid/permissions", withRight(c, RightAppoint, [c](const Request &req, ChatRoom *r) {
        const QString uid = req.param("uid");
        // An empty text means the caller may manage this member. The status is chosen by comparing
        // the text itself, so rewording the "not found" message in Chats alone would turn the 404
        // into a 403.
        const QString why = c->refusalToManage(*r, req.userId, uid, RightAppoint);
        if (!why.isEmpty())
            return Response::error(why == QLatin1String("Участник не найден") ? 404 : 403, why);
        const std::optional<int> mask = intValue(req.json().value("adminPermissions"), 0, 255);
        if (!mask)
            return Response::error(400, QStringLiteral("Неверные права"));
        // Points into the room's own list, so the assignment below changes the stored member. The
        // refusal check above has already dealt with an unknown uid.
        ChatMember *target = nullptr;
        for (ChatMember &m : r->members)
            if (m.userId == uid)
                target = &m;
        if (target->role != QLatin1String("Admin"))
            return Response::error(400, QStringLiteral("Это не администратор"));
        const ChatMember *actor = c->member(*r, req.userId);
        if (actor->role != QLatin1String("Owner")) {
            // The XOR gives the rights that would change, and the mask keeps those the actor
            // lacks. With actor 0x51 and target 0x11, asking for 0x91 changes 0x80, which the
            // actor lacks, so it is refused; asking for 0x10 changes only 0x1 and passes. The
            // owner skips this test.
            const int touched = (*mask ^ target->adminPermissions) & ~actor->adminPermissions;
            if (touched)
                return Response::error(403, QStringLiteral("Можно менять только те права, которые есть у вас"));
        }
        // Only the rights change, not the role: a mask of 0 leaves an administrator without
        // rights.
        target->adminPermissions = *mask;
        changed(*c, *r);
        return Response::noContent();
    }));

    server.route("GET", "/api/chats/:id/bans", withRight(c, RightRemove, [c](const Request &, ChatRoom *r) {
        QStringList ids(r->banned.cbegin(), r->banned.cend());
        // Newest ban first; bans without a date last, by id so the order is stable.
        std::sort(ids.begin(), ids.end(), [r](const QString &a, const QString &b) {
            const QDateTime ta = r->bannedAt.value(a), tb = r->bannedAt.value(b);
            // When both dates are missing they compare equal, so the order falls through to the
            // id. The set has no fixed order of its own, and without that last step equal entries
            // could change places between requests.
            if (ta.isValid() != tb.isValid())
                return ta.isValid();
            if (ta != tb)
                return ta > tb;
            return a < b;
        });
        QJsonArray out;
        for (const QString &id : ids) {
            QJsonObject ban{{"user", personJson(*c->server, id)}};
            const QDateTime at = r->bannedAt.value(id);
            // A ban without a date is listed without the bannedAt field, not with an empty one.
            if (at.isValid())
                ban.insert("bannedAt", at.toUTC().toString(Qt::ISODateWithMs));
            out.append(ban);
        }
        return Response::data(out);
    }));

    server.route("DELETE", "/api/chats/:id/bans/:uid", withRight(c, RightRemove, [c](const Request &req, ChatRoom *r) {
        const QString uid = req.param("uid");
        if (!r->banned.remove(uid))
            return Response::error(404, QStringLiteral("Пользователь не заблокирован"));
        // Dates live in a map apart from the set, so both have to be cleared; otherwise a later
        // ban without a date would show the old one. Lifting a ban does not bring the person back
        // into the chat.
        r->bannedAt.remove(uid);
        changed(*c, *r);
        return Response::noContent();
    }));

    // One person added by a member allowed to invite: an admin with the invite right, or anyone
    // in a group whose members may add people.
    server.route("POST", "/api/chats/:id/members", [c](const Request &req) {
        Response refusal;
        ChatRoom *r = managedRoom(*c, req, &refusal);
        if (!r)
            return refusal;
        const bool admin = c->isAdmin(*r, req.userId, RightInvite);
        // In a channel the member bit is ignored even if it is set, so only an admin with the
        // invite right can add people there.
        const bool membersMay = r->type != QLatin1String("Channel") && (r->memberPermissions & MemberAddPeople);
        if (!admin && !membersMay)
            return Response::error(403, noRight);
        const QString uid = req.json().value("userId").toString();
        if (uid.isEmpty() || !c->server->user(uid))
            return Response::error(404, QStringLiteral("Пользователь не найден"));
        // Holds for administrators too: the ban has to be lifted before the person can be added.
        if (r->banned.contains(uid))
            return Response::error(403, QStringLiteral("Пользователь заблокирован в этом чате"));
        if (c->isMember(*r, uid))
            return Response::error(409, QStringLiteral("Уже в чате"));
        // The new member starts with no administrator rights, and is appended before changed runs
        // so that the event reaches this person as well.
        r->members.append({uid, QStringLiteral("Member"), 0});
        changed(*c, *r);
        return Response::noContent();
    });
}

} // namespace

VORN_DEV_MODULE(46, install)
