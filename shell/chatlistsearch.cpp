// The global search of the chat list: three requests per pause in typing, and a serial that
// drops every reply of a run that a newer run or a cancellation has overtaken.
#include "shell/chatlist.h"

#include "core/api.h"
#include "core/guarded.h"
#include "core/jsonread.h"
#include "core/markup.h"
#include "core/reply.h"
#include "store/store.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

// Fields are copied as they come, with no check here: search() drops a hit that lacks a chat or
// message id.
ChatList::MessageHit ChatList::readMessageHit(const QJsonObject &o)
{
    MessageHit hit;
    hit.messageId = jsonString(o, "messageId");
    hit.chatId = jsonString(o, "chatId");
    hit.chatName = jsonString(o, "chatName");
    hit.chatAvatarUrl = jsonString(o, "chatAvatarUrl");
    hit.senderId = jsonString(o, "senderId");
    hit.content = previewText(jsonString(o, "content"), 160);
    hit.sentAt = jsonString(o, "sentAt");
    hit.time = parseTime(hit.sentAt);
    return hit;
}

void ChatList::search()
{
    const QString q = query;
    // Raised before the length test, so a query cut down to one letter also overtakes replies
    // still on the way. Otherwise they would refill the lists cleared below.
    const int serial = ++searchSerial;
    if (q.size() < 2) {
        messageHits.clear();
        userHits.clear();
        chatHits.clear();
        rebuild();
        return;
    }
    // People and chats are searched without a leading @, messages with the text as typed: "@anna"
    // asks the first two for "anna" and the third for "@anna".
    const QString name = q.startsWith(QLatin1Char('@')) ? q.mid(1) : q;
    // Encoding keeps a space, & or # in the query from breaking the address. The result is plain
    // ASCII, so fromLatin1() loses nothing.
    const QString n = QString::fromLatin1(QUrl::toPercentEncoding(name));
    const QString m = QString::fromLatin1(QUrl::toPercentEncoding(q));

    Api *api = Api::instance();
    api->call(QStringLiteral("GET"), QStringLiteral("/users/search?q=") + n,
             guarded(this, [this, serial](const Reply &reply) {
                 // The three replies may come in any order. Each replaces its own list and
                 // rebuilds, so earlier hits of the other kinds stay up until their own reply
                 // arrives.
                 if (serial != searchSerial)
                     return;
                 userHits.clear();
                 const QJsonValue data = reply.data();
                 const QJsonArray items = data.toObject().value(QStringLiteral("items")).toArray();
                 for (const QJsonValue &v : items)
                     userHits.append(parsePerson(v.toObject()));
                 rebuild();
             }));
    api->call(QStringLiteral("GET"), QStringLiteral("/chats/search?q=") + n,
             guarded(this, [this, serial](const Reply &reply) {
                 if (serial != searchSerial)
                     return;
                 chatHits = readChats(reply.body, Store::instance()->myId());
                 rebuild();
             }));
    api->call(QStringLiteral("GET"), QStringLiteral("/search/messages?q=") + m,
             guarded(this, [this, serial](const Reply &reply) {
                 if (serial != searchSerial)
                     return;
                 messageHits.clear();
                 // Here the data is itself the array, while the people's reply keeps its array
                 // under "items".
                 const QJsonArray items = reply.data().toArray();
                 for (const QJsonValue &v : items) {
                     // A hit that names no chat or message could open nothing.
                     MessageHit hit = readMessageHit(v.toObject());
                     if (!hit.chatId.isEmpty() && !hit.messageId.isEmpty())
                         messageHits.append(std::move(hit));
                 }
                 rebuild();
             }));
}
