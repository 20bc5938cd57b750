// Global search and blocking of the stand-in service: people by name, public chats by name or
// link, the user's own messages by text; "block" kept per user.
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "devserver/search.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The service answers at most this many hits per kind, and ignores overlong queries.
constexpr int MaxPeople = 20;
constexpr int MaxChats = 20;
// The number of hits when the request names no usable limit. A request that does name one may go
// up to MaxMessagesAsked.
constexpr int MaxMessages = 50;
constexpr int MaxMessagesAsked = 100;
constexpr int MaxQuery = 100;

// Trims before cutting, so leading spaces do not use up the allowed length. A query of spaces
// alone becomes empty, and the three search routes then answer with an empty list.
QString queryOf(const dev::Request &req)
{
    return req.queryValue(QStringLiteral("q")).trimmed().left(MaxQuery);
}

// Visible text of a message for matching: neither the quoted reply's header line nor the
// markup tokens (attachments, custom emoji) count as words of the message.
bool contentMatches(QString content, const QString &q)
{
    if (content.startsWith(QLatin1String("[system]")))
        return false;
    if (content.startsWith(QLatin1String("> @"))) {
        // Drops the quoted header line: "> @anna: lunch?\nsure" is searched as "sure". A message
        // that has the header and no line break leaves nothing to search.
        const qsizetype end = content.indexOf(QLatin1Char('\n'));
        content = end < 0 ? QString() : content.mid(end + 1);
    }
    // Static, so the pattern is compiled once. It takes out "![file:a.pdf](x1)" whole, name and
    // target included, while "![Photo](x1)" stays because a capital letter is outside the allowed
    // token name.
    static const QRegularExpression token(QStringLiteral("!\\[[a-z_]+(:[^\\]]*)?\\]\\([^)]*\\)"));
    content.remove(token);
    // An empty q would match any text, so callers must rule it out first.
    return content.contains(q, Qt::CaseInsensitive);
}

// The name this user sees for the room. A direct chat goes by the first other member the server
// knows, by display name or else username; if there is none, the room's own name is used.
QString titleFor(dev::Server &server, const dev::Chats &chats, const dev::ChatRoom &room,
                 const QString &userId)
{
    if (room.type != QLatin1String("Direct"))
        return room.name;
    for (const QString &id : chats.memberIds(room)) {
        if (id != userId) {
            if (const dev::User *u = server.user(id))
                return u->displayName.isEmpty() ? u->username : u->displayName;
        }
    }
    return room.name;
}

// Same search for the other member as titleFor, except that a member without a picture is passed
// over, so the room's own picture is the last resort.
QString avatarFor(dev::Server &server, const dev::Chats &chats, const dev::ChatRoom &room,
                  const QString &userId)
{
    if (room.type == QLatin1String("Direct")) {
        for (const QString &id : chats.memberIds(room)) {
            if (id != userId) {
                if (const dev::User *u = server.user(id); u && !u->avatarUrl.isEmpty())
                    return u->avatarUrl;
            }
        }
    }
    return room.avatarUrl;
}

