// Group calls and live streams: admission ("/media/call/:id/join", "/media/live/:id/start" and
// "/media/live/:id/watch"), leaving a call, the two status routes, and the hub events that tell
// a chat's members about them ("GroupCallStarted", "GroupCallUpdated", "LiveStarted"). Someone
// whose last hub connection goes leaves every call and stream; a host leaving ends the stream.
#include "devserver/groupcalls.h"

#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "devserver/groupcallstoken.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

namespace {

// 24 random bytes become 32 URL-friendly characters. The length must stay a multiple of 4, because
// fillRange writes whole 32-bit words and would leave leftover bytes uninitialized.
QString newToken()
{
    QByteArray raw(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), raw.size() / 4);
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Gives an empty string for someone who is not a member, which differs from every named role; the
// caller here has checked membership beforehand.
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
    // Null means *error holds the answer: 404 for no such chat, 403 for a non-member, 400 for a
    // direct chat. Membership is tested before the type, so an outsider does not learn what kind
    // of chat it is.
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

// Sends the payload as the event's single argument to the chat's members, the one who caused it
// included. Does nothing when the chat no longer exists.
void tellMembers(dev::Server &server, const QString &chatId, const QString &target, const QJsonObject &payload)
{
    dev::Chats &chats = dev::Chats::of(server);
    if (const dev::ChatRoom *room = chats.room(chatId))
        server.invokeOnUsers(chats.memberIds(*room), target, {payload});
}

// erase() returns the next valid position, so the iterator advances by hand only when nothing was
// removed.
void forgetTokens(dev::GroupCalls &state, const QString &userId, const QString &chatId)
{
    for (auto it = state.tokens.begin(); it != state.tokens.end();) {
        if (it->userId == userId && it->chatId == chatId)
            it = state.tokens.erase(it);
        else
            ++it;
    }
}

// Issues the address and token for one admission and records it in tokens. With mediaUrl set, or
// when the media server cannot run, the token is random and means something only through that
// record; for the media server started here it is a signed grant. The caller must have checked the
// user's right to the mode.
dev::Response admitted(dev::Server &server, const QString &userId, const QString &chatId, const QString &mode)
{
    auto &state = dev::GroupCalls::of(server);
    // One token per user and chat: a new admission replaces what an earlier one handed out.
    forgetTokens(state, userId, chatId);
    QString url = state.mediaUrl;
    QString token;
    // Starting the program can block this request until it reports its port; later admissions get
    // the address at once while it runs.
    if (url.isEmpty())
        url = state.mediaServer(server);
    // An empty mediaUrl with a non-empty url means that the address came from mediaServer(), so
    // mediaSecret() is the secret that process was given.
    if (!url.isEmpty() && state.mediaUrl.isEmpty()) {
        // The media server checks who this is from the token alone: signed, for one chat and
        // role, good for a day.
        const dev::User *user = server.user(userId);
        token = dev::signMediaGrant({userId, user ? user->displayName : QString(), chatId, mode,
                                     QDateTime::currentSecsSinceEpoch() + 86400},
                                    state.mediaSecret());
    } else {
        token = newToken();
    }
    // Falls back only after the token is chosen; done earlier, the server's own address would be
    // taken for a running media server.
    if (url.isEmpty())
        url = server.baseUrl();
    state.tokens.insert(token, dev::GroupAdmission{userId, chatId, mode});
    return dev::Response::data(QJsonObject{
        {QStringLiteral("url"), url},
        {QStringLiteral("token"), token},
        {QStringLiteral("videoHeight"), 360},
        {QStringLiteral("screenFps"), 5},
    });
}

// Shared by the "left" route and the hub disconnect, so it accepts a user who is not in the call:
// remove() then returns false and nothing is announced.
void leaveCall(dev::Server &server, const QString &chatId, const QString &userId)
{
    auto &state = dev::GroupCalls::of(server);
    auto it = state.calls.find(chatId);
    if (it == state.calls.end() || !it->remove(userId))
        return;
    // Read before the erase, which invalidates the iterator. An empty call is dropped, so that the
    // next join counts as a start; members still get the update with count 0.
    const int count = int(it->size());
    if (count == 0)
        state.calls.erase(it);
    forgetTokens(state, userId, chatId);
    state.endMedia(chatId, userId);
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
    // The viewers' tokens go before the erase, since the list is read from the entry being erased.
    // The empty user id then tells the media server to end the stream for everyone. A leaving
    // viewer only drops out of the set.
    if (it->hostId == userId) {
        for (const QString &viewer : std::as_const(it->viewers))
            forgetTokens(state, viewer, chatId);
        state.lives.erase(it);
        state.endMedia(chatId, QString());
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
        // operator[] creates the call when there is none. Both flags are taken before the insert,
        // which would make them false. The first user to join sends GroupCallStarted and then
        // GroupCallUpdated with count 1, the second only an update with 2; joining again announces
        // nothing but yields a fresh token.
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
        // Someone who was not in the call gets the same empty answer, so repeating the request
        // does no harm.
        leaveCall(*s, req.param("id"), req.userId);
        return dev::Response::noContent();
    });

