#include "stories/feed.h"

#include "core/serviceregistry.h"

#include <QPointer>

#include "core/api.h"
#include "core/jsonread.h"

#include <QJsonArray>
#include <QJsonObject>

namespace story {

Feed *Feed::instance()
{
    static QPointer<Feed> feed;
    if (!feed)
        feed = ServiceRegistry::adopt(new Feed);
    return feed;
}

QList<Group> Feed::parse(const QJsonValue &value)
{
    const QJsonArray array = value.isArray() ? value.toArray() : value.toObject().value(QStringLiteral("groups")).toArray();
    QList<Group> out;
    for (const QJsonValue &v : array) {
        const QJsonObject o = v.toObject();
        Group g;
        const QJsonObject user = o.value(QStringLiteral("user")).toObject();
        g.userId = o.value(QStringLiteral("userId")).toString(user.value(QStringLiteral("id")).toString());
        if (g.userId.isEmpty())
            continue;
        g.name = o.value(QStringLiteral("displayName")).toString(user.value(QStringLiteral("displayName")).toString());
        g.avatarUrl = o.value(QStringLiteral("avatarUrl")).toString(user.value(QStringLiteral("avatarUrl")).toString());
        g.ringColors = user.value(QStringLiteral("vipRingColors")).toString();
        g.isMine = o.value(QStringLiteral("isMine")).toBool();
        for (const QJsonValue &s : o.value(QStringLiteral("stories")).toArray()) {
            const QJsonObject so = s.toObject();
            Item item;
            item.id = so.value(QStringLiteral("id")).toString();
            item.mediaUrl = so.value(QStringLiteral("mediaUrl")).toString();
            item.caption = so.value(QStringLiteral("caption")).toString();
            item.postedAt = parseTime(so.value(QStringLiteral("createdAt")).toString());
            item.seen = so.value(QStringLiteral("seen")).toBool();
            if (!item.id.isEmpty())
                g.items.append(item);
        }
        out.append(g);
    }
    return out;
}

void Feed::load()
{
    const int asked = ++serial;
    Api::instance()->call(QStringLiteral("GET"), QStringLiteral("/stories"), [this, asked](const Reply &reply) {
        if (asked != serial || !reply.ok())
            return;
        groups = parse(reply.data());
        emit changed();
    });
}

} // namespace story
