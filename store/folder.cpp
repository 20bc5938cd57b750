/*
 * Turns a Folder into the JSON object that Store::saveFolder posts and reads one back from the
 * same four keys, so a folder survives the round trip unchanged.
 */
#include "store/folder.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {

QString stringOf(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

} // namespace

QJsonObject Folder::toJson() const
{
    QJsonArray ids;
    for (const QString &chatId : chatIds)
        ids.append(chatId);
    return QJsonObject{{"id", id}, {"name", name}, {"emoji", emoji}, {"chatIds", ids}};
}

Folder Folder::fromJson(const QJsonObject &object)
{
    Folder folder;
    folder.id = stringOf(object.value("id"));
    folder.name = stringOf(object.value("name"));
    folder.emoji = stringOf(object.value("emoji"));
    const QJsonArray ids = object.value("chatIds").toArray();
    // Bad entries keep their place: ["a", 5, "b"] gives "a", "" and "b".
    for (const QJsonValue &value : ids)
        folder.chatIds.append(stringOf(value));
    return folder;
}