void install(dev::Server &server)
{
    server.route("GET", "/api/users/search", [&server](const dev::Request &req) {
        const QString q = queryOf(req);
        QJsonArray items;
        // An empty string is contained in every name, so without this check a blank query would
        // list people up to the cap.
        if (!q.isEmpty()) {
            for (const dev::User &u : server.users()) {
                if (items.size() >= MaxPeople)
                    break;
                if (u.displayName.contains(q, Qt::CaseInsensitive)
                    || u.username.contains(q, Qt::CaseInsensitive))
                    items.append(u.toJson(server.isOnline(u.id)));
            }
        }
        return dev::Response::data(QJsonObject{{QStringLiteral("items"), items}});
    });

    server.route("GET", "/api/chats/search", [&server](const dev::Request &req) {
        const QString q = queryOf(req);
        dev::Chats &chats = dev::Chats::of(server);
        QJsonArray out;
        if (!q.isEmpty()) {
            for (const dev::ChatRoom &room : std::as_const(chats.rooms)) {
                if (out.size() >= MaxChats)
                    break;
                // Leaves out private rooms, topics, direct chats and rooms that banned the asker.
                // The test comes before the match, so a hidden room does not count towards the
                // cap.
                if (!room.isPublic || room.isTopic() || room.type == QLatin1String("Direct")
                    || room.banned.contains(req.userId))
                    continue;
                if (room.name.contains(q, Qt::CaseInsensitive)
                    || (!room.publicLink.isEmpty() && room.publicLink.contains(q, Qt::CaseInsensitive)))
                    out.append(chats.chatJson(room, req.userId));
            }
        }
        return dev::Response::data(out);
    });

    server.route("GET", "/api/search/messages", [&server](const dev::Request &req) {
        const QString q = queryOf(req);
        dev::Chats &chats = dev::Chats::of(server);
        // "chatId" narrows the search to one chat (or topic); "limit" asks for up to 100 hits.
        const QString onlyChat = req.queryValue(QStringLiteral("chatId"));
        bool limitGiven = false;
        // A missing or non-numeric limit leaves limitGiven false and gives 50. A given one is
        // clamped: 0 becomes 1, 30 stays, 500 becomes 100.
        int limit = req.queryValue(QStringLiteral("limit")).toInt(&limitGiven);
        limit = limitGiven ? std::clamp(limit, 1, MaxMessagesAsked) : MaxMessages;
        // Keeps the time beside the finished JSON, so hits are ordered by the real moment and not
        // by its text form.
        struct Hit { QDateTime at; QJsonObject json; };
        QList<Hit> hits;
        if (!q.isEmpty()) {
            for (const dev::ChatRoom &room : std::as_const(chats.rooms)) {
                // Only chats the user belongs to: a search never reveals other people's talk.
                if (!chats.isMember(room, req.userId) || (!onlyChat.isEmpty() && room.id != onlyChat))
                    continue;
                // Name and picture are the same for all hits of a room, so they are looked up once
                // here, outside the message loop.
                const QString name = titleFor(server, chats, room, req.userId);
                const QString avatar = avatarFor(server, chats, room, req.userId);
                for (const dev::ChatMessage *m : chats.visibleMessages(room, req.userId)) {
                    if (!contentMatches(m->content, q))
                        continue;
                    hits.append({m->sentAt, QJsonObject{
                        {QStringLiteral("messageId"), m->id},
                        {QStringLiteral("chatId"), room.id},
                        {QStringLiteral("chatName"), name},
                        {QStringLiteral("chatAvatarUrl"), avatar},
                        {QStringLiteral("senderId"), m->senderId},
                        {QStringLiteral("content"), m->content},
                        {QStringLiteral("sentAt"), m->sentAtText()},
                    }});
                }
            }
        }
        // Newest first across all rooms. The limit is applied after this sort; stopping earlier
        // would favour rooms that come first in the list over newer messages in later ones.
        std::sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) { return a.at > b.at; });
        QJsonArray out;
        for (int i = 0; i < hits.size() && i < limit; ++i)
            out.append(hits.at(i).json);
        return dev::Response::data(out);
    });

    server.route("POST", "/api/users/:id/block", [&server](const dev::Request &req) {
        const QString target = req.param(QStringLiteral("id"));
        if (!server.user(target))
            return dev::Response::error(404, QStringLiteral("Пользователь не найден"));
        if (target == req.userId)
            return dev::Response::error(400, QStringLiteral("Нельзя заблокировать себя"));
        // The [] creates the asker's set on first use. Blocking someone twice changes nothing,
        // since a set holds each id once.
        dev::Blocks::of(server).blocked[req.userId].insert(target);
        return dev::Response::data(QJsonObject{{QStringLiteral("blocked"), true}});
    });

    server.route("DELETE", "/api/users/:id/block", [&server](const dev::Request &req) {
        // Unblocking someone who was not blocked, or an unknown id, changes nothing and gets the
        // same answer.
        dev::Blocks::of(server).blocked[req.userId].remove(req.param(QStringLiteral("id")));
        return dev::Response::data(QJsonObject{{QStringLiteral("blocked"), false}});
    });
}

} // namespace

namespace dev {

Blocks &Blocks::of(Server &server)
{
    return server.ext<Blocks>();
}

// One direction only: that A blocked B says nothing about B blocking A. value() yields an empty
// set for a user without an entry, so asking does not add one.
bool Blocks::isBlocked(const QString &by, const QString &whom) const
{
    return blocked.value(by).contains(whom);
}

} // namespace dev

VORN_DEV_MODULE(60, install)
