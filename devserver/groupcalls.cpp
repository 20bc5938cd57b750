// Group calls and live streams: admission ("/media/call/:id/join", "/media/live/:id/start" and
// "/media/live/:id/watch"), leaving a call, the two status routes, and the hub events that tell
// a chat's members about them ("GroupCallStarted", "GroupCallUpdated", "LiveStarted"). Someone
// whose last hub connection goes leaves every call and stream; a host leaving ends the stream.
#include "devserver/groupcalls.h"

#include "devserver/chats.h"
#include "devserver/devserver.h"

#include <QRandomGenerator>

namespace {

QString newToken()
{
    QByteArray raw(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), raw.size() / 4);
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString roleOf(const dev::ChatRoom &room, const QString &userId)
{
    for (const dev::ChatMember &m : room.members)
        if (m.userId == userId)
            return m.role;
    return {};
}

// The chat of a request when the user may take part in its calls; error set when not.
dev::ChatRoom *callRoom(dev::Server &server, const dev::Request &req, dev::Response *error)
{
    dev::Chats &chats = dev::Chats::of(server);
    dev::ChatRoom *room = chats.room(req.param("id"));
    if (!room) {
        *error = dev::Response::error(404, QStringLiteral("Чат не найден"));
        return nullptr;
    }
    if (!chats.isMember(*room, req.userId)) {
        *error = dev::Response::error(403, QStringLiteral("Нет доступа к чату"));
        return nullptr;
    }
    if (room->type == QLatin1String("Direct")) {
        *error = dev::Response::error(400, QStringLiteral("В личном чате групповых звонков нет"));
        return nullptr;
    }
    return room;
}

void tellMembers(dev::Server &server, const QString &chatId, const QString &target, const QJsonObject &payload)
{
    dev::Chats &chats = dev::Chats::of(server);
    if (const dev::ChatRoom *room = chats.room(chatId))
        server.invokeOnUsers(chats.memberIds(*room), target, {payload});
}

void forgetTokens(dev::GroupCalls &state, const QString &userId, const QString &chatId)
{
    for (auto it = state.tokens.begin(); it != state.tokens.end();) {
        if (it->userId == userId && it->chatId == chatId)
            it = state.tokens.erase(it);
        else
            ++it;
    }
}

dev::Response admitted(dev::Server &server, const QString &userId, const QString &chatId, const QString &mode)
{
    auto &state = dev::GroupCalls::of(server);
    // One token per user and chat: a new admission replaces what an earlier one handed out.
    forgetTokens(state, userId, chatId);
    const QString token = newToken();
    state.tokens.insert(token, dev::GroupAdmission{userId, chatId, mode});
    return dev::Response::data(QJsonObject{
        {QStringLiteral("url"), state.mediaUrl.isEmpty() ? server.baseUrl() : state.mediaUrl},
        {QStringLiteral("token"), token},
        {QStringLiteral("videoHeight"), 360},
        {QStringLiteral("screenFps"), 5},
    });
}

void leaveCall(dev::Server &server, const QString &chatId, const QString &userId)
{
    auto &state = dev::GroupCalls::of(server);
    auto it = state.calls.find(chatId);
    if (it == state.calls.end() || !it->remove(userId))
        return;
    const int count = int(it->size());
    if (count == 0)
        state.calls.erase(it);
    forgetTokens(state, userId, chatId);
    tellMembers(server, chatId, QStringLiteral("GroupCallUpdated"),
                {{QStringLiteral("chatId"), chatId}, {QStringLiteral("count"), count}});
}

void leaveLive(dev::Server &server, const QString &chatId, const QString &userId)
{
    auto &state = dev::GroupCalls::of(server);
    auto it = state.lives.find(chatId);
    if (it == state.lives.end())
        return;
    forgetTokens(state, userId, chatId);
    if (it->hostId == userId) {
        for (const QString &viewer : std::as_const(it->viewers))
            forgetTokens(state, viewer, chatId);
        state.lives.erase(it);
    } else {
        it->viewers.remove(userId);
    }
}

void install(dev::Server &server)
{
    dev::Server *s = &server;

    server.route("POST", "/api/media/call/:id/join", [s](const dev::Request &req) {
        dev::Response error;
        dev::ChatRoom *room = callRoom(*s, req, &error);
        if (!room)
            return error;
        if (room->type == QLatin1String("Channel"))
            return dev::Response::error(400, QStringLiteral("В канале можно только вести трансляцию"));
        auto &users = dev::GroupCalls::of(*s).calls[room->id];
        const bool started = users.isEmpty();
        const bool added = !users.contains(req.userId);
        users.insert(req.userId);
        dev::Response answer = admitted(*s, req.userId, room->id, QStringLiteral("call"));
        if (started) {
            const dev::User *user = s->user(req.userId);
            tellMembers(*s, room->id, QStringLiteral("GroupCallStarted"),
                        {{QStringLiteral("chatId"), room->id},
                         {QStringLiteral("startedBy"), req.userId},
                         {QStringLiteral("startedByName"), user ? user->displayName : QString()}});
        }
        if (added)
            tellMembers(*s, room->id, QStringLiteral("GroupCallUpdated"),
                        {{QStringLiteral("chatId"), room->id}, {QStringLiteral("count"), int(users.size())}});
        return answer;
    });

    server.route("POST", "/api/media/call/:id/left", [s](const dev::Request &req) {
        dev::Response error;
        if (!callRoom(*s, req, &error))
            return error;
        leaveCall(*s, req.param("id"), req.userId);
        return dev::Response::noContent();
    });

    server.route("GET", "/api/media/call/:id/status", [s](const dev::Request &req) {
        dev::Response error;
        dev::ChatRoom *room = callRoom(*s, req, &error);
        if (!room)
            return error;
        const int count = int(dev::GroupCalls::of(*s).calls.value(room->id).size());
        return dev::Response::data(QJsonObject{{QStringLiteral("active"), count > 0}, {QStringLiteral("count"), count}});
    });

    server.route("POST", "/api/media/live/:id/start", [s](const dev::Request &req) {
        dev::Response error;
        dev::ChatRoom *room = callRoom(*s, req, &error);
        if (!room)
            return error;
        // In a channel only those who post there may host.
        if (room->type == QLatin1String("Channel") && roleOf(*room, req.userId) == QLatin1String("Member"))
            return dev::Response::error(403, QStringLiteral("Вести трансляцию могут только администраторы канала"));
        auto &lives = dev::GroupCalls::of(*s).lives;
        auto it = lives.find(room->id);
        if (it != lives.end() && it->hostId != req.userId)
            return dev::Response::error(409, QStringLiteral("В этом чате уже идёт трансляция"));
        const bool started = it == lives.end();
        if (started)
            lives.insert(room->id, dev::LiveStream{req.userId, {}});
        dev::Response answer = admitted(*s, req.userId, room->id, QStringLiteral("host"));
        if (started) {
            const dev::User *user = s->user(req.userId);
            tellMembers(*s, room->id, QStringLiteral("LiveStarted"),
                        {{QStringLiteral("chatId"), room->id},
                         {QStringLiteral("hostId"), req.userId},
                         {QStringLiteral("hostName"), user ? user->displayName : QString()}});
        }
        return answer;
    });

    server.route("POST", "/api/media/live/:id/watch", [s](const dev::Request &req) {
        dev::Response error;
        dev::ChatRoom *room = callRoom(*s, req, &error);
        if (!room)
            return error;
        auto &lives = dev::GroupCalls::of(*s).lives;
        auto it = lives.find(room->id);
        if (it == lives.end())
            return dev::Response::error(404, QStringLiteral("Трансляция уже закончилась"));
        if (it->hostId != req.userId)
            it->viewers.insert(req.userId);
        return admitted(*s, req.userId, room->id, QStringLiteral("watch"));
    });

    server.route("GET", "/api/media/live/:id/status", [s](const dev::Request &req) {
        dev::Response error;
        dev::ChatRoom *room = callRoom(*s, req, &error);
        if (!room)
            return error;
        const auto &lives = dev::GroupCalls::of(*s).lives;
        auto it = lives.constFind(room->id);
        // The count takes the host in, as the service's does.
        const int count = it == lives.constEnd() ? 0 : 1 + int(it->viewers.size());
        return dev::Response::data(QJsonObject{{QStringLiteral("active"), count > 0}, {QStringLiteral("count"), count}});
    });

    QObject::connect(&server, &dev::Server::hubDisconnected, &server, [s](const QString &userId) {
        if (s->hubConnectionCount(userId) > 0)
            return;
        auto &state = dev::GroupCalls::of(*s);
        QStringList inCalls, inLives;
        for (auto it = state.calls.cbegin(); it != state.calls.cend(); ++it)
            if (it->contains(userId))
                inCalls.append(it.key());
        for (auto it = state.lives.cbegin(); it != state.lives.cend(); ++it)
            if (it->hostId == userId || it->viewers.contains(userId))
                inLives.append(it.key());
        for (const QString &chatId : inCalls)
            leaveCall(*s, chatId, userId);
        for (const QString &chatId : inLives)
            leaveLive(*s, chatId, userId);
    });
}

} // namespace

dev::GroupCalls &dev::GroupCalls::of(dev::Server &server) { return server.ext<GroupCalls>(); }

VORN_DEV_MODULE(62, install)