    server.route("GET", "/api/media/call/:id/status", [s](const dev::Request &req) {
        dev::Response error;
        dev::ChatRoom *room = callRoom(*s, req, &error);
        if (!room)
            return error;
        // value() gives an empty set for a chat without a call; operator[] would create one just
        // by asking.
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
        // The host may start again, for instance after losing the connection: the running stream
        // and its viewers stay, a new token is issued and LiveStarted is not repeated. Anyone else
        // gets 409.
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
        // The host is kept out of viewers because the status route adds one for the host;
        // otherwise a host who also watches would count twice.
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

    // A user may have several hub connections open, so only the loss of the last one counts as
    // leaving.
    QObject::connect(&server, &dev::Server::hubDisconnected, &server, [s](const QString &userId) {
        if (s->hubConnectionCount(userId) > 0)
            return;
        auto &state = dev::GroupCalls::of(*s);
        // The chat ids are gathered first because leaveCall and leaveLive erase entries from the
        // very hashes being walked.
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

// Runs before the members are destroyed, so the output handler, which uses lives and tokens, can
// still fire during the waits. Deleting the process here also ends that connection. A program that
// has not quit after 3 seconds is killed.
dev::GroupCalls::~GroupCalls()
{
    // The end of its input ends the media server.
    if (process) {
        process->closeWriteChannel();
        if (!process->waitForFinished(3000))
            process->kill();
        process->waitForFinished(1000);
        delete process;
    }
}

QString dev::GroupCalls::mediaServer(dev::Server &)
{
    // Reuses the running process. Otherwise the old object is deleted, which also clears the
    // QPointer, and a new start is tried; after a failure process stays null, so the next
    // admission tries again.
    if (process && process->state() == QProcess::Running && !processUrl.isEmpty())
        return processUrl;
    delete process;
    processUrl.clear();
    QString program = mediaProgram;
    if (program.isEmpty()) {
        const QDir here(QCoreApplication::applicationDirPath());
        if (QFileInfo(here.filePath(QStringLiteral("vorn-sfu"))).isExecutable())
            program = here.filePath(QStringLiteral("vorn-sfu"));
    }
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        return {};
    // 32 random bytes, sent as 64 hex digits so that the secret can contain no newline and fits on
    // one line. Each start makes a new one, so grants signed for an earlier process do not match
    // it.
    QByteArray raw(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), raw.size() / 4);
    secret = raw.toHex();
    auto *p = new QProcess;
    // The program's error output goes straight to this process's own, leaving standard output for
    // the line protocol read below.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(program, {});
    if (!p->waitForStarted(5000)) {
        delete p;
        return {};
    }
    // The secret goes over the pipe, where no other user of the machine can read it.
    p->write(secret + '\n');
    QByteArray line;
    // A read may return part of a line, so pieces are joined until the newline. The 15 seconds
    // apply to each wait, not to the whole loop.
    while (!line.endsWith('\n') && p->waitForReadyRead(15000))
        line += p->readLine();
    // "port 8080" gives "8080". The prefix is checked on the next line, and toInt() returns 0 for
    // text that is no number, so both kinds of wrong answer end in the failure branch.
    const QByteArray port = line.trimmed().mid(5);
    if (!line.startsWith("port ") || port.toInt() <= 0) {
        p->kill();
        p->waitForFinished(1000);
        delete p;
        return {};
    }
    process = p;
    // A live stream whose host left the media server is over.
    QObject::connect(p, &QProcess::readyReadStandardOutput, p, [this, p] {
        while (p->canReadLine()) {
            const QString line = QString::fromUtf8(p->readLine()).trimmed();
            if (!line.startsWith(QLatin1String("ended ")))
                continue;
            const QString chatId = line.mid(6);
            auto it = lives.find(chatId);
            // Expected when leaveLive has already erased the stream before the program reports its
            // end.
            if (it == lives.end())
                continue;
            for (const QString &viewer : std::as_const(it->viewers))
                forgetTokens(*this, viewer, chatId);
            // The entry is erased last because viewers and hostId are read through it.
            forgetTokens(*this, it->hostId, chatId);
            lives.erase(it);
        }
    });
    processUrl = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(port);
    return processUrl;
}

// Writes one line to the program: "end c1" for the whole chat, "kick c1 u7" for one user. Without
// a running process there is no session to end. Callers change calls and lives themselves; this
// touches neither.
void dev::GroupCalls::endMedia(const QString &chatId, const QString &userId)
{
    if (!process || process->state() != QProcess::Running)
        return;
    // Ids that could break the line protocol never reach it.
    auto plain = [](const QString &s) { return !s.contains(QLatin1Char(' ')) && !s.contains(QLatin1Char('\n')); };
    if (!plain(chatId) || !plain(userId) || chatId.isEmpty())
        return;
    const QString order = userId.isEmpty() ? QStringLiteral("end %1\n").arg(chatId)
                                           : QStringLiteral("kick %1 %2\n").arg(chatId, userId);
    process->write(order.toUtf8());
}

VORN_DEV_MODULE(62, install)
