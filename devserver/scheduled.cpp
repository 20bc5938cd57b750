/*
 * Keeps messages that are to be posted later, each waiting either for a moment or for a certain
 * user to come online. The routes add, list and cancel items in the one list held by Scheduled,
 * and nothing is posted from the routes directly. A timer that ticks once a second takes out the
 * items whose time has come, and the server's online signal takes out those waiting for that user.
 * Both ways remove an item before sending it, so it goes out at most once, and the author's right
 * to write is checked both when it is scheduled and when it is sent.
 */
#include "devserver/scheduled.h"

#include "devserver/chats.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

namespace {

// Compared with QString::size(), so it counts UTF-16 units: an emoji outside the basic plane takes
// two.
constexpr int maxContent = 4096;
// How far ahead a message may wait.
constexpr qint64 maxAheadSecs = 366LL * 24 * 3600;

// An item waiting for a user has an empty sendAt and carries whenOnlineUserId; a timed one has a
// sendAt and lacks that key.
QJsonObject itemJson(const dev::ScheduledMessage &item)
{
    QJsonObject o{{"id", item.id},
                  {"chatId", item.chatId},
                  {"content", item.content},
                  {"silent", item.silent},
                  {"sendAt", item.sendAt.isValid() ? item.sendAt.toString(Qt::ISODate) : QString()}};
    if (!item.whenOnlineUserId.isEmpty())
        o.insert("whenOnlineUserId", item.whenOnlineUserId);
    return o;
}

} // namespace

namespace dev {



// The store is created without knowing its server, so the pointer is set on each access. send()
// depends on it, so always reach the store through here.
Scheduled &Scheduled::of(Server &server)
{
    Scheduled &s = server.ext<Scheduled>();
    s.server = &server;
    return s;
}

// The item has already left the list when this runs. If the chat is gone or the author may no
// longer write, the message is dropped without a retry or a notice.
void Scheduled::send(const ScheduledMessage &item)
{
    Chats &chats = Chats::of(*server);
    ChatRoom *room = chats.room(item.chatId);
    // Rights are looked at again: the author may have left or been banned meanwhile.
    if (!room || !chats.refusalToWrite(*room, item.authorId).isEmpty())
        return;
    chats.post(room->id, item.authorId, item.content, QString(), item.silent);
}

// Due items are first moved out and then sent, so whatever posting sets off cannot disturb the
// walk over items. The result counts the items taken out, including those send() dropped.
int Scheduled::sendDue()
{
    const QDateTime at = now();
    QList<ScheduledMessage> due;
    for (auto it = items.begin(); it != items.end();) {
        // An invalid sendAt marks an item that waits for a user; the timer must leave it alone.
        if (it->sendAt.isValid() && it->sendAt <= at) {
            due.append(*it);
            it = items.erase(it);
        } else {
            ++it;
        }
    }
    // Items were added in any order of time, so they are sorted. The stable sort keeps messages
    // for the same second in the order they were written: 12:05, 12:03 a, 12:03 b go out as a, b,
    // 12:05.
    std::stable_sort(due.begin(), due.end(),
                     [](const ScheduledMessage &a, const ScheduledMessage &b) { return a.sendAt < b.sendAt; });
    for (const ScheduledMessage &item : std::as_const(due))
        send(item);
    return int(due.size());
}

// Takes the items of all authors that wait for this user, in the order they were added. A second
// call finds nothing left, so overlapping triggers do no harm.
int Scheduled::sendForOnline(const QString &userId)
{
    QList<ScheduledMessage> due;
    for (auto it = items.begin(); it != items.end();) {
        if (!it->sendAt.isValid() && it->whenOnlineUserId == userId) {
            due.append(*it);
            it = items.erase(it);
        } else {
            ++it;
        }
    }
    for (const ScheduledMessage &item : std::as_const(due))
        send(item);
    return int(due.size());
}

} // namespace dev

