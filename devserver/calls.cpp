// One-to-one calls of the stand-in service: the hub carries the signalling between the two members
// of a direct chat. The service only relays; the media go peer to peer. Every relayed event names
// its sender ("senderId"), so a client can tell a late message of an earlier call from this one.
#include "devserver/chats.h"
#include "devserver/devserver.h"
#include "devserver/search.h"

#include <QJsonObject>
#include <QSet>

namespace {

// The calls under way: a pair of users, placed by "CallUser" and gone with the call's end.
struct CallPairs
{
    // Keeps the set of calls under way and uses it as the gate for all signalling between two
    // users. CallUser checks the chat and the block list and adds the pair; AnswerCall, EndCall
    // and the three relayed messages are refused unless the pair is there. A rejection, EndCall or
    // the loss of a user's last connection takes it out again. A pair says only who is in the
    // call, not whether it has been answered.
    QSet<QString> pairs;
    // The smaller id goes first, so both directions give one key: ("u7", "u2") and ("u2", "u7")
    // both become "u2|u7". The disconnect handler splits the key at the bar again, so an id must
    // not contain one.
    static QString key(const QString &a, const QString &b) { return a < b ? a + QLatin1Char('|') + b : b + QLatin1Char('|') + a; }
};

// A missing argument and one of another type both read as an empty string, since QJsonArray::at
// gives an undefined value past the end. The handlers can therefore test for empty without
// checking the argument count.
QString text(const QJsonArray &args, int i)
{
    return args.at(i).isString() ? args.at(i).toString() : QString();
}

void install(dev::Server &server)
{
    dev::Server *s = &server;

    server.onHubInvocation(QStringLiteral("CallUser"), [s](const QString &userId, const QJsonArray &args) -> dev::HubResult {
        const QString peerId = text(args, 0);
        const QString chatId = text(args, 1);
        const bool video = args.at(2).toBool(false);
        dev::Chats &chats = dev::Chats::of(*s);
        dev::ChatRoom *room = chats.room(chatId);
        if (peerId.isEmpty() || peerId == userId || !room || room->type != QLatin1String("Direct")
            || !chats.isMember(*room, userId) || !chats.isMember(*room, peerId))
            return dev::HubResult::fail(QStringLiteral("Звонить можно только собеседнику личного чата"));
        // The peer is passed first: the question is whether the person being called has blocked
        // the caller.
        if (dev::Blocks::of(*s).isBlocked(peerId, userId))
            return dev::HubResult::fail(QStringLiteral("Пользователь ограничил звонки"));
        // The pair is in place before the peer hears of the call, so a quick answer finds it.
        // Calling again while it stands adds no second entry but does send IncomingCall again.
        s->ext<CallPairs>().pairs.insert(CallPairs::key(userId, peerId));
        const dev::User *caller = s->user(userId);
        QJsonObject event{
            {QStringLiteral("callerId"), userId},
            {QStringLiteral("callerName"), caller ? caller->displayName : QString()},
            {QStringLiteral("callerAvatar"), caller && !caller->avatarUrl.isEmpty() ? QJsonValue(caller->avatarUrl) : QJsonValue()},
            {QStringLiteral("chatId"), chatId},
            {QStringLiteral("isVideo"), video},
        };
        s->invokeOnUser(peerId, QStringLiteral("IncomingCall"), {event});
        return {};
    });

    server.onHubInvocation(QStringLiteral("AnswerCall"), [s](const QString &userId, const QJsonArray &args) -> dev::HubResult {
        const QString callerId = text(args, 0);
        const bool accepted = args.at(1).toBool(false);
        auto &pairs = s->ext<CallPairs>().pairs;
        const QString key = CallPairs::key(userId, callerId);
        if (callerId.isEmpty() || !pairs.contains(key))
            return dev::HubResult::fail(QStringLiteral("Звонок не найден"));
        const QJsonObject event{{QStringLiteral("senderId"), userId}};
        // An accepted call keeps its pair, because the offer, answer and candidates that follow
        // are relayed only while it exists. A rejection removes it, and a later EndCall then
        // fails.
        if (accepted) {
            s->invokeOnUser(callerId, QStringLiteral("CallAnswered"), {event});
        } else {
            pairs.remove(key);
            s->invokeOnUser(callerId, QStringLiteral("CallRejected"), {event});
        }
        return {};
    });

    server.onHubInvocation(QStringLiteral("EndCall"), [s](const QString &userId, const QJsonArray &args) -> dev::HubResult {
        const QString peerId = text(args, 0);
        // remove tells whether the pair was there, so when both sides hang up at once the first
        // ends the call and the second gets the error. It also works before an answer, which lets
        // the caller give up.
        if (!s->ext<CallPairs>().pairs.remove(CallPairs::key(userId, peerId)))
            return dev::HubResult::fail(QStringLiteral("Звонок не найден"));
        s->invokeOnUser(peerId, QStringLiteral("CallEnded"), {QJsonObject{{QStringLiteral("senderId"), userId}}});
        return {};
    });

    // Someone whose last connection is gone cannot go on with a call: the other side hears it ended.
    QObject::connect(&server, &dev::Server::hubDisconnected, &server, [s](const QString &userId) {
        // Another connection of the same user, such as a second window, keeps the call going.
        if (s->hubConnectionCount(userId) > 0)
            return;
        auto &pairs = s->ext<CallPairs>().pairs;
        // The loop walks a copy, because removing from the set being iterated would invalidate its
        // iterators.
        const QSet<QString> all = pairs;
        for (const QString &key : all) {
            const QString a = key.section(QLatin1Char('|'), 0, 0);
            const QString b = key.section(QLatin1Char('|'), 1, 1);
            if (a != userId && b != userId)
                continue;
            pairs.remove(key);
            s->invokeOnUser(a == userId ? b : a, QStringLiteral("CallEnded"), {QJsonObject{{QStringLiteral("senderId"), userId}}});
        }
    });

    // Descriptions and candidates go only between the two people of a call under way.
    auto relay = [s](const QString &target, auto build) {
        // Everything is captured by value, as the handler lives on after relay and install have
        // returned. build turns the arguments into the event's own fields.
        return [s, target, build](const QString &userId, const QJsonArray &args) -> dev::HubResult {
            const QString peerId = text(args, 0);
            if (peerId.isEmpty() || !s->ext<CallPairs>().pairs.contains(CallPairs::key(userId, peerId)))
                return dev::HubResult::fail(QStringLiteral("Звонок не найден"));
            QJsonObject event = build(args);
            // Inserted after build and taken from the connection's user, not from the arguments:
            // SendOffer from "u2" arrives as CallOffer with the sdp and senderId "u2".
            event.insert(QStringLiteral("senderId"), userId);
            s->invokeOnUser(peerId, target, {event});
            return {};
        };
    };
    server.onHubInvocation(QStringLiteral("SendOffer"), relay(QStringLiteral("CallOffer"), [](const QJsonArray &args) {
        return QJsonObject{{QStringLiteral("sdp"), text(args, 1)}};
    }));
    server.onHubInvocation(QStringLiteral("SendAnswer"), relay(QStringLiteral("CallAnswer"), [](const QJsonArray &args) {
        return QJsonObject{{QStringLiteral("sdp"), text(args, 1)}};
    }));
    // The arguments are the peer, the candidate, its sdpMid and its line index; a missing index is
    // sent as 0.
    server.onHubInvocation(QStringLiteral("SendIceCandidate"), relay(QStringLiteral("IceCandidate"), [](const QJsonArray &args) {
        return QJsonObject{{QStringLiteral("candidate"), text(args, 1)},
                           {QStringLiteral("sdpMid"), text(args, 2)},
                           {QStringLiteral("sdpMLineIndex"), args.at(3).toInt(0)}};
    }));
}

} // namespace

VORN_DEV_MODULE(60, install)