namespace {

void install(dev::Server &server)
{
    dev::Scheduled::of(server);

    server.route("POST", "/api/scheduled", [&server](const dev::Request &req) {
        dev::Scheduled &scheduled = dev::Scheduled::of(server);
        dev::Chats &chats = dev::Chats::of(server);
        const QJsonObject body = req.json();
        const QString chatId = body.value("chatId").toString();
        dev::ChatRoom *room = chats.room(chatId);
        if (!room || !chats.isMember(*room, req.userId))
            return dev::Response::error(404, QStringLiteral("Чат не найден"));
        const QString refusal = chats.refusalToWrite(*room, req.userId);
        if (!refusal.isEmpty())
            return dev::Response::error(403, refusal);
        const QString content = body.value("content").toString();
        // Trimming is just for the test; the text is stored with its spaces as written.
        if (content.trimmed().isEmpty())
            return dev::Response::error(400, QStringLiteral("Пустое сообщение"));
        if (content.size() > maxContent)
            return dev::Response::error(400, QStringLiteral("Слишком длинное сообщение"));

        dev::ScheduledMessage item;
        item.chatId = room->id;
        item.authorId = req.userId;
        item.content = content;
        item.silent = body.value("silent").toBool();
        const QJsonValue sendAt = body.value("sendAt");
        const QJsonValue peer = body.value("whenOnlineUserId");
        // If both a time and a user are given, the time wins and the user is ignored.
        if (sendAt.isString() && !sendAt.toString().isEmpty()) {
            item.sendAt = QDateTime::fromString(sendAt.toString(), Qt::ISODate);
            if (!item.sendAt.isValid())
                return dev::Response::error(400, QStringLiteral("Неверное время отправки"));
            // Text without an offset is read as local time; turning it into UTC makes itemJson()
            // write it back with an unambiguous zone.
            item.sendAt = item.sendAt.toUTC();
            const QDateTime at = scheduled.now();
            // Exactly 366 days ahead, 31622400 seconds, still passes; one second more is refused.
            if (at.secsTo(item.sendAt) > maxAheadSecs)
                return dev::Response::error(400, QStringLiteral("Отложить можно не больше чем на год"));
            // A moment a little in the past (the sheet's "now") goes out at the next look.
        } else if (peer.isString() && !peer.toString().isEmpty()) {
            // Waiting for someone works only in a direct chat, and only for its other member:
            // groups, oneself and strangers are refused.
            const dev::ChatRoom *base = chats.membershipRoom(*room);
            if (base->type != QLatin1String("Direct") || peer.toString() == req.userId
                || !chats.isMember(*base, peer.toString()))
                return dev::Response::error(400, QStringLiteral("Так можно отправить только собеседнику"));
            item.whenOnlineUserId = peer.toString();
        } else {
            return dev::Response::error(400, QStringLiteral("Укажите время отправки"));
        }
        // Numbered after the checks, so a refused request uses up no id.
        item.id = QStringLiteral("sch%1").arg(scheduled.nextId++);
        scheduled.items.append(item);
        // Someone already online gets it at once, as they would a moment later.
        if (!item.whenOnlineUserId.isEmpty() && server.isOnline(item.whenOnlineUserId))
            QTimer::singleShot(0, &server, [&server, peer = item.whenOnlineUserId] {
                // Runs from the event loop after the handler has returned, so this request is
                // still answered with the waiting item.
                dev::Scheduled::of(server).sendForOnline(peer);
            });
        return dev::Response::data(itemJson(item), 201);
    });

    server.route("GET", "/api/scheduled", [&server](const dev::Request &req) {
        const QString chatId = req.queryValue("chatId");
        QJsonArray out;
        // Shows just the caller's own items, in the order they were added; without a chatId those
        // of all chats.
        for (const dev::ScheduledMessage &item : std::as_const(dev::Scheduled::of(server).items))
            if (item.authorId == req.userId && (chatId.isEmpty() || item.chatId == chatId))
                out.append(itemJson(item));
        return dev::Response::data(out);
    });

    server.route("DELETE", "/api/scheduled/:id", [&server](const dev::Request &req) {
        dev::Scheduled &scheduled = dev::Scheduled::of(server);
        const QString id = req.param("id");
        for (auto it = scheduled.items.begin(); it != scheduled.items.end(); ++it) {
            if (it->id != id)
                continue;
            // Someone else's item is as good as missing: its existence is not told.
            if (it->authorId != req.userId)
                break;
            // Erasing invalidates the iterator, so the handler must return right after it. An item
            // that has already been sent is no longer in the list and ends in the 404 below.
            scheduled.items.erase(it);
            return dev::Response::noContent();
        }
        return dev::Response::error(404, QStringLiteral("Отложенное сообщение не найдено"));
    });

    // Reacts to someone coming online; going offline changes nothing for waiting items.
    QObject::connect(&server, &dev::Server::userOnlineChanged, &server, [&server](const QString &userId, bool online) {
        if (online)
            dev::Scheduled::of(server).sendForOnline(userId);
    });
    auto *tick = new QTimer(&server);
    // A message can therefore go out up to about a second after its time.
    tick->setInterval(1000);
    QObject::connect(tick, &QTimer::timeout, &server, [&server] { dev::Scheduled::of(server).sendDue(); });
    tick->start();
}

} // namespace

VORN_DEV_MODULE(60, install)
